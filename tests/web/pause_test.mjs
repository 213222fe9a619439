// Pause and resume, reduced motion and the screen wake lock. The page's clocks
// are held (holdTime), so every frame shown is one the capture tool can draw:
// the page starts at 1000 ms and moves only as the test advances it.
import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {driver, framesShown, holdTime, launchBrowser, openPage, pageProblems, showsFrame, siteInABrowser, waitForFrames} from './harness.mjs';

const site = siteInABrowser();
const SEED = 2;

// A page paused from the start shows one frame.
async function flight(browser, query = `seed=${SEED}`, frames = 2) {
  const tab = await openPage(browser);
  await tab.addInitScript(holdTime, 1000);
  await tab.goto(`${site.origin}/index.html?${query}`);
  await waitForFrames(tab, frames);
  return tab;
}

// Moves the page's time on, and waits for a few frames drawn after it.
async function advance(tab, ms) {
  await tab.evaluate((by) => window.advanceTime(by), ms);
  await waitForFrames(tab, (await framesShown(tab)) + 3);
}

const statusIs = (tab, text) =>
    tab.waitFor((t) => document.getElementById('status').textContent === t, text, 5000);

describe('pause and resume', () => {
  const ways = [
    ['Space', (tab) => tab.press('Space')],
    ['K', (tab) => tab.press('k')],
    // The pointer moves first, as it does to reach the button, which brings it.
    ['the Pause and Play button', async (tab) => {
      await tab.moveMouse(20, 20);
      await tab.click('#play');
    }],
  ];
  for (const [way, toggle] of ways) {
    test(`${way} holds the frame, and the flight goes on from it`, async () => {
      const tab = await flight(site.browser);
      assert.equal(await showsFrame(tab, 1000, SEED), null);
      await advance(tab, 500);
      assert.equal(await showsFrame(tab, 1500, SEED), null);

      await toggle(tab);
      await statusIs(tab, 'Paused');
      assert.equal(await tab.text('#play'), 'Play');
      assert.ok(await tab.visible('#controls'), 'the controls hide while paused');
      const before = await framesShown(tab);
      await tab.evaluate(() => window.advanceTime(5000));
      await tab.pause(600);
      // At most the held frame once more: a running loop shows dozens.
      assert.ok((await framesShown(tab)) - before <= 1, 'frames go on while paused');
      assert.equal(await showsFrame(tab, 1500, SEED), null);

      await toggle(tab);
      await statusIs(tab, 'Playing');
      assert.equal(await tab.text('#play'), 'Pause');
      await waitForFrames(tab, (await framesShown(tab)) + 3);
      assert.equal(await showsFrame(tab, 1500, SEED), null, 'the flight jumped on resuming');
      await advance(tab, 100);
      assert.equal(await showsFrame(tab, 1600, SEED), null);
      await tab.close();
    });
  }

  test('Escape still ends a paused demo', async () => {
    const tab = await flight(site.browser);
    await tab.press('k');
    await statusIs(tab, 'Paused');
    await tab.press('Escape');
    await tab.waitVisible('#ended', 5000);
    await tab.close();
  });

  test('a linked frame stays still, with nothing to pause', async () => {
    const tab = await flight(site.browser, 'at=1500&seed=2', 1);
    assert.equal(await tab.visible('#play'), false);
    await tab.press('Space');
    await tab.evaluate(() => window.advanceTime(5000));
    await tab.pause(300);
    assert.equal(await showsFrame(tab, 1500, 2), null);
    assert.notEqual(await tab.text('#status'), 'Paused');
    await tab.close();
  });
});

