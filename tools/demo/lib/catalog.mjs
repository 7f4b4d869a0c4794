// The demo provider's catalogue: live channels, films, series and their programme guide.
// Everything here is deterministic so tests can name ids and titles, except the programme
// guide, which is laid out around the current time so that "now" always has a programme.

export const PANEL_TIMEZONE = 'Europe/Bucharest';

export const liveCategories = [
  { category_id: '1', category_name: 'Știri', parent_id: 0 },
  { category_id: '2', category_name: 'Sport', parent_id: 0 },
  { category_id: '3', category_name: 'Copii & Muzică', parent_id: 0 },
  // An adult-named category, last, so the player's parental lock has a group to guard.
  { category_id: '4', category_name: 'Adulți 18+', parent_id: 0 },
];

// `clip` names the generated media file; `pattern` and `tone` describe how it is generated.
// Names are decorated the way providers decorate them so the display-title rule has work to do.
export const channels = [
  { id: 101, num: 1, name: 'RO | Demo Știri ᴴᴰ', cat: '1', archive: 1, pattern: 'testsrc2', tone: 440, colour: '0x1f6feb' },
  { id: 102, num: 2, name: 'Demo News 24', cat: '1', archive: 1, pattern: 'smptebars', tone: 523, colour: '0xd29922' },
  { id: 103, num: 3, name: '★ Demo Sport 1 ★', cat: '2', archive: 1, pattern: 'testsrc', tone: 660, colour: '0x2ea043' },
  { id: 104, num: 4, name: 'Demo Sport 2 ||', cat: '2', archive: 0, pattern: 'rgbtestsrc', tone: 330, colour: '0x8957e5' },
  { id: 105, num: 5, name: 'Demo Kids', cat: '3', archive: 0, pattern: 'color=c=0x0b7285', tone: 880, colour: '0xf778ba' },
  { id: 106, num: 6, name: '--- Demo Muzică ---', cat: '3', archive: 1, pattern: 'color=c=0x7a1f1f', tone: 262, colour: '0xdb6d28' },
  // The adult group's channel has no media of its own: it `borrows` another channel's clip and logo.
  { id: 107, num: 7, name: 'Demo Noapte', cat: '4', archive: 0, borrows: 105 },
  // A provider name that is markup: every window must show it as text and run none of it.
  { id: 108, num: 8, name: '<img src=x onerror=document.title=1>Demo XSS', cat: '3', archive: 0, borrows: 106 },
];

/** The channels with media of their own (generated clips and logos). */
export const mediaChannels = channels.filter((c) => c.borrows === undefined);

/** The id whose clip and logo a channel uses. */
export const mediaId = (c) => c.borrows ?? c.id;

export const vodCategories = [
  { category_id: '10', category_name: 'Filme demo', parent_id: 0 },
  { category_id: '11', category_name: 'Documentare', parent_id: 0 },
  // An adult-named film category, for the parental lock of the film catalogue and the search.
  { category_id: '12', category_name: 'Adulți 18+', parent_id: 0 },
];

// `rich` films carry backdrop, plot and rating; the others leave them out so the player has a
// reason to ask the vendor service for credits. Film 203's plot holds a Windows path with a bare
// backslash, which panels in the wild send unescaped.
export const films = [
  { id: 201, name: 'Culorile serii', cat: '10', secs: 95, year: '2021', rating: '7.4', genre: 'Dramă', rich: true, tmdb: '900201',
    plot: 'Un film demonstrativ despre bare de culoare la apus.', director: 'Ana Demo', cast: 'Ion Test, Maria Mostră' },
  { id: 202, name: 'Tonul de 1 kHz', cat: '11', secs: 150, year: '2019', rating: '', genre: 'Documentar', rich: false, tmdb: '900202',
    plot: '', director: '', cast: '' },
  { id: 203, name: 'Calea fișierului', cat: '11', secs: 70, year: '2023', rating: '6.1', genre: 'Documentar', rich: true, tmdb: '900203',
    plot: 'Arhiva se află în C:\\Filme\\demo și în D:\\Video.', director: 'Dan Cale', cast: 'Echipa demo', rawBackslash: true },
  // Lacks backdrop and rating, and the vendor's credits service does not know it (`credits: false`):
  // the player can only show the panel's plot. An accented name for the search.
  { id: 204, name: 'Café Noir', cat: '10', secs: 80, year: '2018', rating: '', genre: 'Polar', rich: false, tmdb: '', credits: false,
    plot: 'Un detectiv, o cafenea și o noapte lungă.', director: '', cast: '' },
  // The film of the adult-named category.
  { id: 205, name: 'Noapte târzie', cat: '12', secs: 60, year: '2020', rating: '5.5', genre: 'Dramă', rich: true, tmdb: '900205',
    plot: 'Un film din categoria pentru adulți.', director: 'Regizor Demo', cast: '' },
];

export const seriesCategories = [
  { category_id: '20', category_name: 'Seriale demo', parent_id: 0 },
];

