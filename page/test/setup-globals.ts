import { afterAll, vi } from 'vitest';
import settings from '../../settings.json';
(globalThis as unknown as { __OVZ_BUILD_SETTINGS__: unknown }).__OVZ_BUILD_SETTINGS__ = settings;

// Screens put the focus back a few tens of milliseconds after a layer closes (the update prompt,
// dialogs, the settings sections), from timers started by the unmount itself. A file's last test
// can leave one pending; it must run while the file's document still exists, not after the test
// environment is torn down, where it throws "document is not defined" and fails the whole run.
afterAll(async () => {
  vi.useRealTimers();
  await new Promise((resolve) => setTimeout(resolve, 100));
});
