// An XMLTV guide for the demo channels, as guide sites publish them: half-hour programmes from a
// day before now to a day after, most channels matched by `tvg-id`, two only by their name.
import { channels } from './catalog.mjs';

const SLOT_MS = 30 * 60 * 1000;
const TITLES = ['Jurnal', 'Vremea', 'Magazin', 'Documentar', 'Film', 'Sport la zi', 'Desene', 'Concert'];
// Channels whose guide id differs from the list's `tvg-id`: matched by their display name.
const BY_NAME = new Set([104, 105]);

const pad = (n) => String(n).padStart(2, '0');
/** An XMLTV time in UTC with its offset written out. */
function xmltvTime(ms) {
  const d = new Date(ms);
  return `${d.getUTCFullYear()}${pad(d.getUTCMonth() + 1)}${pad(d.getUTCDate())}${pad(d.getUTCHours())}${pad(d.getUTCMinutes())}00 +0000`;
}
const escapeXml = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

/** The guide's id of a demo channel. */
export const guideId = (c) => (BY_NAME.has(c.id) ? `other-${c.id}.guide` : `demo${c.id}.ro`);

/** The guide text for the day around `now` (ms). Programme titles name their channel and slot. */
export function demoGuide(now = Date.now()) {
  const first = Math.floor(now / SLOT_MS) * SLOT_MS - 24 * 60 * 60 * 1000;
  const slots = (48 * 60 * 60 * 1000) / SLOT_MS;
  const out = ['<?xml version="1.0" encoding="UTF-8"?>', '<tv generator-info-name="orvenza-demo">'];
  for (const c of channels) {
    out.push(`<channel id="${guideId(c)}"><display-name>${escapeXml(c.name)}</display-name></channel>`);
  }
  for (const c of channels) {
    for (let i = 0; i < slots; i++) {
      const start = first + i * SLOT_MS;
      const title = `${TITLES[(i + c.id) % TITLES.length]} ${c.num}`;
      out.push(
        `<programme start="${xmltvTime(start)}" stop="${xmltvTime(start + SLOT_MS)}" channel="${guideId(c)}">` +
          `<title>${escapeXml(title)}</title><desc>${escapeXml(c.name)}</desc></programme>`,
      );
    }
  }
  out.push('</tv>');
  return `${out.join('\n')}\n`;
}
