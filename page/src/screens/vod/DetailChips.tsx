/** The small facts under a title: year, duration, genre, rating. */
export function DetailChips({ chips, rating }: { chips: readonly string[]; rating?: string }) {
  const shown = chips.filter((c) => c !== '');
  if (shown.length === 0 && !rating) return null;
  return (
    <div className="vd-chips">
      {shown.map((c) => (
        <span key={c} className="vd-chip">
          {c}
        </span>
      ))}
      {rating ? <span className="vd-chip vd-chip--rating">★ {rating}</span> : null}
    </div>
  );
}
