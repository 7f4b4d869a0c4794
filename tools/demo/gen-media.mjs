// Generates the demo streams, films, episodes and pictures with ffmpeg, once: files that already
// exist are kept, so a second run only writes what is missing. Writes media/manifest.json, which
// the servers read for durations, segment lengths and sizes.
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { mediaDir } from './lib/paths.mjs';
import { mediaChannels, films, series, episodeClips, episodeSecs } from './lib/catalog.mjs';

// 24 s holds a whole number of video frames (25 per second) and of AAC frames (1024 samples at
// 48 kHz); the tone is one AAC frame shorter because the encoder adds one frame of priming. So
// both tracks of a live clip end together and the loop needs no gap or overlap.
const LIVE_SECS = 24;
const AAC_FRAME_SECS = 1024 / 48000;
const SEGMENT_SECS = 2;
const font = ['/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf', '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf']
  .find((f) => fs.existsSync(f));

function run(args) {
  const r = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args], { stdio: ['ignore', 'inherit', 'inherit'] });
  if (r.status !== 0) throw new Error(`ffmpeg failed: ${args.join(' ')}`);
}

// Builds into a temporary name and renames, so an interrupted run never leaves a half file that
// a later run would take as done.
function produce(out, build) {
  if (fs.existsSync(out)) return false;
  fs.mkdirSync(path.dirname(out), { recursive: true });
  const tmp = `${out}.part${path.extname(out)}`;
  build(tmp);
  fs.renameSync(tmp, out);
  console.log(`  ${path.relative(mediaDir, out)}`);
  return true;
}

function textFile(name, text) {
  const f = path.join(mediaDir, 'text', `${name}.txt`);
  fs.mkdirSync(path.dirname(f), { recursive: true });
  fs.writeFileSync(f, text);
  return f;
}

function overlay(label, withClock) {
  if (!font) return 'null';
  const f = [`drawtext=fontfile=${font}:textfile=${textFile(label.key, label.text)}:x=24:y=24:fontsize=34:fontcolor=white:box=1:boxcolor=black@0.55:boxborderw=10`];
  if (withClock) f.push(`drawtext=fontfile=${font}:text='%{pts\\:hms}':x=24:y=h-64:fontsize=30:fontcolor=yellow:box=1:boxcolor=black@0.55:boxborderw=8`);
  return f.join(',');
}

function source(pattern) {
  return `${pattern}${pattern.includes('=') ? ':' : '='}size=640x360:rate=25`;
}

const videoArgs = ['-c:v', 'libx264', '-preset', 'veryfast', '-profile:v', 'main', '-pix_fmt', 'yuv420p',
  '-g', '25', '-keyint_min', '25', '-sc_threshold', '0', '-b:v', '700k', '-maxrate', '900k', '-bufsize', '900k',
  '-c:a', 'aac', '-b:a', '96k', '-ac', '2', '-ar', '48000'];

function clip(out, { pattern, tone, secs, label, format, toneSecs = secs }) {
  produce(out, (tmp) => run([
    '-f', 'lavfi', '-i', source(pattern),
    '-f', 'lavfi', '-i', `sine=frequency=${tone}:sample_rate=48000:duration=${toneSecs.toFixed(6)}`,
    '-t', String(secs), '-vf', overlay(label, true), ...videoArgs,
    ...(format === 'mp4' ? ['-movflags', '+faststart', '-f', 'mp4'] : ['-f', 'mpegts']),
    tmp,
  ]));
}

function picture(out, { colour, size, label, fontsize }) {
  produce(out, (tmp) => run([
    '-f', 'lavfi', '-i', `color=c=${colour}:size=${size}`,
    '-vf', font ? `drawtext=fontfile=${font}:textfile=${textFile(label.key, label.text)}:x=(w-text_w)/2:y=(h-text_h)/2:fontsize=${fontsize}:fontcolor=white` : 'null',
    '-frames:v', '1', '-f', 'image2', '-c:v', 'png', tmp,
  ]));
}

