import { parseJsonText, readLocal, writeLocal } from '../store';
import { settings } from '../../platform/settings';
import { PARENTAL_KEY, PIN_SHAPE, hashPin, readParentalRecord, writeParentalRecord, type ParentalRecord } from './record';
import { randomSaltHex } from './sha256';

// The parental setting: read once when the page starts, held in memory, written back whole on
// every change, subscribers told. Storage failures leave the in-memory state in force.

export interface ParentalSnapshot {
  readonly enabled: boolean;
  /** True while no PIN of the user's own is stored. */
  readonly isDefaultPin: boolean;
}

interface Memory {
  record: ParentalRecord;
  /**
   * A legacy plain PIN still waiting for its hash (or whose hashing failed): it is the PIN in
   * force, and nothing is written until the hash is there, so a write cannot lose it.
   */
  legacyPin?: string;
}

let memory: Memory | null = null;
let snapshot: ParentalSnapshot = { enabled: true, isDefaultPin: true };
let migration: Promise<void> = Promise.resolve();
// Counts PIN changes, so that of two changes in flight the one asked for last is the one kept.
let pinChanges = 0;
const listeners = new Set<() => void>();

/** The built-in PIN from the build settings, in force while no salt and hash are stored. */
export function defaultParentalPin(): string {
  return settings().DEFAULT_PIN;
}

function hasOwnPin(m: Memory): boolean {
  return Boolean(m.legacyPin) || Boolean(m.record.salt && m.record.pinHash);
}

function publish(): void {
  const m = load();
  const next: ParentalSnapshot = { enabled: m.record.enabled, isDefaultPin: !hasOwnPin(m) };
  if (next.enabled === snapshot.enabled && next.isDefaultPin === snapshot.isDefaultPin) return;
  snapshot = next;
  for (const l of [...listeners]) {
    try {
      l();
    } catch {
      // one faulty listener must not keep the others from hearing about the change
    }
  }
}

function persist(): void {
  const m = load();
  if (m.legacyPin === undefined) writeLocal(PARENTAL_KEY, writeParentalRecord(m.record));
  publish();
}

async function migrateLegacy(pin: string): Promise<void> {
  try {
    const salt = randomSaltHex();
    const pinHash = await hashPin(salt, pin);
    const m = load();
    // A PIN chosen meanwhile replaced the legacy one; its own write already happened.
    if (m.legacyPin !== pin) return;
    m.record = { ...m.record, salt, pinHash };
    delete m.legacyPin;
    persist();
  } catch (err) {
    // Without a hash the plain PIN stays in force in memory; the stored record is left as it was,
    // so the next start tries again.
    console.error('[parental] PIN migration failed', err);
  }
}

function load(): Memory {
  if (memory) return memory;
  const stored = readParentalRecord(parseJsonText(readLocal(PARENTAL_KEY)));
  const m: Memory = { record: stored.record };
  memory = m;
  if (stored.legacyPin !== undefined && stored.legacyPin !== defaultParentalPin()) {
    m.legacyPin = stored.legacyPin;
    migration = migrateLegacy(stored.legacyPin);
  } else if (stored.hadLegacy) {
    // The legacy PIN was the default one (or unusable): the record goes back without it.
    if (stored.legacyPin !== undefined) m.record = { enabled: stored.record.enabled };
    writeLocal(PARENTAL_KEY, writeParentalRecord(m.record));
  }
  snapshot = { enabled: m.record.enabled, isDefaultPin: !hasOwnPin(m) };
  return m;
}

/**
 * Reads the stored record and migrates a legacy plain PIN. Runs once when the page starts (any
 * later call is a no-op); the promise settles when a migration's hash has been written.
 */
export function initParental(): Promise<void> {
  load();
  return migration;
}

export function parentalState(): ParentalSnapshot {
  load();
  return snapshot;
}

export function onParentalChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function setParentalEnabled(enabled: boolean): void {
  const m = load();
  m.record = { ...m.record, enabled };
  persist();
}

/**
 * Stores a new PIN: the default PIN clears salt and hash (so the reminder shows again), any other
 * gets a fresh salt and its hash.
 */
export async function setParentalPin(pin: string): Promise<void> {
  if (!PIN_SHAPE.test(pin)) throw new Error('PIN must be four digits');
  const change = ++pinChanges;
  let next: ParentalRecord;
  if (pin === defaultParentalPin()) {
    next = { enabled: load().record.enabled };
  } else {
    const salt = randomSaltHex();
    const pinHash = await hashPin(salt, pin);
    next = { enabled: load().record.enabled, salt, pinHash };
  }
  if (change !== pinChanges) return;
  const m = load();
  m.record = { ...next, enabled: m.record.enabled };
  delete m.legacyPin;
  persist();
}

export async function verifyParentalPin(pin: string): Promise<boolean> {
  load();
  await migration;
  const m = load();
  if (m.legacyPin !== undefined) return pin === m.legacyPin;
  const { salt, pinHash } = m.record;
  if (!salt || !pinHash) return pin === defaultParentalPin();
  return (await hashPin(salt, pin)) === pinHash;
}
