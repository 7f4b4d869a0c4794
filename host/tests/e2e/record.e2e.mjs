// Recording against the real executable under Xvfb, with real mpv and ffmpeg on the demo panel:
// ten seconds recorded from the player by key make a file ffprobe reads; a programme scheduled a
// little ahead is recorded while the user browses films and nothing plays it; a channel that
// redirects to loopback records nothing and the loopback listener sees no connection; a full disk
// stops the recording with its reason and leaves a playable `.part`; the library plays a recording
// in mpv and deletes one. An account with a single connection asks which stream to keep when a
// scheduled recording falls due while the player holds that connection, and when the user zaps
// away from the recording that holds it. In the guide, the red key schedules a coming programme
// with the margins, then every programme with its title on the channel, then none.
//
// What keys cannot do (aim a recording at a hostile address, choose a tiny folder, schedule a
// programme at a chosen second) the page's probe does with the host's own commands when the suite
// presses a function key, and reports the answer.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import net from "node:net";
import { execFileSync } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  rmSync,
  statfsSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  startXvfb,
  startHost,
  screenshot,
  keys,
  sleep,
  ensureDemo,
  DEMO_ENV,
  focusMainWindow,
  mainWindowId,
  windowInfo,
} from "./harness.mjs";
import {
  MPV_POSITION,
  comeHome,
  pageProbe,
  pageStates,
  toLiveTile,
} from "./probe.mjs";
import { PANEL, clearFaults } from "../../../tools/demo/client.mjs";

// The root side of the demo namespace's veth pair: an address the guard treats as public.
const PUBLIC_ADDR = "203.0.113.1";
const DEMO_STREAM = "http://panel.demo.test/live/demo/demo/102.ts";
const ONE_CONNECTION = {
  type: "xc",
  name: "One connection",
  server: PANEL,
  username: "ana@demo",
  password: "p/ss w0rd",
};

let x;
let work;
let loopback;
let loopbackPort;
const loopbackHits = [];
let hostile;
let hostilePort;
const hostileRequests = [];
let small;

/** The page's name for a panel channel: the line hashed (FNV-1a of "base|user"), then the stream id. */
function sourceFor(baseUrl, username, streamId) {
  let h = 0x811c9dc5;
  const text = `${baseUrl}|${username}`;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return `${h.toString(16).padStart(8, "0")}:s:${streamId}`;
}

/** Bytes in use on a file system. */
function statfsUsed(dir) {
  const st = statfsSync(dir);
  return (st.blocks - st.bfree) * st.bsize;
}

/** Seconds of video ffprobe reads in a file. */
function videoSeconds(file) {
  const out = execFileSync("ffprobe", [
    "-v",
    "error",
    "-select_streams",
    "v:0",
    "-show_entries",
    "format=duration:stream=codec_type",
    "-of",
    "json",
    file,
  ]).toString();
  const j = JSON.parse(out);
  assert.equal(
    j.streams?.[0]?.codec_type,
    "video",
    `${file} holds no video: ${out}`,
  );
  return Number(j.format?.duration ?? 0);
}

before(async () => {
  await ensureDemo();
  await clearFaults();
  work = mkdtempSync(join(tmpdir(), "ovz-record-"));
  loopback = net.createServer((socket) => {
    loopbackHits.push(Date.now());
    socket.destroy();
  });
  await new Promise((r) => loopback.listen(0, "127.0.0.1", r));
  loopbackPort = loopback.address().port;
  hostile = http.createServer((req, res) => {
    hostileRequests.push(req.url);
    res.writeHead(302, {
      Location: `http://127.0.0.1:${loopbackPort}/secret.ts`,
    });
    res.end();
  });
  await new Promise((r) => hostile.listen(0, PUBLIC_ADDR, r));
  hostilePort = hostile.address().port;
  // A disk just above the free-space floor a recording needs to start (1 GiB); the suite fills it
  // once the recording runs, as another program would.
  small = join(work, "small");
  mkdirSync(small);
  execFileSync("mount", ["-t", "tmpfs", "-o", "size=1100m", "tmpfs", small]);
  x = await startXvfb(1280, 800);
});

