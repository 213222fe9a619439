// Serves the built site on 127.0.0.1 and drives a headless browser with a
// fresh profile: the one KELPFORGE_BROWSER names (chromium, the default,
// firefox or webkit; see browsers/). Everything a test needs and cannot find is an error:
// a missing browser, site or capture tool fails the test, never skips it.
import {execFileSync} from 'node:child_process';
import {existsSync, mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before} from 'node:test';

import {CONTENT_SECURITY_POLICY, serveSite as serveFolder} from '../../tools/serve.mjs';

import * as chromium from './browsers/chromium.mjs';
import * as firefox from './browsers/firefox.mjs';
import * as webkit from './browsers/webkit.mjs';
import {decodePng} from './png.mjs';

export const WIDTH = 320;
export const HEIGHT = 240;

function required(variable, what) {
  const value = process.env[variable];
  if (!value) throw new Error(`${variable} is not set: it names ${what}`);
  if (!existsSync(value)) throw new Error(`${value} (${variable}, ${what}) does not exist`);
  return value;
}

// The built site, unless told another folder, served as tools/serve.mjs serves
// it for `make serve`: with the strict Content-Security-Policy on every answer,
// so every test runs under it. See serveSite there for the options.
export function serveSite(
    root = required('KELPFORGE_SITE', 'the built site folder (make web)'), options = {}) {
  return serveFolder(root, options);
}

// The built site with one more page, /embed.html, which shows the page in a
// frame of its own (700 x 540) under the permissions `allow` gives it, as a
// frame of another site without them has them.
export function serveEmbedding(allow) {
  return serveSite(undefined, {
    pages: {
      '/embed.html': {
        body: '<!DOCTYPE html><title>embed</title><link rel="icon" href="favicon-32.png">' +
            `<iframe src="index.html" allow="${allow}" width="700" height="540"></iframe>`,
        policy: `${CONTENT_SECURITY_POLICY}; frame-src 'self'`,
      },
    },
  });
}

const BROWSERS = {
  chromium,
  firefox,
  webkit
};
export const browserName = process.env.KELPFORGE_BROWSER || 'chromium';
if (!BROWSERS[browserName]) {
  throw new Error(`KELPFORGE_BROWSER is ${browserName}: it names chromium, firefox or webkit`);
}

// The driver of the browser under test; see browsers/ for the options each takes.
export const driver = BROWSERS[browserName];
export const launchBrowser = (options) => driver.launch(options);

// The built site served and one browser started for a whole test file, both
// ended after it: site.origin and site.browser, once the file's tests run.
export function siteInABrowser() {
  const site = {};
  before(async () => {
    site.server = await serveSite();
    site.origin = site.server.origin;
    site.browser = await launchBrowser();
  });
  after(async () => {
    await site.browser?.close();
    await site.server?.close();
  });
  return site;
}

// A tab that records what the user could not see: console errors and warnings,
// uncaught exceptions (tab.problems), and every request (tab.requests), which
// must stay on 127.0.0.1. Every putImageData call counts as a frame shown.
const WINDOW = {
  width: 800,
  height: 600
};
export async function openPage(browser, viewport = WINDOW) {
  const tab = await browser.open(viewport);
  tab.problems = [];
  tab.requests = [];
  tab.on('console', (type, text) => {
    if (type === 'error' || type === 'warning') tab.problems.push(`console ${type}: ${text}`);
  });
  tab.on('pageerror', (message) => tab.problems.push(`uncaught: ${message}`));
  tab.on('request', (url) => tab.requests.push(url));
  return tab;
}

// What went wrong on the page: tab.problems, and every Content-Security-Policy
// violation the page saw.
export async function pageProblems(tab) {
  return [...tab.problems, ...(await tab.evaluate(() => window.policyViolations ?? []))];
}

// Runs in the page before its own scripts (tab.addInitScript(holdTime, MS)): the
// page's clocks stand still, the local time of day at MS milliseconds after
// midnight, and move only by window.advanceTime(ms). The page's clock then reads
// MS at its start and MS + the time advanced later, and every frame is known.
export function holdTime(dayMs) {
  const RealDate = Date;
  const today = new RealDate();
  const start =
      new RealDate(today.getFullYear(), today.getMonth(), today.getDate()).getTime() + dayMs;
  const monotonic = performance.now();
  let advanced = 0;
  window.Date = class extends RealDate {
    constructor(...args) {
      if (args.length)
        super(...args);
      else
        super(start + advanced);
    }
    static now() { return start + advanced; }
  };
  performance.now = () => monotonic + advanced;
  window.advanceTime = (ms) => {
    advanced += ms;
  };
}

