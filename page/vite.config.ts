import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { defineConfig } from 'vitest/config';
import buildSettings from '../settings.json';

const version = readFileSync(new URL('../VERSION', import.meta.url), 'utf8').trim();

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

// A build for another environment (the demo servers, a staging service) overrides single values
// from OVZ_<NAME> variables, e.g. OVZ_SERVICE_BASE_URL=http://api.demo.test/.
const settings: Record<string, string> = { ...buildSettings };
for (const name of Object.keys(settings)) {
  const value = process.env['OVZ_' + name];
  if (value !== undefined) settings[name] = value;
}

// Settings baked into the bundle for plain browser mode; inside the desktop host the injected page
// API hands over the run-time values instead (see src/platform/settings.ts).
export default defineConfig({
  base: './',
  define: {
    __OVZ_BUILD_SETTINGS__: JSON.stringify(settings),
    __OVZ_VERSION__: JSON.stringify(version),
    __OVZ_BUILD_STAMP__: JSON.stringify(buildStamp()),
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    globals: true,
    environment: 'jsdom',
    setupFiles: ['test/setup-globals.ts'],
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx', 'test/unit/**/*.test.ts', 'test/fuzz/**/*.test.ts'],
  },
});
