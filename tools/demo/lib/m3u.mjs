// Extended M3U lists of the demo channels, as providers publish them.
import fs from 'node:fs';
import path from 'node:path';
import { channels, liveCategories, mediaChannels, mediaId } from './catalog.mjs';

export const panelHost = process.env.OVZ_DEMO_PANEL_HOST || 'panel.demo.test';
const groupName = Object.fromEntries(liveCategories.map((g) => [g.category_id, g.category_name]));

export const listsHost = process.env.OVZ_DEMO_LISTS_HOST || 'lists.demo.test';

export function demoList({ ext = 'ts', user = 'demo', pass = 'demo', guide = '' } = {}) {
  const panel = `http://${panelHost}`;
  const lines = [`#EXTM3U x-tvg-url="" url-tvg="${guide}"`];
  for (const c of channels) {
    const attrs = [
      `tvg-id="demo${c.id}.ro"`, `tvg-name="${c.name}"`, `tvg-logo="${panel}/images/logo-${mediaId(c)}.png"`, `tvg-chno="${c.num}"`,
      `group-title="${groupName[c.cat]}"`,
    ];
    if (c.archive) {
      attrs.push('catchup="default"', 'catchup-days="3"',
        `catchup-source="${panel}/timeshift/${user}/${pass}/{duration:60}/{Y}-{m}-{d}:{H}-{M}/${c.id}.${ext}"`);
    }
    lines.push(`#EXTINF:-1 ${attrs.join(' ')},${c.name}`, `${panel}/live/${user}/${pass}/${c.id}.${ext}`);
  }
  return `${lines.join('\n')}\n`;
}

// The awkward corners of real lists: Windows line ends, empty attributes, a comma inside a group
// name, player option lines, an unsupported udp entry and a URL without an #EXTINF before it.
export function edgeList() {
  const panel = `http://${panelHost}`;
  return [
    '#EXTM3U',
    `http://${panelHost}/live/demo/demo/101.ts`,
    `#EXTINF:-1 tvg-logo="" group-title="",Fără grup`,
    `${panel}/live/demo/demo/101.ts`,
    `#EXTINF:-1 tvg-logo="${panel}/images/logo-102.png" group-title="Știri, Actualități",Demo News 24`,
    `${panel}/live/demo/demo/102.ts`,
    '#EXTINF:-1 group-title="Sport",Canal prin opțiuni',
    '#EXTVLCOPT:http-user-agent=Mozilla/5.0',
    '#EXTVLCOPT:http-referrer=http://lists.demo.test/',
    `${panel}/live/demo/demo/103.m3u8`,
    '#EXTINF:-1 group-title="Multicast",Canal UDP',
    'udp://@239.0.0.1:1234',
    `#EXTINF:-1 TVG-LOGO="${panel}/images/logo-105.png" GROUP-TITLE="Copii",ᴴᴰ Demo Kids ★ ᶠᴴᴰ`,
    `${panel}/live/demo/demo/105.ts`,
    '#EXTINF:-1,',
    `${panel}/live/demo/demo/106.ts`,
  ].join('\r\n') + '\r\n';
}

// The benchmark catalogue: `count` channels in 500 groups, written once to the cache and then
// served from there. Built under a temporary name so a concurrent request never sees half a file.
export function bigList(dir, count) {
  const file = path.join(dir, `big-${count}.m3u`);
  if (fs.existsSync(file)) return file;
  fs.mkdirSync(dir, { recursive: true });
  const tmp = `${file}.${process.pid}.part`;
  const fd = fs.openSync(tmp, 'w');
  const panel = `http://${panelHost}`;
  let chunk = ['#EXTM3U'];
  for (let i = 0; i < count; i++) {
    const c = mediaChannels[i % mediaChannels.length];
    const g = i % 500;
    chunk.push(`#EXTINF:-1 tvg-id="big${i}.demo" tvg-name="Canal ${i + 1}" tvg-logo="${panel}/images/logo-${c.id}.png" group-title="Grup ${String(g).padStart(3, '0')} | Demo",RO | Canal ${i + 1} ᴴᴰ`,
      `${panel}/live/big/big/${1000000 + i}.ts`);
    if (chunk.length >= 20000) {
      fs.writeSync(fd, `${chunk.join('\n')}\n`);
      chunk = [];
    }
  }
  fs.writeSync(fd, `${chunk.join('\n')}\n`);
  fs.closeSync(fd);
  fs.renameSync(tmp, file);
  return file;
}