after(() => {
  loopback?.close();
  hostile?.closeAllConnections?.();
  hostile?.close();
  x?.stop();
  if (small) {
    try {
      execFileSync("umount", [small]);
    } catch {
      // Not mounted: the set-up stopped before.
    }
  }
  if (work) rmSync(work, { recursive: true, force: true });
});

// The probe: the page's state, and the actions of the function keys. F6 schedules channel 103
// from 25 s ahead for 12 s; F7 records a channel that redirects to loopback; F8 moves the
// recordings to the small disk and records a demo channel there; F9 schedules channel 102 now;
// F4 reports the list.
function probe(lineBase, username) {
  const source = (id) => JSON.stringify(sourceFor(lineBase, username, id));
  return pageProbe({
    setup:
      MPV_POSITION.setup +
      `
  const rec = (name, args) => window.appNative.record(name, args);
  let dueCount = 0;
  const actions = {
    F6: () => rec('rec_schedule', { channel: 'Demo 103', title: 'Scheduled ahead', start: Date.now() + 25000, end: Date.now() + 37000, source: ${source(103)}, key: 'e2e-ahead' }),
    F7: () => rec('rec_start', { url: 'http://${PUBLIC_ADDR}:${hostilePort}/to-loopback.ts', channel: 'Hostile', title: 'Hostile', end: Date.now() + 60000, source: 'hostile' }),
    F8: async () => {
      await rec('rec_set_folder', { path: ${JSON.stringify("SMALL_DIR")} });
      return rec('rec_start', { url: ${JSON.stringify(DEMO_STREAM)}, channel: 'Demo 102', title: 'Fills the disk', end: Date.now() + 120000, source: ${source(102)} });
    },
    F9: () => rec('rec_schedule', { channel: 'Demo 102', title: 'Due now', start: Date.now() - 1000, end: Date.now() + 60000, source: ${source(102)}, key: 'e2e-now-' + (++dueCount) }),
    // A page line in the host log is cut at 500 characters: the list goes one item a line.
    F4: async () => {
      const l = await rec("rec_list", {});
      for (const r of l.items) report("item", { id: r.id, state: r.state, key: r.key, reason: r.reason, file: r.file, channel: r.channel, title: r.title, start: r.start, source: r.source });
      return { folder: l.folder, count: l.items.length };
    },
  };
  window.addEventListener('keydown', async (e) => {
    const act = actions[e.key];
    if (!act) return;
    report('pressed', e.key);
    e.preventDefault();
    e.stopImmediatePropagation();
    report('action:' + e.key, await outcome(act()));
  }, true);`,
    fields: `
      player: !!document.querySelector('.pl-layer'),
      recMark: document.querySelector('.live-band__rec')?.textContent ?? null,
      rows: [...document.querySelectorAll('[data-rec-id]')].map((el) => el.getAttribute('data-rec-id') + ' ' + (el.className.match(/rec-row--(\\w+)/) || [])[1]),
      toasts: [...document.querySelectorAll('.toast')].map((el) => el.textContent),
      offer: document.querySelector('.pl-offer__text')?.textContent ?? null,
      prog: document.activeElement?.hasAttribute('data-prog-start')
        ? { start: Number(document.activeElement.getAttribute('data-prog-start')), title: document.activeElement.getAttribute('data-prog-titlu'), marked: !!document.activeElement.querySelector('.epg-prog__rec') }
        : null,
      offerBox: (() => {
        const el = document.querySelector('.pl-offer');
        if (!el) return null;
        const r = el.getBoundingClientRect();
        return [r.left, r.top, r.width, r.height, window.innerWidth];
      })(),
      mpvPosition,`,
  }).replace(JSON.stringify("SMALL_DIR"), JSON.stringify(small));
}

/**
 * The question over the picture is painted on screen (the OSD window above mpv's, with its
 * content drawn): a patch of the dialog's empty top-right corner has the dialog's own colour,
 * rgb(22, 29, 36), neither the picture nor an empty black window.
 */
