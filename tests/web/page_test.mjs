// The page as a visitor meets it: it loads cleanly from 127.0.0.1 alone, says
// what it is, and refuses a link it cannot show.
import assert from 'node:assert/strict';
import {describe, test} from 'node:test';
import {pathToFileURL} from 'node:url';

import {sitePolicy} from '../../tools/serve.mjs';

import {framesShown, launchBrowser, openPage, pageProblems, requestsLeaving, serveSite, siteInABrowser, waitForFrames} from './harness.mjs';
import {firstLoad} from './page_files.mjs';
import {decodePng} from './png.mjs';

const site = siteInABrowser();

// The files the first frame needs, and every other file of the site that the
// browser or the service worker may ask for on its own.
const FIRST_LOAD = firstLoad(process.env.KELPFORGE_SITE).map((name) => `/${name}`);
const SITE_FILES = new Set([
  ...FIRST_LOAD, '/service-worker.js', '/manifest.webmanifest', '/favicon-32.png',
  '/apple-touch-icon.png', '/icon-192.png', '/icon-512.png'
]);

describe('a visit, under the strict Content-Security-Policy', () => {
  for (const query of ['', '?at=1500&seed=2']) {
    test(`index.html${query} loads without an error and asks nothing of the network`, async () => {
      const tab = await openPage(site.browser);
      await tab.goto(`${site.origin}/index.html${query}`);
      // A linked frame is drawn once, then rests.
      await waitForFrames(tab, query ? 1 : 10);
      if (query) await tab.pause(300);
      assert.deepEqual(await pageProblems(tab), []);
      assert.deepEqual(requestsLeaving(tab.requests, site.origin), []);
      const asked = new Set(tab.requests.map((url) => new URL(url).pathname));
      for (const file of FIRST_LOAD) assert.ok(asked.has(file), `${file} was not asked for`);
      for (const file of asked) assert.ok(SITE_FILES.has(file), `${file} was asked for`);
      assert.deepEqual(site.server.missing, []);
      assert.equal(await tab.title(), 'Kelpforge v0.01 - Tunnel demo(Tamrick)');
      // Styled: the frame placed by the script over a black page.
      assert.equal(
          await tab.evaluate(() => getComputedStyle(document.body).backgroundColor),
          'rgb(0, 0, 0)');
      assert.equal(
          await tab.evaluate(() => getComputedStyle(document.getElementById('screen')).position),
          'absolute');
      await tab.close();
    });
  }

  // Square, at the size each link names, and the renderer's own picture. The
  // page links no larger icon: Firefox fetches the largest it is offered on
  // every visit (the phone's home screen takes the manifest's).
  const icons = [['link[rel=icon]', 32]];
  for (const [selector, size] of icons) {
    test(`${selector} is a square picture of ${size} px`, async () => {
      const tab = await openPage(site.browser);
      await tab.goto(`${site.origin}/?at=0`);
      const base64 = await tab.evaluate(async (s) => {
        const response = await fetch(document.querySelector(s).href);
        const bytes = new Uint8Array(await response.arrayBuffer());
        return btoa(String.fromCharCode(...bytes));
      }, selector);
      const png = decodePng(Buffer.from(base64, 'base64'));
      assert.deepEqual([png.width, png.height], [size, size]);
      assert.equal(await tab.attribute(selector, 'sizes'), `${size}x${size}`);
      await tab.close();
    });
  }

  test('the frame is an image with a name, and the page says that it plays', async () => {
    const tab = await openPage(site.browser);
    await tab.goto(`${site.origin}/`);
    await waitForFrames(tab, 1);
    assert.equal(await tab.attribute('#screen', 'role'), 'img');
    assert.match(await tab.attribute('#screen', 'aria-label'), /tunnel/);
    assert.equal(await tab.attribute('#status', 'role'), 'status');
    assert.equal(await tab.text('#status'), 'Playing');
    await tab.close();
  });

  // Words over the frame, with the nearest backing under them: against the
  // brightest and the darkest frame that can show through it, at least 4.5:1.
  test('the hint and the controls keep 4.5:1 against any frame', async () => {
    const tab = await openPage(site.browser);
    await tab.goto(`${site.origin}/`);
    await waitForFrames(tab, 1);
    const worst = await tab.evaluate(() => {
      const channels = (text) => text.match(/[\d.]+/g).map(Number);
      const linear = (c) => {
        const v = c / 255;
        return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
      };
      const luminance = ([r, g, b]) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
      const results = [];
      for (const element of document.querySelectorAll('#hint .backing, #controls button')) {
        const text = channels(getComputedStyle(element).color);
        let backing = [0, 0, 0, 0];
        for (let e = element; e && backing[3] === 0; e = e.parentElement) {
          const c = channels(getComputedStyle(e).backgroundColor);
          backing = c.length === 4 ? c : [...c, 1];
        }
        let lowest = Infinity;
        for (const frame of [0, 255]) {
          const shown = backing.slice(0, 3).map((c) => c * backing[3] + frame * (1 - backing[3]));
          const [a, b] = [luminance(text), luminance(shown)].sort((x, y) => y - x);
          lowest = Math.min(lowest, (a + 0.05) / (b + 0.05));
        }
        results.push([element.textContent, lowest]);
      }
      return results;
    });
    assert.ok(worst.length >= 3, 'no hint or controls found');
    for (const [words, ratio] of worst)
      assert.ok(ratio >= 4.5, `"${words}": ${ratio.toFixed(2)}:1`);
    await tab.close();
  });

  test('the hint is one line that fades out, and the frame stays', async () => {
    const tab = await openPage(site.browser);
    await tab.goto(`${site.origin}/?at=0`);
    const line = await tab.evaluate(() => {
      const element = document.getElementById('hint');
      const style = getComputedStyle(element);
      return {
        height: element.getBoundingClientRect().height,
        lineHeight: parseFloat(style.lineHeight)
      };
    });
    assert.ok(
        line.height <= line.lineHeight * 1.5,
        `the hint takes ${line.height}px, more than one line`);
    assert.equal(
        await tab.evaluate(() => getComputedStyle(document.getElementById('hint')).opacity), '1');
    await tab.waitFor(
        () => getComputedStyle(document.getElementById('hint')).visibility === 'hidden', null,
        10000);
    assert.ok(await tab.visible('#screen'));
    await tab.close();
  });
});

