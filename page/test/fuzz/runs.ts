// Number of generated cases per property: small by default so the unit suite stays quick;
// scripts/fuzz.sh raises it through OVZ_FUZZ_RUNS for longer runs.
const fromEnv = Number(typeof process !== 'undefined' ? process.env.OVZ_FUZZ_RUNS : undefined);

export const RUNS = Number.isFinite(fromEnv) && fromEnv > 0 ? Math.floor(fromEnv) : 200;

/** Vitest timeout for one property: generous, since long runs scale with RUNS. */
export const TIMEOUT_MS = Math.max(10_000, RUNS * 20);
