// The page under a visitor's mouse and finger: controls that get out of the
// way once pressed, a resting frame that draws nothing, a link to the moment on
// screen and the frame saved, the wake lock only where a frame allows it, and
// the page's landmarks. The page's clocks are held (holdTime) where a frame is
// compared with the capture tool's.
import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {canvasPixels, capturedFrame, driver, firstDifference, framesShown, HEIGHT, holdStartUp, holdTime, launchBrowser, openPage, pageProblems, serveEmbedding, showsFrame, siteInABrowser, waitForFrames, WIDTH} from './harness.mjs';
import {decodePng} from './png.mjs';

const site = siteInABrowser();

const opacity = (tab) =>
    tab.evaluate(() => getComputedStyle(document.getElementById('controls')).opacity);
const statusIs = (tab, text) =>
    tab.waitFor((t) => document.getElementById('status').textContent === t, text, 5000);

async function framesOver(tab, ms) {
  const before = await framesShown(tab);
  await tab.pause(ms);
  return (await framesShown(tab)) - before;
}

// Waits, as long as a loaded machine takes, until a while passes without a
// frame drawn.
async function settled(tab) {
  for (let tries = 0; tries < 30; ++tries) {
    if (await framesOver(tab, 300) === 0) return;
  }
}

async function flight(query = 'seed=2', frames = 2) {
  const tab = await openPage(site.browser);
  await tab.addInitScript(holdTime, 1000);
  await tab.goto(`${site.origin}/index.html?${query}`);
  await waitForFrames(tab, frames);
  return tab;
}

describe('controls pressed with the mouse', () => {
  // What each press leaves: the page playing or paused, in full screen or not.
  const presses = [
    ['Full screen', ['#full-screen'], 'Playing'],
    ['Pause, then Play', ['#play', '#play'], 'Playing'],
    ['Copy link', ['#copy-link'], 'Link copied'],
  ];
  for (const [what, buttons, after] of presses) {
    test(`after ${what}, the controls fade, and Space pauses and resumes`, async () => {
      const tab = await flight();
      // A clipboard that takes anything: Copy link succeeds in every browser.
      await tab.evaluate(() => {
        Object.defineProperty(Navigator.prototype, 'clipboard', {
          configurable: true,
          get: () => ({writeText: async () => {}}),
        });
      });
      for (const button of buttons) {
        await tab.moveMouse(20, 20);
        await tab.click(button);
      }
      await statusIs(tab, after);
      assert.equal(await tab.evaluate(() => document.activeElement === document.body), true);
      await tab.waitFor(
          () => getComputedStyle(document.getElementById('controls')).opacity === '0', null,
          10000);
      await tab.press('Space');
      await statusIs(tab, 'Paused');
      assert.equal(await tab.text('#play'), 'Play');
      if (buttons[0] === '#full-screen') {
        assert.notEqual(await tab.evaluate(() => document.fullscreenElement), null);
      }
      await tab.press('k');
      await statusIs(tab, 'Playing');
      await tab.close();
    });
  }

  test('a control reached by Tab keeps the focus, and Space presses it', async () => {
    const tab = await flight();
    await tab.press('Tab');
    assert.equal(await tab.evaluate(() => document.activeElement.id), 'play');
    await tab.press('Space');
    await statusIs(tab, 'Paused');
    await tab.press('Space');
    await statusIs(tab, 'Playing');
    assert.equal(await tab.evaluate(() => document.activeElement.id), 'play');
    await tab.pause(3500);
    assert.equal(await opacity(tab), '1');
    await tab.close();
  });

  test('a tap on a control lets the controls fade', {skip: driver.cannot?.touchScreen}, async () => {
    const phone = await launchBrowser({touchScreen: true});
    try {
      const tab = await openPage(phone, {width: 390, height: 844});
      await tab.goto(`${site.origin}/index.html`);
      await waitForFrames(tab, 2);
      await tab.tap('#full-screen');
      await tab.waitFor(() => document.fullscreenElement !== null, null, 5000);
      assert.equal(await tab.evaluate(() => document.activeElement === document.body), true);
      await tab.waitFor(
          () => getComputedStyle(document.getElementById('controls')).opacity === '0', null,
          10000);
      await tab.close();
    } finally {
      await phone.close();
    }
  });
});

