// Temporary unlocks: the category ids opened with a correct PIN since the page started. Nothing
// of it is stored; a restart locks every adult group again.

const unlocked = new Set<string>();
let version = 0;
const listeners = new Set<() => void>();

export function unlockCategory(categoryId: string | number): void {
  unlocked.add(String(categoryId));
  version += 1;
  for (const l of [...listeners]) {
    try {
      l();
    } catch {
      // one faulty listener must not keep the others from hearing about the unlock
    }
  }
}

export function isUnlocked(categoryId: string | number): boolean {
  return unlocked.has(String(categoryId));
}

/** Grows with every unlock; screens key their filters on it. */
export function unlockVersion(): number {
  return version;
}

export function onUnlockChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
