// Keys, the mouse and visibility, as a visitor's browser delivers them.
import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {framesShown, openPage, siteInABrowser, waitForFrames} from './harness.mjs';

const site = siteInABrowser();

// The frame count over a while, to tell a running loop from a stopped one.
async function framesOver(page, ms) {
  const before = await framesShown(page);
  await page.waitForTimeout(ms);
  return (await framesShown(page)) - before;
}

// Waits, as long as the browser takes, for a few more frames: the loop runs.
async function framesGoOn(page) { await waitForFrames(page, (await framesShown(page)) + 3); }

describe('keys and the mouse', () => {
  test('other keys do nothing', async () => {
    const {context, page, problems} = await openPage(site.browser);
    await page.goto(`${site.origin}/index.html`);
    await waitForFrames(page, 5);
    for (const key
             of ['a', 'q', 'Enter', 'Space', 'ArrowUp', 'Backspace', 'Shift', 'Control+c', 'F1',
                 'Alt+F4']) {
      await page.keyboard.press(key);
    }
    await framesGoOn(page);
    assert.equal(await page.locator('#ended').isVisible(), false);
    assert.ok(await page.locator('#screen').isVisible());
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('Escape ends the demo, and the page offers to start again', async () => {
    const {context, page, problems} = await openPage(site.browser);
    await page.goto(`${site.origin}/index.html`);
    await waitForFrames(page, 5);
    await page.keyboard.press('Escape');
    await page.locator('#ended').waitFor({state: 'visible', timeout: 5000});
    assert.equal(await page.locator('#screen').isVisible(), false);
    assert.equal(await framesOver(page, 500), 0, 'frames are still being shown');
    // More keys after the end change nothing.
    await page.keyboard.press('Escape');
    await page.keyboard.press('a');
    assert.equal(await framesOver(page, 200), 0);
    assert.deepEqual(problems, []);

    await page.getByRole('link', {name: 'Start again'}).click();
    await waitForFrames(page, 5);
    assert.equal(await page.locator('#ended').isVisible(), false);
    await context.close();
  });

  const fullScreenWays = [
    ['F', (page) => page.keyboard.press('f')],
    ['a click on the frame', (page) => page.locator('#screen').click()],
  ];
  for (const [way, goFullScreen] of fullScreenWays) {
    test(`${way} goes full screen, and Escape there still ends the demo`, async () => {
      const {context, page} = await openPage(site.browser);
      await page.goto(`${site.origin}/index.html`);
      await waitForFrames(page, 5);
      await goFullScreen(page);
      await page.waitForFunction(() => document.fullscreenElement !== null, null, {timeout: 5000});
      await framesGoOn(page);
      await page.keyboard.press('Escape');
      await page.locator('#ended').waitFor({state: 'visible', timeout: 5000});
      await page.waitForFunction(() => document.fullscreenElement === null, null, {timeout: 5000});
      await context.close();
    });
  }

  test('the mouse cursor is hidden over the frame', async () => {
    const {context, page} = await openPage(site.browser);
    await page.goto(`${site.origin}/index.html`);
    await waitForFrames(page, 1);
    const cursor = await page.evaluate(() => {
      const under = document.elementFromPoint(innerWidth / 2, innerHeight / 2);
      return [under.id, getComputedStyle(under).cursor];
    });
    assert.deepEqual(cursor, ['screen', 'none']);
    await context.close();
  });
});

describe('a hidden page', () => {
  test('draws nothing while its window is minimised', async () => {
    const {context, page} = await openPage(site.browser);
    await page.goto(`${site.origin}/index.html`);
    await waitForFrames(page, 5);
    const cdp = await context.newCDPSession(page);
    const {windowId} = await cdp.send('Browser.getWindowForTarget');
    await cdp.send('Browser.setWindowBounds', {windowId, bounds: {windowState: 'minimized'}});
    await page.waitForTimeout(100);
    assert.equal(await framesOver(page, 500), 0);
    await cdp.send('Browser.setWindowBounds', {windowId, bounds: {windowState: 'normal'}});
    await framesGoOn(page);
    await context.close();
  });

  // Headless Chromium never reports a page as hidden, though a real one does when
  // its tab is in the background; the page is told so here, while the browser
  // still gives it animation frames.
  test('shows no frame while the document says it is hidden', async () => {
    const {context, page} = await openPage(site.browser);
    await page.goto(`${site.origin}/index.html`);
    await waitForFrames(page, 5);
    const setVisibility = (state) => page.evaluate((value) => {
      Object.defineProperty(document, 'visibilityState', {configurable: true, get: () => value});
      document.dispatchEvent(new Event('visibilitychange'));
    }, state);
    await setVisibility('hidden');
    assert.equal(await framesOver(page, 400), 0);
    await setVisibility('visible');
    await framesGoOn(page);
    await context.close();
  });
});
