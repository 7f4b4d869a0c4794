// The player on the displays people have beyond a plain X server: a monitor at scale 2, where the
// picture, the windows over it and the saved geometry must line up with the page, and a Wayland
// session (Weston's headless compositor with Xwayland), where the player must start, browse and
// play without anyone setting anything for it; and the X server going away under it. The Wayland
// screenshots are the compositor's own.

import { test, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import {
  copyFileSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  ARTEFACTS,
  DEMO_ENV,
  descendants,
  ensureDemo,
  focusMainWindow,
  keys,
  mainWindowId,
  screenshot,
  sleep,
  startHost,
  startXvfb,
  windowInfo,
} from "./harness.mjs";
import {
  MPV_POSITION,
  comeHome,
  pageProbe,
  pageStates,
  playFirstChannel,
  toLiveTile,
} from "./probe.mjs";
import { clearFaults } from "../../../tools/demo/client.mjs";

const PROBE = pageProbe({
  setup: MPV_POSITION.setup,
  fields: `
      player: !!document.querySelector('.pl-layer'),
      dialog: !!document.querySelector('[role="dialog"]'),
      dpr: window.devicePixelRatio,
      mpvPosition,`,
});

const cleanups = [];
after(async () => {
  for (const c of cleanups.reverse()) await c();
});

const xenv = (display) => ({ ...process.env, DISPLAY: display });

/** The X windows the host made, from its log: the video host (mpv's parent) and mpv's pid. */
function hostWindows(host) {
  const log = host.log();
  return {
    videoHost: log.match(/\[start\] pid=\d+ .* wid=(\d+) /)?.[1],
    mpvPid: Number(
      log
        .match(/\[start\] mpv spawned pid=(\d+)/g)
        ?.at(-1)
        ?.match(/\d+$/)?.[0],
    ),
  };
}

/** Top-level windows of the program, top-most first, with their geometry. */
function programWindows(display) {
  return execFileSync("xwininfo", ["-root", "-children"], {
    env: xenv(display),
  })
    .toString()
    .split("\n")
    .filter((l) => /"orvenza-player"/.test(l))
    .map((l) => l.trim().split(" ")[0])
    .map((id) => ({ id, ...windowInfo(display, id) }));
}

async function waitFor(pred, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  let value;
  while (!(value = pred())) {
    if (Date.now() > end) throw new Error(what);
    await sleep(100);
  }
  return value;
}

test("at a monitor scale of 2 the picture, the windows over it and the saved geometry line up with the page", async () => {
  await ensureDemo();
  await clearFaults();
  // A 4K screen at scale 2, as a desktop set to 200 % gives it to its programs.
  const x = await startXvfb(3840, 2160);
  cleanups.push(() => x.stop());
  const profile = mkdtempSync(join(tmpdir(), "ovz-e2e-hidpi-"));
  cleanups.push(() => rmSync(profile, { recursive: true, force: true }));
  const env = { ...DEMO_ENV, GDK_SCALE: "2" };

  let host = await startHost({
    display: x.display,
    script: PROBE,
    env,
    profile,
  });
  cleanups.push(() => host.stop());
  let page = pageStates(host, x.display);
  const home = await comeHome(page);
  assert.equal(home.dpr, 2, "the page does not draw at the monitor's scale");
  const main = focusMainWindow(x.display);
  // The window opens at its logical default size, in device pixels twice as large.
  const opened = windowInfo(x.display, main);
  assert.deepEqual([opened.w, opened.h], [3200, 1800]);

  await playFirstChannel(page, x.display);
  const { videoHost } = hostWindows(host);
  const video = await waitFor(
    () => {
      const v = windowInfo(x.display, videoHost);
      return v.mapped && v;
    },
    15000,
    "the picture never showed",
  );
  const client = windowInfo(x.display, main);
  // The player fills the window: the picture lies exactly on the page's video area, not on a
  // quarter of it (a scale applied once too few times) nor beyond the window (once too many).
  assert.deepEqual(
    [video.x, video.y, video.w, video.h],
    [client.x, client.y, client.w, client.h],
  );
  const mpvWindow = execFileSync("xwininfo", ["-id", videoHost, "-children"], {
    env: xenv(x.display),
  })
    .toString()
    .match(/(0x[0-9a-f]+) .*"mpv"\)\s+(\d+)x(\d+)\+0\+0/);
  assert.ok(mpvWindow, "mpv's window is not inside the video host");
  assert.deepEqual(
    [Number(mpvWindow[2]), Number(mpvWindow[3])],
    [client.w, client.h],
  );
  // The windows over the picture: the on-screen display covers it exactly, the controls bar (when
  // shown) sits inside its bottom edge.
  const shown = programWindows(x.display).filter(
    (w) => w.mapped && w.id !== main,
  );
  for (const w of shown) {
    assert.ok(
      w.x >= client.x &&
        w.y >= client.y &&
        w.x + w.w <= client.x + client.w &&
        w.y + w.h <= client.y + client.h,
      `a window over the picture leaves the player's window: ${JSON.stringify(w)} in ${JSON.stringify(client)}`,
    );
  }
  assert.ok(
    shown.some(
      (w) =>
        w.w === client.w &&
        w.h === client.h &&
        w.id !== String(Number(videoHost)),
    ),
    "no window over the whole picture (the on-screen display)",
  );
  await sleep(500);
  screenshot(x.display, "hidpi-1-playing");

  // Back to home, the window moved and resized by the user (in device pixels), then closed through
  // the exit question: the next start opens it where and as large as it was.
  keys(x.display, "BackSpace");
  await page.waitLatest((st) => !st.player, 10000);
  keys(x.display, "BackSpace");
  await page.waitLatest((st) => st.screen === "home", 10000);
  execFileSync("xdotool", ["windowsize", "--sync", main, "2400", "1400"], {
    env: xenv(x.display),
  });
  execFileSync("xdotool", ["windowmove", "--sync", main, "600", "400"], {
    env: xenv(x.display),
  });
  const placed = windowInfo(x.display, main);
  assert.deepEqual(
    [placed.x, placed.y, placed.w, placed.h],
    [600, 400, 2400, 1400],
  );
  await sleep(500);
  keys(x.display, "BackSpace");
  await page.waitLatest((st) => st.dialog && st.focus === "exit_no", 5000);
  for (const key of ["Right", "Down"]) {
    if (page.current().focus === "exit_yes") break;
    keys(x.display, key);
    await sleep(300);
  }
  assert.equal(page.current().focus, "exit_yes");
  keys(x.display, "Return");
  const ended = await host.exited;
  assert.equal(ended.code, 0, `the player ended with ${JSON.stringify(ended)}`);

  // The new run's log only: the page states of the first run are in the same profile.
  rmSync(host.logPath, { force: true });
  host = await startHost({ display: x.display, script: PROBE, env, profile });
  page = pageStates(host, x.display);
  await page.waitLatest((st) => st.screen === "home", 60000);
  const reopened = windowInfo(x.display, mainWindowId(x.display));
  assert.deepEqual(
    [reopened.x, reopened.y, reopened.w, reopened.h],
    [600, 400, 2400, 1400],
    "the window did not reopen where it was closed",
  );
});