// Where the browser has Trusted Types, the policy holds: no string becomes a
// script's address, and no policy may be made but the page's own, which it has
// made already (the worker's address) and which is made once.
describe('Trusted Types', () => {
  test('no script from a string, and no policy but the worker\'s', async (t) => {
    const tab = await openPage(site.browser);
    await tab.goto(`${site.origin}/index.html`);
    await waitForFrames(tab, 2);
    await tab.waitFor(() => navigator.serviceWorker.getRegistration().then(Boolean), null, 10000);
    assert.deepEqual(await pageProblems(tab), []);
    const tried = await tab.evaluate(() => {
      if (typeof trustedTypes !== 'object') return null;
      const refused = (attempt) => {
        try {
          attempt();
          return 'taken';
        } catch (error) {
          return error.name;
        }
      };
      return {
        script: refused(() => {
          document.createElement('script').src = 'elsewhere.js';
        }),
        other: refused(() => trustedTypes.createPolicy('another', {})),
        again: refused(() => trustedTypes.createPolicy('kelpforge-tunnel-worker', {})),
      };
    });
    await tab.close();
    if (tried === null) {
      t.skip('this browser has no Trusted Types');
      return;
    }
    assert.deepEqual(tried, {script: 'TypeError', other: 'TypeError', again: 'TypeError'});
  });
});

describe('a host whose policy refuses WebAssembly', () => {
  test('the page says so, and names what the policy needs', async () => {
    const strict = await serveSite(undefined, {
      policy: sitePolicy(process.env.KELPFORGE_SITE).replace(' \'wasm-unsafe-eval\'', ''),
    });
    try {
      const tab = await openPage(site.browser);
      await tab.goto(`${strict.origin}/index.html`);
      await tab.waitVisible('#error');
      assert.match(await tab.text('#error'), /Content-Security-Policy.*'wasm-unsafe-eval'/);
      assert.equal(await framesShown(tab), 0);
      assert.equal(await tab.visible('#hint'), false);
      await tab.close();
    } finally {
      await strict.close();
    }
  });
});

