// Start-up probe, injected at document start on both sides. `__send(value)` is defined in front of
// it by the runner: through the player's page log, or through the bare program's message handler.
// It reports once, in the main page only, with wall-clock times (ms since the epoch) of:
//   fp, fcp  the engine's paint timing entries (null where the engine has none),
//   raf      the first animation frame after DOMContentLoaded, i.e. the first frame the page's
//            parsed document and scripts can appear in;
// and what the page held then and when it reported (the visible screen's name, its element count
// and the start of its text), so the runner can tell whether both sides painted the same screen.
(function () {
  if (/[?&](controls|osd)=1/.test(location.search)) return;
  var origin = performance.timeOrigin;
  var rafAt = null;
  var rafContent = null;
  var sent = false;
  var paintSupported =
    typeof PerformanceObserver !== 'undefined' &&
    (PerformanceObserver.supportedEntryTypes || []).indexOf('paint') >= 0;

  function paint(name) {
    var list = performance.getEntriesByType('paint');
    for (var i = 0; i < list.length; i++) if (list[i].name === name) return origin + list[i].startTime;
    return null;
  }

  function content() {
    var screen = document.querySelector('[data-screen]:not([hidden])');
    var root = screen || document.body;
    var text = root ? String(root.innerText || '').replace(/\s+/g, ' ').trim() : '';
    return {
      screen: screen ? screen.getAttribute('data-screen') : null,
      elements: root ? root.getElementsByTagName('*').length : 0,
      text: text.slice(0, 80),
    };
  }

  function report(force) {
    if (sent || rafAt === null) return;
    var fcp = paint('first-contentful-paint');
    if (!force && paintSupported && fcp === null) return;
    sent = true;
    __send({
      origin: origin,
      raf: origin + rafAt,
      fp: paint('first-paint'),
      fcp: fcp,
      paintSupported: paintSupported,
      atRaf: rafContent,
      atReport: content(),
    });
  }

  if (paintSupported) {
    try {
      new PerformanceObserver(function () {
        report(false);
      }).observe({ type: 'paint', buffered: true });
    } catch (e) {
      paintSupported = false;
    }
  }
  document.addEventListener('DOMContentLoaded', function () {
    requestAnimationFrame(function () {
      rafAt = performance.now();
      rafContent = content();
      setTimeout(function () {
        report(false);
      }, 0);
    });
    // An engine that never reports a contentful paint still gets its frame time reported.
    setTimeout(function () {
      report(true);
    }, 10000);
  });
})();
