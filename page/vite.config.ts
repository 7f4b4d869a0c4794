import { defineConfig } from 'vitest/config';
import settingsFile from '../settings.json';
import { buildDefines } from './build-defines';

// A build for another environment (the demo servers, a staging service) overrides single values
// from OVZ_<NAME> variables, e.g. OVZ_SERVICE_BASE_URL=http://api.demo.test/.
const settings: Record<string, string> = { ...settingsFile };
for (const name of Object.keys(settings)) {
  const value = process.env['OVZ_' + name];
  if (value !== undefined) settings[name] = value;
}

// Settings baked into the bundle for plain browser mode; inside the desktop host the injected page
// API hands over the run-time values instead (see src/platform/settings.ts).
export default defineConfig({
  base: './',
  define: buildDefines(settings),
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
