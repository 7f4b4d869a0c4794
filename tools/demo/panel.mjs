// Demo Xtream Codes panel: player_api.php, the m3u_plus export and the stream paths for live,
// films, episodes, catch-up and token accounts, all served from the generated media.
import http from 'node:http';
import path from 'node:path';
import fs from 'node:fs';
import { Faults, makeListener, log, readBody } from './lib/http.mjs';
import { mediaDir, cacheDir } from './lib/paths.mjs';
import * as cat from './lib/catalog.mjs';
import * as live from './lib/live.mjs';
import { panelHost } from './lib/m3u.mjs';

const NAME = 'panel';
const DAY = 86400;

// Demo accounts. These are the demo provider's public test lines, documented in the README.
const accounts = [
  { username: 'demo', password: 'demo', status: 'Active', days: 30, max: 2 },
  { username: 'tokenuser', token: 'tk_demo_5f3a9c', status: 'Active', days: 30, max: 1 },
  { username: 'ana@demo', password: 'p/ss w0rd', status: 'Active', days: 7, max: 1 },
  { username: 'expired', password: 'expired', status: 'Expired', days: -3, max: 1 },
  { username: 'big', password: 'big', status: 'Active', days: 365, max: 5, big: true },
];
const BIG_COUNT = Number(process.env.OVZ_DEMO_BIG_LIVE || 100000);
const BIG_ID = 1000000;
// The large account's films and series (`OVZ_DEMO_BIG_VOD`, `OVZ_DEMO_BIG_SERIES` change the
// counts); each borrows the media and pictures of a catalogue title.
const BIG_FILMS = Number(process.env.OVZ_DEMO_BIG_VOD || 50000);
const BIG_SERIES = Number(process.env.OVZ_DEMO_BIG_SERIES || 10000);
const BIG_FILM_ID = 2000000;
const BIG_SERIES_ID = 3000000;
const BIG_WORDS = ['Noaptea', 'Drumul', 'Orașul', 'Marea', 'Umbra', 'Lumina', 'Casa', 'Vântul', 'Focul', 'Tăcerea',
  'Ultimul', 'Primul', 'Secretul', 'Visul', 'Jocul', 'Cântecul', 'Ora', 'Poarta', 'Insula', 'Zăpada'];
// Anchored to a day boundary so dates stay put across restarts on the same day.
const createdAt = Math.floor(Date.now() / 1000 / DAY) * DAY - 200 * DAY;
const activeCons = new Map();

function byCredentials(username, password, token) {
  return accounts.find((a) => a.username === username
    && ((password && a.password === password) || (!password && token && a.token === token)));
}
function byToken(token) {
  return accounts.find((a) => a.token && a.token === token);
}

function base(ctx) {
  return `http://${ctx.header('host') || 'panel.demo.test'}/`;
}
const nowSecs = () => Math.floor(Date.now() / 1000);
const b64 = (s) => Buffer.from(s, 'utf8').toString('base64');
const clock = (secs) => new Date(secs * 1000).toISOString().slice(11, 19);

function userInfo(a) {
  return {
    username: a.username,
    password: a.password ?? '',
    message: 'Bine ați venit pe panoul demo',
    auth: 1,
    status: a.status,
    exp_date: String(createdAt + 200 * DAY + a.days * DAY),
    is_trial: '0',
    active_cons: String(activeCons.get(a.username) || 0),
    created_at: String(createdAt),
    max_connections: String(a.max),
    allowed_output_formats: ['m3u8', 'ts'],
  };
}

function serverInfo(ctx) {
  const host = (ctx.header('host') || 'panel.demo.test').split(':');
  const t = nowSecs();
  return {
    url: host[0], port: host[1] || '80', https_port: '443', server_protocol: 'http', rtmp_port: '8880',
    timezone: cat.PANEL_TIMEZONE, timestamp_now: t, time_now: cat.panelTime(t), process: true,
  };
}

// Channel ids above BIG_ID belong to the large account and borrow one of the six clips; a
// catalogue channel may borrow another's clip too.
function clipOf(id) {
  const n = Number(id);
  if (!Number.isInteger(n)) return undefined;
  const c = n >= BIG_ID ? cat.mediaChannels[n % cat.mediaChannels.length] : cat.findChannel(n);
  return c && cat.findChannel(cat.mediaId(c));
}

