// Stand-ins of what a Samsung (Tizen) or LG (webOS) television gives a web application, after the
// platforms' documented signatures: Tizen's `tizen.application`, `tizen.tvinputdevice`,
// `webapis.avplay` and `webapis.appcommon`; webOS's `PalmSystem`, the `webOS` object of LG's
// webOSTV.js library (present only when an app bundles it), the relaunch event and a screen wake
// lock. Every call lands in `win.__tv.calls` as [name, ...arguments].
//
// Each installer is self-contained (no outside variables), so a browser test can hand its source
// to the page as an init script, `(${installTizen})(window, options)`, and a unit test can call it
// on its own global object.

/** Samsung Tizen. Options: { avplay = true }. */
export function installTizen(win, options = {}) {
  const calls = [];
  const record = (...c) => calls.push(c);
  const webApiError = (name, message) => Object.assign(new Error(message), { name, code: name === 'InvalidValuesError' ? 0 : 11 });
  // The remote's keys an application may ask for (tizen.tvinputdevice.getSupportedKeys), by name.
  const keys = {
    MediaPlay: 415,
    MediaPause: 19,
    MediaPlayPause: 10252,
    MediaStop: 413,
    MediaRewind: 412,
    MediaFastForward: 417,
    MediaRecord: 416,
    MediaTrackPrevious: 10232,
    MediaTrackNext: 10233,
    ColorF0Red: 403,
    ColorF1Green: 404,
    ColorF2Yellow: 405,
    ColorF3Blue: 406,
    ChannelUp: 427,
    ChannelDown: 428,
    ChannelList: 10073,
    PreviousChannel: 10190,
    Info: 457,
    Menu: 18,
    Tools: 10135,
    Caption: 10221,
    Guide: 458,
    Source: 10072,
    E_MANUAL: 10146,
    Search: 10225,
    VolumeUp: 447,
    VolumeDown: 448,
    VolumeMute: 449,
    Minus: 189,
    0: 48,
    1: 49,
    2: 50,
    3: 51,
    4: 52,
    5: 53,
    6: 54,
    7: 55,
    8: 56,
    9: 57,
  };
  const registered = new Set();
  const tvinputdevice = {
    getSupportedKeys: () => Object.entries(keys).map(([name, code]) => ({ name, code })),
    getKey(name) {
      return name in keys ? { name, code: keys[name] } : null;
    },
    registerKey(name) {
      record('registerKey', name);
      if (!(name in keys)) throw webApiError('InvalidValuesError', `${name} is not a key of this device`);
      registered.add(name);
    },
    unregisterKey(name) {
      record('unregisterKey', name);
      registered.delete(name);
    },
    registerKeyBatch(names, ok, fail) {
      record('registerKeyBatch', names);
      const bad = names.find((n) => !(n in keys));
      if (bad) return void setTimeout(() => fail?.(webApiError('InvalidValuesError', bad)), 0);
      for (const n of names) registered.add(n);
      setTimeout(() => ok?.(), 0);
    },
  };
  const app = {
    appInfo: { id: 'OrvnzPlay1.OrvenzaPlayer', name: 'Orvenza Player', packageId: 'OrvnzPlay1', version: '1.0.0' },
    contextId: '4242',
    exit: () => record('application.exit'),
    hide: () => record('application.hide'),
  };
  const application = { getCurrentApplication: () => app };

  const SCREEN_SAVER_OFF = 0;
  const SCREEN_SAVER_ON = 1;
  const appcommon = {
    AppCommonScreenSaverState: { SCREEN_SAVER_OFF, SCREEN_SAVER_ON },
    getVersion: () => '2.0',
    setScreenSaver(state, ok, fail) {
      if (state !== SCREEN_SAVER_OFF && state !== SCREEN_SAVER_ON) {
        setTimeout(() => fail?.(webApiError('TypeMismatchError', 'state')), 0);
        return;
      }
      record('setScreenSaver', state === SCREEN_SAVER_ON ? 'on' : 'off');
      win.__tv.screensaver = state === SCREEN_SAVER_ON;
      setTimeout(() => ok?.(), 0);
    },
  };

  // avplay's states: NONE → open → IDLE → prepareAsync → READY → play → PLAYING ⇄ PAUSED; a call
  // in a state that does not allow it throws InvalidStateError, as on the set.
  const av = {
    state: 'NONE',
    url: '',
    timeMs: 0,
    listener: {},
    need(...states) {
      if (!states.includes(this.state)) throw webApiError('InvalidStateError', `not allowed in ${this.state}`);
    },
    open(url) {
      record('avplay.open', url);
      this.url = url;
      this.state = 'IDLE';
    },
    close() {
      record('avplay.close');
      this.state = 'NONE';
    },
    stop() {
      record('avplay.stop');
      if (this.state !== 'NONE') this.state = 'IDLE';
    },
    setListener(l) {
      this.listener = l;
    },
    setStreamingProperty(name, value) {
      this.need('IDLE');
      record('avplay.setStreamingProperty', name, value);
    },
    setDisplayRect(x, y, w, h) {
      this.need('IDLE', 'READY', 'PLAYING', 'PAUSED');
      record('avplay.setDisplayRect', x, y, w, h);
    },
    setDisplayMethod(mode) {
      record('avplay.setDisplayMethod', mode);
    },
    setSilentSubtitle() {},
    prepareAsync(ok) {
      this.need('IDLE');
      record('avplay.prepareAsync');
      setTimeout(() => {
        this.state = 'READY';
        ok();
      }, 20);
    },
    play() {
      this.need('READY', 'PLAYING', 'PAUSED');
      record('avplay.play');
      this.state = 'PLAYING';
    },
    pause() {
      this.need('PLAYING', 'PAUSED');
      record('avplay.pause');
      this.state = 'PAUSED';
    },
    suspend() {
      record('avplay.suspend');
    },
    restore() {
      record('avplay.restore');
    },
    seekTo(ms, ok) {
      record('avplay.seekTo', ms);
      this.timeMs = ms;
      if (ok) setTimeout(ok, 0);
    },
    getState() {
      return this.state;
    },
    getCurrentTime() {
      return this.timeMs;
    },
    getDuration() {
      return this.url.includes('/live/') ? 0 : 5_400_000;
    },
    getCurrentStreamInfo: () => [
      { index: 0, type: 'VIDEO', extra_info: '{"fourCC":"H264","Width":"1920","Height":"1080","Bit_rate":"4500000"}' },
    ],
    getTotalTrackInfo: () => [],
  };

  win.__tv = { platform: 'tizen', calls, registered, screensaver: true, keys };
  win.tizen = { application, tvinputdevice, systeminfo: {} };
  win.webapis = { appcommon, productinfo: { getModel: () => 'UE55TU7000' } };
  if (options.avplay !== false) win.webapis.avplay = av;
}

