import { isPlainObject } from '../store';
import { sha256Hex } from './sha256';

// The stored parental record under "parental": { enabled, salt?, pinHash? } and, from older
// versions, a plain `pin` that is only ever read (and migrated at start).

export const PARENTAL_KEY = 'parental';

export interface ParentalRecord {
  enabled: boolean;
  /** 32 lowercase hex characters; absent while the default PIN is in force. */
  salt?: string;
  /** Lowercase hex SHA-256 of "salt:PIN"; absent while the default PIN is in force. */
  pinHash?: string;
}

export interface StoredParental {
  record: ParentalRecord;
  /** The legacy plain PIN, when the stored record still carries one that could be typed. */
  legacyPin?: string;
  /** True when the stored record carried a legacy `pin` field at all (it must be dropped). */
  hadLegacy: boolean;
}

export const PIN_SHAPE = /^\d{4}$/;

/**
 * Reads the stored value (already parsed JSON, undefined when absent or corrupt). Anything that is
 * not an object reads as enabled with the default PIN; a non-boolean `enabled` reads as true.
 */
export function readParentalRecord(raw: unknown): StoredParental {
  if (!isPlainObject(raw)) return { record: { enabled: true }, hadLegacy: false };
  const record: ParentalRecord = { enabled: typeof raw.enabled === 'boolean' ? raw.enabled : true };
  if (typeof raw.salt === 'string' && raw.salt && typeof raw.pinHash === 'string' && raw.pinHash) {
    record.salt = raw.salt;
    record.pinHash = raw.pinHash.toLowerCase();
  }
  const hadLegacy = Object.hasOwn(raw, 'pin');
  // Older versions may have kept the PIN as a number; a value of any other shape could never be
  // typed on the four-digit pad, so it is dropped without replacing the stored PIN.
  const legacy = typeof raw.pin === 'number' ? String(raw.pin).padStart(4, '0') : raw.pin;
  const legacyPin = typeof legacy === 'string' && PIN_SHAPE.test(legacy) ? legacy : undefined;
  return legacyPin === undefined ? { record, hadLegacy } : { record, legacyPin, hadLegacy };
}

/** Only these three fields are ever written. */
export function writeParentalRecord(record: ParentalRecord): string {
  const out: ParentalRecord = { enabled: record.enabled };
  if (record.salt && record.pinHash) {
    out.salt = record.salt;
    out.pinHash = record.pinHash;
  }
  return JSON.stringify(out);
}

/** Hex SHA-256 of the UTF-8 text salt + ":" + PIN. */
export function hashPin(salt: string, pin: string): Promise<string> {
  return sha256Hex(`${salt}:${pin}`);
}
