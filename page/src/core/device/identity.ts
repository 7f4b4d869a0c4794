import { readLocal, writeLocal } from '../store';

// The device's identity towards the vendor service: an id that never changes, a MAC-shaped
// address and a six-digit key (the last two may be replaced by the service). Each value is
// created on first use and memoised, so every caller in this page sees the same value even when
// storage refuses to keep it.

export const DEVICE_ID_KEY = 'ovz_device_id';
export const MAC_KEY = 'ovz_mac';
export const DEVICE_KEY_KEY = 'ovz_device_key';

const MAC_PREFIX = '02:7e:da';

const memory = new Map<string, string>();

/** A uniform-enough draw below `range` from the secure random source when the platform has one. */
export function randomBelow(range: number): number {
  const c = (globalThis as { crypto?: Crypto }).crypto;
  if (c && typeof c.getRandomValues === 'function') {
    try {
      const one = new Uint32Array(1);
      c.getRandomValues(one);
      return one[0] % range;
    } catch {
      // fall through to the ordinary generator
    }
  }
  return Math.floor(Math.random() * range);
}

const hexDigit = () => randomBelow(16).toString(16);
const octet = () => randomBelow(256).toString(16).padStart(2, '0');

export function newDeviceId(): string {
  let id = '';
  while (id.length < 20) id += hexDigit();
  return 'ovz-' + id;
}

export function newMac(): string {
  return MAC_PREFIX + ':' + octet() + ':' + octet() + ':' + octet();
}

export function newDeviceKey(): string {
  let key = '';
  for (let i = 0; i < 6; i++) key += String(randomBelow(10));
  return key;
}

function identity(key: string, generate: () => string): string {
  const held = memory.get(key);
  if (held) return held;
  let value = readLocal(key) ?? '';
  if (!value) {
    value = generate();
    writeLocal(key, value);
  }
  memory.set(key, value);
  return value;
}

export function deviceId(): string {
  return identity(DEVICE_ID_KEY, newDeviceId);
}

export function deviceMac(): string {
  return identity(MAC_KEY, newMac);
}

export function deviceKey(): string {
  return identity(DEVICE_KEY_KEY, newDeviceKey);
}

function replace(key: string, current: string, next: string): void {
  if (next === '' || next === current) return;
  memory.set(key, next);
  writeLocal(key, next);
}

/**
 * After a registration the service's record wins: a MAC or key it returns replaces ours. The
 * device id is ours alone and never changes.
 */
export function applyServerIdentity(mac: unknown, key: unknown): void {
  if (typeof mac === 'string') replace(MAC_KEY, deviceMac(), mac.trim().toLowerCase());
  if (typeof key === 'string') replace(DEVICE_KEY_KEY, deviceKey(), key.trim());
}