describe('a frame at rest', () => {
  // The page told it is hidden or visible, as a real one is in a background tab.
  const setVisibility = (tab, state) => tab.evaluate((value) => {
    Object.defineProperty(document, 'visibilityState', {configurable: true, get: () => value});
    document.dispatchEvent(new Event('visibilitychange'));
  }, state);

  // What changes the way a resting frame is shown, each drawing it once more.
  const changes = [
    ['a resize', (tab) => tab.resize({width: 700, height: 500})],
    ['the page coming back into sight', async (tab) => {
      await setVisibility(tab, 'hidden');
      await setVisibility(tab, 'visible');
    }],
  ];
  for (const [kind, query, settle] of [
           ['a linked frame', 'at=1500&seed=2', () => {}],
           ['a paused page', 'seed=2', async (tab) => {
              await tab.evaluate(() => window.advanceTime(500));
              await waitForFrames(tab, (await framesShown(tab)) + 2);
              await tab.press('k');
              await statusIs(tab, 'Paused');
            }],
  ]) {
    test(`${kind} draws nothing until what shows it changes`, async () => {
      const tab = await flight(query, 1);
      await settle(tab);
      await settled(tab);
      assert.equal(await framesOver(tab, 1000), 0, 'frames drawn at rest');
      for (const [change, make] of changes) {
        const before = await framesShown(tab);
        await make(tab);
        await waitForFrames(tab, before + 1);
        await settled(tab);
        assert.equal(await framesOver(tab, 1000), 0, `frames go on after ${change}`);
        assert.equal(await showsFrame(tab, 1500, 2), null, `after ${change}`);
      }
      await tab.close();
    });
  }
});

// Runs in the page before its own scripts: a clipboard that keeps what it is
// given in window.copied, or none at all, or one that refuses.
function fakeClipboard(behaviour) {
  window.copied = [];
  const clipboard = behaviour === 'missing' ? undefined : {
    writeText(text) {
      if (behaviour === 'refused') return Promise.reject(new DOMException('no', 'NotAllowedError'));
      window.copied.push(text);
      return Promise.resolve();
    },
  };
  Object.defineProperty(Navigator.prototype, 'clipboard', {configurable: true, get: () => clipboard});
}

