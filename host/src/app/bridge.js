// Bridge between the interface and the desktop host: window.mpvNative (native playback) and
// window.appNative (the application shell), built on the framework's page API. Injected into every
// web view before the page's own scripts; the host writes the availability flag of native playback
// into `available` below before injection.
(function () {
  'use strict';
  var api = window.__OVZ__;
  if (!api || typeof api.invoke !== 'function') return;

  var search = String(location.search || '');
  var IS_CONTROLS = /[?&](controls|osd)=1/.test(search);
  var IS_OSD = /[?&]osd=1/.test(search);

  var mpvActive = false;
  var mpvLoaded = false;
  var noVideo = false; // the current stream plays without a picture (no video output opens)
  var eventSubs = [];
  var lastRectKey = '';
  var rafId = 0;
  var playTimer = null;
  var stopTimer = null;
  var pendingUrl = null;
  var pendingLive = false;
  var currentUrl = null;

  function invoke(cmd, args) {
    return api.invoke(cmd, args);
  }

  // Fire and forget: results and errors of background calls are of no interest.
  function invokeQuiet(cmd, args) {
    try {
      var p = api.invoke(cmd, args);
      if (p && typeof p.catch === 'function') p.catch(function () {});
    } catch (e) {
      /* ignored */
    }
  }

  function notify(p) {
    var subs = eventSubs.slice();
    for (var i = 0; i < subs.length; i++) {
      try {
        subs[i](p);
      } catch (e) {
        /* a subscriber's failure is its own */
      }
    }
  }

  function onMpvEvent(p) {
    if (!p || typeof p !== 'object') p = {};
    if (p.type === 'loaded') {
      // While a change of channel waits out its debounce, mpv still loads the stream being left:
      // its "loaded" must not bring the window back with that stream's picture.
      if (playTimer === null) mpvLoaded = true;
    } else if (p.type === 'error' || p.type === 'ended') {
      mpvLoaded = false;
      currentUrl = null;
    } else if (p.type === 'retry') {
      mpvLoaded = false;
    } else if (p.type === 'novideo') {
      // mpv plays the sound with no picture to draw: its window would only hide the page, which
      // says why the screen has no picture.
      noVideo = true;
    }
    notify(p);
  }

  try {
    var listening = api.listen('mpv-event', function (e) {
      onMpvEvent(e ? e.payload : undefined);
    });
    if (listening && typeof listening.catch === 'function') listening.catch(function () {});
  } catch (e) {
    /* no event bus: playback events never arrive */
  }

  function fmt(n) {
    return Number(n).toFixed(4);
  }

  function pushRect() {
    var v = document.querySelector('video');
    var payload = { fx: 0, fy: 0, fw: 0, fh: 0, visible: false };
    if (mpvActive && mpvLoaded && !noVideo && v) {
      var r = v.getBoundingClientRect();
      var iw = window.innerWidth || 1;
      var ih = window.innerHeight || 1;
      if (r.width >= 2 && r.height >= 2) {
        payload = { fx: r.left / iw, fy: r.top / ih, fw: r.width / iw, fh: r.height / ih, visible: true };
      }
    }
    var key = [fmt(payload.fx), fmt(payload.fy), fmt(payload.fw), fmt(payload.fh), payload.visible ? 'true' : 'false'].join(',');
    if (key !== lastRectKey) {
      lastRectKey = key;
      invokeQuiet('mpv_set_rect', payload);
    }
  }

  function loopStep() {
    rafId = 0;
    try {
      pushRect();
    } catch (e) {
      /* the next frame tries again */
    }
    if (mpvActive) rafId = requestAnimationFrame(loopStep);
  }

  function startLoop() {
    if (IS_CONTROLS || rafId !== 0) return;
    rafId = requestAnimationFrame(loopStep);
  }

  function xtreamRewrite(url) {
    var s = String(url);
    if (/\/live\/.+\.m3u8(\?|$)/i.test(s)) {
      return s.replace(/\.m3u8(\?|$)/i, function (_m, after) {
        return '.ts' + after;
      });
    }
    return s;
  }

  function play(url, live) {
    url = xtreamRewrite(url);
    mpvActive = true;
    pendingUrl = url;
    pendingLive = !!live;
    startLoop();
    if (stopTimer !== null) {
      clearTimeout(stopTimer);
      stopTimer = null;
    }
    if (url === currentUrl) {
      if (mpvLoaded) notify({ type: 'loaded' });
      return Promise.resolve(true);
    }
    mpvLoaded = false;
    noVideo = false;
    // The picture on screen belongs to the channel being left: hide it now rather than at the next
    // animation frame, which a busy page may paint long after the new channel was asked for.
    if (/,true$/.test(lastRectKey)) {
      try {
        pushRect();
      } catch (e) {
        /* the positioning loop hides it on its next frame */
      }
    }
    if (playTimer !== null) clearTimeout(playTimer);
    playTimer = setTimeout(function () {
      playTimer = null;
      currentUrl = pendingUrl;
      invokeQuiet('mpv_play', { url: pendingUrl, live: pendingLive });
    }, 100);
    return Promise.resolve(true);
  }

  function stop() {
    if (playTimer !== null) {
      clearTimeout(playTimer);
      playTimer = null;
    }
    if (stopTimer !== null) clearTimeout(stopTimer);
    stopTimer = setTimeout(function () {
      stopTimer = null;
      mpvActive = false;
      mpvLoaded = false;
      currentUrl = null;
      invokeQuiet('mpv_stop', {});
    }, 300);
    return Promise.resolve(true);
  }

  window.mpvNative = {
    available: __MPV_DISPONIBIL__,
    play: play,
    stop: stop,
    stats: function () {
      return invoke('mpv_stats', {});
    },
    pause: function () {
      return invoke('mpv_pause', {});
    },
    setPaused: function (paused) {
      return invoke('mpv_set_pause', { paused: !!paused });
    },
    position: function () {
      return invoke('mpv_position', {});
    },
    seek: function (secs, absolute) {
      return invoke('mpv_seek', { secs: secs, absolute: !!absolute });
    },
    osc: function (mode) {
      return invoke('mpv_osc', { mode: mode });
    },
    volume: function (v) {
      return invoke('mpv_volume', { value: v });
    },
    onEvent: function (cb) {
      eventSubs.push(cb);
      return function () {
        var i = eventSubs.indexOf(cb);
        if (i >= 0) eventSubs.splice(i, 1);
      };
    },
  };

  window.appNative = {
    available: true,
    isControls: IS_CONTROLS,
    isOsd: IS_OSD,
    controlsShow: function (on) {
      return invoke('controls_show', { on: !!on });
    },
    osdShow: function (on) {
      return invoke('osd_show', { on: !!on });
    },
    osdShape: function (boxes) {
      return invoke('osd_shape', { boxes: boxes });
    },
    send: function (name, payload) {
      try {
        var p = api.emit(name, payload);
        if (p && typeof p.catch === 'function') p.catch(function () {});
      } catch (e) {
        /* ignored */
      }
    },
    on: function (name, cb) {
      var dead = false;
      var off = null;
      try {
        var p = api.listen(name, function (e) {
          cb(e ? e.payload : undefined);
        });
        Promise.resolve(p).then(
          function (unlisten) {
            if (dead) {
              try {
                unlisten();
              } catch (e) {
                /* ignored */
              }
            } else {
              off = unlisten;
            }
          },
          function () {}
        );
      } catch (e) {
        /* ignored */
      }
      return function () {
        dead = true;
        try {
          if (off) off();
        } catch (e) {
          /* ignored */
        }
      };
    },
    exit: function () {
      return invoke('app_exit', {});
    },
    log: function (m) {
      try {
        var p = api.invoke('jurnal_pagina', { mesaj: String(m) });
        if (p && typeof p.catch === 'function') p.catch(function () {});
      } catch (e) {
        /* ignored */
      }
    },
    setFullscreen: function (on) {
      return invoke('set_fullscreen', { on: !!on });
    },
    toggleFullscreen: function () {
      return invoke('toggle_fullscreen', {});
    },
    isFullscreen: function () {
      return invoke('is_fullscreen', {});
    },
    focusMain: function () {
      return invoke('focus_main', {});
    },
    checkUpdate: function () {
      return invoke('update_check', {});
    },
    setAllowedHost: function (h) {
      return invoke('set_allowed_host', { host: h ? h : null });
    },
    dohInfo: function () {
      return invoke('doh_info', {});
    },
    dohSet: function (id) {
      return invoke('doh_set', { id: id });
    },
    installUpdate: function (onProgress) {
      if (typeof onProgress === 'function' && typeof api.listen === 'function') {
        try {
          var l = api.listen('update://progress', function (e) {
            onProgress(e ? e.payload : undefined);
          });
          if (l && typeof l.catch === 'function') l.catch(function () {});
        } catch (e) {
          /* ignored */
        }
      }
      return invoke('update_install', {});
    },
  };

  if (!IS_CONTROLS) {
    try {
      var started = api.invoke('jurnal_pagina', { mesaj: 'pornire: ' + navigator.userAgent });
      if (started && typeof started.catch === 'function') started.catch(function () {});
    } catch (e) {
      /* ignored */
    }
  }
})();
