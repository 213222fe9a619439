// What the tests ask of a page, whichever browser shows it. Each browser's
// module (chromium.mjs, firefox.mjs, webkit.mjs) gives the few things only its driver can
// do: load, run a script, wait for a condition, type, click, resize, take a
// screenshot, hide and close. The rest is asked of the page itself, the same
// way in every browser.
import {EventEmitter} from 'node:events';

// Runs in the page before its own scripts: every putImageData call counts as a
// frame shown.
export function countFramesShown() {
  window.framesShown = 0;
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function(...args) {
    window.framesShown += 1;
    return put.apply(this, args);
  };
}

// Whether an element takes room on the page and is not made invisible.
function shown(selector) {
  const element = document.querySelector(selector);
  if (element === null) return false;
  const box = element.getBoundingClientRect();
  return box.width > 0 && box.height > 0 && getComputedStyle(element).visibility !== 'hidden';
}

// A browser's tab. Drivers emit 'console' (type, text), with the types 'error',
// 'warning' and the others as the browser names them; 'pageerror' (message) for
// an uncaught exception; and 'request' (url) for every request the page makes.
export class Tab extends EventEmitter {
  // Whether the element matching `selector` is on the page and visible.
  visible(selector) { return this.evaluate(shown, selector); }

  async waitVisible(selector, timeout = 10000) { await this.waitFor(shown, selector, timeout); }

  text(selector) { return this.evaluate((s) => document.querySelector(s).textContent, selector); }

  attribute(selector, name) {
    return this.evaluate(([s, n]) => document.querySelector(s).getAttribute(n), [selector, name]);
  }

  title() { return this.evaluate(() => document.title); }

  pause(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }
}
