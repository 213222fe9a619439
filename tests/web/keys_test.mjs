// Keys, the mouse and visibility, as a visitor's browser delivers them.
import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {driver, framesShown, holdStartUp, openPage, pageProblems, serveEmbedding, siteInABrowser, waitForFrames} from './harness.mjs';

const site = siteInABrowser();

// The frame count over a while, to tell a running loop from a stopped one.
async function framesOver(tab, ms) {
  const before = await framesShown(tab);
  await tab.pause(ms);
  return (await framesShown(tab)) - before;
}

// Waits, as long as the browser takes, for a few more frames: the loop runs.
async function framesGoOn(tab) { await waitForFrames(tab, (await framesShown(tab)) + 3); }

describe('keys and the mouse', () => {
  test('other keys do nothing', async () => {
    const tab = await openPage(site.browser);
    await tab.goto(`${site.origin}/index.html`);
    await waitForFrames(tab, 5);
    for (const key
             of ['a', 'q', 'Enter', 'ArrowUp', 'Backspace', 'Shift', 'Control+c', 'Control+k', 'F1',
                 'Alt+F4']) {
      await tab.press(key);
    }
    await framesGoOn(tab);
    assert.equal(await tab.visible('#ended'), false);
    assert.ok(await tab.visible('#screen'));
    assert.equal(await tab.text('#status'), 'Playing');
    assert.deepEqual(await pageProblems(tab), []);
    await tab.close();
  });

  test('Escape ends the demo, and the page offers to start again', async () => {
    const tab = await openPage(site.browser);
    await tab.goto(`${site.origin}/index.html`);
    await waitForFrames(tab, 5);
    await tab.press('Escape');
    await tab.waitVisible('#ended', 5000);
    assert.equal(await tab.visible('#screen'), false);
    assert.equal(await tab.visible('#controls'), false);
    assert.equal(await tab.text('#status'), 'The demo has ended.');
    assert.equal(await tab.evaluate(() => document.activeElement.textContent), 'Start again');
    assert.equal(await framesOver(tab, 500), 0, 'frames are still being shown');
    // More keys after the end change nothing.
    await tab.press('Escape');
    await tab.press('a');
    assert.equal(await framesOver(tab, 200), 0);
    assert.deepEqual(tab.problems, []);

    assert.equal(await tab.text('#ended a'), 'Start again');
    await tab.click('#ended a');
    await waitForFrames(tab, 5);
    assert.equal(await tab.visible('#ended'), false);
    await tab.close();
  });

  for (const {key, ends} of [{key: 'Escape', ends: true}, {key: 'a', ends: false}]) {
    test(`${key} pressed while the picture is still being built ${
             ends ? 'ends the demo before its first frame' : 'changes nothing'}`,
         async () => {
           const tab = await openPage(site.browser);
           await tab.addInitScript(holdStartUp);
           await tab.goto(`${site.origin}/index.html`);
           await tab.waitFor(() => window.startUpHeld?.() > 0, null, 10000);
           assert.ok(await tab.visible('#screen'), 'the display is open');
           await tab.press(key);
           await tab.evaluate(() => window.releaseStartUp());
           if (ends) {
             await tab.waitVisible('#ended', 5000);
             assert.equal(await framesOver(tab, 300), 0, 'frames are being shown');
             assert.equal(await framesShown(tab), 0, 'a frame was shown before the end');
           } else {
             await waitForFrames(tab, 3);
             assert.equal(await tab.visible('#ended'), false);
           }
           assert.deepEqual(await pageProblems(tab), []);
           await tab.close();
         });
  }

  test('Tab reaches every control, which shows with a visible focus, and Enter presses it',
       async () => {
         const tab = await openPage(site.browser);
         await tab.goto(`${site.origin}/index.html`);
         await waitForFrames(tab, 2);
         await tab.waitFor(
             () => getComputedStyle(document.getElementById('controls')).opacity === '0', null,
             10000);
         const reached = [];
         for (let i = 0; i < 6; ++i) {
           await tab.press('Tab');
           await tab.waitFor(
               () => getComputedStyle(document.getElementById('controls')).opacity === '1', null,
               5000);
           reached.push(await tab.evaluate(() => {
             const focused = document.activeElement;
             const style = getComputedStyle(focused);
             const ring = style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2;
             return `${focused.id}${ring ? ' with a ring' : ''}`;
           }));
         }
         assert.deepEqual(
             reached, [
               'play with a ring', 'full-screen with a ring', 'copy-link with a ring',
               'save-frame with a ring', 'keys-button with a ring', 'end with a ring'
             ]);
         await tab.press('Enter');
         await tab.waitVisible('#ended', 5000);
         await tab.close();
       });

  const fullScreenWays = [
    ['F', (tab) => tab.press('f')],
    ['a click on the frame', (tab) => tab.click('#screen')],
  ];
  for (const [way, goFullScreen] of fullScreenWays) {
    test(`${way} goes full screen, and Escape there still ends the demo`, async () => {
      const tab = await openPage(site.browser);
      await tab.goto(`${site.origin}/index.html`);
      await waitForFrames(tab, 5);
      await goFullScreen(tab);
      await tab.waitFor(() => document.fullscreenElement !== null, null, 5000);
      await framesGoOn(tab);
      await tab.press('Escape');
      // A browser without keyboard lock (Firefox) keeps the first Escape to leave
      // full screen; the demo runs on until the next.
      if (!await tab.evaluate(() => Boolean(navigator.keyboard?.lock))) {
        await tab.waitFor(() => document.fullscreenElement === null, null, 5000);
        await framesGoOn(tab);
        assert.equal(await tab.visible('#ended'), false);
        await tab.press('Escape');
      }
      await tab.waitVisible('#ended', 5000);
      await tab.waitFor(() => document.fullscreenElement === null, null, 5000);
      await tab.close();
    });
  }

  const cursorOverFrame = (tab) => tab.evaluate(() => {
    const under = document.elementFromPoint(innerWidth / 2, innerHeight / 2);
    return `${under.id} ${getComputedStyle(under).cursor}`;
  });

  test('the pointer shows in a window, and goes after a moment without moving', async () => {
    const tab = await openPage(site.browser);
    await tab.goto(`${site.origin}/index.html`);
    await waitForFrames(tab, 1);
    await tab.moveMouse(400, 300);
    assert.notEqual(await cursorOverFrame(tab), 'screen none');
    await tab.waitFor(
        () => getComputedStyle(document.getElementById('screen')).cursor === 'none', null, 10000);
    await tab.moveMouse(410, 305);
    assert.notEqual(await cursorOverFrame(tab), 'screen none');
    await tab.close();
  });

  test('the pointer goes in full screen, and comes back when it moves', async () => {
    const tab = await openPage(site.browser);
    await tab.goto(`${site.origin}/index.html`);
    await waitForFrames(tab, 1);
    await tab.press('f');
    await tab.waitFor(() => document.fullscreenElement !== null, null, 5000);
    await tab.waitFor(
        () => getComputedStyle(document.getElementById('screen')).cursor === 'none', null, 5000);
    await tab.moveMouse(300, 200);
    assert.notEqual(await cursorOverFrame(tab), 'screen none');
    await tab.close();
  });
});

