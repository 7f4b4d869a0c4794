import type { Line } from './playlists';

// `window.__DIAG()`: which line the page uses and how it read every playlist, for support
// sessions in the web inspector. Secrets in the URLs are masked.

export interface LineDescription {
  id: number;
  nume: string;
  tipDeclarat: string;
  interpretatCa: string;
  url: string;
  baseUrl?: string;
  username?: string;
  areParola?: boolean;
  areToken?: boolean;
}

export interface DeviceDiagnostics {
  liniaSalvata: string | null;
  activa: LineDescription | null;
  toate: LineDescription[];
}

export function maskPlaylistUrl(url: string): string {
  return url.replace(/(password=|pass=|token=)[^&#]*/gi, '$1***');
}

export function describeLine(line: Line): LineDescription {
  const d: LineDescription = {
    id: line.playlist.id,
    nume: line.playlist.name,
    tipDeclarat: line.playlist.type,
    interpretatCa: line.kind,
    url: maskPlaylistUrl(line.playlist.url),
  };
  if (line.kind === 'xc') {
    d.baseUrl = line.session.baseUrl;
    d.username = line.session.username;
    d.areParola = line.session.password !== '';
    d.areToken = typeof line.session.token === 'string' && line.session.token !== '';
  }
  return d;
}

export function publishDiagnostics(lines: readonly Line[], active: Line | null, savedId: string | null): void {
  const report: DeviceDiagnostics = {
    liniaSalvata: savedId,
    activa: active ? describeLine(active) : null,
    toate: lines.map(describeLine),
  };
  try {
    (globalThis as { __DIAG?: () => DeviceDiagnostics }).__DIAG = () => report;
  } catch {
    // a frozen global object is no reason to stop applying a status
  }
}
