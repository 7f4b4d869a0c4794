// Types of the television stand-ins (standins.mjs) for the TypeScript tests.
export function installTizen(win: unknown, options?: { avplay?: boolean }): void;
export function installWebos(win: unknown, options?: { library?: boolean }): void;
export const USER_AGENTS: { tizen: string; webos: string };
export const REMOTE: Record<'tizen' | 'webos', Record<string, number>>;
