// Small figures the benchmarks share.

/** A uniform random number in [lo, hi). */
export const rand = (lo, hi) => lo + Math.random() * (hi - lo);

/** The q-quantile of xs (linear between the two nearest ranks); NaN when xs is empty. */
export const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  if (s.length === 0) return NaN;
  const pos = (s.length - 1) * q;
  const lo = Math.floor(pos);
  return s[lo] + (s[Math.min(lo + 1, s.length - 1)] - s[lo]) * (pos - lo);
};

export const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;

/** A figure with no or one decimal, "-" when there is none. */
export const f0 = (v) => (Number.isFinite(v) ? v.toFixed(0) : '-');
export const f1 = (v) => (Number.isFinite(v) ? v.toFixed(1) : '-');