// Runs in the page before its own scripts: a clipboard that refuses, so that C
// shows the link box.
function refuseClipboard() {
  const clipboard = {writeText: () => Promise.reject(new DOMException('no', 'NotAllowedError'))};
  Object.defineProperty(
      Navigator.prototype, 'clipboard', {configurable: true, get: () => clipboard});
}

// What the keys act on, as the page shows it.
const pageState = (tab) => tab.evaluate(() => {
  const element = (id) => document.getElementById(id);
  return {
    fullScreen: document.fullscreenElement !== null,
    play: element('play').textContent,
    link: !element('link').hidden,
    keys: element('keys').open,
    ended: !element('ended').hidden,
    shortcuts: element('shortcuts').checked,
    status: element('status').textContent,
    focus: document.activeElement.id || document.activeElement.localName,
  };
});

// The state once it shows `changes`, as soon as the browser gets there, or as it
// is after 5 s.
async function stateBecomes(tab, changes) {
  for (let tries = 0; tries < 100; ++tries) {
    const state = await pageState(tab);
    if (Object.entries(changes).every(([field, value]) => state[field] === value)) return state;
    await tab.pause(50);
  }
  return pageState(tab);
}

const keysListed = (tab) => tab.waitFor(() => document.getElementById('keys').open, null, 5000);
async function turnShortcutsOff(tab) {
  await tab.click('#keys-button');
  await keysListed(tab);
  await tab.click('#shortcuts');
  await tab.click('#keys-close');
  // Closed, and the focus given back to the page (a pointer opened the list).
  await stateBecomes(tab, {keys: false, focus: 'body'});
}

