// A recording is played by its id (`ovzrec:<id>`): the host finds the file in its own list, so the
// page never names a path on the disk.

export const RECORDING_SCHEME = 'ovzrec:';

export function recordingId(url: string): string | null {
  return url.startsWith(RECORDING_SCHEME) && url.length > RECORDING_SCHEME.length ? url.slice(RECORDING_SCHEME.length) : null;
}
