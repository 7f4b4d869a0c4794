import { PRODUCT_NAME } from '../core/net';

/** The brand mark: the first word in green, the rest in the text colour, then an optional suffix. */
export function AppName({ name = PRODUCT_NAME, suffix }: { name?: string; suffix?: string }) {
  const cut = name.indexOf(' ');
  const first = cut < 0 ? name : name.slice(0, cut);
  const rest = cut < 0 ? '' : name.slice(cut);
  return (
    <span className="app-name">
      <span className="app-name__first">{first}</span>
      {rest}
      {suffix ?? null}
    </span>
  );
}