// Where the focus is and how it got there; then, for each key, what changes
// (every other key changes nothing at all). S, on the page, saves a file
// (visitor_test.mjs).
const FOCUS_STATES = [
  [
    'on the page', async () => {}, {
      f: {fullScreen: true},
      k: {play: 'Play', status: 'Paused'},
      Space: {play: 'Play', status: 'Paused'},
      c: {
        link: true,
        focus: 'link-text',
        status:
            'The link is selected: copy it with your browser\'s Copy. Escape or Close closes it.',
      },
      '?': {keys: true, focus: 'shortcuts'},
      Escape: {ended: true},
    },
    ['s']
  ],
  [
    'in the link box',
    async (tab) => {
      await tab.press('c');
      await tab.waitVisible('#link');
    },
    {Escape: {link: false, focus: 'body', status: 'The link box is closed.'}}
  ],
  [
    'in the list of keys',
    async (tab) => {
      await tab.press('?');
      await keysListed(tab);
    },
    {
      Space: {shortcuts: false, status: 'Single-key shortcuts off'},
      Escape: {keys: false, focus: 'body'},
    }
  ],
  ['on the page with the shortcuts off', turnShortcutsOff, {Escape: {ended: true}}],
  [
    'on the page with the shortcuts turned off on an earlier visit',
    async (tab) => {
      await turnShortcutsOff(tab);
      await tab.goto(`${site.origin}/index.html`);
      await waitForFrames(tab, 2);
    },
    {Escape: {ended: true}}
  ],
];
const KEYS = ['f', 'k', 'Space', 'c', 's', '?', 'Escape'];

