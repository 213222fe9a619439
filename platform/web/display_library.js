// The browser half of the display kit and the page's parameters, linked into
// the page's script with --js-library. Every function runs on the page's one
// thread; the event listeners only note what happened, and ptc_update acts on it.
mergeInto(LibraryManager.library, {
  $kelpforgePage: {
    canvas: null,
    context: null,
    image: null,
    width: 0,
    height: 0,
    escapePending: false,
    listeners: [],

    // The screen's size in device pixels, as the browser last laid the page out
    // (ResizeObserver's device-pixel box of the root element), or null where the
    // browser does not say.
    devicePixels: null,
    observer: null,

    // The largest whole factor that fits, counted in device pixels so that every
    // frame pixel covers a whole square of screen pixels; the offsets are whole
    // device pixels too, so nothing lands between two of them.
    layout: function() {
      var page = kelpforgePage;
      var box = document.documentElement.getBoundingClientRect();
      var ratio = window.devicePixelRatio || 1;
      var wide = Math.round(box.width * ratio);
      var high = Math.round(box.height * ratio);
      // A browser that resists fingerprinting (Firefox's privacy.resistFingerprinting)
      // reports a ratio of 2 on a screen of 1. Its layout still knows the truth: where
      // the two disagree by more than a rounding, the layout's device pixels win.
      var seen = page.devicePixels;
      if (seen && box.width > 0 && (Math.abs(seen[0] - wide) > 1 || Math.abs(seen[1] - high) > 1)) {
        wide = seen[0];
        high = seen[1];
        ratio = wide / box.width;
      }
      var factor =
          Math.max(1, Math.min(Math.floor(wide / page.width), Math.floor(high / page.height)));
      var left = Math.floor((wide - page.width * factor) / 2);
      var top = Math.floor((high - page.height * factor) / 2);
      var style = page.canvas.style;
      style.width = (page.width * factor / ratio) + 'px';
      style.height = (page.height * factor / ratio) + 'px';
      style.left = (left / ratio) + 'px';
      style.top = (top / ratio) + 'px';
    },

    // Follows the root element's size in device pixels, which changes with the
    // window and with the screen it is on; the window's resize event still comes
    // for a zoom, which changes CSS pixels alone.
    watchDevicePixels: function() {
      var page = kelpforgePage;
      if (typeof ResizeObserver !== 'function') return;
      var observer = new ResizeObserver(function(entries) {
        var size = entries[0].devicePixelContentBoxSize;
        if (!size || !size.length) return;
        // The page is laid out horizontally: the inline size is the width.
        page.devicePixels = [size[0].inlineSize, size[0].blockSize];
        page.layout();
      });
      try {
        observer.observe(document.documentElement, {box: 'device-pixel-content-box'});
        page.observer = observer;
      } catch (error) {
        // A browser without that box: devicePixelRatio alone has to do.
      }
    },

    fullScreen: function() {
      var root = document.documentElement;
      if (document.fullscreenElement || !root.requestFullscreen) return;
      root.requestFullscreen().then(
          function() {
            // Where the browser allows it, Escape then reaches the page instead of
            // only leaving full screen; elsewhere the first Escape leaves full screen.
            if (navigator.keyboard && navigator.keyboard.lock) {
              navigator.keyboard.lock(['Escape']).catch(function() {});
            }
          },
          function() {});
    },

    listen: function(target, type, handler) {
      target.addEventListener(type, handler);
      kelpforgePage.listeners.push([target, type, handler]);
    },
  },

  // Shows the canvas, sized width x height, and starts listening. rgba points at
  // width x height words in the module's memory, which ptc_update fills before
  // each kelpforge_page_present. Returns 0, leaving the page as it was, when the
  // page has no canvas or the browser no 2-D context.
  kelpforge_page_open__deps: ['$kelpforgePage'],
  kelpforge_page_open: function(title, width, height, rgba) {
    var page = kelpforgePage;
    var canvas = document.getElementById('screen');
    if (!canvas) return 0;
    canvas.width = width;
    canvas.height = height;
    var context = canvas.getContext('2d', {alpha: false});
    if (!context) return 0;
    page.canvas = canvas;
    page.context = context;
    page.width = width;
    page.height = height;
    // The module's memory never grows, so this view of it stays valid.
    page.image = new ImageData(
        new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4), width, height);
    document.title = UTF8ToString(title);
    page.listen(window, 'keydown', function(event) {
      if (event.key === 'Escape') {
        page.escapePending = true;
        event.preventDefault();
      } else if (
          (event.key === 'f' || event.key === 'F') && !event.ctrlKey && !event.metaKey &&
          !event.altKey) {
        page.fullScreen();
      }
    });
    page.listen(canvas, 'click', page.fullScreen);
    page.listen(window, 'resize', page.layout);
    page.layout();
    page.watchDevicePixels();
    canvas.hidden = false;
    return 1;
  },

  // 1 when Escape was pressed since the last call.
  kelpforge_page_take_escape__deps: ['$kelpforgePage'],
  kelpforge_page_take_escape: function() {
    var pending = kelpforgePage.escapePending;
    kelpforgePage.escapePending = false;
    return pending ? 1 : 0;
  },

  kelpforge_page_visible: function() { return document.visibilityState === 'visible' ? 1 : 0; },

  kelpforge_page_present__deps: ['$kelpforgePage'],
  kelpforge_page_present:
      function() { kelpforgePage.context.putImageData(kelpforgePage.image, 0, 0); },

  // Takes the canvas away, leaves full screen and says that the demo has ended.
  kelpforge_page_close__deps: ['$kelpforgePage'],
  kelpforge_page_close: function() {
    var page = kelpforgePage;
    page.listeners.forEach(function(entry) { entry[0].removeEventListener(entry[1], entry[2]); });
    page.listeners = [];
    if (page.observer) page.observer.disconnect();
    page.observer = null;
    page.canvas.hidden = true;
    if (navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
    if (document.fullscreenElement && document.exitFullscreen) {
      document.exitFullscreen().catch(function() {});
    }
    document.getElementById('hint').hidden = true;
    document.getElementById('ended').hidden = false;
  },

  kelpforge_page_parameter: function(name, value, size) {
    var values = new URLSearchParams(location.search).getAll(UTF8ToString(name));
    if (values.length === 0) return -1;
    if (values.length > 1) return -2;
    stringToUTF8(values[0], value, size);
    return lengthBytesUTF8(values[0]);
  },

  kelpforge_page_show_error: function(line) {
    var error = document.getElementById('error');
    error.textContent = UTF8ToString(line);
    error.hidden = false;
    document.getElementById('hint').hidden = true;
  },
});
