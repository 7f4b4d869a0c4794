import { useEffect, useState } from 'react';
import { useLocalisation } from '../../i18n';

/** Time and date in the interface locale; the cards style always shows a 24-hour clock. */
export function formatClock(now: Date, locale: string, h24: boolean): { time: string; date: string } {
  const time = new Intl.DateTimeFormat(locale, {
    hour: '2-digit',
    minute: '2-digit',
    ...(h24 ? { hourCycle: 'h23' as const } : {}),
  }).format(now);
  const date = new Intl.DateTimeFormat(locale, { weekday: 'long', day: '2-digit', month: 'short', year: 'numeric' }).format(now);
  return { time, date };
}

export function Clock({ h24, className = '' }: { h24: boolean; className?: string }) {
  const { locale } = useLocalisation();
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = setInterval(() => setNow(new Date()), 1000);
    return () => clearInterval(timer);
  }, []);
  const { time, date } = formatClock(now, locale, h24);
  return (
    <div className={`clock ${className}`}>
      <span className="clock__time mono">{time}</span>
      <span className="clock__date">{date}</span>
    </div>
  );
}