/** Weston, headless, with Xwayland: answers { display, shot(name), stop }. */
async function startWeston() {
  const runtime = mkdtempSync(join(tmpdir(), "ovz-e2e-wayland-"));
  const socket = "wayland-ovz";
  let log = "";
  const proc = spawn(
    "weston",
    [
      "--backend=headless-backend.so",
      "--use-pixman",
      "--xwayland",
      `--socket=${socket}`,
      "--width=1920",
      "--height=1080",
      "--idle-time=0",
      // The screenshot protocol, for the compositor's own picture of the screen.
      "--debug",
    ],
    {
      env: {
        ...process.env,
        XDG_RUNTIME_DIR: runtime,
        DISPLAY: "",
        WAYLAND_DISPLAY: "",
      },
      stdio: ["ignore", "pipe", "pipe"],
    },
  );
  proc.stdout.on("data", (d) => (log += d.toString()));
  proc.stderr.on("data", (d) => (log += d.toString()));
  const display = await waitFor(
    () => log.match(/xserver listening on display (:\d+)/)?.[1],
    15000,
    `Weston did not start: ${log}`,
  ).catch((e) => {
    proc.kill("SIGTERM");
    throw e;
  });
  const wenv = {
    ...process.env,
    XDG_RUNTIME_DIR: runtime,
    WAYLAND_DISPLAY: socket,
  };
  return {
    display,
    session: {
      XDG_RUNTIME_DIR: runtime,
      WAYLAND_DISPLAY: socket,
      DISPLAY: display,
    },
    log: () => log,
    /** The compositor's picture of its output, kept as artefacts/host/<name>.png. */
    shot(name) {
      const before = new Set(readdirSync(runtime));
      execFileSync("weston-screenshooter", [], { env: wenv, cwd: runtime });
      const file = readdirSync(runtime).find(
        (f) => !before.has(f) && /^wayland-screenshot.*\.png$/.test(f),
      );
      assert.ok(file, "the compositor made no screenshot");
      const out = join(ARTEFACTS, `${name}.png`);
      copyFileSync(join(runtime, file), out);
      return out;
    },
    async stop() {
      if (proc.exitCode === null) {
        proc.kill("SIGTERM");
        await new Promise((r) => proc.once("exit", r));
      }
      rmSync(runtime, { recursive: true, force: true });
    },
  };
}

