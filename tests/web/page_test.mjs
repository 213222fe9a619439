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
      const {context, page, problems, requests} = await openPage(site.browser);
      await page.goto(`${site.origin}/index.html${query}`);
      await waitForFrames(page, 10);
      assert.deepEqual(problems, []);
      assert.deepEqual(requestsLeaving(requests, site.origin), []);
      // The page, its script and its .wasm: nothing else is fetched.
      assert.deepEqual(
          new Set(requests.map((url) => new URL(url).pathname)),
          new Set(['/index.html', '/kelpforge-tunnel.js', '/kelpforge-tunnel.wasm']));
      assert.equal(await page.title(), 'Kelpforge v0.01 - Tunnel demo(Tamrick)');
      await context.close();
    });
  }

  test('the favicon is the demo icon', async () => {
    const {context, page} = await openPage(site.browser);
    await page.goto(`${site.origin}/`);
    const href = await page.getAttribute('link[rel=icon]', 'href');
    const icon = readFileSync(new URL('../../data/kelpforge-tunnel.png', import.meta.url));
    assert.equal(href, `data:image/png;base64,${icon.toString('base64')}`);
    await context.close();
  });

  test('the hint is one line that fades out, and the frame stays', async () => {
    const {context, page} = await openPage(site.browser);
    await page.goto(`${site.origin}/?at=0`);
    const hint = page.locator('#hint');
    const line = await hint.evaluate((element) => {
      const style = getComputedStyle(element);
      return {
        height: element.getBoundingClientRect().height,
        lineHeight: parseFloat(style.lineHeight)
      };
    });
    assert.ok(
        line.height <= line.lineHeight * 1.5,
        `the hint takes ${line.height}px, more than one line`);
    assert.equal(await hint.evaluate((element) => getComputedStyle(element).opacity), '1');
    await page.waitForFunction(
        () => getComputedStyle(document.getElementById('hint')).visibility === 'hidden', null,
        {timeout: 10000});
    assert.ok(await page.locator('#screen').isVisible());
    await context.close();
  });
});

describe('opened from a file', () => {
  const page = `${process.env.KELPFORGE_SITE}/index.html`;

  test('where the browser forbids it, the page says what to do', async () => {
    const {context, page: tab} = await openPage(site.browser);
    await tab.goto(`${pathToFileURL(page).href}?at=1500`);
    const error = tab.locator('#error');
    await error.waitFor({state: 'visible', timeout: 10000});
    assert.match(await error.textContent(), /HTTP/);
    assert.equal(await framesShown(tab), 0);
    await context.close();
  });

  test('where the browser allows it, the page runs', async () => {
    const lenient = await launchBrowser(['--allow-file-access-from-files']);
    try {
      const {page: tab, problems} = await openPage(lenient);
      await tab.goto(`${pathToFileURL(page).href}?at=1500`);
      await waitForFrames(tab, 2);
      assert.deepEqual(problems, []);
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
      const {context, page, problems} = await openPage(site.browser);
      await page.goto(`${site.origin}/index.html?${query}`);
      const error = page.locator('#error');
      await error.waitFor({state: 'visible', timeout: 10000});
      const text = await error.textContent();
      assert.match(text, new RegExp(`\\b${name}\\b`));
      assert.doesNotMatch(text, /\n/);
      assert.ok(
          !text.includes(name === 'at' ? 'seed' : ' at '), `"${text}" names the other parameter`);
      // Give a frame every chance to appear.
      await page.waitForTimeout(300);
      assert.equal(await framesShown(page), 0);
      assert.equal(await page.locator('#screen').isVisible(), false);
      assert.equal(await page.locator('#hint').isVisible(), false);
      assert.deepEqual(problems, []);
      await context.close();
    });
  }

  test('a parameter the page does not know is left alone', async () => {
    const {context, page} = await openPage(site.browser);
    await page.goto(`${site.origin}/index.html?at=1500&ref=mail`);
    await waitForFrames(page, 1);
    assert.equal(await page.locator('#error').isVisible(), false);
    await context.close();
  });
});