/** LG webOS. Options: { library = false } — whether the app bundles webOSTV.js (the `webOS` object). */
export function installWebos(win, options = {}) {
  const calls = [];
  const record = (...c) => calls.push(c);
  win.__tv = { platform: 'webos', calls, screensaver: true, locks: 0 };
  win.PalmSystem = {
    identifier: 'com.orvenza.player',
    deviceInfo: JSON.stringify({ modelName: 'OLED55C1', platformVersion: '6.0.0' }),
    launchParams: '{}',
    activate: () => record('PalmSystem.activate'),
    platformBack: () => record('PalmSystem.platformBack'),
    deactivate: () => record('PalmSystem.deactivate'),
  };
  if (options.library) {
    win.webOS = {
      libVersion: '1.2.10',
      platform: { tv: true },
      platformBack: () => record('webOS.platformBack'),
      fetchAppId: () => 'com.orvenza.player',
    };
  }
  // The Screen Wake Lock API: request('screen') answers a sentinel; the screensaver stays off while
  // one is held.
  const wakeLock = {
    request(type) {
      record('wakeLock.request', type);
      if (type !== 'screen') return Promise.reject(new TypeError(`unknown wake lock type ${type}`));
      win.__tv.locks++;
      win.__tv.screensaver = false;
      const sentinel = {
        type,
        released: false,
        onrelease: null,
        release() {
          record('wakeLock.release');
          if (!this.released) {
            this.released = true;
            win.__tv.locks--;
            win.__tv.screensaver = win.__tv.locks === 0;
          }
          return Promise.resolve();
        },
      };
      return Promise.resolve(sentinel);
    },
  };
  Object.defineProperty(win.navigator, 'wakeLock', { configurable: true, get: () => wakeLock });
}

/** The user agents the televisions send. */
export const USER_AGENTS = {
  tizen: 'Mozilla/5.0 (SMART-TV; LINUX; Tizen 6.0) AppleWebKit/537.36 (KHTML, like Gecko) 76.0.3809.146/6.0 TV Safari/537.36',
  webos: 'Mozilla/5.0 (Web0S; Linux/SmartTV) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/79.0.3945.79 Safari/537.36 WebAppManager',
};

/** The key codes each remote sends for the buttons the tests press. */
export const REMOTE = {
  tizen: { back: 10009, red: 403, green: 404, playPause: 10252, channelUp: 427 },
  webos: { back: 461, red: 403, green: 404, play: 415, channelUp: 33 },
};