function assertOfferOnScreen(box, file) {
  const win = windowInfo(x.display, mainWindowId(x.display));
  const [left, top, width, height, vw] = box;
  const scale = win.w / vw;
  const px = Math.round(win.x + (left + width * 0.8) * scale);
  const py = Math.round(win.y + (top + height * 0.02) * scale);
  const pw = Math.max(4, Math.round(width * 0.12 * scale));
  const ph = Math.max(4, Math.round(height * 0.05 * scale));
  const colour = execFileSync("convert", [
    file,
    "-crop",
    `${pw}x${ph}+${px}+${py}`,
    "+repage",
    "-scale",
    "1x1!",
    "-format",
    "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]",
    "info:",
  ])
    .toString()
    .split(",")
    .map(Number);
  const want = [22, 29, 36];
  assert.ok(
    colour.every((c, i) => Math.abs(c - want[i]) <= 14),
    `the question is not painted over the picture in ${file}: rgb(${colour}) at ${px},${py}`,
  );
}

/** From home into Live TV, and the first channel of the first group playing in mpv, by keys. */
async function playFirstChannel(page) {
  await toLiveTile(page);
  keys(x.display, "Return");
  await page.waitLatest((st) => st.screen === "live", 20000);
  await sleep(500);
  await page.press("Right", (st) => st.focus?.startsWith("ch-"), 5000);
  await page.press("Return", (st) => st.player && st.mpvPosition > 0, 30000);
}

/**
 * A player on the demo panel, signed in as `username` (on `line` when given), on its home screen
 * with the keyboard; ended after `body`.
 */
async function withHost(username, line, body) {
  const host = await startHost({
    display: x.display,
    script: probe("http://panel.demo.test/", username),
    env: DEMO_ENV,
  });
  try {
    const page = pageStates(host, x.display);
    await comeHome(page, line);
    focusMainWindow(x.display);
    await body(host, page);
  } finally {
    await host.stop();
  }
}

/** The probe's answer to a function key. */
async function act(host, key) {
  const label = `main:action:${key}`;
  const before = host.reports().filter((r) => r.label === label).length;
  keys(x.display, key);
  const until = Date.now() + 15000;
  while (Date.now() < until) {
    const all = host.reports().filter((r) => r.label === label);
    if (all.length > before) return all.at(-1).value;
    await sleep(100);
  }
  throw new Error(
    `no answer to ${key}; the last reports:\n${host
      .reports()
      .slice(-4)
      .map((r) => JSON.stringify(r))
      .join("\n")}\n${host
      .log()
      .split("\n")
      .filter((l) => /\[rec\]|\[ssrf\]/.test(l))
      .join("\n")}`,
  );
}

/** The host's list (folder and items, read through F4) once `pred` holds for it. */
async function listWhen(host, pred, timeoutMs, what) {
  const until = Date.now() + timeoutMs;
  let last;
  while (Date.now() < until) {
    const answer = await act(host, "F4");
    if (answer.ok) {
      const items = host
        .reports()
        .filter((r) => r.label === "main:item")
        .slice(-answer.ok.count || Infinity)
        .map((r) => r.value);
      last = { folder: answer.ok.folder, items: answer.ok.count ? items : [] };
      if (pred(last)) return last;
    }
    await sleep(1000);
  }
  throw new Error(
    `${what}; the last list: ${JSON.stringify(last)}\n${host
      .log()
      .split("\n")
      .filter((l) => /\[rec\]/.test(l))
      .join("\n")}`,
  );
}