/** Mean brightness (0–1) and colour saturation of a region of a PNG. */
function regionTone(file, { x, y, w, h }) {
  const crop = `${Math.round(w)}x${Math.round(h)}+${Math.round(x)}+${Math.round(y)}`;
  const [mean, saturation] = execFileSync("convert", [
    file,
    "-crop",
    crop,
    "+repage",
    "(",
    "+clone",
    "-colorspace",
    "Gray",
    "-format",
    "%[fx:mean] ",
    "-write",
    "info:",
    "+delete",
    ")",
    "-colorspace",
    "HSL",
    "-channel",
    "G",
    "-separate",
    "-format",
    "%[fx:mean]",
    "info:",
  ])
    .toString()
    .trim()
    .split(/\s+/)
    .map(Number);
  return { mean, saturation };
}

test("in a Wayland session the player starts, browses and plays, with the band over the picture", async () => {
  await ensureDemo();
  await clearFaults();
  const weston = await startWeston();
  cleanups.push(() => weston.stop());
  // The session's variables as a Wayland desktop sets them, and nothing else: the player decides
  // itself to be an X11 client of the session's Xwayland.
  const host = await startHost({
    display: weston.display,
    script: PROBE,
    env: { ...DEMO_ENV, ...weston.session },
  });
  cleanups.push(() => host.stop());
  const page = pageStates(host, weston.display);
  // The compositor gives the new window the keyboard, as a desktop does.
  await comeHome(page);
  await sleep(500);
  const homeShot = weston.shot("wayland-1-home");
  const client = windowInfo(weston.display, mainWindowId(weston.display));
  // The page is painted in the compositor's output: the home screen, not an empty window.
  const homeTone = regionTone(homeShot, {
    x: client.x,
    y: client.y,
    w: client.w,
    h: client.h,
  });
  assert.ok(
    homeTone.mean > 0.03 && homeTone.mean < 0.6,
    `home as painted: ${JSON.stringify(homeTone)}`,
  );

  await toLiveTile(page);
  keys(weston.display, "Return");
  await page.waitLatest((st) => st.screen === "live", 20000);
  await sleep(800);
  weston.shot("wayland-2-live");
  keys(weston.display, "Right");
  await page.waitLatest((st) => st.focus === "ch-101", 5000);
  keys(weston.display, "Return");
  await page.waitLatest((st) => st.player && st.mpvPosition > 0, 30000);

  // mpv draws inside the player's window, as an X client too: told nothing of the Wayland display,
  // it would open a surface of its own beside the player.
  const { videoHost, mpvPid } = hostWindows(host);
  const mpvEnv = readFileSync(`/proc/${mpvPid}/environ`, "utf8").split("\0");
  assert.ok(
    !mpvEnv.some((v) => v.startsWith("WAYLAND_DISPLAY=")),
    "mpv was handed the Wayland display",
  );
  await waitFor(
    () => windowInfo(weston.display, videoHost).mapped,
    15000,
    "the picture never showed",
  );
  assert.match(
    execFileSync("xwininfo", ["-id", videoHost, "-children"], {
      env: xenv(weston.display),
    }).toString(),
    /"mpv"\)/,
    "mpv's window is not inside the player's video window",
  );
  await sleep(1000);
  const playing = weston.shot("wayland-3-playing");
  const now = windowInfo(weston.display, mainWindowId(weston.display));
  // The test card fills the middle of the window, bright and coloured; the programme band lies
  // over its bottom, dark. The band shown under the picture instead would leave the card there.
  const picture = regionTone(playing, {
    x: now.x + now.w * 0.1,
    y: now.y + now.h * 0.35,
    w: now.w * 0.8,
    h: now.h * 0.3,
  });
  const band = regionTone(playing, {
    x: now.x + now.w * 0.1,
    y: now.y + now.h * 0.9,
    w: now.w * 0.8,
    h: now.h * 0.08,
  });
  assert.ok(
    picture.saturation > 0.5 && picture.mean > 0.3,
    `the picture as the compositor shows it: ${JSON.stringify(picture)}`,
  );
  assert.ok(
    band.mean < picture.mean / 2,
    `the band is not over the picture: band ${JSON.stringify(band)}, picture ${JSON.stringify(picture)}`,
  );
  assert.doesNotMatch(host.stderr(), /needs an X11 display/);
});

