import { defineConfig } from 'vitest/config';
import settings from '../settings.json';

// Settings baked into the bundle for plain browser mode; inside the desktop host the injected page
// API hands over the run-time values instead (see src/platform/settings.ts).
export default defineConfig({
  base: './',
  define: {
    __OVZ_BUILD_SETTINGS__: JSON.stringify(settings),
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
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx', 'test/unit/**/*.test.ts'],
  },
});