test("record from the player, on a schedule while browsing films, refused for a hostile address, stopped by a full disk; the library plays and deletes", async () => {
  await withHost("demo", undefined, async (host, page) => {
    // Ten seconds of a channel, by keys: R starts, the band shows the red mark, R stops.
    await playFirstChannel(page);
    keys(x.display, "r");
    await page.waitLatest((st) => st.recMark !== null, 15000);
    // The band over the picture, with the red mark, before it hides.
    await sleep(1000);
    screenshot(x.display, "record-band");
    await sleep(9500);
    keys(x.display, "r");
    let list = await listWhen(
      host,
      (l) => l.items.some((r) => r.state === "done"),
      20000,
      "the recording never finished",
    );
    const made = list.items.find((r) => r.state === "done");
    const file = join(list.folder, made.file);
    assert.ok(
      !made.file.endsWith(".part"),
      `a finished recording keeps its .part name: ${made.file}`,
    );
    assert.ok(videoSeconds(file) >= 8, `${file} holds ${videoSeconds(file)} s`);
    assert.doesNotMatch(made.file, /demo\/demo|password/);

    // Back to the browser and into the films: a programme scheduled 25 s ahead records with
    // nothing on screen playing it.
    await page.press("BackSpace", (st) => !st.player, 10000);
    const scheduled = await act(host, "F6");
    assert.equal(scheduled.ok?.state, "scheduled", JSON.stringify(scheduled));
    await page.press("BackSpace", (st) => st.screen === "home", 10000);
    for (let i = 0; i < 6 && page.current().focus !== "home-movies"; i++)
      await page.press(
        page.current().focus === "home-live" ? "Right" : "Down",
        undefined,
        3000,
      );
    await page.press("Return", (st) => st.screen === "movies", 20000);
    // The films stay on screen while the programme starts and ends: the toasts tell both.
    await page.waitState(
      (st) =>
        st.toasts.some((t) => /Recording: Demo 103 - Scheduled ahead/.test(t)),
      45000,
    );
    await page.waitState(
      (st) =>
        st.toasts.some((t) =>
          /Recording saved: Demo 103 - Scheduled ahead/.test(t),
        ),
      30000,
    );
    assert.equal(page.current().screen, "movies");
    assert.equal(page.current().player, false, "something played on screen");
    await page.press("BackSpace", (st) => st.screen === "home", 10000);
    list = await listWhen(
      host,
      (l) => l.items.some((r) => r.key === "e2e-ahead" && r.state === "done"),
      10000,
      "the scheduled programme was not recorded",
    );
    const ahead = list.items.find((r) => r.key === "e2e-ahead");
    assert.ok(
      videoSeconds(join(list.folder, ahead.file)) >= 8,
      "the scheduled recording is too short",
    );

    // A channel that redirects to loopback records nothing, and loopback sees no connection.
    const refused = await act(host, "F7");
    await sleep(3000);
    list = await listWhen(host, () => true, 5000, "no list");
    const hostileItem = list.items.find((r) => r.channel === "Hostile");
    assert.ok(
      refused.err || hostileItem?.state === "failed",
      `the hostile recording: ${JSON.stringify(refused)} ${JSON.stringify(hostileItem)}`,
    );
    assert.ok(
      hostileRequests.length <= 1,
      "the redirect was asked for more than once",
    );
    assert.deepEqual(loopbackHits, [], "the recorder reached loopback");

    // A full disk stops the recording with its reason and leaves a playable .part.
    const filling = await act(host, "F8");
    assert.equal(filling.ok?.state, "recording", JSON.stringify(filling));
    await sleep(4000);
    execFileSync("fallocate", [
      "-l",
      String(1100 * 1024 * 1024 - 2 * 1024 * 1024 - statfsUsed(small)),
      join(small, "filler"),
    ]);
    list = await listWhen(
      host,
      (l) =>
        l.items.some((r) => r.id === filling.ok.id && r.state === "partial"),
      60000,
      "the full disk did not stop the recording",
    );
    const cut = list.items.find((r) => r.id === filling.ok.id);
    assert.equal(cut.reason, "disk_full");
    assert.match(cut.file, /\.part$/);
    assert.ok(
      videoSeconds(join(small, cut.file)) > 0,
      "the .part file is not playable",
    );
    await page.waitLatest(
      (st) => st.toasts.some((t) => /disk is full/.test(t)),
      10000,
    );

    // The library, from the home screen's top bar: the first recording plays in mpv, then one is
    // deleted after the confirmation.
    assert.equal(page.current().screen, "home");
    await page.press("Up", undefined, 3000);
    for (const way of ["Right", "Left"]) {
      for (let i = 0; i < 12 && page.current().focus !== "home-recordings"; i++)
        await page.press(way, undefined, 3000);
    }
    assert.equal(
      page.current().focus,
      "home-recordings",
      "the recordings entry is not on the home screen",
    );
    await page.press(
      "Return",
      (st) => st.screen === "recordings" && st.rows.length > 0,
      10000,
    );
    screenshot(x.display, "record-library");
    const rows = page.current().rows;
    assert.ok(
      rows.some((r) => r === `${made.id} done`),
      `rows: ${rows}`,
    );
    // Focus the made recording and play it.
    for (let i = 0; i < 8 && page.current().focus !== `rec-${made.id}`; i++)
      await page.press("Down", undefined, 3000);
    await page.press("Return", (st) => st.player && st.mpvPosition > 1, 30000);
    assert.match(host.log(), new RegExp(`\\[play\\] recording ${made.id} `));
    await page.press("BackSpace", (st) => !st.player, 10000);
    await page.press(
      "Right",
      (st) => st.focus === `rec-delete-${made.id}`,
      5000,
    );
    await page.press("Return", (st) => st.focus === "rec-del-no", 5000);
    await page.press(
      ["Right", "Return"],
      (st) => !st.rows.some((r) => r.startsWith(made.id + " ")),
      10000,
    );
    assert.equal(
      existsSync(file),
      false,
      "the deleted recording is still on the disk",
    );
  });
});