function segment(id, src) {
  const dir = path.join(mediaDir, 'hls', String(id));
  const list = path.join(dir, 'segments.csv');
  if (fs.existsSync(list)) return;
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  run(['-i', src, '-c', 'copy', '-f', 'segment', '-segment_time', String(SEGMENT_SECS), '-segment_format', 'mpegts',
    '-segment_list', `${list}.part`, '-segment_list_type', 'csv', '-reset_timestamps', '0', path.join(dir, 'seg%03d.ts')]);
  fs.renameSync(`${list}.part`, list);
  console.log(`  hls/${id}/`);
}

function segmentsOf(id) {
  const csv = fs.readFileSync(path.join(mediaDir, 'hls', String(id), 'segments.csv'), 'utf8').trim().split('\n');
  return csv.map((line) => {
    const [file, start, end] = line.split(',');
    return { file, secs: Number((Number(end) - Number(start)).toFixed(3)) };
  });
}

const palette = ['0x1f6feb', '0xd29922', '0x2ea043', '0x8957e5', '0xf778ba', '0xdb6d28'];

console.log(`demo media in ${mediaDir}`);
const manifest = { live: {}, movie: {}, episode: {}, liveSecs: LIVE_SECS, segmentSecs: SEGMENT_SECS };

for (const c of mediaChannels) {
  const out = path.join(mediaDir, 'live', `${c.id}.ts`);
  clip(out, { pattern: c.pattern, tone: c.tone, secs: LIVE_SECS, toneSecs: LIVE_SECS - AAC_FRAME_SECS, label: { key: `live-${c.id}`, text: `${c.num}. ${c.name}` } });
  segment(c.id, out);
  picture(path.join(mediaDir, 'img', `logo-${c.id}.png`), { colour: c.colour, size: '256x256', fontsize: 96, label: { key: `logo-${c.id}`, text: String(c.num) } });
  manifest.live[c.id] = { file: `live/${c.id}.ts`, bytes: fs.statSync(out).size, secs: LIVE_SECS, segments: segmentsOf(c.id) };
}

films.forEach((f, i) => {
  const out = path.join(mediaDir, 'movie', `${f.id}.mp4`);
  clip(out, { pattern: i % 2 ? 'smptehdbars' : 'testsrc2', tone: 300 + i * 150, secs: f.secs, format: 'mp4', label: { key: `movie-${f.id}`, text: f.name } });
  manifest.movie[f.id] = { file: `movie/${f.id}.mp4`, bytes: fs.statSync(out).size, secs: f.secs };
  picture(path.join(mediaDir, 'img', `poster-${f.id}.png`), { colour: palette[i % palette.length], size: '300x450', fontsize: 30, label: { key: `poster-${f.id}`, text: f.name } });
  picture(path.join(mediaDir, 'img', `backdrop-${f.id}.png`), { colour: palette[(i + 3) % palette.length], size: '1280x720', fontsize: 64, label: { key: `backdrop-${f.id}`, text: f.name } });
});

episodeClips.forEach((e, i) => {
  const out = path.join(mediaDir, 'episode', `${e}.mp4`);
  clip(out, { pattern: ['testsrc', 'rgbtestsrc', 'smptebars'][i], tone: 500 + i * 120, secs: episodeSecs[e], format: 'mp4', label: { key: `episode-${e}`, text: `Episodul ${i + 1}` } });
  manifest.episode[e] = { file: `episode/${e}.mp4`, bytes: fs.statSync(out).size, secs: episodeSecs[e] };
});

series.forEach((s, i) => {
  picture(path.join(mediaDir, 'img', `poster-${s.id}.png`), { colour: palette[(i + 2) % palette.length], size: '300x450', fontsize: 30, label: { key: `poster-${s.id}`, text: s.name } });
  picture(path.join(mediaDir, 'img', `backdrop-${s.id}.png`), { colour: palette[(i + 4) % palette.length], size: '1280x720', fontsize: 64, label: { key: `backdrop-${s.id}`, text: s.name } });
});

fs.writeFileSync(path.join(mediaDir, 'manifest.json'), JSON.stringify(manifest, null, 1));
console.log('demo media ready');