describe('the keys, by where the focus is', () => {
  const opened = async (setUp) => {
    const tab = await openPage(site.browser);
    await tab.addInitScript(refuseClipboard);
    await tab.goto(`${site.origin}/index.html`);
    await waitForFrames(tab, 2);
    await setUp(tab);
    return tab;
  };
  for (const [where, setUp, effects, untried = []] of FOCUS_STATES) {
    const idle = KEYS.filter((key) => !(key in effects) && !untried.includes(key));
    if (idle.length)
      test(`${where}, ${idle.join(' ')} do nothing`, async () => {
        const tab = await opened(setUp);
        const before = await pageState(tab);
        for (const key of idle) await tab.press(key);
        await framesGoOn(tab);
        assert.deepEqual(await pageState(tab), before);
        assert.deepEqual(await pageProblems(tab), []);
        await tab.close();
      });
    for (const [key, changes] of Object.entries(effects)) {
      test(`${where}, ${key} changes ${Object.keys(changes).join(', ')}`, async () => {
        const tab = await opened(setUp);
        const wanted = {...await pageState(tab), ...changes};
        await tab.press(key);
        const after = await stateBecomes(tab, changes);
        // Ended, the status and the focus are the end's own.
        if (changes.ended) {
          assert.equal(after.ended, true);
        } else {
          assert.deepEqual(after, wanted);
        }
        assert.deepEqual(await pageProblems(tab), []);
        await tab.close();
      });
    }
  }

  test('the list names every key the page takes, and the shortcuts come back on', async () => {
    const tab = await opened(turnShortcutsOff);
    // The hint names none of the keys turned off, nor do the controls.
    assert.ok(await tab.evaluate(
        () => [...document.querySelectorAll('#hint .shortcut')].every(
            (span) => getComputedStyle(span).display === 'none')));
    assert.equal(await tab.evaluate(() => document.querySelector('[aria-keyshortcuts="C"]')), null);
    await tab.click('#keys-button');
    await keysListed(tab);
    assert.deepEqual(
        await tab.evaluate(
            () => [...document.querySelectorAll('#keys th')].map((th) => th.textContent)),
        ['F', 'Space or K', 'C', 'S', '?', 'Escape']);
    await tab.click('#shortcuts');
    await tab.press('Escape');
    await tab.waitFor(() => !document.getElementById('keys').open, null, 5000);
    // A pointer opened the list: the focus goes back to the page, not the button.
    assert.equal((await stateBecomes(tab, {focus: 'body'})).focus, 'body');
    await tab.press('k');
    await tab.waitFor(() => document.getElementById('play').textContent === 'Play', null, 5000);
    assert.equal(
        await tab.evaluate(
            () => document.getElementById('copy-link').getAttribute('aria-keyshortcuts')),
        'C');
    await tab.close();
  });
});

// A page in a frame of another that does not allow it full screen (as a frame
// of another site without allow="fullscreen" is not): neither the hint nor the controls offer it,
// and F and a click ask nothing the browser would refuse.
describe('embedded where full screen is not allowed', () => {
  test('nothing offers full screen', async () => {
    const embedding = await serveEmbedding('fullscreen \'none\'');
    try {
      const tab = await openPage(site.browser);
      await tab.goto(`${embedding.origin}/embed.html`);
      const inFrame = (fn) =>
          tab.evaluate(`(${fn})(document.querySelector('iframe').contentWindow)`);
      await tab.waitFor(
          () => document.querySelector('iframe').contentWindow.framesShown > 2, null, 10000);
      assert.equal(await inFrame((w) => w.document.fullscreenEnabled), false);
      assert.equal(
          await inFrame((w) => w.document.getElementById('hint').innerText.trim()),
          'Space or K pauses, ? lists the keys, Escape ends the demo.');
      assert.equal(
          await inFrame((w) => w.document.getElementById('full-screen').getClientRects().length),
          0);
      await tab.click('iframe');
      await tab.press('f');
      await tab.pause(300);
      assert.equal(await inFrame((w) => w.document.fullscreenElement), null);
      assert.deepEqual(await pageProblems(tab), []);
      await tab.close();
    } finally {
      await embedding.close();
    }
  });
});

describe('a hidden page', () => {
  test(`draws nothing while ${driver.hiding}`, async () => {
    const tab = await openPage(site.browser);
    await tab.goto(`${site.origin}/index.html`);
    await waitForFrames(tab, 5);
    await tab.hide();
    await tab.pause(100);
    assert.equal(await framesOver(tab, 500), 0);
    await tab.show();
    await framesGoOn(tab);
    await tab.close();
  });

  // Headless Chromium never reports a page as hidden, though a real one does when
  // its tab is in the background; the page is told so here, while the browser
  // still gives it animation frames.
  test('shows no frame while the document says it is hidden', async () => {
    const tab = await openPage(site.browser);
    await tab.goto(`${site.origin}/index.html`);
    await waitForFrames(tab, 5);
    const setVisibility = (state) => tab.evaluate((value) => {
      Object.defineProperty(document, 'visibilityState', {configurable: true, get: () => value});
      document.dispatchEvent(new Event('visibilitychange'));
    }, state);
    await setVisibility('hidden');
    assert.equal(await framesOver(tab, 400), 0);
    await setVisibility('visible');
    await framesGoOn(tab);
    await tab.close();
  });
});