function liveStream(ctx, c) {
  return {
    num: c.num, name: c.name, stream_type: 'live', stream_id: c.id,
    // One channel carries a panel-relative icon path, as some panels send them.
    stream_icon: c.id === 106 ? 'images/logo-106.png' : `${base(ctx)}images/logo-${cat.mediaId(c)}.png`,
    epg_channel_id: `demo${c.id}.ro`, added: String(createdAt), is_adult: '0',
    category_id: c.cat, category_ids: [Number(c.cat)], custom_sid: '', tv_archive: c.archive,
    direct_source: '', tv_archive_duration: c.archive ? 3 : 0,
  };
}

let bigCache;
// The large account's list is built once and kept on disk; its icons name the panel's host so
// the cached file does not depend on how the first caller addressed the panel.
function bigLive() {
  if (bigCache) return bigCache;
  const file = path.join(cacheDir, `panel-big-live-${BIG_COUNT}.json`);
  if (fs.existsSync(file)) return (bigCache = fs.readFileSync(file, 'utf8'));
  const icon = `http://${panelHost}/images/logo-`;
  const parts = [];
  for (let i = 0; i < BIG_COUNT; i++) {
    const id = BIG_ID + i;
    parts.push(JSON.stringify({
      num: i + 1, name: `BIG ${String(i % 50).padStart(2, '0')} | Canal ${i + 1} HD`, stream_type: 'live', stream_id: id,
      stream_icon: `${icon}${cat.mediaChannels[id % cat.mediaChannels.length].id}.png`, epg_channel_id: '', added: String(createdAt),
      is_adult: '0', category_id: String(100 + (i % 50)), custom_sid: '', tv_archive: 0, direct_source: '', tv_archive_duration: 0,
    }));
  }
  bigCache = `[${parts.join(',')}]`;
  fs.writeFileSync(file, bigCache);
  return bigCache;
}

// A title's pictures and media: its own, or those of the catalogue title it borrows (`img`).
const imgId = (x) => x.img ?? x.id;

function vodStream(ctx, f, i) {
  return {
    num: i + 1, name: f.name, stream_type: 'movie', stream_id: f.id, stream_icon: `${base(ctx)}images/poster-${imgId(f)}.png`,
    rating: f.rating, rating_5based: f.rating ? Math.round(Number(f.rating) * 5) / 10 : 0, added: String(createdAt + i * DAY),
    is_adult: '0', category_id: f.cat, container_extension: 'mp4', custom_sid: '', direct_source: '',
    releaseDate: `${f.year}-03-01`, plot: f.rawBackslash ? '' : f.plot, genre: f.genre,
  };
}

function vodInfo(ctx, f) {
  const secs = live.media().movie[imgId(f)]?.secs ?? f.secs;
  const info = {
    tmdb_id: f.tmdb, name: f.name, o_name: f.name, cover_big: `${base(ctx)}images/poster-${imgId(f)}.png`,
    movie_image: `${base(ctx)}images/poster-${imgId(f)}.png`, releasedate: `${f.year}-03-01`, youtube_trailer: '',
    director: f.director, actors: f.cast, cast: f.cast, description: f.plot, plot: f.plot, age: '', country: 'România',
    genre: f.genre, backdrop_path: f.rich ? [`${base(ctx)}images/backdrop-${imgId(f)}.png`] : [], duration_secs: secs,
    duration: clock(secs), bitrate: 796, rating: f.rating,
    video: { codec_name: 'h264', width: 640, height: 360 }, audio: { codec_name: 'aac', channels: 2 },
  };
  const movie_data = { stream_id: f.id, name: f.name, added: String(createdAt), category_id: f.cat, container_extension: 'mp4', custom_sid: '', direct_source: '' };
  let text = JSON.stringify({ info, movie_data });
  // This panel writes Windows paths without escaping the backslash.
  if (f.rawBackslash) text = text.replace(/\\\\/g, '\\');
  return text;
}

function seriesItem(ctx, s, i) {
  return {
    num: i + 1, name: s.name, series_id: s.id, cover: `${base(ctx)}images/poster-${imgId(s)}.png`, plot: s.plot, cast: '',
    director: '', genre: s.genre, releaseDate: `${s.year}-09-01`, last_modified: String(createdAt + i * DAY), rating: s.rating,
    rating_5based: s.rating ? Math.round(Number(s.rating) * 5) / 10 : 0, backdrop_path: s.bare ? [] : [`${base(ctx)}images/backdrop-${imgId(s)}.png`],
    youtube_trailer: '', episode_run_time: '1', category_id: s.cat,
  };
}

