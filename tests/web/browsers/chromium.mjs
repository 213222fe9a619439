// Debian's Chromium, headless, driven by playwright-core over the DevTools
// protocol, in a temporary home of its own (playwright makes the profile). Each
// tab has a fresh context of its own, so no state passes from one test to the next.
import {existsSync} from 'node:fs';
import {chromium} from 'playwright-core';

import {temporaryHome} from './home.mjs';
import {countFramesShown, ProfileTab, recordPolicyViolations} from './tab.mjs';

const executable = process.env.KELPFORGE_CHROMIUM || '/usr/bin/chromium';

// What this driver cannot do, and why: nothing the tests ask.
export const cannot = {};

// How a tab's hide() takes it out of sight.
export const hiding = 'its window is minimised';

class ChromiumTab extends ProfileTab {
  constructor(context, page) {
    super(context, page);
    page.on('console', (message) => this.emit('console', message.type(), message.text()));
    page.on('pageerror', (error) => this.emit('pageerror', error.message));
    page.on('request', (request) => this.emit('request', request.url()));
  }

  goto(url) { return this.page.goto(url); }
  evaluate(fn, arg) { return this.page.evaluate(fn, arg); }
  async waitFor(fn, arg, timeout) { await this.page.waitForFunction(fn, arg, {timeout}); }
  press(keys) { return this.page.keyboard.press(keys); }
  click(selector) { return this.page.click(selector); }
  tapAt(x, y) { return this.page.touchscreen.tap(x, y); }
  moveMouse(x, y) { return this.page.mouse.move(x, y); }
  addInitScript(fn, arg) { return this.page.addInitScript(fn, arg); }
  // prefers-reduced-motion from now on, as a change of the system's setting.
  setReducedMotion(reduce) {
    return this.page.emulateMedia({reducedMotion: reduce ? 'reduce' : 'no-preference'});
  }
  resize(size) { return this.page.setViewportSize(size); }
  screenshot() { return this.page.screenshot({type: 'png'}); }

  // Minimises the window: the page is given no animation frames.
  async hide() { await this.setWindowState('minimized'); }
  async show() { await this.setWindowState('normal'); }
  async setWindowState(windowState) {
    const cdp = await this.context.newCDPSession(this.page);
    const {windowId} = await cdp.send('Browser.getWindowForTarget');
    await cdp.send('Browser.setWindowBounds', {windowId, bounds: {windowState}});
    await cdp.detach();
  }

  // Another tab in the same browser profile.
  async openBeside() {
    const tab = new ChromiumTab(this.context, await this.context.newPage());
    return this.beside(tab);
  }
}

// Options: screenScale, the device pixels per CSS pixel of the screen the
// browser is on; filesReadNeighbours, whether a page opened from a file may
// read the files beside it; touchScreen, a phone's: touch for the only pointer,
// which cannot hover; reducedMotion, the system asking for reduced motion.
export async function launch({
  screenScale = 1,
  filesReadNeighbours = false,
  touchScreen = false,
  reducedMotion = false,
  ...others
} = {}) {
  if (Object.keys(others).length)
    throw new Error(`no such Chromium option: ${Object.keys(others)}`);
  if (!existsSync(executable)) throw new Error(`no Chromium at ${executable}`);
  const home = temporaryHome('chromium');
  let browser;
  try {
    browser = await chromium.launch({
      executablePath: executable,
      headless: true,
      env: home.env,
      // Chromium's sandbox cannot start as root; a user's browser keeps it.
      args: [
        '--headless=new',
        '--disable-gpu',
        ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
        ...(filesReadNeighbours ? ['--allow-file-access-from-files'] : []),
      ],
    });
  } catch (error) {
    home.remove();
    throw error;
  }
  return {
    async open(viewport) {
      const context = await browser.newContext({
        viewport,
        deviceScaleFactor: screenScale,
        hasTouch: touchScreen,
        isMobile: touchScreen,
        reducedMotion: reducedMotion ? 'reduce' : 'no-preference',
      });
      await context.addInitScript(countFramesShown);
      await context.addInitScript(recordPolicyViolations);
      return new ChromiumTab(context, await context.newPage());
    },
    async close() {
      try {
        await browser.close();
      } finally {
        home.remove();
      }
    },
  };
}
