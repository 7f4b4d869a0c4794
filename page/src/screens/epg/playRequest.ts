// A channel the TV guide should start playing as soon as it can: set by the reminder toast's
// action, taken once by the guide (already open, or opening for it).

export interface GuidePlayRequest {
  sid: number | string;
  /** Channel name, for a channel no longer in the list. */
  canal: string;
}

let pending: GuidePlayRequest | null = null;
const listeners = new Set<() => void>();

export function requestGuidePlay(request: GuidePlayRequest): void {
  pending = request;
  for (const l of [...listeners]) l();
}

/** The pending request, which is cleared: each one is acted on once. */
export function takeGuidePlay(): GuidePlayRequest | null {
  const r = pending;
  pending = null;
  return r;
}

export function onGuidePlayRequest(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
