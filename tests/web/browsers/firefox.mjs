// Debian's Firefox ESR, headless, driven by puppeteer-core over WebDriver BiDi
// (playwright drives only a Firefox of its own build). Each browser has a fresh
// profile in a temporary home of its own; each tab has a user context of its own.
import {existsSync, mkdirSync} from 'node:fs';
import {join} from 'node:path';
import puppeteer from 'puppeteer-core';

import {temporaryHome} from './home.mjs';
import {countFramesShown, ProfileTab, recordPolicyViolations} from './tab.mjs';

const executable = process.env.KELPFORGE_FIREFOX || '/usr/bin/firefox-esr';

// Playwright's names for keys and combinations ('Space', 'Control+c') in
// puppeteer's presses, which take the space bar as the character it types.
async function pressKeys(keyboard, keys) {
  const names = keys.split('+');
  const key = names.pop();
  for (const modifier of names) await keyboard.down(modifier);
  await keyboard.press(key === 'Space' ? ' ' : key);
  for (const modifier of names.reverse()) await keyboard.up(modifier);
}

// What this driver cannot do, and why: the tests that need it skip it here.
export const cannot = {
  setReducedMotion: 'Firefox reads prefers-reduced-motion from a preference at launch, ' +
      'and WebDriver BiDi has no media emulation to change it under an open page',
};

// How a tab's hide() takes it out of sight.
export const hiding = 'its tab is in the background';

// Counts the frames a page shows and keeps its policy violations (tab.mjs).
async function watchPage(page) {
  await page.evaluateOnNewDocument(countFramesShown);
  await page.evaluateOnNewDocument(recordPolicyViolations);
}

class FirefoxTab extends ProfileTab {
  constructor(context, page) {
    super(context, page);
    // Puppeteer names a warning 'warn'.
    page.on(
        'console',
        (message) => this.emit(
            'console', message.type() === 'warn' ? 'warning' : message.type(), message.text()));
    page.on('pageerror', (error) => this.emit('pageerror', error.message));
    page.on('request', (request) => this.emit('request', request.url()));
  }

  async goto(url) { await this.page.goto(url); }
  evaluate(fn, arg) { return this.page.evaluate(fn, arg); }
  async waitFor(fn, arg, timeout) {
    // Polled by a timer: a hidden page has no animation frames to poll on.
    await this.page.waitForFunction(fn, {timeout, polling: 50}, arg);
  }
  press(keys) { return pressKeys(this.page.keyboard, keys); }
  click(selector) { return this.page.click(selector); }
  tapAt(x, y) { return this.page.touchscreen.tap(x, y); }
  moveMouse(x, y) { return this.page.mouse.move(x, y); }
  async addInitScript(fn, arg) { await this.page.evaluateOnNewDocument(fn, arg); }
  resize(size) { return this.page.setViewport(size); }
  async screenshot() { return Buffer.from(await this.page.screenshot({type: 'png'})); }

  // Another tab brought to the front: the page is in the background, where
  // Firefox gives it no animation frames.
  async hide() {
    this.cover = await this.context.newPage();
    await this.cover.bringToFront();
  }
  async show() {
    await this.page.bringToFront();
    await this.cover.close();
  }

  // Another tab in the same browser profile.
  async openBeside() {
    const page = await this.context.newPage();
    await watchPage(page);
    const tab = new FirefoxTab(this.context, page);
    return this.beside(tab);
  }
}

// Options: screenScale, the device pixels per CSS pixel of the screen the
// browser is on (as a high-density screen sets it, not as an emulated ratio,
// which Firefox's ResizeObserver does not see); filesReadNeighbours, whether a
// page opened from a file may read the files beside it; resistFingerprinting,
// Firefox's privacy.resistFingerprinting; touchScreen, a phone's: touch for the
// only pointer, which cannot hover; reducedMotion, the system asking for
// reduced motion.
export async function launch({
  screenScale = 1,
  filesReadNeighbours = false,
  resistFingerprinting = false,
  touchScreen = false,
  reducedMotion = false,
  ...others
} = {}) {
  if (Object.keys(others).length) throw new Error(`no such Firefox option: ${Object.keys(others)}`);
  if (!existsSync(executable)) throw new Error(`no Firefox at ${executable}`);
  const home = temporaryHome('firefox');
  const profile = join(home.path, 'profile');
  let browser;
  try {
    mkdirSync(profile);
    browser = await puppeteer.launch({
      browser: 'firefox',
      executablePath: executable,
      headless: true,
      userDataDir: profile,
      env: {...home.env, MOZ_HEADLESS: '1', MOZ_CRASHREPORTER_DISABLE: '1'},
      extraPrefsFirefox: {
        'layout.css.devPixelsPerPx': String(screenScale),
        'security.fileuri.strict_origin_policy': !filesReadNeighbours,
        'privacy.resistFingerprinting': resistFingerprinting,
        'ui.prefersReducedMotion': reducedMotion ? 1 : 0,
        // Pointer capabilities: 1 coarse, 2 fine, 4 hover.
        ...(touchScreen ? {
          'ui.primaryPointerCapabilities': 1,
          'ui.allPointerCapabilities': 1,
          'dom.w3c_touch_events.enabled': 1,
        } :
                          {}),
      },
    });
  } catch (error) {
    home.remove();
    throw error;
  }
  return {
    async open(viewport) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.setViewport(viewport);
      await watchPage(page);
      return new FirefoxTab(context, page);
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