describe('opened from a file', () => {
  const file = `${process.env.KELPFORGE_SITE}/index.html`;

  test('where the browser forbids it, the page says what to do', async () => {
    const tab = await openPage(site.browser);
    await tab.goto(`${pathToFileURL(file).href}?at=1500`);
    await tab.waitVisible('#error');
    assert.match(await tab.text('#error'), /HTTP/);
    assert.equal(await framesShown(tab), 0);
    await tab.close();
  });

  test('where the browser allows it, the page runs', async () => {
    const lenient = await launchBrowser({filesReadNeighbours: true});
    try {
      const tab = await openPage(lenient);
      await tab.goto(`${pathToFileURL(file).href}?at=1500`);
      await waitForFrames(tab, 1);
      assert.deepEqual(await pageProblems(tab), []);
    } finally {
      await lenient.close();
    }
  });
});

describe('a link the page cannot show', () => {
  // Each names the parameter it got wrong, on one line, and nothing is drawn.
  const cases = [
    ['at=-1', 'at'],
    ['at=4294967296', 'at'],
    ['at=1.5', 'at'],
    ['at=1e3', 'at'],
    ['at=0x10', 'at'],
    ['at=', 'at'],
    ['at=%2B5', 'at'],
    ['at=%201', 'at'],
    ['at=99999999999999999999999999999999999999999999999999999999999999999999', 'at'],
    ['at=1&at=2', 'at'],
    ['seed=abc', 'seed'],
    ['seed=4294967296', 'seed'],
    ['at=1500&seed=-2', 'seed'],
    ['seed=1&at=x', 'at'],
  ];
  for (const [query, name] of cases) {
    test(`?${query} shows an error naming ${name}`, async () => {
      const tab = await openPage(site.browser);
      await tab.goto(`${site.origin}/index.html?${query}`);
      await tab.waitVisible('#error');
      const text = await tab.text('#error');
      assert.match(text, new RegExp(`\\b${name}\\b`));
      assert.doesNotMatch(text, /\n/);
      assert.ok(
          !text.includes(name === 'at' ? 'seed' : ' at '), `"${text}" names the other parameter`);
      // Give a frame every chance to appear.
      await tab.pause(300);
      assert.equal(await framesShown(tab), 0);
      assert.equal(await tab.visible('#screen'), false);
      assert.equal(await tab.visible('#hint'), false);
      assert.equal(await tab.attribute('#error', 'role'), 'alert');
      assert.deepEqual(await pageProblems(tab), []);
      await tab.close();
    });
  }

  // The value is echoed whole, up to 64 characters: what would cut the line,
  // break it or turn its direction shown escaped.
  const echoes = [
    ['at=%00x', '\\u0000x'],
    ['at=a%E2%80%AEb%E2%81%A6c', 'a\\u202Eb\\u2066c'],
    ['seed=1%0A2%7F%C2%85', '1\\u000A2\\u007F\\u0085'],
    ['at=a%5Cu202E', 'a\\\\u202E'],
    ['at=%D7%90%D7%91', '\u05d0\u05d1'],
    [`at=${'%C3%A9'.repeat(64)}`, 'é'.repeat(64)],
    [`at=${'%C3%A9'.repeat(65)}`, `${'é'.repeat(64)}…`],
    [`at=${'%00'.repeat(70)}`, `${'\\u0000'.repeat(64)}…`],
    [`at=x${'9'.repeat(400)}`, `x${'9'.repeat(63)}…`],
  ];
  for (const [query, shown] of echoes) {
    test(`?${query.slice(0, 40)} is echoed as "${shown.slice(0, 30)}"`, async () => {
      const tab = await openPage(site.browser);
      await tab.goto(`${site.origin}/index.html?${query}`);
      await tab.waitVisible('#error');
      const name = query.split('=')[0];
      assert.equal(
          await tab.text('#error'),
          `The parameter "${name}" takes a whole number from 0 to 4294967295, not "${shown}".`);
      await tab.close();
    });
  }

  test('a parameter the page does not know is left alone', async () => {
    const tab = await openPage(site.browser);
    await tab.goto(`${site.origin}/index.html?at=1500&ref=mail`);
    await waitForFrames(tab, 1);
    assert.equal(await tab.visible('#error'), false);
    await tab.close();
  });
});
