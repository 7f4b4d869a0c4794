// The player as a citizen of the desktop session, on a private session bus with stand-ins for the
// screensaver and notification services: the MPRIS player reports the channel playing and obeys
// Next and PlayPause through the page, the screensaver is held off while the picture plays and let
// go on pause and stop, a second launch ends at once and raises the first, and the window carries
// its icon and the desktop entry's class. A due programme reminder is a desktop notification whose
// action plays the channel. A film reports its length and position and obeys Seek; the volume
// reported is mpv's own.
//
// The suite needs a session bus of its own: when started without one it runs itself again under
// dbus-run-session, so `node --test` of this file needs nothing from its caller.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import { join } from "node:path";
import { mkdtempSync, readFileSync } from "node:fs";
import { createConnection } from "node:net";
import { tmpdir } from "node:os";
import {
  ROOT,
  EXE,
  startXvfb,
  startHost,
  screenshot,
  keys,
  sleep,
  ensureDemo,
  DEMO_ENV,
  focusMainWindow,
  mainWindowId,
} from "./harness.mjs";
import {
  MPV_POSITION,
  comeHome,
  pageProbe,
  pageStates,
  playFirstChannel,
} from "./probe.mjs";
import { clearFaults } from "../../../tools/demo/client.mjs";

const OWN_BUS = "OVZ_DESKTOP_SUITE_BUS";

if (!process.env[OWN_BUS]) {
  // The outer run: the same file under a private bus; its result is this run's.
  test("the desktop suite on a private session bus", () => {
    const file = fileURLToPath(import.meta.url);
    // Run as a plain script (node:test reports on its own); the runner's context would make node
    // skip the file as a recursive run.
    const env = Object.fromEntries(
      Object.entries(process.env).filter(([k]) => k !== "NODE_TEST_CONTEXT"),
    );
    const run = spawnSync("dbus-run-session", ["--", process.execPath, file], {
      env: { ...env, [OWN_BUS]: "1" },
      stdio: "inherit",
    });
    assert.equal(run.status, 0, "the suite failed under dbus-run-session");
  });
} else {
  suite();
}

