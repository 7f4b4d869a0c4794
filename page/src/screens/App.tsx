// Placeholder root until the shell lands: decides the window kind and proves the bridge.
export function windowKind(search: string): 'main' | 'controls' | 'osd' {
  if (/[?&]osd=1/.test(search)) return 'osd';
  if (/[?&]controls=1/.test(search)) return 'controls';
  return 'main';
}

export function App() {
  const kind = windowKind(location.search);
  const w = window as unknown as { appNative?: unknown; mpvNative?: { available?: boolean } };
  return (
    <div data-kind={kind} style={{ color: '#fff', font: '32px sans-serif', padding: 48 }}>
      Orvenza Player — {kind} — bridge {w.appNative ? 'on' : 'off'} — mpv{' '}
      {w.mpvNative?.available ? 'on' : 'off'}
    </div>
  );
}