test("an account with one connection asks which stream to keep: a due recording is refused or takes the player's stream, and zapping away from it asks again", async () => {
  await withHost(
    ONE_CONNECTION.username,
    ONE_CONNECTION,
    async (host, page) => {
      await playFirstChannel(page);

      // Due while the player holds the only stream: the player asks; Back keeps the channel.
      const due = await act(host, "F9");
      assert.equal(due.ok?.state, "scheduled", JSON.stringify(due));
      await page.waitLatest(
        (st) => st.offer !== null && /Due now/.test(st.offer),
        15000,
      );
      // The OSD window shows the question over the picture once the mirror has painted it.
      await sleep(1500);
      assertOfferOnScreen(
        page.current().offerBox,
        screenshot(x.display, "record-one-stream-due"),
      );
      await page.press("BackSpace", (st) => st.offer === null, 5000);
      let list = await listWhen(
        host,
        (l) =>
          l.items.some((r) => r.key === "e2e-now-1" && r.state === "failed"),
        15000,
        "the second stream was not refused",
      );
      assert.equal(
        list.items.find((r) => r.key === "e2e-now-1").reason,
        "connections",
      );
      await page.waitLatest(
        (st) => st.toasts.some((t) => /allows no more streams/.test(t)),
        10000,
      );
      // The player kept its stream.
      const at = page.current().mpvPosition;
      await page.waitLatest((st) => st.player && st.mpvPosition > at, 10000);

      // Due again: this time the recording takes the stream and the player shows it from the file.
      await act(host, "F9");
      await page.waitLatest((st) => st.offer !== null, 15000);
      await page.press("Down", (st) => st.focus === "offer-record", 5000);
      await page.press("Return", (st) => st.offer === null, 5000);
      list = await listWhen(
        host,
        (l) =>
          l.items.some((r) => r.key === "e2e-now-2" && r.state === "recording"),
        15000,
        "the recording did not take the stream",
      );
      const taken = list.items.find((r) => r.key === "e2e-now-2");
      const follows = new RegExp(
        `\\[play\\] recording ${taken.id} \\(growing\\)`,
      );
      const until = Date.now() + 15000;
      while (!follows.test(host.log()) && Date.now() < until) await sleep(200);
      assert.match(
        host.log(),
        follows,
        "the player does not show the recording",
      );
      const from = page.current().mpvPosition;
      await page.waitLatest(
        (st) => st.player && st.recMark !== null && st.mpvPosition > from,
        15000,
      );

      // Zapping away asks: watching the recording stays on it...
      await page.press(
        "Up",
        (st) => st.offer !== null && /recording Demo 102/.test(st.offer),
        10000,
      );
      await sleep(1500);
      assertOfferOnScreen(
        page.current().offerBox,
        screenshot(x.display, "record-one-stream-zap"),
      );
      assert.equal(page.current().focus, "offer-watch");
      await page.press("Return", (st) => st.offer === null, 5000);
      const plays = (host.log().match(/\[play\] recording /g) ?? []).length;
      const livePlays = () =>
        (host.log().match(/\[play\] live=\w+ http/g) ?? []).length;
      const lives = livePlays();
      await sleep(1500);
      assert.equal(
        livePlays(),
        lives,
        "watching the recording opened a live stream",
      );
      await listWhen(
        host,
        (l) =>
          l.items.some((r) => r.id === taken.id && r.state === "recording"),
        5000,
        "watching the recording stopped it",
      );
      // ...and stopping it plays the other channel.
      await page.press("Up", (st) => st.offer !== null, 10000);
      await page.press("Down", (st) => st.focus === "offer-stop", 5000);
      await page.press("Return", (st) => st.offer === null, 5000);
      list = await listWhen(
        host,
        (l) => l.items.some((r) => r.id === taken.id && r.state === "done"),
        15000,
        "the recording was not stopped",
      );
      await page.waitLatest(
        (st) => st.player && st.recMark === null && livePlays() > lives,
        30000,
      );
      const other = page.current().mpvPosition;
      await page.waitLatest((st) => st.mpvPosition > other, 15000);
      assert.equal(
        (host.log().match(/\[play\] recording /g) ?? []).length,
        plays,
        "the player went back to a recording",
      );
    },
  );
});