function suite() {
  const PROBE = pageProbe({
    setup: MPV_POSITION.setup,
    fields: `
      player: !!document.querySelector('.pl-layer'),
      band: document.querySelector('.live-band') ? document.querySelector('.live-band__title').textContent : null,
      mpvPosition,`,
  });

  let x;
  let host;
  let standin;
  let standinOut = "";
  let page;

  before(async () => {
    await ensureDemo();
    await clearFaults();
    standin = spawn(join(ROOT, "build", "ovz-desktop-standin"), [], {
      stdio: ["pipe", "pipe", "inherit"],
    });
    standin.stdout.on("data", (d) => (standinOut += d.toString()));
    await until(
      () => records().some((r) => r.ready),
      10000,
      "the stand-in services never came up",
    );
    x = await startXvfb();
  });

  after(async () => {
    await host?.stop();
    x?.stop();
    if (standin && standin.exitCode === null) standin.kill("SIGTERM");
  });

  const records = () =>
    standinOut
      .split("\n")
      .filter(Boolean)
      .map((l) => JSON.parse(l));
  const calls = (name) => records().filter((r) => r.call === name);
  /** The screensaver hold in force: the last Inhibit not yet released. */
  const hold = () => {
    const last = records()
      .filter((r) => r.call === "Inhibit" || r.call === "UnInhibit")
      .at(-1);
    return last?.call === "Inhibit" ? last.cookie : null;
  };
  const plays = () =>
    [
      ...host
        .log()
        .matchAll(
          /\[play\] live=\w+ http:\/\/panel\.demo\.test\/live\/\S+\/(\d+)\.(?:ts|m3u8)/g,
        ),
    ].map((m) => Number(m[1]));

  async function until(pred, timeoutMs, what) {
    const end = Date.now() + timeoutMs;
    while (!pred()) {
      if (Date.now() > end) {
        const desktop = (host?.log() ?? "")
          .split("\n")
          .filter((l) => /\[(desktop|mpris|instance|notify|play)\]/.test(l));
        throw new Error(
          `${what}; the host's desktop lines:\n${desktop.join("\n")}\nservices:\n${standinOut}`,
        );
      }
      await sleep(100);
    }
  }

  const gdbus = (...args) =>
    execFileSync("gdbus", [
      "call",
      "--session",
      "--dest",
      "org.mpris.MediaPlayer2.orvenza_player",
      "--object-path",
      "/org/mpris/MediaPlayer2",
      ...args,
    ])
      .toString()
      .trim();
  const mprisGet = (name) =>
    gdbus(
      "--method",
      "org.freedesktop.DBus.Properties.Get",
      "org.mpris.MediaPlayer2.Player",
      name,
    );
  const mprisCall = (method, ...args) =>
    gdbus("--method", `org.mpris.MediaPlayer2.Player.${method}`, ...args);

  /** Whether a player holds the application's name on the bus. */
  const busOwned = () =>
    /true/.test(
      execFileSync("gdbus", [
        "call",
        "--session",
        "--dest",
        "org.freedesktop.DBus",
        "--object-path",
        "/org/freedesktop/DBus",
        "--method",
        "org.freedesktop.DBus.NameHasOwner",
        "com.orvenza.player",
      ]).toString(),
    );

  const xenv = () => ({ ...process.env, DISPLAY: x.display });
  test("MPRIS, the screensaver hold, one instance and the window identity, with a live channel", async () => {
    host = await startHost({
      display: x.display,
      script: PROBE,
      env: DEMO_ENV,
    });
    page = pageStates(host, x.display);
    await comeHome(page);
    const win = mainWindowId(x.display);
    execFileSync("xdotool", ["windowfocus", "--sync", win], { env: xenv() });

    // The window's identity: the class of the desktop entry, an icon of its own, the application id.
    const props = execFileSync(
      "xprop",
      ["-id", win, "WM_CLASS", "_GTK_APPLICATION_ID"],
      { env: xenv() },
    ).toString();
    assert.match(
      props,
      /WM_CLASS\(STRING\) = "orvenza-player", "orvenza-player"/,
    );
    assert.match(
      props,
      /_GTK_APPLICATION_ID\(UTF8_STRING\) = "com\.orvenza\.player"/,
    );
    // The icon as numbers: width, height, then that many pixels, some of them drawn.
    const icon = execFileSync(
      "xprop",
      [
        "-id",
        win,
        "-len",
        "1000000",
        "-f",
        "_NET_WM_ICON",
        "32c",
        "_NET_WM_ICON",
      ],
      { env: xenv(), maxBuffer: 1 << 26 },
    ).toString();
    const values = icon
      .slice(icon.indexOf("=") + 1)
      .split(",")
      .map(Number);
    const [w, h] = values;
    assert.ok(
      w >= 16 && h >= 16 && values.length >= 2 + w * h,
      `_NET_WM_ICON holds ${values.length} numbers for ${w} x ${h}`,
    );
    assert.ok(
      values.slice(2, 2 + w * h).filter((p) => p !== 0).length > (w * h) / 4,
      "the icon is blank",
    );

    // Nothing plays yet: stopped, and no hold on the screensaver.
    assert.match(mprisGet("PlaybackStatus"), /'Stopped'/);
    assert.equal(calls("Inhibit").length, 0);

    // A live channel, by keys.
    await playFirstChannel(page, x.display);
    assert.deepEqual(plays(), [101]);

    await until(
      () => /'Playing'/.test(mprisGet("PlaybackStatus")),
      10000,
      "PlaybackStatus never became Playing",
    );
    const metadata = mprisGet("Metadata");
    assert.match(metadata, /'xesam:title': <'RO Demo Știri HD'>/);
    // The channel's logo as a file of the player's own cache, never the provider's address.
    await until(
      () => /'mpris:artUrl': <'file:\/\//.test(mprisGet("Metadata")),
      10000,
      "Metadata never carried the logo",
    );
    const withArt = mprisGet("Metadata");
    assert.doesNotMatch(withArt, /http/);
    const artFile = decodeURIComponent(
      withArt.match(/'mpris:artUrl': <'file:\/\/([^']+)'>/)[1],
    );
    assert.ok(
      artFile.startsWith(join(host.dir, ".cache", "com.orvenza.player", "art")),
      artFile,
    );
    assert.deepEqual(
      [...readFileSync(artFile).subarray(0, 4)],
      [0x89, 0x50, 0x4e, 0x47],
      "the kept logo is not the PNG the panel serves",
    );
    assert.match(mprisGet("CanGoNext"), /true/);
    assert.match(mprisGet("CanSeek"), /false/, "a live channel cannot seek");
    await until(
      () => hold() !== null,
      10000,
      "the screensaver was not held off while the picture plays",
    );
    assert.equal(calls("Inhibit").at(-1).app, "com.orvenza.player");
    screenshot(x.display, "desktop-1-playing");

    // Next over the bus is the channel-down key: the next channel of the list plays.
    mprisCall("Next");
    await until(
      () => plays().length === 2,
      15000,
      "Next did not play another channel",
    );
    assert.deepEqual(plays(), [101, 102]);
    await until(
      () => /Demo News 24/.test(mprisGet("Metadata")),
      10000,
      "Metadata never followed the new channel",
    );
    await until(
      () => hold() !== null,
      15000,
      "the new channel plays without the screensaver held off",
    );
    await until(
      () =>
        (host.log().match(/\[zap\] first frame in \d+ ms/g) ?? []).length >= 2,
      30000,
      "the next channel never showed a picture",
    );
    await until(
      () => page.current().mpvPosition > 0,
      15000,
      "mpv never played the next channel",
    );

    // PlayPause pauses mpv: its position stands still, the status says so, the screensaver may run.
    mprisCall("PlayPause");
    await until(
      () => /'Paused'/.test(mprisGet("PlaybackStatus")),
      10000,
      "PlaybackStatus never became Paused",
    );
    // The probe samples the position every 250 ms: let a sample taken after the pause arrive.
    await sleep(1000);
    const at = page.current().mpvPosition;
    await sleep(1500);
    assert.equal(
      page.current().mpvPosition,
      at,
      "mpv kept playing after PlayPause",
    );
    await until(
      () => hold() === null,
      10000,
      "the screensaver hold outlived the pause",
    );
    assert.equal(
      calls("UnInhibit").at(-1).cookie,
      calls("Inhibit").at(-1).cookie,
      "another hold was released than the one taken",
    );

    // Playing again takes the hold again.
    mprisCall("PlayPause");
    await until(
      () => hold() !== null,
      10000,
      "resuming did not hold the screensaver off again",
    );
    await until(
      () => /'Playing'/.test(mprisGet("PlaybackStatus")),
      10000,
      "PlaybackStatus never went back to Playing",
    );

    // A second launch hands over and ends at once; the first raises its window and plays on.
    const home = mkdtempSync(join(tmpdir(), "ovz-e2e-second-"));
    const second = spawnSync(EXE, [], {
      env: {
        ...process.env,
        DISPLAY: x.display,
        HOME: home,
        XDG_CONFIG_HOME: join(home, "config"),
        XDG_RUNTIME_DIR: "",
        ...DEMO_ENV,
      },
      timeout: 20000,
    });
    assert.equal(second.status, 0, `second launch: ${second.stderr}`);
    assert.match(second.stderr.toString(), /already running/);
    await until(
      () => /\[instance\] launched again/.test(host.log()),
      5000,
      "the first player did not hear the second launch",
    );
    assert.equal(host.proc.exitCode, null);

    // Stop leaves the player: stopped, and the hold released.
    mprisCall("Stop");
    await until(
      () => /'Stopped'/.test(mprisGet("PlaybackStatus")),
      10000,
      "Stop did not stop",
    );
    await until(
      () => hold() === null,
      10000,
      "the screensaver hold outlived the player",
    );
    await page.waitLatest((st) => !st.player, 10000);
    screenshot(x.display, "desktop-2-stopped");
  });

  test("a due programme reminder is a desktop notification, and its action plays the channel", async () => {
    // One player a session: the first test's ends, and lets its name on the bus go, first.
    await host?.stop();
    await until(
      () => !busOwned(),
      10000,
      "the first player still holds its name",
    );
    // A reminder for a programme a minute ahead (due at once), stored once the page has loaded;
    // the page then loads again and reads it, as after a restart.
    const reminding = pageProbe({
      setup:
        MPV_POSITION.setup +
        `
  if (!localStorage.getItem('mementouri')) {
    const start = Math.floor(Date.now() / 1000) + 60;
    localStorage.setItem('mementouri', JSON.stringify([{ id: '102|' + start, sid: 102, canal: 'Demo News 24', titlu: 'Soon on the news', start, stop: start + 1800 }]));
    location.reload();
    return;
  }`,
      fields: `
      player: !!document.querySelector('.pl-layer'),
      mpvPosition,`,
    });
    host = await startHost({
      display: x.display,
      script: reminding,
      env: DEMO_ENV,
    });
    page = pageStates(host, x.display);
    await comeHome(page).catch((err) => {
      throw new Error(`${err.message}\n${host.log().slice(-3000)}`);
    });
    await until(
      () => calls("Notify").some((n) => n.summary === "Soon on the news"),
      30000,
      "the reminder was not sent to the desktop",
    );
    const note = calls("Notify").find((n) => n.summary === "Soon on the news");
    assert.equal(note.body, "Starting now on Demo News 24");
    assert.ok(note.actions.includes("watch"), JSON.stringify(note.actions));
    assert.deepEqual(plays(), []);

    // Another program on the bus cannot pick the action for the user.
    execFileSync("gdbus", [
      "emit",
      "--session",
      "--object-path",
      "/org/freedesktop/Notifications",
      "--signal",
      "org.freedesktop.Notifications.ActionInvoked",
      `uint32 ${note.id}`,
      "watch",
    ]);
    await sleep(1500);
    assert.deepEqual(
      plays(),
      [],
      "a signal from another program played the channel",
    );

    // The user picks the notification's action: the window comes up and the channel plays.
    standin.stdin.write(`action ${note.id} watch\n`);
    await until(
      () => plays().includes(102),
      20000,
      "the notification's action did not play the channel",
    );
    await page.waitLatest((st) => st.player && st.mpvPosition > 0, 30000);
    assert.match(host.log(), /\[notify\] watch chosen/);
  });

  test("a film reports its length and position, Seek moves it, and the volume is mpv's own", async () => {
    await host?.stop();
    await until(
      () => !busOwned(),
      10000,
      "the last player still holds its name",
    );
    host = await startHost({
      display: x.display,
      script: PROBE,
      env: DEMO_ENV,
    });
    page = pageStates(host, x.display);
    await comeHome(page);
    focusMainWindow(x.display);
    // Movies, the first film, Play: by keys as a user goes.
    await page.press("Right", (st) => st.focus === "home-movies");
    await page.press("Return", (st) => st.focus === "pill-10", 15000);
    await page.press("Down", (st) => /^poster-/.test(st.focus ?? ""));
    for (let i = 0; i < 10 && page.current().focus !== "poster-201"; i++)
      await page.press("Left");
    await page.press("Return", (st) => st.focus === "movie-play", 8000);
    keys(x.display, "Return");
    await page.waitLatest((st) => st.player && st.mpvPosition > 2, 30000);

    await until(
      () => /'Playing'/.test(mprisGet("PlaybackStatus")),
      10000,
      "the film never reported Playing",
    );
    const length = Number(
      mprisGet("Metadata").match(/'mpris:length': <int64 (\d+)>/)?.[1],
    );
    assert.ok(length > 60e6, `mpris:length ${length} µs`);
    assert.match(mprisGet("CanSeek"), /true/);
    const position = () =>
      Number(mprisGet("Position").match(/<int64 (-?\d+)>/)?.[1]);
    await until(() => position() > 1e6, 10000, "Position never moved");
    const before = position();

    // Seek 30 s ahead over the bus: mpv's own position and the interface's follow.
    mprisCall("Seek", "30000000");
    await page.waitLatest((st) => st.mpvPosition * 1e6 > before + 25e6, 15000);
    await until(
      () => position() > before + 25e6,
      10000,
      `Position did not follow the seek from ${before}`,
    );

    // The volume as mpv has it, whoever set it: here mpv's own command interface, as its keys or
    // another client would, then the desktop's slider through the interface.
    const volume = () => Number(mprisGet("Volume").match(/<([\d.e-]+)>/)?.[1]);
    const pipe = host.log().match(/\[start\] pid=\d+ pipe=(\S+)/)[1];
    await new Promise((resolve, reject) => {
      const socket = createConnection(pipe, () =>
        socket.write(
          JSON.stringify({ command: ["set_property", "volume", 35] }) + "\n",
        ),
      );
      // mpv answers the command on the same connection; the connection is then ours to close.
      socket.on("data", (d) => {
        if (/"error":"success"/.test(d.toString())) {
          socket.destroy();
          resolve();
        }
      });
      socket.on("error", reject);
      setTimeout(() => {
        socket.destroy();
        reject(new Error("mpv did not answer on its command socket"));
      }, 5000);
    });
    await until(
      () => Math.abs(volume() - 0.35) < 1e-6,
      5000,
      `Volume reads ${mprisGet("Volume")}, not mpv's 35 %`,
    );
    gdbus(
      "--method",
      "org.freedesktop.DBus.Properties.Set",
      "org.mpris.MediaPlayer2.Player",
      "Volume",
      "<0.6>",
    );
    await until(
      () => Math.abs(volume() - 0.6) < 1e-6,
      5000,
      `Volume reads ${mprisGet("Volume")} after setting 0.6`,
    );
  });
}
