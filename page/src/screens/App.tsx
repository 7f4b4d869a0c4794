import { AppRoot } from './AppRoot';
import { FatalBoundary } from './FatalBoundary';
import { CONTROLS_PAGE, OSD_PAGE } from './screenMap';
import { windowKind, type WindowKind } from './windowKind';

export { windowKind };

/** What this web view renders: the OSD mirror, the controls bar, or the application. */
export function App({ kind = windowKind(location.search) }: { kind?: WindowKind }) {
  if (kind === 'osd') return OSD_PAGE ? <OSD_PAGE /> : <div data-kind="osd" />;
  if (kind === 'controls') return CONTROLS_PAGE ? <CONTROLS_PAGE /> : <div data-kind="controls" />;
  return (
    <FatalBoundary>
      <AppRoot />
    </FatalBoundary>
  );
}