// The large account's film or series with a given id, built from the catalogue title it borrows.
function bigFilm(id) {
  const n = Number(id);
  if (!Number.isInteger(n) || n < BIG_FILM_ID || n >= BIG_FILM_ID + BIG_FILMS) return undefined;
  const i = n - BIG_FILM_ID;
  const t = cat.films[i % 3];
  const name = `${BIG_WORDS[i % 20]} ${BIG_WORDS[Math.floor(i / 20) % 20].toLowerCase()} ${i + 1}`;
  return { ...t, id: n, img: t.id, name, cat: String(500 + (i % 50)), rawBackslash: false, tmdb: '' };
}
function bigSeries(id) {
  const n = Number(id);
  if (!Number.isInteger(n) || n < BIG_SERIES_ID || n >= BIG_SERIES_ID + BIG_SERIES) return undefined;
  const i = n - BIG_SERIES_ID;
  const t = cat.series[i % 2];
  const name = `Serialul ${BIG_WORDS[i % 20].toLowerCase()} ${i + 1}`;
  return { ...t, id: n, img: t.id, name, cat: String(600 + (i % 20)), tmdb: '' };
}

const bigVodCache = new Map();
// The large lists are built once and kept on disk, with the panel's host in their picture URLs.
function bigVodList(kind) {
  if (bigVodCache.has(kind)) return bigVodCache.get(kind);
  const count = kind === 'films' ? BIG_FILMS : BIG_SERIES;
  const file = path.join(cacheDir, `panel-big-${kind}-${count}.json`);
  let text;
  if (fs.existsSync(file)) text = fs.readFileSync(file, 'utf8');
  else {
    const ctx = { header: () => panelHost };
    const parts = [];
    for (let i = 0; i < count; i++) {
      parts.push(JSON.stringify(kind === 'films' ? vodStream(ctx, bigFilm(BIG_FILM_ID + i), i) : seriesItem(ctx, bigSeries(BIG_SERIES_ID + i), i)));
    }
    text = `[${parts.join(',')}]`;
    fs.writeFileSync(file, text);
  }
  bigVodCache.set(kind, text);
  return text;
}

function bigVodCategories(kind) {
  const films = kind === 'films';
  return Array.from({ length: films ? 50 : 20 }, (_, i) => ({
    category_id: String((films ? 500 : 600) + i), category_name: `${films ? 'BIG Filme' : 'BIG Seriale'} ${String(i).padStart(2, '0')}`, parent_id: 0,
  }));
}

function bigVodAnswer(ctx, kind) {
  const id = ctx.params.get('category_id');
  return id ? ctx.json(JSON.parse(bigVodList(kind)).filter((x) => x.category_id === id)) : ctx.rawJson(bigVodList(kind));
}

function seriesInfo(ctx, s) {
  const episodes = {};
  const seasons = [];
  for (const [season, ids] of Object.entries(s.seasons)) {
    seasons.push({ season_number: Number(season), name: `Sezonul ${season}`, episode_count: ids.length, air_date: `${s.year}-09-01`,
      cover: `${base(ctx)}images/poster-${imgId(s)}.png`, overview: '' });
    episodes[season] = ids.map((id, idx) => {
      const clip = cat.episodeClip(id);
      const secs = live.media().episode[clip]?.secs ?? cat.episodeSecs[clip];
      return {
        id: String(id), episode_num: idx + 1, title: `${s.name} - S${String(season).padStart(2, '0')}E${String(idx + 1).padStart(2, '0')}`,
        container_extension: 'mp4', custom_sid: '', added: String(createdAt), season: Number(season), direct_source: '',
        info: { movie_image: `${base(ctx)}images/backdrop-${imgId(s)}.png`, plot: `Episodul ${idx + 1} din sezonul ${season}.`,
          releasedate: `${s.year}-09-${String(idx + 1).padStart(2, '0')}`, rating: s.rating, name: `Episodul ${idx + 1}`,
          duration_secs: secs, duration: clock(secs) },
      };
    });
  }
  return { seasons, info: { ...seriesItem(ctx, s, 0), num: undefined }, episodes };
}

function listing(c, p, now, table) {
  const row = {
    id: p.id, epg_id: '1', title: b64(p.title), lang: 'ro', start: cat.panelTime(p.start), end: cat.panelTime(p.stop),
    description: b64(p.description), channel_id: `demo${c.id}.ro`, start_timestamp: String(p.start), stop_timestamp: String(p.stop),
  };
  if (table) {
    row.now_playing = p.start <= now && now < p.stop ? 1 : 0;
    row.has_archive = c.archive && p.stop <= now ? 1 : 0;
  }
  return row;
}

// The large account's channels get the same kind of programmes as the catalogue's, under
// their own ids and names; they keep no archive.
function bigChannel(id) {
  const n = Number(id);
  if (!Number.isInteger(n) || n < BIG_ID || n >= BIG_ID + BIG_COUNT) return undefined;
  return { id: n, name: `Canal ${n - BIG_ID + 1}`, archive: 0 };
}

