import { useEffect, useState } from 'react';
import { useLocalisation } from '../../i18n';

type ClockText = { time: string; date: string };

// Building a date formatter costs far more than using one, and the clock reads the time every second.
const formatters = new Map<string, { time: Intl.DateTimeFormat; date: Intl.DateTimeFormat }>();

function formattersFor(locale: string, h24: boolean) {
  const key = `${locale}|${h24 ? 24 : 12}`;
  let found = formatters.get(key);
  if (!found) {
    found = {
      time: new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit', ...(h24 ? { hourCycle: 'h23' as const } : {}) }),
      date: new Intl.DateTimeFormat(locale, { weekday: 'long', day: '2-digit', month: 'short', year: 'numeric' }),
    };
    formatters.set(key, found);
  }
  return found;
}

/** Time and date in the interface locale; the cards style always shows a 24-hour clock. */
export function formatClock(now: Date, locale: string, h24: boolean): ClockText {
  const f = formattersFor(locale, h24);
  return { time: f.time.format(now), date: f.date.format(now) };
}

export function Clock({ h24, className = '' }: { h24: boolean; className?: string }) {
  const { locale } = useLocalisation();
  const [text, setText] = useState(() => formatClock(new Date(), locale, h24));
  useEffect(() => {
    // Read every second; the screen renders again only when the minute (or the date) has turned.
    const read = () => {
      const next = formatClock(new Date(), locale, h24);
      setText((prev) => (prev.time === next.time && prev.date === next.date ? prev : next));
    };
    read();
    const timer = setInterval(read, 1000);
    return () => clearInterval(timer);
  }, [locale, h24]);
  return (
    <div className={`clock ${className}`}>
      <span className="clock__time mono">{text.time}</span>
      <span className="clock__date">{text.date}</span>
    </div>
  );
}