export const series = [
  { id: 301, name: 'Modele de test', cat: '20', year: '2022', rating: '8.1', genre: 'Comedie', tmdb: '900301',
    plot: 'Fiecare episod, alt model de test.', seasons: { 1: [4001, 4002], 2: [4003, 4004] } },
  { id: 302, name: 'Ton și culoare', cat: '20', year: '2020', rating: '', genre: 'Documentar', tmdb: '900302',
    plot: '', seasons: { 1: [4005, 4006, 4007] } },
  // `bare`: the panel gives neither backdrop nor rating nor plot; the credits service knows it.
  { id: 303, name: 'Ștefan și marea', cat: '20', year: '2024', rating: '', genre: 'Aventură', tmdb: '900303', bare: true,
    plot: '', seasons: { 1: [4008, 4009] } },
];

// Episodes share three generated files; each episode id is fixed to one of them.
export const episodeClips = ['ep1', 'ep2', 'ep3'];
export function episodeClip(episodeId) {
  return episodeClips[(episodeId - 4001) % episodeClips.length];
}
export const episodeSecs = { ep1: 60, ep2: 75, ep3: 90 };

export function findChannel(id) {
  return channels.find((c) => c.id === Number(id));
}
export function findFilm(id) {
  return films.find((f) => f.id === Number(id));
}
export function findSeries(id) {
  return series.find((s) => s.id === Number(id));
}
export function findEpisode(id) {
  const n = Number(id);
  for (const s of series) {
    for (const [season, ids] of Object.entries(s.seasons)) {
      const idx = ids.indexOf(n);
      if (idx >= 0) return { series: s, season: Number(season), num: idx + 1, id: n };
    }
  }
  return undefined;
}

// Wall-clock text in the panel's time zone, "YYYY-MM-DD HH:MM:SS", the form panels send.
const tzFormat = new Intl.DateTimeFormat('en-CA', {
  timeZone: PANEL_TIMEZONE, year: 'numeric', month: '2-digit', day: '2-digit',
  hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23',
});
export function panelTime(epochSecs) {
  const parts = Object.fromEntries(tzFormat.formatToParts(new Date(epochSecs * 1000)).map((p) => [p.type, p.value]));
  return `${parts.year}-${parts.month}-${parts.day} ${parts.hour}:${parts.minute}:${parts.second}`;
}

const showNames = ['Jurnalul de la ora', 'Magazin matinal', 'Meciul zilei', 'Desene animate', 'Topul săptămânii',
  'Documentar: bare de culoare', 'Interviul serii', 'Vremea', 'Film de noapte', 'Clipuri non-stop'];
// Programme lengths in minutes cycle through this list, so that grids have uneven blocks.
const lengths = [30, 45, 60, 15, 30, 90];

// Channel 104's schedule slides with the clock: its next programme always starts one to two
// minutes after the request, so that a programme reminder set in a test fires during the test.
export const SOON_CHANNEL = 104;
export const SOON_TITLE = 'Rezumatul zilei';

// The programmes of one channel from 24 hours before to 24 hours after `nowSecs`, anchored to
// the hour so two calls in the same run agree on boundaries (except channel 104 around now).
export function programmes(channel, nowSecs) {
  const out = hourlyProgrammes(channel, nowSecs);
  return channel.id === SOON_CHANNEL ? withSoonProgramme(channel, out, nowSecs) : out;
}

// Cuts the programme on air short and puts a 30-minute programme at the second whole minute
// after `nowSecs`; the programme after it starts when it ends.
function withSoonProgramme(channel, list, nowSecs) {
  const start = Math.ceil(nowSecs / 60) * 60 + 60;
  const stop = start + 30 * 60;
  const out = [];
  for (const p of list) {
    if (p.stop <= start) out.push(p);
    else if (p.start < start) out.push({ ...p, stop: start });
    else if (p.stop > stop) out.push({ ...p, start: Math.max(p.start, stop) });
  }
  const soon = { id: `${channel.id}9999`, start, stop, title: SOON_TITLE, description: `${SOON_TITLE} pe ${channel.name.replace(/[^\p{L}\p{N} ]/gu, '').trim()}.` };
  const at = out.findIndex((p) => p.start >= stop);
  if (at < 0) return [...out, soon];
  // No gap after it: the next programme begins when it ends.
  out.splice(at, 1, soon, { ...out[at], start: stop });
  return out;
}

function hourlyProgrammes(channel, nowSecs) {
  const dayStart = Math.floor(nowSecs / 3600) * 3600 - 24 * 3600;
  const end = dayStart + 48 * 3600;
  const out = [];
  let t = dayStart;
  let i = channel.id % lengths.length;
  let n = 0;
  while (t < end) {
    const mins = lengths[i % lengths.length];
    const title = `${showNames[(channel.id + n) % showNames.length]}${n % 4 === 0 ? ' – ediție specială' : ''}`;
    out.push({
      id: `${channel.id}${String(n).padStart(4, '0')}`,
      start: t,
      stop: t + mins * 60,
      title,
      description: `${title} pe ${channel.name.replace(/[^\p{L}\p{N} ]/gu, '').trim()}.`,
    });
    t += mins * 60;
    i += 1;
    n += 1;
  }
  return out;
}