function epg(ctx, table, a) {
  const id = ctx.params.get('stream_id');
  const c = a.big ? bigChannel(id) : cat.findChannel(id);
  if (!c) return { epg_listings: [] };
  const now = nowSecs();
  const all = cat.programmes(c, now);
  if (table) return { epg_listings: all.map((p) => listing(c, p, now, true)) };
  // Channel 105 publishes its schedule only in the full table, like some panels do.
  if (c.id === 105) return { epg_listings: [] };
  const limit = Math.max(1, Number(ctx.params.get('limit')) || 4);
  return { epg_listings: all.filter((p) => p.stop > now).slice(0, limit).map((p) => listing(c, p, now, false)) };
}

function byCategory(list, ctx, key = 'category_id') {
  const id = ctx.params.get('category_id');
  return id ? list.filter((x) => String(x[key]) === id) : list;
}

async function playerApi(ctx) {
  const p = new URLSearchParams(ctx.query);
  if (ctx.req.method === 'POST') for (const [k, v] of new URLSearchParams(await readBody(ctx.req))) p.set(k, v);
  ctx.params = p;
  const a = byCredentials(p.get('username') || '', p.get('password') || '', p.get('token') || '');
  if (!a || ctx.faults.auth0) return ctx.json({ user_info: { auth: 0 } });
  const action = p.get('action') || '';
  const films = cat.films.map((f, i) => vodStream(ctx, f, i));
  switch (action) {
    case '': return ctx.json({ user_info: userInfo(a), server_info: serverInfo(ctx) });
    case 'get_live_categories':
      return ctx.json(a.big ? Array.from({ length: 50 }, (_, i) => ({ category_id: String(100 + i), category_name: `BIG ${String(i).padStart(2, '0')}`, parent_id: 0 }))
        : cat.liveCategories);
    case 'get_live_streams': {
      if (a.big) {
        const id = p.get('category_id');
        return id ? ctx.json(JSON.parse(bigLive()).filter((s) => s.category_id === id)) : ctx.rawJson(bigLive());
      }
      return ctx.json(byCategory(cat.channels.map((c) => liveStream(ctx, c)), ctx));
    }
    case 'get_vod_categories': return ctx.json(a.big ? bigVodCategories('films') : cat.vodCategories);
    case 'get_vod_streams': return a.big ? bigVodAnswer(ctx, 'films') : ctx.json(byCategory(films, ctx));
    case 'get_vod_info': {
      const f = a.big ? bigFilm(p.get('vod_id')) : cat.findFilm(p.get('vod_id'));
      return f ? ctx.rawJson(vodInfo(ctx, f)) : ctx.json({ info: [], movie_data: [] });
    }
    case 'get_series_categories': return ctx.json(a.big ? bigVodCategories('series') : cat.seriesCategories);
    case 'get_series': return a.big ? bigVodAnswer(ctx, 'series') : ctx.json(byCategory(cat.series.map((s, i) => seriesItem(ctx, s, i)), ctx));
    case 'get_series_info': {
      const s = a.big ? bigSeries(p.get('series_id')) : cat.findSeries(p.get('series_id'));
      return s ? ctx.json(seriesInfo(ctx, s)) : ctx.json({ seasons: [], info: [], episodes: [] });
    }
    case 'get_short_epg': return ctx.json(epg(ctx, false, a));
    case 'get_simple_data_table': return ctx.json(epg(ctx, true, a));
    default: return ctx.json([]);
  }
}

function m3uPlus(ctx) {
  const q = ctx.query;
  const a = byCredentials(q.get('username') || '', q.get('password') || '', q.get('token') || '');
  if (!a) return ctx.text(401, 'Unauthorized');
  const ext = q.get('output') === 'm3u8' || q.get('output') === 'hls' ? 'm3u8' : 'ts';
  const groups = Object.fromEntries(cat.liveCategories.map((g) => [g.category_id, g.category_name]));
  const lines = ['#EXTM3U'];
  for (const c of cat.channels) {
    const s = liveStream(ctx, c);
    const url = a.token ? `${base(ctx)}tkn/${a.token}/${c.id}.${ext}`
      : `${base(ctx)}live/${encodeURIComponent(a.username)}/${encodeURIComponent(a.password)}/${c.id}.${ext}`;
    lines.push(`#EXTINF:-1 tvg-id="${s.epg_channel_id}" tvg-name="${c.name}" tvg-logo="${base(ctx)}images/logo-${cat.mediaId(c)}.png" group-title="${groups[c.cat]}",${c.name}`, url);
  }
  ctx.text(200, `${lines.join('\n')}\n`, 'audio/x-mpegurl; charset=utf-8');
}