// Runs in the page before its own scripts: the page's messages to itself, by
// which it goes from one part of its start-up to the next, wait until
// window.releaseStartUp(); window.startUpHeld() counts those waiting.
export function holdStartUp() {
  const held = [];
  const post = MessagePort.prototype.postMessage;
  MessagePort.prototype.postMessage = function(...args) {
    held.push(() => post.apply(this, args));
  };
  window.startUpHeld = () => held.length;
  window.releaseStartUp = () => {
    MessagePort.prototype.postMessage = post;
    held.splice(0).forEach((send) => send());
  };
}

// Whether the canvas holds the frame the capture tool draws at that reading.
export async function showsFrame(tab, at, seed) {
  return firstDifference(await canvasPixels(tab), capturedFrame(at, seed));
}

export const framesShown = (tab) => tab.evaluate(() => window.framesShown);

// Waits until the browser has painted the page twice more: what a screenshot
// shows is then the page as it is now, whether or not the page drew a frame.
export async function painted(tab) {
  await tab.evaluate(
      () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

// Waits until the page has shown at least `count` frames.
export async function waitForFrames(tab, count = 1) {
  await tab.waitFor((n) => window.framesShown >= n, count, 10000);
}

// The canvas's own pixels, RGBA: taken at once in the page, and brought back a
// quarter of a megabyte at a time. WebKitWebDriver now and then fails to parse
// a script's result of megabytes ("Could not parse script result") on a loaded
// machine; results of this size it reads every time.
export async function canvasPixels(tab) {
  const length = await tab.evaluate(() => {
    const canvas = document.getElementById('screen');
    const bytes = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    window.kelpforgeTestPixels = btoa(text);
    return window.kelpforgeTestPixels.length;
  });
  let base64 = '';
  for (let start = 0; start < length; start += 0x40000) {
    base64 += await tab.evaluate(
        (at) => window.kelpforgeTestPixels.slice(at, at + 0x40000), start);
  }
  await tab.evaluate(() => { delete window.kelpforgeTestPixels; });
  return Buffer.from(base64, 'base64');
}

export async function screenshot(tab) { return decodePng(await tab.screenshot()); }

// What the desktop shows at that clock reading and seed, from the native capture
// tool; the seed left out, the tool's own default.
const scratch = mkdtempSync(join(tmpdir(), 'kelpforge-web-'));
process.on('exit', () => rmSync(scratch, {recursive: true, force: true}));
export function capturedFrame(at, seed) {
  const file = join(scratch, `at${at}-seed${seed ?? 'default'}.png`);
  const args =
      ['--at', String(at), ...(seed === undefined ? [] : ['--seed', String(seed)]), '-o', file];
  execFileSync(
      required('KELPFORGE_CAPTURE', 'the native capture tool (make build)'), args,
      {stdio: 'inherit'});
  const png = decodePng(readFileSync(file));
  if (png.width !== WIDTH || png.height !== HEIGHT) throw new Error(`${file} is not 320 x 240`);
  return png.rgba;
}

// The first pixel at which two RGBA frames differ, or null.
// With a tolerance, a channel may be that many levels off (a browser's own
// composition of what it shows); the pixels where each colour stands are still
// checked one by one.
export function firstDifference(actual, expected, width = WIDTH, tolerance = 0) {
  if (actual.length !== expected.length)
    return `sizes differ: ${actual.length} and ${expected.length} bytes`;
  for (let i = 0; i < actual.length; ++i) {
    if (Math.abs(actual[i] - expected[i]) > tolerance) {
      const p = i >> 2;
      const rgb = (b, q) => Array.from(b.subarray(q * 4, q * 4 + 4)).join(',');
      return `pixel (${p % width}, ${Math.floor(p / width)}): ${rgb(actual, p)}, expected ${
          rgb(expected, p)}`;
    }
  }
  return null;
}

// Every request the page made went to the test's own server (or was a data: URL).
export function requestsLeaving(requests, origin) {
  return requests.filter((url) => !url.startsWith(`${origin}/`) && !url.startsWith('data:'));
}
