// The one error type of panel calls, the masking of secrets for log lines, and the key that
// screens show for a failure.

export type PanelErrorCause = 'http' | 'invalid-data' | 'network';

export class PanelError extends Error {
  override readonly cause: PanelErrorCause;
  readonly status?: number;

  constructor(cause: PanelErrorCause, message: string, status?: number) {
    super(message);
    this.name = 'PanelError';
    this.cause = cause;
    if (status !== undefined) this.status = status;
  }
}

export function isPanelError(err: unknown): err is PanelError {
  return err instanceof PanelError || (!!err && typeof err === 'object' && (err as { name?: unknown }).name === 'PanelError');
}

export type PanelErrorKey = 'err_bad_data' | 'err_line_rejected' | 'err_panel_http' | 'err_no_connection';

export function panelErrorKey(err: unknown): PanelErrorKey {
  if (!isPanelError(err)) return 'err_no_connection';
  if (err.cause === 'invalid-data') return 'err_bad_data';
  if (err.cause === 'http') return err.status === 401 || err.status === 403 ? 'err_line_rejected' : 'err_panel_http';
  return 'err_no_connection';
}

// Every pattern starts at a fixed marker and its repeated part stops at the next delimiter, so each
// scan position is tried against a bounded stretch and masking stays linear in the text's length.
const QUERY_SECRET = /([?&](?:password|token|pass|pwd)=)[^&#]*/gi;
const PATH_SECRET = /(\/(?:live|movie|series|timeshift)\/[^/?#\s]+\/)[^/?#\s]+/gi;
const TOKEN_SEGMENT = /(\/tkn\/)[^/?#\s]+/gi;
// user:password@ in the authority of a URL: everything from the first ":" to the last "@" before
// the path (a password may itself hold "@") becomes "***".
const USERINFO_SECRET = /(:\/\/[^\s/?#@:]*:)[^\s/?#]*@/g;

export function maskCredentials(text: string): string {
  return String(text ?? '')
    .replace(QUERY_SECRET, '$1***')
    .replace(PATH_SECRET, '$1***')
    .replace(TOKEN_SEGMENT, '$1***')
    .replace(USERINFO_SECRET, '$1***@');
}
