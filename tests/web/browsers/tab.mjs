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

// Runs in the page before its own scripts: every Content-Security-Policy
// violation is kept in window.policyViolations, whether or not the browser
// reports it on the console.
export function recordPolicyViolations() {
  window.policyViolations = [];
  document.addEventListener('securitypolicyviolation', (event) => {
    window.policyViolations.push(`${event.violatedDirective} refused ${event.blockedURI}`);
  });
}

// Whether an element takes room on the page and is not made invisible.
function shown(selector) {
  const element = document.querySelector(selector);
  if (element === null) return false;
  const box = element.getBoundingClientRect();
  return box.width > 0 && box.height > 0 && getComputedStyle(element).visibility !== 'hidden';
}

// The centre of an element, in CSS pixels of the page.
function centre(selector) {
  const box = document.querySelector(selector).getBoundingClientRect();
  return {x: box.left + box.width / 2, y: box.top + box.height / 2};
}

// A browser's tab. Besides the above, drivers give addInitScript(fn, arg), run
// in the page before its own scripts on every load; tapAt(x, y), a touch in a
// browser launched with touchScreen; moveMouse(x, y); and openBeside(), another
// tab of the same profile. Drivers emit 'console' (type, text), with the types 'error',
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

  // A touch on the centre of the element matching `selector`.
  async tap(selector) {
    const {x, y} = await this.evaluate(centre, selector);
    await this.tapAt(x, y);
  }

  pause(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }
}

// A tab on a page of a browser profile (a Playwright or Puppeteer context),
// which more tabs can open beside: the same cookies, caches and service
// workers. The profile goes with the last of its tabs to close.
export class ProfileTab extends Tab {
  constructor(context, page) {
    super();
    this.context = context;
    this.page = page;
    this.family = {open: 1};
  }

  // `tab`, just made on a new page of this profile, joins this tab's family.
  beside(tab) {
    tab.family = this.family;
    tab.family.open += 1;
    return tab;
  }

  close() {
    this.family.open -= 1;
    return this.family.open === 0 ? this.context.close() : this.page.close();
  }
}
