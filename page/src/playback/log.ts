import { logToHost } from '../core/net';
import type { EngineName } from './types';
import { streamKind } from './urls';

/** The line written into the host log whenever an engine is created. */
export function engineLogLine(engine: EngineName, hlsNativ: boolean, url: string): string {
  return `motor: ${engine} hlsNativ=${hlsNativ} hardware=false flux=${streamKind(url)}`;
}

export function logEngine(engine: EngineName, hlsNativ: boolean, url: string): void {
  logToHost(engineLogLine(engine, hlsNativ, url));
}

export { logToHost };
