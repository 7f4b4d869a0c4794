// The framework's global page API, injected into every web view of the application before any
// other script: invoke a host command, listen to and emit bus events, and turn a path and a
// scheme name into a URL the web view can load. Messages travel over WebKit's script message
// channel; replies are JSON envelopes {ok: value} or {err: text-or-null}.
(function () {
  'use strict';
  if (window.__OVZ__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.ovz;
  if (!channel) return;
  var listeners = new Map();
  var nextId = 1;

  function post(message) {
    return Promise.resolve(channel.postMessage(JSON.stringify(message))).then(function (text) {
      var envelope = JSON.parse(String(text));
      if (Object.prototype.hasOwnProperty.call(envelope, 'err')) throw envelope.err;
      return envelope.ok;
    });
  }

  var api = {
    invoke: function (cmd, args) {
      return post({ t: 'invoke', cmd: String(cmd), args: args === undefined || args === null ? {} : args });
    },
    listen: function (name, cb) {
      var id = nextId++;
      var forName = listeners.get(name);
      if (!forName) {
        forName = new Map();
        listeners.set(name, forName);
      }
      forName.set(id, cb);
      return Promise.resolve(function () {
        forName.delete(id);
      });
    },
    emit: function (name, payload) {
      return post({ t: 'emit', name: String(name), payload: payload === undefined ? null : payload }).then(function () {});
    },
    convertFileSrc: function (path, scheme) {
      return (scheme || 'asset') + '://localhost/' + encodeURIComponent(path || '');
    },
    settings: Object.freeze(__OVZ_SETTINGS__),
  };
  Object.defineProperty(api, '__deliver', {
    value: function (name, payload) {
      var forName = listeners.get(name);
      if (!forName) return;
      Array.from(forName.values()).forEach(function (cb) {
        try {
          cb({ event: name, payload: payload });
        } catch (e) {
          console.error(e);
        }
      });
    },
  });
  Object.freeze(api);
  Object.defineProperty(window, '__OVZ__', { value: api, writable: false, configurable: false });
})();
