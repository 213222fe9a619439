// The browser half of the display kit and the page's parameters, linked into
// the page's script with --js-library. Every function runs on the page's one
// thread. Escape only notes that it was pressed, and ptc_update acts on it; the
// page's own controls (pause, full screen, the pointer, the wake lock) live here.
// Emscripten 3.1.6 (Debian 12) always links its string helpers; later ones
// (3.1.69, Debian 13) link them only for the functions that name them, and
// know no such names before.
var kelpforgeStrings = ['$UTF8ToString', '$stringToUTF8', '$lengthBytesUTF8'].filter(
    (name) => name in LibraryManager.library);

mergeInto(LibraryManager.library, {
  $kelpforgePage: {
    canvas: null,
    context: null,
    image: null,
    width: 0,
    height: 0,
    escapePending: false,
    listeners: [],
    // The channel kelpforge_page_after_events posts to, and what it calls next.
    afterEvents: null,
    afterEventsCallback: 0,
    // Whether a frame has been shown yet, and whether one is to be saved then.
    shown: false,
    saveWhenShown: false,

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
      // WebKit (Safari) leaves the page's zoom (Ctrl + and Ctrl -) out of
      // devicePixelRatio, and out of the screen's and the window's sizes: only the
      // CSS pixels across the page shrink or grow. The window's outer width over
      // the page's unzoomed width is the zoom, to the hundredth its steps take. A
      // frame's outer width is its top window's, which says nothing of the frame.
      var viewport = window.visualViewport;
      if (navigator.vendor === 'Apple Computer, Inc.' && viewport && window.top === window &&
          window.outerWidth > 0 && viewport.width > 0) {
        ratio *= Math.round(100 * window.outerWidth / (viewport.width * viewport.scale)) / 100;
      }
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

    // A new layout, and a resting frame drawn once more into it.
    relayout: function() {
      kelpforgePage.layout();
      kelpforgePage.refresh();
    },

    // Follows the root element's size in device pixels, which changes with the
    // window and with the screen it is on; the window's resize event still comes
    // for a zoom, which changes CSS pixels alone.
    watchDevicePixels: function() {
      var page = kelpforgePage;
      if (typeof ResizeObserver !== 'function') {
        page.canvas.hidden = false;
        return;
      }
      var observer = new ResizeObserver(function(entries) {
        var size = entries[0].devicePixelContentBoxSize;
        if (size && size.length) {
          // The page is laid out horizontally: the inline size is the width.
          page.devicePixels = [size[0].inlineSize, size[0].blockSize];
          page.relayout();
        }
        // The first of these comes before the first paint: the canvas shows
        // from then on, placed where it stays (a canvas moved once shown is a
        // layout shift).
        if (page.open) page.canvas.hidden = false;
      });
      try {
        observer.observe(document.documentElement, {box: 'device-pixel-content-box'});
        page.observer = observer;
      } catch (error) {
        // A browser without that box: devicePixelRatio alone has to do.
        page.canvas.hidden = false;
      }
    },

    // Full screen where the page may have it: not in a frame embedded without
    // allow="fullscreen", where asking would only fail.
    fullScreenAllowed: function() {
      return document.fullscreenEnabled !== false &&
          typeof document.documentElement.requestFullscreen === 'function';
    },

    fullScreen: function() {
      var root = document.documentElement;
      if (document.fullscreenElement || !kelpforgePage.fullScreenAllowed()) return;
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

    toggleFullScreen: function() {
      if (document.fullscreenElement && document.exitFullscreen) {
        document.exitFullscreen().catch(function() {});
      } else {
        kelpforgePage.fullScreen();
      }
    },

    listen: function(target, type, handler) {
      target.addEventListener(type, handler);
      kelpforgePage.listeners.push([target, type, handler]);
    },

    element: function(id) { return document.getElementById(id); },

    // Said through the page's live region, which screen readers read out.
    announce: function(text) { kelpforgePage.element('status').textContent = text; },

    open: false,
    // A still page (a linked frame) never moves: there is nothing to pause and
    // no reason to keep the screen awake.
    still: false,
    paused: false,
    // Whether the frame loop is stopped: it stops once the held frame is shown,
    // so a paused page, or a linked frame, draws nothing at all until something
    // changes.
    loopHeld: false,
    // The texture's seed, which a link to the frame on screen names.
    seed: 0,

    resting: function() { return kelpforgePage.paused || kelpforgePage.still; },

    resumeLoop: function() {
      var page = kelpforgePage;
      if (!page.loopHeld) return;
      page.loopHeld = false;
      _emscripten_resume_main_loop();
    },

    // Pauses or resumes. The clock holds its reading while paused, so the flight
    // goes on from the frame it stopped at. `why` is shown and said with a pause
    // the viewer did not ask for.
    setPaused: function(paused, why) {
      var page = kelpforgePage;
      if (page.still || !page.open) return;
      if (paused !== page.paused) {
        page.paused = paused;
        _kelpforge_page_hold_clock(paused ? 1 : 0);
        if (!paused) page.resumeLoop();
        page.element('play').textContent = paused ? 'Play' : 'Pause';
        page.element('controls').classList.toggle('held', paused);
        page.updateWakeLock();
      }
      var notice = page.element('notice');
      notice.firstChild.textContent = why || '';
      notice.hidden = !paused || !why;
      page.announce(paused ? (why || 'Paused') : 'Playing');
    },

    togglePaused: function() { kelpforgePage.setPaused(!kelpforgePage.paused); },

    // A resting frame is drawn once more when what shows it changes: a new size
    // or pixel ratio, or the page coming back into sight.
    refresh: function() {
      if (kelpforgePage.open) kelpforgePage.resumeLoop();
    },

    // Follows the device pixel ratio, which a zoom or a move to another screen
    // changes: a media query of the ratio as it is now, asked again each time.
    ratioQuery: null,
    watchPixelRatio: function() {
      var page = kelpforgePage;
      if (!window.matchMedia) return;
      if (page.ratioQuery && page.ratioQuery.removeEventListener) {
        page.ratioQuery.removeEventListener('change', page.onRatioChange);
      }
      page.ratioQuery = window.matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
      if (page.ratioQuery.addEventListener) {
        page.ratioQuery.addEventListener('change', page.onRatioChange);
      }
    },
    onRatioChange: function() {
      var page = kelpforgePage;
      if (!page.open) return;
      page.watchPixelRatio();
      page.relayout();
    },

    onVisibilityChange: function() {
      kelpforgePage.updateWakeLock();
      if (document.visibilityState === 'visible') kelpforgePage.refresh();
    },

    // The clock reading of the frame on screen, and the address that shows it.
    frameMs: function() { return _kelpforge_page_frame_ms() >>> 0; },
    momentLink: function(ms) {
      var url = new URL(location.href);
      var others = new URLSearchParams(url.search);
      others.delete('at');
      others.delete('seed');
      var query = new URLSearchParams();
      query.set('at', String(ms));
      query.set('seed', String(kelpforgePage.seed));
      others.forEach(function(value, name) { query.append(name, value); });
      url.search = query.toString();
      url.hash = '';
      return url.href;
    },

    // Whether the permissions policy lets this document have `feature`; a
    // browser that cannot say is asked, and answers for itself.
    allows: function(feature) {
      var policy = document.permissionsPolicy || document.featurePolicy;
      if (policy && typeof policy.allowsFeature === 'function') return policy.allowsFeature(feature);
      return true;
    },

    // Copies a link to the frame on screen. Where the clipboard is refused or
    // missing, the link is shown selected in a box of its own, for the
    // visitor's own copy, until they close it.
    copyLink: function() {
      var page = kelpforgePage;
      var link = page.momentLink(page.frameMs());
      var from = page.byPointer ? null : document.activeElement;
      var showSelected = function() { page.showLink(link, from); };
      var clipboard = navigator.clipboard;
      if (!clipboard || typeof clipboard.writeText !== 'function' ||
          !page.allows('clipboard-write')) {
        showSelected();
        return;
      }
      var written;
      try {
        written = Promise.resolve(clipboard.writeText(link));
      } catch (error) {
        written = Promise.reject(error);
      }
      written.then(
          function() {
            page.closeLink(false, true);
            page.announce('Link copied');
          },
          showSelected);
    },

    // The link box, and where the focus was before it opened (null where a
    // pointer opened it: the focus then goes back to the page).
    linkReturn: null,
    showLink: function(link, from) {
      var page = kelpforgePage;
      var box = page.element('link');
      var field = page.element('link-text');
      if (box.hidden) page.linkReturn = from;
      field.value = link;
      box.hidden = false;
      field.focus();
      field.select();
      page.announce(
          'The link is selected: copy it with your browser\'s Copy. Escape or Close closes it.');
    },
    // Closes the link box; `giveFocusBack` where the visitor closed it from
    // inside (Escape, Close), not by going elsewhere.
    closeLink: function(giveFocusBack, quietly) {
      var page = kelpforgePage;
      var box = page.element('link');
      if (box.hidden) return;
      var hadFocus = box.contains(document.activeElement);
      box.hidden = true;
      var back = page.linkReturn;
      page.linkReturn = null;
      if (giveFocusBack && hadFocus) page.focusBack(back);
      if (!quietly) page.announce('The link box is closed.');
    },
    // The focus back on `element`, or on the page itself where there is none
    // or it has gone.
    focusBack: function(element) {
      if (element && element !== document.body && document.contains(element) &&
          element.getClientRects().length) {
        element.focus({preventScroll: true});
      } else if (document.activeElement && document.activeElement !== document.body) {
        document.activeElement.blur();
      }
    },

    // The list of keys, a modal dialog, and where the focus was before.
    keysReturn: null,
    showKeys: function() {
      var page = kelpforgePage;
      var dialog = page.element('keys');
      if (dialog.open) return;
      page.closeLink(false, true);
      page.keysReturn = page.byPointer ? null : document.activeElement;
      dialog.showModal();
      page.element('shortcuts').focus();
    },
    closeKeys: function() {
      var dialog = kelpforgePage.element('keys');
      if (dialog.open) dialog.close();
    },
    onKeysClosed: function() {
      var page = kelpforgePage;
      var back = page.keysReturn;
      page.keysReturn = null;
      page.focusBack(back);
    },

    // The single-key shortcuts (F, Space, K, C, S, ?), which a visitor may turn
    // off: speech input types the letters it hears, and a stray one would save a
    // file or go full screen. Remembered in this browser for the site; on where
    // the browser keeps nothing.
    SHORTCUTS_KEY: 'kelpforge-tunnel shortcuts',
    shortcuts: true,
    storedShortcuts: function() {
      try {
        return window.localStorage.getItem(kelpforgePage.SHORTCUTS_KEY) !== 'off';
      } catch (error) {
        return true;
      }
    },
    setShortcuts: function(on, remember) {
      var page = kelpforgePage;
      page.shortcuts = on;
      document.documentElement.classList.toggle('no-shortcuts', !on);
      page.element('shortcuts').checked = on;
      document.querySelectorAll('[data-keys]').forEach(function(element) {
        if (on)
          element.setAttribute('aria-keyshortcuts', element.getAttribute('data-keys'));
        else
          element.removeAttribute('aria-keyshortcuts');
      });
      if (!remember) return;
      try {
        if (on)
          window.localStorage.removeItem(page.SHORTCUTS_KEY);
        else
          window.localStorage.setItem(page.SHORTCUTS_KEY, 'off');
      } catch (error) {
        // Not kept: this page alone goes without them.
      }
      page.announce(on ? 'Single-key shortcuts on' : 'Single-key shortcuts off');
    },

    // Saves the frame on screen, its 320 x 240 pixels as they are, as a PNG
    // named after its clock reading and seed.
    saveFrame: function() {
      var page = kelpforgePage;
      if (!page.canvas.toBlob) return;
      // Asked for while the picture is still being built: the first frame is
      // saved once it is shown, not the black canvas.
      if (!page.shown) {
        page.saveWhenShown = true;
        return;
      }
      var name = 'kelpforge-tunnel-at' + page.frameMs() + '-seed' + page.seed + '.png';
      page.canvas.toBlob(function(blob) {
        if (!blob) return;
        var address = URL.createObjectURL(blob);
        var link = document.createElement('a');
        link.href = address;
        link.download = name;
        link.hidden = true;
        document.body.appendChild(link);
        link.click();
        link.remove();
        // The download has its own copy by the time a minute is out.
        setTimeout(function() { URL.revokeObjectURL(address); }, 60000);
        page.announce('Frame saved as ' + name);
      }, 'image/png');
    },

    // A control pressed with a pointer or a finger gives the focus back to the
    // page: the controls fade as after any move, and Space pauses rather than
    // pressing that control again. One reached by Tab keeps the focus.
    pressed: null,
    byPointer: false,
    onPointerDown: function(event) {
      var target = event.target;
      kelpforgePage.pressed = target && target.closest ? target.closest('button') : null;
      kelpforgePage.wake();
    },
    control: function(handler) {
      return function(event) {
        var page = kelpforgePage;
        var button = event.currentTarget;
        var byPointer = page.pressed === button || event.detail > 0;
        page.pressed = null;
        page.byPointer = byPointer;
        try {
          handler(event);
        } finally {
          page.byPointer = false;
        }
        if (byPointer && document.activeElement === button) button.blur();
      };
    },

    // A viewer whose system asks for reduced motion (vestibular disorders) sees
    // the page paused, and told why; it flies only when asked. A change of the
    // preference while the page is open pauses it too.
    motionQuery: null,
    followMotionPreference: function() {
      var page = kelpforgePage;
      if (page.motionQuery && page.motionQuery.matches && !page.paused) {
        page.setPaused(
            true, 'Paused, as this device asks for reduced motion: Play starts the flight.');
      }
    },

    // Escape, or the End button: the next turn of the loop ends the demo, so a
    // paused loop runs once more.
    end: function() {
      kelpforgePage.escapePending = true;
      kelpforgePage.resumeLoop();
    },

    // The controls come back, and the pointer shows, on a move or a touch; both
    // go again after a moment without one.
    IDLE_MS: 3000,
    idleTimer: 0,
    wake: function() {
      var page = kelpforgePage;
      if (!page.open) return;
      document.documentElement.classList.remove('pointer-idle');
      page.element('controls').classList.add('awake');
      clearTimeout(page.idleTimer);
      page.idleTimer = setTimeout(page.rest, page.IDLE_MS);
    },
    rest: function() {
      var page = kelpforgePage;
      clearTimeout(page.idleTimer);
      document.documentElement.classList.add('pointer-idle');
      page.element('controls').classList.remove('awake');
    },

    // The screen stays on while the flight plays in sight; a pause, the end or
    // a hidden page lets it go (the browser itself drops a hidden page's lock),
    // and coming back takes it again. Without the API, or refused, nothing else
    // changes; in a frame whose permissions policy does not allow it, it is not
    // asked for at all (Chromium logs each refusal there).
    wakeLock: null,
    wakeLockAsked: false,
    updateWakeLock: function() {
      var page = kelpforgePage;
      var wanted =
          page.open && !page.still && !page.paused && document.visibilityState === 'visible';
      if (wanted && !page.wakeLock && !page.wakeLockAsked && navigator.wakeLock &&
          typeof navigator.wakeLock.request === 'function' && page.allows('screen-wake-lock')) {
        page.wakeLockAsked = true;
        var asked;
        try {
          asked = Promise.resolve(navigator.wakeLock.request('screen'));
        } catch (error) {
          asked = Promise.reject(error);
        }
        asked.then(
            function(lock) {
              page.wakeLockAsked = false;
              page.wakeLock = lock;
              lock.addEventListener('release', function() {
                if (page.wakeLock === lock) page.wakeLock = null;
              });
              // Let go at once if the page paused, hid or ended meanwhile.
              page.updateWakeLock();
            },
            function() { page.wakeLockAsked = false; });
      } else if (!wanted && page.wakeLock) {
        var lock = page.wakeLock;
        page.wakeLock = null;
        Promise.resolve(lock.release()).catch(function() {});
      }
    },

    // Escape ends the demo, but closes the page's own dialog where one is open.
    // The character keys act only where shortcuts are on and the focus is on
    // the page or a control, never in a text field or a dialog.
    onKey: function(event) {
      var page = kelpforgePage;
      var key = event.key;
      var plain = !event.ctrlKey && !event.metaKey && !event.altKey;
      var target = event.target;
      var within = function(selector) {
        return target && target.closest ? target.closest(selector) : null;
      };
      if (key === 'Escape') {
        event.preventDefault();
        if (page.element('keys').open) {
          page.closeKeys();
        } else if (!page.element('link').hidden) {
          page.closeLink(true);
        } else {
          page.end();
        }
        return;
      }
      if (key === 'MediaPlayPause') {
        page.togglePaused();
        return;
      }
      if (key === 'MediaPause' || key === 'MediaPlay') {
        page.setPaused(key === 'MediaPause');
        return;
      }
      if (!plain || !page.shortcuts || page.element('keys').open ||
          within('input, textarea, select, [contenteditable], dialog, [role=dialog]')) {
        return;
      }
      // A focused button or link takes Space as a click, as everywhere.
      var onControl = within('button, a');
      if (key === 'f' || key === 'F') {
        page.fullScreen();
      } else if ((key === 'c' || key === 'C') && !event.repeat) {
        page.copyLink();
      } else if ((key === 's' || key === 'S') && !event.repeat) {
        event.preventDefault();
        page.saveFrame();
      } else if (key === '?' && !event.repeat) {
        event.preventDefault();
        page.showKeys();
      } else if ((key === ' ' && !onControl) || key === 'k' || key === 'K') {
        event.preventDefault();
        if (!event.repeat) page.togglePaused();
      }
    },

    // A click or tap anywhere but on a control, the margin around the frame
    // included (in a phone's portrait the frame is a quarter of the screen),
    // brings the controls and goes full screen.
    // A click outside the link box closes it, and does no more.
    onClick: function(event) {
      var target = event.target;
      var within = function(selector) {
        return target && target.closest ? target.closest(selector) : null;
      };
      if (!kelpforgePage.element('link').hidden && !within('#link, #copy-link')) {
        kelpforgePage.closeLink(false);
        if (!within('#controls, #update, a, dialog')) return;
      }
      if (within('#controls, #link, #update, a, dialog')) return;
      kelpforgePage.wake();
      kelpforgePage.fullScreen();
    },

    onFullScreenChange: function() {
      var page = kelpforgePage;
      page.element('full-screen').textContent =
          document.fullscreenElement ? 'Leave full screen' : 'Full screen';
      // Full screen hides the pointer at once; the controls fade in their time,
      // so that a tap that went full screen can reach them.
      if (document.fullscreenElement) {
        document.documentElement.classList.add('pointer-idle');
      } else {
        page.wake();
      }
    },
  },

  // Shows the canvas, sized width x height, its controls, and starts listening.
  // rgba points at width x height words in the module's memory, which ptc_update
  // fills before each kelpforge_page_present. Returns 0, leaving the page as it
  // was, when the page has no canvas or the browser no 2-D context.
  kelpforge_page_open__deps: [
    '$kelpforgePage', 'kelpforge_page_hold_clock', 'kelpforge_page_frame_ms',
    'emscripten_resume_main_loop'
  ].concat(kelpforgeStrings),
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
    page.open = true;
    page.listen(window, 'keydown', page.onKey);
    page.listen(document, 'click', page.onClick);
    page.listen(document, 'pointermove', page.wake);
    page.listen(document, 'pointerdown', page.onPointerDown);
    page.listen(document, 'fullscreenchange', page.onFullScreenChange);
    page.listen(document, 'visibilitychange', page.onVisibilityChange);
    page.listen(window, 'resize', page.relayout);
    page.layout();
    page.watchDevicePixels();
    page.watchPixelRatio();

    document.documentElement.classList.toggle('no-full-screen', !page.fullScreenAllowed());
    page.element('play').hidden = page.still;
    page.listen(page.element('play'), 'click', page.control(page.togglePaused));
    page.listen(page.element('full-screen'), 'click', page.control(page.toggleFullScreen));
    page.listen(page.element('copy-link'), 'click', page.control(page.copyLink));
    page.listen(page.element('save-frame'), 'click', page.control(page.saveFrame));
    page.listen(page.element('end'), 'click', page.control(page.end));
    page.listen(page.element('keys-button'), 'click', page.control(page.showKeys));
    var box = page.element('link');
    page.listen(page.element('link-text'), 'copy', function() { page.announce('Link copied'); });
    page.listen(page.element('link-close'), 'click', function() { page.closeLink(true); });
    // Tab out of the box closes it; the focus goes on where Tab takes it.
    page.listen(box, 'focusout', function(event) {
      if (event.relatedTarget && !box.contains(event.relatedTarget)) page.closeLink(false);
    });
    page.listen(page.element('keys'), 'close', page.onKeysClosed);
    page.listen(page.element('keys-close'), 'click', page.closeKeys);
    page.listen(page.element('shortcuts'), 'change', function(event) {
      page.setShortcuts(event.target.checked, true);
    });
    page.setShortcuts(page.storedShortcuts(), false);
    page.element('controls').hidden = false;
    page.wake();

    if (!page.still && window.matchMedia) {
      page.motionQuery = window.matchMedia('(prefers-reduced-motion: reduce)');
      if (page.motionQuery.addEventListener) {
        page.listen(page.motionQuery, 'change', page.followMotionPreference);
      }
      page.followMotionPreference();
    }
    if (!page.paused && !page.still) page.announce('Playing');
    if (Module['kelpforgeNews']) page.announce(Module['kelpforgeNews']);
    page.updateWakeLock();
    return 1;
  },

  // Called before the display opens when the clock is frozen at a linked frame.
  kelpforge_page_show_still__deps: ['$kelpforgePage'],
  kelpforge_page_show_still: function() { kelpforgePage.still = true; },

  // The texture's seed, given or taken from the clock, before the display opens.
  kelpforge_page_set_seed__deps: ['$kelpforgePage'],
  kelpforge_page_set_seed: function(seed) { kelpforgePage.seed = seed >>> 0; },

  // 1 when Escape (or End) was asked for since the last call.
  kelpforge_page_take_escape__deps: ['$kelpforgePage'],
  kelpforge_page_take_escape: function() {
    var pending = kelpforgePage.escapePending;
    kelpforgePage.escapePending = false;
    return pending ? 1 : 0;
  },

  // A message to the page itself: the browser queues it behind the events
  // waiting now, without the few milliseconds a timer's nesting adds nor the
  // throttling of a hidden page's timers.
  kelpforge_page_after_events__deps: ['$kelpforgePage', '$callUserCallback'],
  kelpforge_page_after_events: function(callback) {
    var page = kelpforgePage;
    if (!page.afterEvents) {
      page.afterEvents = new MessageChannel();
      page.afterEvents.port1.onmessage = function() {
        var next = page.afterEventsCallback;
        callUserCallback(function() { {{{ makeDynCall('v', 'next') }}}(); });
      };
    }
    page.afterEventsCallback = callback;
    page.afterEvents.port2.postMessage(0);
  },

  kelpforge_page_visible: function() { return document.visibilityState === 'visible' ? 1 : 0; },

  // Shows the frame; a paused page's loop, or a linked frame's, stops once its
  // frame is shown.
  kelpforge_page_present__deps: ['$kelpforgePage', 'emscripten_pause_main_loop'],
  kelpforge_page_present: function() {
    var page = kelpforgePage;
    page.context.putImageData(page.image, 0, 0);
    if (!page.shown) {
      page.shown = true;
      if (page.saveWhenShown) {
        page.saveWhenShown = false;
        page.saveFrame();
      }
    }
    if (page.resting() && !page.loopHeld) {
      page.loopHeld = true;
      _emscripten_pause_main_loop();
    }
  },

  // Takes the canvas and its controls away, leaves full screen and says that
  // the demo has ended.
  kelpforge_page_close__deps: ['$kelpforgePage'],
  kelpforge_page_close: function() {
    var page = kelpforgePage;
    page.listeners.forEach(function(entry) { entry[0].removeEventListener(entry[1], entry[2]); });
    page.listeners = [];
    if (page.observer) page.observer.disconnect();
    page.observer = null;
    page.open = false;
    page.updateWakeLock();
    clearTimeout(page.idleTimer);
    document.documentElement.classList.remove('pointer-idle');
    page.canvas.hidden = true;
    if (navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
    if (document.fullscreenElement && document.exitFullscreen) {
      document.exitFullscreen().catch(function() {});
    }
    page.closeKeys();
    ['hint', 'controls', 'notice', 'link'].forEach(function(id) { page.element(id).hidden = true; });
    if (page.ratioQuery && page.ratioQuery.removeEventListener) {
      page.ratioQuery.removeEventListener('change', page.onRatioChange);
    }
    var ended = page.element('ended');
    ended.hidden = false;
    // The focus would otherwise stay on a control that is gone.
    ended.querySelector('a').focus();
    page.announce('The demo has ended.');
  },

  kelpforge_page_parameter__deps: kelpforgeStrings,
  kelpforge_page_parameter: function(name, value, size) {
    var values = new URLSearchParams(location.search).getAll(UTF8ToString(name));
    if (values.length === 0) return -1;
    if (values.length > 1) return -2;
    stringToUTF8(values[0], value, size);
    return lengthBytesUTF8(values[0]);
  },

  // Said through the error line, a live region of its own (role="alert").
  kelpforge_page_show_error__deps: kelpforgeStrings,
  kelpforge_page_show_error: function(line) {
    var error = document.getElementById('error');
    error.textContent = UTF8ToString(line);
    error.hidden = false;
    document.getElementById('hint').hidden = true;
  },
});
