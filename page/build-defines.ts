// Values the build bakes into every bundle of the page (the shipped one and test fixtures alike):
// the build settings, the version (the repository's VERSION file unless OVZ_VERSION says otherwise),
// and the build stamp.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

/** "YYYY-MM-DD HH:MM · <commit>", with "-dirty" only when tracked files differ from that commit. */
function buildStamp(): string {
  const when = new Date().toISOString().slice(0, 16).replace('T', ' ');
  const git = (...args: string[]) => execFileSync('git', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  try {
    const commit = git('rev-parse', '--short', 'HEAD');
    const dirty = git('status', '--porcelain', '--untracked-files=no') !== '';
    return `${when} · ${commit}${dirty ? '-dirty' : ''}`;
  } catch {
    return `${when} · unknown`;
  }
}

/**
 * The version from VERSION; OVZ_VERSION builds the same code under another version (the package
 * script uses it for a newer package of the same code, to test the updater).
 */
function version(): string {
  const override = process.env.OVZ_VERSION;
  if (override === undefined || override === '') return readFileSync(new URL('../VERSION', import.meta.url), 'utf8').trim();
  if (!/^\d+\.\d+\.\d+$/.test(override)) throw new Error(`OVZ_VERSION must look like 1.2.3, not "${override}"`);
  return override;
}

export function buildDefines(settings: Record<string, string>): Record<string, string> {
  return {
    __OVZ_BUILD_SETTINGS__: JSON.stringify(settings),
    __OVZ_VERSION__: JSON.stringify(version()),
    __OVZ_BUILD_STAMP__: JSON.stringify(buildStamp()),
  };
}
