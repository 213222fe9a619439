// On a phone: a touch screen in portrait, where the only pointer is a finger
// that cannot hover. Every action is a tap away, the margin included.
import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {driver, framesShown, launchBrowser, openPage, pageProblems, serveSite, waitForFrames} from './harness.mjs';

const PORTRAIT = {
  width: 390,
  height: 844
};
const phone = {};

async function onThePhone() {
  const tab = await openPage(phone.browser, PORTRAIT);
  await tab.goto(`${phone.server.origin}/index.html`);
  await waitForFrames(tab, 3);
  return tab;
}

// Left of the frame, in portrait and in full screen alike (Firefox's full
// screen is the whole headless screen, in landscape).
async function tapTheMargin(tab) {
  const height = await tab.evaluate(() => innerHeight);
  await tab.tapAt(8, height / 2);
}

// A driver that cannot give the browser a touch screen (driver.cannot says why)
// skips the phone, hooks and all.
describe('on a phone', {skip: driver.cannot?.touchScreen}, () => {
  before(async () => {
    phone.server = await serveSite();
    phone.browser = await launchBrowser({touchScreen: true});
  });
  after(async () => {
    await phone.browser?.close();
    await phone.server?.close();
  });

  test('the hint speaks of taps, not of clicks and keys', async () => {
    const tab = await onThePhone();
    assert.ok(await tab.evaluate(() => matchMedia('(hover: none) and (pointer: coarse)').matches));
    const words = await tab.evaluate(() => document.getElementById('hint').innerText.trim());
    assert.equal(words, 'Tap for full screen and for the controls.');
    await tab.close();
  });

  test('a tap on the margin goes full screen and brings the controls', async () => {
    const tab = await onThePhone();
    // Let the controls of the start fade first.
    await tab.waitFor(
        () => getComputedStyle(document.getElementById('controls')).opacity === '0', null, 10000);
    await tapTheMargin(tab);
    await tab.waitFor(() => document.fullscreenElement !== null, null, 5000);
    await tab.waitFor(
        () => getComputedStyle(document.getElementById('controls')).opacity === '1', null, 5000);
    await tab.close();
  });

  test('taps pause, resume and end the demo', async () => {
    const tab = await onThePhone();
    await tapTheMargin(tab);
    await tab.waitFor(() => document.fullscreenElement !== null, null, 5000);
    // Each control is reached as a finger does: a tap brings the controls, the
    // next one on a control presses it.
    const press = async (selector) => {
      await tapTheMargin(tab);
      await tab.tap(selector);
    };
    await press('#play');
    await tab.waitFor(() => document.getElementById('status').textContent === 'Paused', null, 5000);
    const paused = await framesShown(tab);
    await tab.pause(400);
    assert.ok((await framesShown(tab)) - paused <= 1, 'frames go on while paused');
    await tab.tap('#play');
    await tab.waitFor(
        () => document.getElementById('status').textContent === 'Playing', null, 5000);
    await waitForFrames(tab, (await framesShown(tab)) + 3);
    await press('#end');
    await tab.waitVisible('#ended', 5000);
    assert.deepEqual(await pageProblems(tab), []);
    await tab.close();
  });
});