describe('share this moment', () => {
  const ways = [['C', (tab) => tab.press('c')], ['the Copy link button', async (tab) => {
                  await tab.moveMouse(20, 20);
                  await tab.click('#copy-link');
                }]];
  for (const [way, copy] of ways) {
    test(`${way} copies a link that opens on exactly the frame on screen`, async () => {
      const tab = await openPage(site.browser);
      await tab.addInitScript(holdTime, 1000);
      await tab.addInitScript(fakeClipboard, 'granted');
      await tab.goto(`${site.origin}/index.html?ref=mail`);
      await waitForFrames(tab, 2);
      await tab.evaluate(() => window.advanceTime(2345));
      await waitForFrames(tab, (await framesShown(tab)) + 3);
      await copy(tab);
      await statusIs(tab, 'Link copied');
      const [link] = await tab.evaluate(() => window.copied);
      // The clock read 3345 and the seed was the one the clock gave at 1000 ms.
      assert.equal(link, `${site.origin}/index.html?at=3345&seed=1&ref=mail`);
      assert.equal(await showsFrame(tab, 3345, 1), null);
      await tab.close();

      const opened = await openPage(site.browser);
      await opened.goto(link);
      await waitForFrames(opened, 1);
      assert.equal(firstDifference(await canvasPixels(opened), capturedFrame(3345, 1)), null);
      await opened.close();
    });
  }

  for (const behaviour of ['refused', 'missing']) {
    test(`with the clipboard ${behaviour}, the link is shown selected`, async () => {
      const tab = await openPage(site.browser);
      await tab.addInitScript(fakeClipboard, behaviour);
      await tab.goto(`${site.origin}/index.html?at=1500&seed=2`);
      await waitForFrames(tab, 1);
      await tab.press('c');
      await tab.waitVisible('#link');
      const field = await tab.evaluate(() => {
        const input = document.activeElement;
        return {
          id: input.id,
          value: input.value,
          selected: input.selectionStart === 0 && input.selectionEnd === input.value.length,
        };
      });
      assert.deepEqual(
          field, {id: 'link-text', value: `${site.origin}/index.html?at=1500&seed=2`, selected: true});
      assert.match(await tab.text('#status'), /selected/);
      assert.deepEqual(await pageProblems(tab), []);
      await tab.close();
    });
  }

  // The link box shown, and closed, as a visitor may; the focus goes back to
  // where it was when the box opened from there (C leaves it on the page).
  const byTab = async (tab) => {
    await tab.waitFor(() => document.getElementById('play') !== null, null, 5000);
    for (let i = 0; i < 3; ++i) await tab.press('Tab');
    await tab.press('Enter');
  };
  const closings = [
    ['C', (tab) => tab.press('c'), 'Escape', (tab) => tab.press('Escape'), 'body'],
    ['Copy link reached by Tab', byTab, 'Escape', (tab) => tab.press('Escape'), 'copy-link'],
    ['Copy link reached by Tab', byTab, 'Close, by Tab and Enter', async (tab) => {
      await tab.press('Tab');
      await tab.press('Enter');
    }, 'copy-link'],
    ['C', (tab) => tab.press('c'), 'a click on Close', (tab) => tab.click('#link-close'), 'body'],
    ['C', (tab) => tab.press('c'), 'a click on the frame', (tab) => tab.click('#screen'), 'body'],
  ];
  for (const [opening, open, closing, close, focus] of closings) {
    test(`the link box opened by ${opening} is closed by ${closing}, said so`, async () => {
      const tab = await openPage(site.browser);
      await tab.addInitScript(fakeClipboard, 'refused');
      await tab.goto(`${site.origin}/index.html`);
      await waitForFrames(tab, 2);
      await open(tab);
      await tab.waitVisible('#link');
      assert.equal(await tab.evaluate(() => document.activeElement.id), 'link-text');
      await close(tab);
      await statusIs(tab, 'The link box is closed.');
      assert.equal(await tab.visible('#link'), false);
      assert.equal(
          await tab.evaluate(() => document.activeElement.id || document.activeElement.localName),
          focus);
      // Only the box went: the demo plays on, in its window.
      await waitForFrames(tab, (await framesShown(tab)) + 3);
      assert.equal(await tab.visible('#ended'), false);
      assert.equal(await tab.evaluate(() => document.fullscreenElement), null);
      assert.deepEqual(await pageProblems(tab), []);
      await tab.close();
    });
  }
});