/**
 * The player on a display of its own (`before` runs on it first: a window manager, say), home,
 * and channel 101 played by keys until its picture shows.
 */
async function playingOnXvfb(before = async () => {}) {
  await ensureDemo();
  await clearFaults();
  const x = await startXvfb();
  cleanups.push(() => x.stop());
  await before(x);
  const host = await startHost({
    display: x.display,
    script: PROBE,
    env: DEMO_ENV,
  });
  cleanups.push(() => host.stop());
  const page = pageStates(host, x.display);
  await comeHome(page);
  const main = focusMainWindow(x.display);
  await playFirstChannel(page, x.display);
  const { videoHost, mpvPid } = hostWindows(host);
  await waitFor(
    () => windowInfo(x.display, videoHost).mapped,
    15000,
    "the picture never showed",
  );
  return { x, host, page, main, videoHost, mpvPid };
}

/** Whether a process still runs (a zombie waiting for its reaper has ended). */
function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2)[0] !== "Z";
  } catch {
    return false;
  }
}

test("the X server going away ends the player at once, says why, and leaves nothing playing", async () => {
  const { x, host, mpvPid } = await playingOnXvfb();
  const children = descendants(host.proc.pid);
  assert.ok(
    children.some((c) => c.pid === mpvPid),
    "mpv is not the player's child",
  );

  x.stop();
  const ended = await Promise.race([
    host.exited,
    sleep(10000).then(() => null),
  ]);
  assert.ok(ended, "the player outlived its display by 10 s");
  assert.equal(ended.code, 1);
  assert.match(host.stderr(), /the X display went away; the player ends/);
  assert.match(
    host.log(),
    /\[display\] the connection to the X server is lost: ending/,
  );
  // No sound plays on from a window that is gone: mpv and the web engine's processes end with it.
  await waitFor(
    () => children.every((c) => !running(c.pid)),
    5000,
    `still running: ${children.filter((c) => running(c.pid)).map((c) => c.pid)}`,
  );
});

test("a minimised player takes the picture and the windows over it along, and brings them back", async () => {
  const { x, host, main, videoHost } = await playingOnXvfb();
  const over = () =>
    programWindows(x.display).filter(
      (w) => w.mapped && w.id !== main && Number(w.id) !== Number(videoHost),
    );
  await waitFor(
    () => over().length > 0,
    10000,
    "no window over the picture while the band shows",
  );

  // The window leaves the screen as a window manager takes a minimised one away: unmapped.
  execFileSync("xdotool", ["windowunmap", "--sync", main], {
    env: xenv(x.display),
  });
  await waitFor(
    () => !windowInfo(x.display, videoHost).mapped && over().length === 0,
    5000,
    `left on the screen of a minimised player: ${JSON.stringify([windowInfo(x.display, videoHost), ...over()])}`,
  );
  assert.match(host.log(), /\[desktop\] main window hidden/);

  execFileSync("xdotool", ["windowmap", "--sync", main], {
    env: xenv(x.display),
  });
  await waitFor(
    () => windowInfo(x.display, videoHost).mapped,
    5000,
    "the picture did not come back with the window",
  );
  const back = windowInfo(x.display, videoHost);
  const client = windowInfo(x.display, main);
  assert.deepEqual(
    [back.x, back.y, back.w, back.h],
    [client.x, client.y, client.w, client.h],
  );
  assert.equal(host.proc.exitCode, null);
});

