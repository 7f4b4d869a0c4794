// Values the build bakes into every bundle of the page (the shipped one and test fixtures alike):
// the build settings, the version from the repository's VERSION file, and the build stamp.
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

export function buildDefines(settings: Record<string, string>): Record<string, string> {
  const version = readFileSync(new URL('../VERSION', import.meta.url), 'utf8').trim();
  return {
    __OVZ_BUILD_SETTINGS__: JSON.stringify(settings),
    __OVZ_VERSION__: JSON.stringify(version),
    __OVZ_BUILD_STAMP__: JSON.stringify(buildStamp()),
  };
}