describe('reduced motion', () => {
  test(
      'asked for, the page opens paused on its first frame, says why, and flies when asked',
      async () => {
        const still = await launchBrowser({reducedMotion: true});
        try {
          const tab = await flight(still, `seed=${SEED}`, 1);
          await tab.waitVisible('#notice');
          assert.match(await tab.text('#notice'), /reduced motion/);
          assert.match(await tab.text('#status'), /reduced motion/);
          await tab.evaluate(() => window.advanceTime(2000));
          await tab.pause(300);
          assert.equal(await showsFrame(tab, 1000, SEED), null);
          await tab.press('Space');
          await statusIs(tab, 'Playing');
          assert.equal(await tab.visible('#notice'), false);
          await advance(tab, 250);
          assert.equal(await showsFrame(tab, 1250, SEED), null);
          await tab.close();
        } finally {
          await still.close();
        }
      });

  test(
      'asked for while the page plays, it pauses', {skip: driver.cannot?.setReducedMotion},
      async () => {
        const tab = await flight(site.browser);
        await advance(tab, 300);
        await tab.setReducedMotion(true);
        await tab.waitVisible('#notice');
        assert.equal(await tab.text('#play'), 'Play');
        await tab.evaluate(() => window.advanceTime(1000));
        await tab.pause(300);
        assert.equal(await showsFrame(tab, 1300, SEED), null);
        await tab.close();
      });
});

// Runs in the page before its own scripts: a screen wake lock that grants,
// refuses or is missing as told, and counts the locks held in window.locksHeld.
// Like a browser's, it lets go of every lock when the page is hidden.
function fakeWakeLock(behaviour) {
  window.locksHeld = 0;
  if (behaviour === 'missing') {
    delete Navigator.prototype.wakeLock;
    return;
  }
  const held = new Set();
  const release = (lock) => {
    if (!held.delete(lock)) return;
    window.locksHeld = held.size;
    lock.dispatchEvent(new Event('release'));
  };
  const wakeLock = {
    request(type) {
      if (type !== 'screen' || behaviour === 'refused' || document.visibilityState !== 'visible')
        return Promise.reject(new DOMException('refused', 'NotAllowedError'));
      const lock = new EventTarget();
      lock.type = 'screen';
      lock.release = async () => release(lock);
      held.add(lock);
      window.locksHeld = held.size;
      return Promise.resolve(lock);
    },
  };
  Object.defineProperty(Navigator.prototype, 'wakeLock', {configurable: true, get: () => wakeLock});
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState !== 'visible') [...held].forEach(release);
  });
}

// The page told it is hidden or visible, as a real one is in a background tab.
const setVisibility = (tab, state) => tab.evaluate((value) => {
  Object.defineProperty(document, 'visibilityState', {configurable: true, get: () => value});
  document.dispatchEvent(new Event('visibilitychange'));
}, state);

const locksAre = (tab, n) => tab.waitFor((count) => window.locksHeld === count, n, 5000);

describe('the screen wake lock', () => {
  test('is held while the flight plays in sight, and only then', async () => {
    const tab = await openPage(site.browser);
    await tab.addInitScript(fakeWakeLock, 'granted');
    await tab.goto(`${site.origin}/index.html`);
    await waitForFrames(tab, 2);
    await locksAre(tab, 1);
    await tab.press('k');
    await locksAre(tab, 0);
    await tab.press('k');
    await locksAre(tab, 1);
    await setVisibility(tab, 'hidden');
    await locksAre(tab, 0);
    await setVisibility(tab, 'visible');
    await locksAre(tab, 1);
    await tab.press('Escape');
    await tab.waitVisible('#ended', 5000);
    await locksAre(tab, 0);
    await tab.close();
  });

  test('is not asked for a linked frame', async () => {
    const tab = await openPage(site.browser);
    await tab.addInitScript(fakeWakeLock, 'granted');
    await tab.goto(`${site.origin}/index.html?at=1500`);
    await waitForFrames(tab, 1);
    await tab.pause(300);
    assert.equal(await tab.evaluate(() => window.locksHeld), 0);
    await tab.close();
  });

  for (const behaviour of ['refused', 'missing']) {
    test(`${behaviour}, changes nothing else`, async () => {
      const tab = await openPage(site.browser);
      await tab.addInitScript(fakeWakeLock, behaviour);
      await tab.goto(`${site.origin}/index.html`);
      await waitForFrames(tab, 5);
      await tab.press('k');
      await statusIs(tab, 'Paused');
      await tab.press('k');
      await statusIs(tab, 'Playing');
      await waitForFrames(tab, (await framesShown(tab)) + 3);
      assert.equal(await tab.visible('#error'), false);
      assert.deepEqual(await pageProblems(tab), []);
      await tab.close();
    });
  }
});
