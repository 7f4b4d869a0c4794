import { useCallback, useEffect, useMemo, useState } from 'react';
import { onlyDemoLines, type DeviceState } from '../core/device';
import { initialRoute, tileAfterOpening, type HomeTile, type ScreenId, type ScreenMap, type SettingsSection } from './routes';
import { onRouteRequest } from './routeRequests';
import { ScreenPlaceholder } from './ScreenPlaceholder';
import { SCREEN_MAP } from './screenMap';

// The add-a-playlist screen opens by itself only the first time the router appears in the page's
// life; after the user leaves it, a new device state (a line change, a reload) lands on home.
let appearedBefore = false;

/** Shows one screen at a time; every screen's Back comes home. */
export function Router({ device, screens = SCREEN_MAP }: { device: DeviceState; screens?: ScreenMap }) {
  const [route, setRoute] = useState<{ id: ScreenId; section: SettingsSection }>(() => {
    const first = !appearedBefore;
    appearedBefore = true;
    return { id: initialRoute(first, onlyDemoLines(device.lines)), section: 'general' };
  });
  const [lastTile, setLastTile] = useState<HomeTile>('live');

  const open = useCallback((id: ScreenId, section: SettingsSection = 'general') => {
    if (id !== 'home') setLastTile(tileAfterOpening(id));
    setRoute({ id, section });
  }, []);
  const goHome = useCallback(() => setRoute({ id: 'home', section: 'general' }), []);
  useEffect(() => onRouteRequest((id) => open(id)), [open]);

  const props = useMemo(
    () => ({
      device,
      isXtream: device.line?.kind === 'xc',
      section: route.section,
      firstTile: lastTile,
      open,
      goHome,
    }),
    [device, route.section, lastTile, open, goHome],
  );

  const Screen = screens[route.id];
  // The key remounts a screen on every route change, so each one starts from its own first state.
  return Screen ? <Screen key={route.id} {...props} /> : <ScreenPlaceholder key={route.id} id={route.id} {...props} />;
}

/** Forgets that the router has appeared; for tests. */
export function resetRouterMemory(): void {
  appearedBefore = false;
}
