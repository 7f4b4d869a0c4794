import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { docs, header, loadDeclaration } from '../../scripts/host-api.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

describe('the host interface declaration', () => {
  it('docs/host-api.md is what the declaration generates', async () => {
    const d = await loadDeclaration();
    expect(readFileSync(resolve(root, 'docs/host-api.md'), 'utf8')).toBe(docs(d));
  });

  it('gives the host every command with its C++ name and the windows besides the main one allowed to call it', async () => {
    const d = await loadDeclaration();
    const h = header(d);
    expect(h).toContain('inline constexpr std::string_view mpv_play = "mpv_play";');
    expect(h).toContain('{ command::osd_shape, false, true },');
    expect(h).toContain('{ command::mpv_seek, true, false },');
    expect(h).toContain('{ "player-cmd", true, false },');
    expect(h).toContain('inline constexpr std::string_view update_progress = "update://progress";');
    expect(h.match(/^ {4}command::\w+,$/gm)).toHaveLength(Object.keys(d.commands).length);
  });
});