/** Top-level windows of the screen, top-most first: ids and names. */
function stackingOrder(display) {
  return execFileSync("xwininfo", ["-root", "-children"], {
    env: xenv(display),
  })
    .toString()
    .split("\n")
    .map((l) => l.trim().match(/^(0x[0-9a-f]+)/)?.[1])
    .filter(Boolean)
    .map((id) => Number(id));
}

/** The child of the root window that holds `id` (a window manager's frame, or the window). */
function topLevelOf(display, id) {
  let current = Number(id);
  for (let i = 0; i < 10; i++) {
    const tree = execFileSync("xwininfo", ["-id", String(current), "-tree"], {
      env: xenv(display),
    }).toString();
    const parent = Number(tree.match(/Parent window id: (0x[0-9a-f]+)/)?.[1]);
    const root = Number(tree.match(/Root window id: (0x[0-9a-f]+)/)?.[1]);
    if (!parent || parent === root) return current;
    current = parent;
  }
  return current;
}

test("under a window manager another program's window over the player covers the picture too, the player raised again has it on top, and minimised takes it along", async () => {
  // Openbox: a window manager that frames, stacks and focuses windows as desktops do.
  const started = await playingOnXvfb(async (x) => {
    const wm = spawn("openbox", ["--sm-disable"], {
      env: xenv(x.display),
      stdio: "ignore",
    });
    cleanups.push(() => wm.exitCode === null && wm.kill("SIGTERM"));
    await waitFor(
      () =>
        /_NET_SUPPORTING_WM_CHECK\(WINDOW\)/.test(
          execFileSync("xprop", ["-root"], { env: xenv(x.display) }).toString(),
        ),
      10000,
      "the window manager did not start",
    );
  });
  const { x, host, main } = started;
  const videoHost = Number(started.videoHost);
  const frame = topLevelOf(x.display, main);
  assert.notEqual(
    frame,
    Number(main),
    "the window manager put no frame around the player",
  );
  const above = (a, b) => {
    const order = stackingOrder(x.display);
    return order.indexOf(a) !== -1 && order.indexOf(a) < order.indexOf(b);
  };
  await waitFor(
    () => above(videoHost, frame),
    5000,
    "the picture is not over the player's window",
  );
  screenshot(x.display, "window-manager-1-playing");

  // Another program's window, opened over the middle of the player: the window manager raises it.
  const other = spawn(
    "xmessage",
    ["-geometry", "700x300+500+350", "another program's window"],
    {
      env: xenv(x.display),
      stdio: "ignore",
    },
  );
  cleanups.push(() => other.exitCode === null && other.kill("SIGTERM"));
  const otherFrame = await waitFor(
    () => {
      // xdotool fails while there is no such window yet.
      const found = spawnSync(
        "xdotool",
        ["search", "--onlyvisible", "--class", "Xmessage"],
        { env: xenv(x.display) },
      );
      const ids = found.stdout.toString().trim().split("\n").filter(Boolean);
      return ids.length ? topLevelOf(x.display, ids[0]) : 0;
    },
    10000,
    "the other program's window never showed",
  );
  await waitFor(
    () => above(otherFrame, videoHost),
    5000,
    `the picture stays over another program's window: ${stackingOrder(x.display).map((id) => id.toString(16))}`,
  );
  await sleep(500);
  screenshot(x.display, "window-manager-2-other-window-over-the-player");

  // The player raised again: the picture comes over the other window with it.
  execFileSync("xdotool", ["windowactivate", "--sync", main], {
    env: xenv(x.display),
  });
  await waitFor(
    () => above(videoHost, otherFrame) && above(videoHost, frame),
    5000,
    `the raised player's picture stays under the other window: ${stackingOrder(x.display).map((id) => id.toString(16))}`,
  );
  // Minimised by the window manager: the picture goes with the window, and comes back with it.
  execFileSync("xdotool", ["windowminimize", "--sync", main], {
    env: xenv(x.display),
  });
  await waitFor(
    () => !windowInfo(x.display, videoHost).mapped,
    5000,
    "the picture stayed on the screen of a minimised player",
  );
  execFileSync("xdotool", ["windowactivate", "--sync", main], {
    env: xenv(x.display),
  });
  await waitFor(
    () => windowInfo(x.display, videoHost).mapped,
    5000,
    "the picture did not come back with the window",
  );
  assert.equal(host.proc.exitCode, null);
});