// Runs in the page before its own scripts: a download the page starts is kept
// in window.saved as its name and its bytes (base64), and goes no further.
function keepDownloads() {
  window.saved = [];
  const blobs = new Map();
  const make = URL.createObjectURL;
  URL.createObjectURL = (blob) => {
    const address = make(blob);
    blobs.set(address, blob);
    return address;
  };
  document.addEventListener('click', async (event) => {
    const link = event.target;
    if (!(link instanceof HTMLAnchorElement) || !link.download) return;
    event.preventDefault();
    const bytes = new Uint8Array(await blobs.get(link.href).arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    window.saved.push({name: link.download, png: btoa(text)});
  }, true);
}

describe('keep this frame', () => {
  const ways = [['S', (tab) => tab.press('s')], ['the Save frame button', async (tab) => {
                  await tab.moveMouse(20, 20);
                  await tab.click('#save-frame');
                }]];
  for (const [way, save] of ways) {
    test(`${way} saves the frame on screen as the capture tool's PNG`, async () => {
      const tab = await openPage(site.browser);
      await tab.addInitScript(holdTime, 1000);
      await tab.addInitScript(keepDownloads);
      await tab.goto(`${site.origin}/index.html?seed=7`);
      await waitForFrames(tab, 2);
      await tab.evaluate(() => window.advanceTime(1618));
      await waitForFrames(tab, (await framesShown(tab)) + 3);
      await tab.press('k');
      await statusIs(tab, 'Paused');
      await save(tab);
      await tab.waitFor(() => window.saved.length === 1, null, 5000);
      const [{name, png}] = await tab.evaluate(() => window.saved);
      assert.equal(name, 'kelpforge-tunnel-at2618-seed7.png');
      const picture = decodePng(Buffer.from(png, 'base64'));
      assert.deepEqual([picture.width, picture.height], [WIDTH, HEIGHT]);
      assert.equal(firstDifference(picture.rgba, capturedFrame(2618, 7)), null);
      assert.match(await tab.text('#status'), /kelpforge-tunnel-at2618-seed7\.png/);
      assert.deepEqual(await pageProblems(tab), []);
      await tab.close();
    });
  }

  test('S pressed while the picture is still being built saves the first frame', async () => {
    const tab = await openPage(site.browser);
    await tab.addInitScript(holdTime, 1000);
    await tab.addInitScript(keepDownloads);
    await tab.addInitScript(holdStartUp);
    await tab.goto(`${site.origin}/index.html?seed=7`);
    await tab.waitFor(() => window.startUpHeld?.() > 0, null, 10000);
    await tab.press('s');
    await tab.evaluate(() => window.releaseStartUp());
    await tab.waitFor(() => window.saved.length === 1, null, 5000);
    const [{name, png}] = await tab.evaluate(() => window.saved);
    assert.equal(name, 'kelpforge-tunnel-at1000-seed7.png');
    const picture = decodePng(Buffer.from(png, 'base64'));
    assert.equal(firstDifference(picture.rgba, capturedFrame(1000, 7)), null);
    assert.deepEqual(await pageProblems(tab), []);
    await tab.close();
  });
});

describe('the screen wake lock in a frame', () => {
  // Counts the page's requests for a lock (and lets the browser answer them).
  function countLockRequests() {
    window.lockRequests = 0;
    const wakeLock = navigator.wakeLock;
    if (!wakeLock) return;
    const request = wakeLock.request.bind(wakeLock);
    wakeLock.request = (type) => {
      window.lockRequests += 1;
      return request(type);
    };
  }

  test('is not asked for where the frame does not allow it, and nothing is logged', async () => {
    // As a frame of another site without allow="screen-wake-lock" is.
    const embedding = await serveEmbedding('screen-wake-lock \'none\'');
    try {
      const tab = await openPage(site.browser);
      await tab.addInitScript(countLockRequests);
      await tab.goto(`${embedding.origin}/embed.html`);
      await tab.waitFor(
          () => document.querySelector('iframe').contentWindow.framesShown > 2, null, 10000);
      const inFrame = (fn) =>
          tab.evaluate(`(${fn})(document.querySelector('iframe').contentWindow)`);
      await inFrame((w) => w.document.getElementById('play').click());
      await inFrame((w) => w.document.getElementById('play').click());
      await tab.pause(300);
      // Where the browser can tell, the page asks nothing; elsewhere it asks and is
      // refused quietly.
      const told = await inFrame(
          (w) => typeof (w.document.permissionsPolicy || w.document.featurePolicy)?.allowsFeature ===
              'function');
      if (told) assert.equal(await inFrame((w) => w.lockRequests), 0);
      assert.equal(await inFrame((w) => w.document.getElementById('status').textContent), 'Playing');
      assert.deepEqual(await pageProblems(tab), []);
      await tab.close();
    } finally {
      await embedding.close();
    }
  });
});

describe('landmarks', () => {
  test('the page is a main landmark with a heading, everything shown inside it', async () => {
    const tab = await flight('at=0', 1);
    const outline = await tab.evaluate(() => ({
      mains: document.querySelectorAll('main').length,
      heading: document.querySelector('main h1')?.textContent,
      outside: [...document.body.children]
                   .filter((e) => e.tagName !== 'MAIN' && e.tagName !== 'SCRIPT')
                   .map((e) => e.tagName),
    }));
    assert.deepEqual(outline, {mains: 1, heading: 'Kelpforge Tunnel', outside: []});
    await tab.close();
  });
});
