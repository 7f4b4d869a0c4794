// The page-wide toast queue. Short notices only: at most three are visible, the newest last, each
// leaving after a time fixed by its kind (errors stay longest so they can be read).

export type ToastKind = 'info' | 'success' | 'error';

/** A button on a toast (the reminder's "play"); such a toast takes focus while it is shown. */
export interface ToastAction {
  label: string;
  run(): void;
}

export interface Toast {
  id: number;
  kind: ToastKind;
  text: string;
  action?: ToastAction;
}

export const TOAST_LIFETIME_MS: Readonly<Record<ToastKind, number>> = {
  info: 3000,
  success: 2600,
  error: 5000,
};

/** A toast with a button stays long enough to be acted on. */
export const ACTION_TOAST_LIFETIME_MS = 10000;

const MAX_VISIBLE = 3;

let toasts: readonly Toast[] = [];
let nextId = 1;
const listeners = new Set<() => void>();
const timers = new Map<number, ReturnType<typeof setTimeout>>();

function publish(next: readonly Toast[]): void {
  toasts = next;
  for (const l of [...listeners]) l();
}

function remove(id: number): void {
  const t = timers.get(id);
  if (t) clearTimeout(t);
  timers.delete(id);
  if (toasts.some((x) => x.id === id)) publish(toasts.filter((x) => x.id !== id));
}

export function showToast(text: string, kind: ToastKind = 'info', action?: ToastAction): void {
  if (!text) return;
  const toast: Toast = action ? { id: nextId++, kind, text, action } : { id: nextId++, kind, text };
  const all = [...toasts, toast];
  // Toasts pushed out early take their timers with them.
  for (const gone of all.slice(0, Math.max(0, all.length - MAX_VISIBLE))) {
    clearTimeout(timers.get(gone.id));
    timers.delete(gone.id);
  }
  timers.set(
    toast.id,
    setTimeout(() => remove(toast.id), action ? ACTION_TOAST_LIFETIME_MS : TOAST_LIFETIME_MS[kind]),
  );
  publish(all.slice(-MAX_VISIBLE));
}

/** Takes a toast away before its time (its button was used, or Back dismissed it). */
export function dismissToast(id: number): void {
  remove(id);
}

export function getToasts(): readonly Toast[] {
  return toasts;
}

export function subscribeToasts(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Empties the queue; for tests. */
export function resetToasts(): void {
  for (const t of timers.values()) clearTimeout(t);
  timers.clear();
  nextId = 1;
  publish([]);
}
