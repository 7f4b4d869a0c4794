import type { ReactNode } from 'react';

// The interface's line icons: drawn on a 24 × 24 grid with 2 px round strokes in the current text
// colour, so a focused button's icon follows its focus colour. A few shapes are filled to read
// at a distance (play, pause, the skip triangles, the favourite star).

export type IconName =
  | 'live'
  | 'movie'
  | 'series'
  | 'catchup'
  | 'epg'
  | 'playlist'
  | 'playlistAdd'
  | 'fav'
  | 'account'
  | 'settings'
  | 'search'
  | 'contact'
  | 'power'
  | 'alert'
  | 'check'
  | 'info'
  | 'empty'
  | 'backspace'
  | 'space'
  | 'eraser'
  | 'globe'
  | 'lock'
  | 'category'
  | 'refresh'
  | 'back'
  | 'play'
  | 'pause'
  | 'prev'
  | 'next'
  | 'rew5'
  | 'fwd15'
  | 'cc'
  | 'record';

const filled = { fill: 'currentColor', stroke: 'none' } as const;

function numberMark(text: string): ReactNode {
  return (
    <text x="12" y="15.4" textAnchor="middle" fontSize={text.length > 1 ? 6.5 : 7.5} fontWeight={700} {...filled}>
      {text}
    </text>
  );
}

const SHAPES: Record<IconName, ReactNode> = {
  live: (
    <>
      <rect x="2" y="7" width="20" height="14" rx="2" />
      <path d="M8 3l4 4 4-4" />
    </>
  ),
  movie: (
    <>
      <rect x="3" y="4" width="18" height="16" rx="2" />
      <path d="M7 4v16M17 4v16M3 9h4M3 15h4M17 9h4M17 15h4" />
    </>
  ),
  series: (
    <>
      <rect x="3" y="8" width="15" height="12" rx="2" />
      <path d="M7 4h12a2 2 0 0 1 2 2v10" />
    </>
  ),
  catchup: <path d="M3.5 12a8.5 8.5 0 1 0 2.5-6M3 3.5V9h5.5M12 7.5V12l3 2" />,
  epg: (
    <>
      <rect x="3" y="4" width="18" height="17" rx="2" />
      <path d="M3 9.5h18M3 15h18M9 9.5V21M8 2v4M16 2v4" />
    </>
  ),
  playlist: <path d="M4 6h16M4 12h16M4 18h10" />,
  playlistAdd: <path d="M4 6h14M4 12h10M4 18h8M18 13v8M14 17h8" />,
  fav: <path d="M12 3l2.8 5.7 6.2.9-4.5 4.4 1 6.2L12 17.3l-5.5 2.9 1-6.2L3 9.6l6.2-.9z" {...filled} />,
  account: (
    <>
      <circle cx="12" cy="8" r="4" />
      <path d="M4 21a8 8 0 0 1 16 0" />
    </>
  ),
  settings: (
    <>
      <circle cx="12" cy="12" r="3.5" />
      <path d="M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9L7 7M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1" />
    </>
  ),
  search: (
    <>
      <circle cx="10.5" cy="10.5" r="7" />
      <path d="M21 21l-5.5-5.5" />
    </>
  ),
  contact: (
    <>
      <rect x="3" y="5" width="18" height="14" rx="2" />
      <path d="M3 7l9 6 9-6" />
    </>
  ),
  power: <path d="M12 3v9M6.3 6.3a8 8 0 1 0 11.4 0" />,
  alert: (
    <>
      <path d="M12 3l10 18H2z" />
      <path d="M12 10v5" />
      <circle cx="12" cy="18" r="1.1" {...filled} />
    </>
  ),
  check: <path d="M5 12.5l4.5 4.5L19 7" />,
  info: (
    <>
      <circle cx="12" cy="12" r="9" />
      <path d="M12 11v6" />
      <circle cx="12" cy="7.5" r="1.1" {...filled} />
    </>
  ),
  empty: <path d="M3 13l3-8h12l3 8v6H3zM3 13h5l1 3h6l1-3h5" />,
  backspace: <path d="M21 5H9l-6 7 6 7h12zM12 9l6 6M18 9l-6 6" />,
  space: <path d="M4 10v4h16v-4" />,
  eraser: <path d="M8 20L3 15 14 4l7 7-9 9zM20 20H8M8.5 9.5l6 6" />,
  globe: (
    <>
      <circle cx="12" cy="12" r="9" />
      <path d="M3 12h18M12 3c3 3.2 3 14.8 0 18M12 3c-3 3.2-3 14.8 0 18" />
    </>
  ),
  lock: (
    <>
      <rect x="5" y="11" width="14" height="10" rx="2" />
      <path d="M8 11V7a4 4 0 0 1 8 0v4" />
    </>
  ),
  category: (
    <>
      <rect x="3" y="3" width="7" height="7" rx="1" />
      <rect x="14" y="3" width="7" height="7" rx="1" />
      <rect x="3" y="14" width="7" height="7" rx="1" />
      <rect x="14" y="14" width="7" height="7" rx="1" />
    </>
  ),
  refresh: <path d="M20 12a8 8 0 1 1-2.3-5.7M20 4v5h-5" />,
  back: <path d="M15 5l-7 7 7 7" />,
  play: <path d="M7 4l13 8-13 8z" {...filled} />,
  pause: (
    <>
      <rect x="6" y="4" width="4" height="16" rx="1" {...filled} />
      <rect x="14" y="4" width="4" height="16" rx="1" {...filled} />
    </>
  ),
  prev: (
    <>
      <path d="M19 5l-10 7 10 7z" {...filled} />
      <path d="M6 5v14" />
    </>
  ),
  next: (
    <>
      <path d="M5 5l10 7-10 7z" {...filled} />
      <path d="M18 5v14" />
    </>
  ),
  rew5: (
    <>
      <path d="M4 12a8 8 0 1 0 2.3-5.7M4 3.5V9h5.5" />
      {numberMark('5')}
    </>
  ),
  fwd15: (
    <>
      <path d="M20 12a8 8 0 1 1-2.3-5.7M20 3.5V9h-5.5" />
      {numberMark('15')}
    </>
  ),
  cc: (
    <>
      <rect x="2.5" y="5" width="19" height="14" rx="2" />
      <path d="M10.5 10a2.5 2.5 0 1 0 0 4M17.5 10a2.5 2.5 0 1 0 0 4" />
    </>
  ),
  record: (
    <>
      <circle cx="12" cy="12" r="9" />
      <circle cx="12" cy="12" r="4.5" {...filled} />
    </>
  ),
};

export const ICON_NAMES = Object.keys(SHAPES) as IconName[];

export function Icon({ name, size = 52, className }: { name: IconName; size?: number; className?: string }) {
  return (
    <svg
      className={className ? `icon ${className}` : 'icon'}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      data-icon={name}
    >
      {SHAPES[name]}
    </svg>
  );
}
