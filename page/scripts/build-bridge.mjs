// Builds the bridge script the desktop host injects into every web view (src/bridge/desktop.ts)
// into one self-contained classic script. `node scripts/build-bridge.mjs <out>` writes it; the
// unit tests call `bridgeSource()` to run exactly what the host embeds.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const here = dirname(fileURLToPath(import.meta.url));

export async function bridgeSource() {
  const result = await build({
    configFile: false,
    logLevel: 'error',
    build: {
      write: false,
      minify: false,
      target: 'es2019',
      lib: { entry: resolve(here, '../src/bridge/desktop.ts'), formats: ['iife'], name: 'ovzBridge' },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]).flatMap((r) => r.output);
  const chunk = outputs.find((o) => o.type === 'chunk');
  if (!chunk) throw new Error('the bridge build produced no script');
  return chunk.code;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const target = process.argv[2];
  if (!target) {
    console.error('usage: node scripts/build-bridge.mjs <output file>');
    process.exit(2);
  }
  mkdirSync(dirname(resolve(target)), { recursive: true });
  writeFileSync(target, await bridgeSource());
}
