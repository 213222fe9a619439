// The page as a visitor meets it: it loads cleanly from 127.0.0.1 alone, says
// what it is, and refuses a link it cannot show.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {describe, test} from 'node:test';
import {pathToFileURL} from 'node:url';

import {framesShown, launchBrowser, openPage, requestsLeaving, siteInABrowser, waitForFrames} from './harness.mjs';

const site = siteInABrowser();

describe('a visit', () => {
  for (const query of ['', '?at=1500&seed=2']) {
    test(`index.html${query} loads without an error and asks nothing of the network`, async () => {
      const tab = await openPage(site.browser);
      await tab.goto(`${site.origin}/index.html${query}`);
      await waitForFrames(tab, 10);
      assert.deepEqual(tab.problems, []);
      assert.deepEqual(requestsLeaving(tab.requests, site.origin), []);
      // The page, its script and its .wasm: nothing else is fetched (Firefox
      // also reports the favicon's data: URL).
      assert.deepEqual(
          new Set(tab.requests.filter((url) => !url.startsWith('data:'))
                      .map((url) => new URL(url).pathname)),
          new Set(['/index.html', '/kelpforge-tunnel.js', '/kelpforge-tunnel.wasm']));
      assert.equal(await tab.title(), 'Kelpforge v0.01 - Tunnel demo(Tamrick)');
      await tab.close();
    });
  }

  test('the favicon is the demo icon', async () => {
    const tab = await openPage(site.browser);
    await tab.goto(`${site.origin}/`);
    const href = await tab.attribute('link[rel=icon]', 'href');
    const icon = readFileSync(new URL('../../data/kelpforge-tunnel.png', import.meta.url));
    assert.equal(href, `data:image/png;base64,${icon.toString('base64')}`);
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
      await waitForFrames(tab, 2);
      assert.deepEqual(tab.problems, []);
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
      assert.deepEqual(tab.problems, []);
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