test("the guide's red key schedules a coming programme, then every programme with its title, then none", async () => {
  await withHost("demo", undefined, async (host, page) => {
    // The guide's entry is in the home screen's top bar.
    await page.press("Up", undefined, 3000);
    for (const way of ["Right", "Left"])
      for (let i = 0; i < 12 && page.current().focus !== "home-epg"; i++)
        await page.press(way, undefined, 3000);
    await page.press(
      "Return",
      (st) => st.screen === "epg" && st.focus === "epg-ch-101",
      20000,
    );
    // Right to the programme on air, then to the one after it.
    await page.press("Right", (st) => st.prog !== null, 5000);
    const now = Date.now() / 1000;
    for (let i = 0; i < 3 && page.current().prog.start <= now; i++)
      await page.press("Right", undefined, 3000);
    const prog = page.current().prog;
    assert.ok(prog.start > now, `no coming programme: ${JSON.stringify(prog)}`);
    const source = sourceFor("http://panel.demo.test/", "demo", 101);
    const planned = (l) =>
      l.items.filter((r) => r.source === source && r.state === "scheduled");

    // Once: this programme, from the default two minutes before it; the grid marks it.
    await page.press("r", (st) => st.prog?.marked, 10000);
    let list = await listWhen(
      host,
      (l) => planned(l).length === 1,
      10000,
      "the programme was not scheduled",
    );
    assert.equal(planned(list)[0].start, (prog.start - 120) * 1000);
    assert.equal(planned(list)[0].title, prog.title);
    // Twice: every programme with its title on the channel.
    await page.press(
      "r",
      (st) => st.toasts.some((t) => t.includes(`Every “${prog.title}”`)),
      10000,
    );
    list = await listWhen(
      host,
      (l) =>
        planned(l).length >= 1 &&
        planned(l).every((r) => r.title === prog.title),
      10000,
      "the series rule scheduled something else",
    );
    // Three times: none, and what the rule scheduled is cancelled.
    await page.press(
      "r",
      (st) =>
        st.toasts.some((t) => /Recording cancelled/.test(t)) &&
        !st.prog?.marked,
      10000,
    );
    await listWhen(
      host,
      (l) => planned(l).length === 0,
      10000,
      "the series rule's programmes were not cancelled",
    );
  });
});