// Counts open stream connections per account for `active_cons`.
function track(ctx, a) {
  activeCons.set(a.username, (activeCons.get(a.username) || 0) + 1);
  ctx.res.on('close', () => activeCons.set(a.username, activeCons.get(a.username) - 1));
}

async function stream(ctx, a, kind, rest) {
  if (!a) return ctx.text(401, 'Unauthorized');
  if (a.status !== 'Active') return ctx.text(403, 'Forbidden');
  let m;
  if (kind === 'live') {
    if ((m = /^(\d+)\/(\d+)\.ts$/.exec(rest)) && clipOf(m[1])) return ctx.send(200, live.segment(clipOf(m[1]).id, Number(m[2])), 'video/mp2t');
    if (!(m = /^(\d+)\.(ts|m3u8)$/.exec(rest)) || !clipOf(m[1])) return ctx.text(404, 'Not Found');
    const id = clipOf(m[1]).id;
    if (m[2] === 'm3u8') return ctx.text(200, live.livePlaylist(id), 'application/vnd.apple.mpegurl');
    track(ctx, a);
    return live.streamLive(ctx, id);
  }
  if (kind === 'timeshift') {
    m = /^(\d+)\/(\d{4}-\d{2}-\d{2}:\d{2}-\d{2})\/(\d+)(?:\/(\d+))?\.(ts|m3u8)$/.exec(rest);
    const c = m && cat.findChannel(m[3]);
    if (!c || !c.archive || Number(m[1]) < 1) return ctx.text(404, 'Not Found');
    const minutes = Math.min(Number(m[1]), 24 * 60);
    if (m[4] !== undefined) {
      if (Number(m[4]) >= live.recordingSegments(c.id, minutes)) return ctx.text(404, 'Not Found');
      return ctx.send(200, live.segment(c.id, Number(m[4])), 'video/mp2t');
    }
    if (m[5] === 'm3u8') return ctx.text(200, live.recordingPlaylist(c.id, minutes), 'application/vnd.apple.mpegurl');
    track(ctx, a);
    return live.streamRecording(ctx, c.id, minutes);
  }
  m = /^(\d+)\.([A-Za-z0-9]+)$/.exec(rest);
  if (!m) return ctx.text(404, 'Not Found');
  let file;
  const film = cat.findFilm(m[1]) ?? bigFilm(m[1]);
  if (kind === 'movie' && film) file = live.media().movie[imgId(film)]?.file;
  if (kind === 'series' && cat.findEpisode(m[1])) file = live.media().episode[cat.episodeClip(Number(m[1]))]?.file;
  if (!file) return ctx.text(404, 'Not Found');
  track(ctx, a);
  return ctx.file(path.join(mediaDir, file), 'video/mp4');
}

function decode(s) {
  try { return decodeURIComponent(s); } catch { return s; }
}

async function route(ctx) {
  const p = ctx.path;
  if (p === '/player_api.php') {
    await playerApi(ctx);
    return true;
  }
  if (p === '/get.php') {
    m3uPlus(ctx);
    return true;
  }
  let m;
  if ((m = /^\/images\/((?:logo|poster|backdrop)-\d+\.png)$/.exec(p))) {
    ctx.file(path.join(mediaDir, 'img', m[1]), 'image/png');
    return true;
  }
  if ((m = /^\/(live|movie|series|timeshift)\/([^/]+)\/([^/]+)\/(.+)$/.exec(p))) {
    const a = byCredentials(decode(m[2]), decode(m[3]), '');
    await stream(ctx, a, m[1], m[4]);
    return true;
  }
  if ((m = /^\/tkn\/([^/]+)\/(?:(movie|series)\/)?(.+)$/.exec(p))) {
    await stream(ctx, byToken(decode(m[1])), m[2] || 'live', m[3]);
    return true;
  }
  if (p === '/demo/connections') {
    ctx.json(Object.fromEntries(activeCons));
    return true;
  }
  return false;
}

// OVZ_DEMO_PANEL_PORTS (comma-separated) lets a second instance listen beside the shared one, e.g. a
// benchmark's own panel with a larger `OVZ_DEMO_BIG_LIVE`.
const PORTS = (process.env.OVZ_DEMO_PANEL_PORTS || '80,8080').split(',').map(Number);

export function start(address) {
  live.media();
  const faults = new Faults();
  const listener = makeListener(NAME, faults, route);
  for (const port of PORTS) {
    const server = http.createServer(listener);
    server.keepAliveTimeout = 30000;
    server.listen(port, address, () => log(NAME, `listening on http://${address}:${port}/`));
  }
}
