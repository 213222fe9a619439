// A linked frame is the desktop's frame, byte for byte, and the page shows it
// scaled by whole factors and centred on black.
import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {browserName, canvasPixels, capturedFrame, driver, firstDifference, framesShown, HEIGHT, launchBrowser, openPage, painted, screenshot, siteInABrowser, waitForFrames, WIDTH} from './harness.mjs';

const site = siteInABrowser();

describe('index.html?at=MS&seed=N', () => {
  // Readings across the clock's range, the rounding ties of the offsets and of
  // the default seed, and seeds at the ends of theirs; no seed: the capture
  // tool's default for that reading.
  const cases = [
    [0, undefined],
    [1500, undefined],
    [2500, undefined],
    [1000, 0],
    [3141, 1],
    [9425, 4294],
    [86400012, 4294967],
    [2147483648, 7],
    [4294966750, 2],
    [4294967295, 4294967295],
    [4294967295, undefined],
  ];
  for (const [at, seed] of cases) {
    const query = seed === undefined ? `at=${at}` : `at=${at}&seed=${seed}`;
    test(
        `?${query} is kelpforge-capture --at ${at}${seed === undefined ? '' : ` --seed ${seed}`}`,
        async () => {
          const expected = capturedFrame(at, seed);
          const tab = await openPage(site.browser);
          await tab.goto(`${site.origin}/index.html?${query}`);
          await waitForFrames(tab, 1);
          assert.equal(firstDifference(await canvasPixels(tab), expected), null);
          await tab.close();
        });
  }

  test('a frozen clock gives the same frame each time it is drawn', async () => {
    const tab = await openPage(site.browser);
    await tab.goto(`${site.origin}/index.html?at=1500&seed=2`);
    await waitForFrames(tab, 1);
    const first = await canvasPixels(tab);
    // A new size draws the resting frame again.
    for (const size of [{width: 700, height: 500}, {width: 800, height: 600}]) {
      const drawn = await framesShown(tab);
      await tab.resize(size);
      await waitForFrames(tab, drawn + 1);
    }
    assert.equal(firstDifference(await canvasPixels(tab), first), null);
    await tab.close();
  });

  test('without a link the clock runs', async () => {
    const tab = await openPage(site.browser);
    await tab.goto(`${site.origin}/index.html`);
    await waitForFrames(tab, 2);
    const first = await canvasPixels(tab);
    // However long the system has been up, T moves at least every 0.5 s.
    await tab.pause(600);
    await waitForFrames(tab, (await framesShown(tab)) + 2);
    assert.notEqual(firstDifference(await canvasPixels(tab), first), null);
    await tab.close();
  });
});

// The screenshot holds the frame scaled by `factor` and centred, the margins
// black, in device pixels.
function scaledAndCentred(shot, frame, factor) {
  const {width, height} = shot;
  const left = Math.floor((width - WIDTH * factor) / 2);
  const top = Math.floor((height - HEIGHT * factor) / 2);
  const wanted = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const fx = Math.floor((x - left) / factor);
      const fy = Math.floor((y - top) / factor);
      const at = (y * width + x) * 4;
      if (x >= left && y >= top && fx < WIDTH && fy < HEIGHT) {
        frame.copy(wanted, at, (fy * WIDTH + fx) * 4, (fy * WIDTH + fx) * 4 + 4);
      } else {
        wanted.writeUInt32BE(0x000000ff, at);
      }
    }
  }
  return firstDifference(shot.rgba, wanted, width, driver.screenshotTolerance ?? 0);
}

// Once the hint and the controls have faded out, which a move of the pointer
// (or one the browser makes up after a resize) brings back for a while, and the
// page has been drawn without them since. A screenshot shows the page as last
// drawn, which can be a frame behind its style: WebKit's, taken as the fade
// ended, held the fade's last step, a colour level over the frame. Two frames
// later, the one painted without them has been shown (a linked frame, at rest,
// is painted by the browser without being drawn again).
async function nothingOverTheFrame(tab) {
  await tab.waitFor(
      () => getComputedStyle(document.getElementById('hint')).visibility === 'hidden' &&
          getComputedStyle(document.getElementById('controls')).opacity === '0',
      null, 10000);
  await painted(tab);
}

async function linkedFrameWithoutHint(browser, viewport) {
  const tab = await openPage(browser, viewport);
  await tab.goto(`${site.origin}/index.html?at=1500&seed=2`);
  await waitForFrames(tab, 1);
  await nothingOverTheFrame(tab);
  return tab;
}

// On a screen of `scale` device pixels per CSS pixel, the window resized to each
// of `sizes` (CSS pixels) under a running page: the frame scaled by `factor`
// device pixels and centred.
async function scaledAtEachSize(browser, scale, sizes) {
  const frame = capturedFrame(1500, 2);
  const tab = await linkedFrameWithoutHint(browser, sizes[0]);
  for (const {width, height, factor} of sizes) {
    await tab.resize({width, height});
    await painted(tab);
    await nothingOverTheFrame(tab);
    const shot = await screenshot(tab);
    assert.equal(shot.width, width * scale);
    assert.equal(
        scaledAndCentred(shot, frame, factor), null,
        `at ${width} x ${height} on a screen of ${scale}`);
  }
  await tab.close();
}

// Limited by the height, then by the width, then the height again, with odd
// margins.
const WINDOWS = [
  {width: 1001, height: 725, factor: 3},
  {width: 1283, height: 1011, factor: 4},
  {width: 700, height: 500, factor: 2},
];
// Windows whose CSS pixels fit 320 x 240 twice, and a denser screen's device
// pixels more often.
const DENSE_SCREENS = [
  {scale: 2, sizes: [{width: 700, height: 500, factor: 4}]},
  {scale: 1.5, sizes: [{width: 800, height: 600, factor: 3}]},
];

async function inABrowser(options, run) {
  const browser = await launchBrowser(options);
  try {
    await run(browser);
  } finally {
    await browser.close();
  }
}

describe('on screen, once the hint is gone', () => {
  const placed = driver.cannot?.placedScreenshots;
  test(
      'the frame is scaled by the largest whole factor and centred on black', {skip: placed},
      () => scaledAtEachSize(site.browser, 1, WINDOWS));

  for (const {scale, sizes} of DENSE_SCREENS) {
    // GTK 3, which WebKitGTK draws with, scales a screen by whole factors only.
    const skip = (browserName === 'webkit' && !Number.isInteger(scale) &&
                  'WebKitGTK has no screen of a fractional scale') || placed;
    test(
        `on a screen of ${scale} device pixels per CSS pixel, the factor counts device pixels`,
        {skip},
        () =>
            inABrowser({screenScale: scale}, (browser) => scaledAtEachSize(browser, scale, sizes)));
  }

  // Placed before it shows: where the frame first appears it stays (a canvas
  // moved once shown is a layout shift, which Chromium counts too). A phone's
  // screen, as Lighthouse's mobile run has it, and a whole scale for WebKit.
  for (const [scale, viewport] of [
           [2.625, {width: 412, height: 823}], [2, {width: 700, height: 500}]]) {
    const skip = browserName === 'webkit' && !Number.isInteger(scale) &&
        'WebKitGTK has no screen of a fractional scale';
    test(
        `on a screen of ${scale}, the frame shows where it stays`, {skip},
        () => inABrowser({screenScale: scale}, async (browser) => {
          const tab = await openPage(browser, viewport);
          await tab.addInitScript(() => {
            window.placements = [];
            window.shifted = 0;
            const place = () =>
                JSON.stringify(document.getElementById('screen').getBoundingClientRect());
            new MutationObserver(() => {
              const canvas = document.getElementById('screen');
              if (canvas && !canvas.hidden && !window.placements.length)
                window.placements.push(place());
            }).observe(document, {subtree: true, attributes: true, attributeFilter: ['hidden']});
            window.placeNow = place;
            if (PerformanceObserver.supportedEntryTypes?.includes('layout-shift')) {
              new PerformanceObserver((list) => {
                for (const entry of list.getEntries()) window.shifted += entry.value;
              }).observe({type: 'layout-shift', buffered: true});
            }
          });
          await tab.goto(`${site.origin}/index.html`);
          await waitForFrames(tab, 5);
          await tab.pause(300);
          const [first] = await tab.evaluate(() => window.placements);
          assert.ok(first, 'the frame never showed');
          assert.equal(await tab.evaluate(() => window.placeNow()), first);
          assert.equal(await tab.evaluate(() => window.shifted), 0);
          await tab.close();
        }));
  }

  // WebKit leaves a page's zoom (Ctrl + and Ctrl -) out of devicePixelRatio:
  // zoomed, the window's pixels are the screen's all the same, and the frame
  // must cover whole squares of them.
  if (browserName === 'webkit') {
    for (const pageZoom of [1.2, 0.8]) {
      test(
          `zoomed to ${pageZoom * 100} %, the factor still counts device pixels`, {skip: placed},
          () => inABrowser({pageZoom}, (browser) => scaledAtEachSize(browser, 1, WINDOWS)));
    }
  }

  // Firefox resisting fingerprinting says that every screen has two device pixels
  // per CSS pixel: believed on a screen of one, the frame would be 2.5 or 4.5
  // screen pixels a side, unevenly.
  if (browserName === 'firefox') {
    for (const {scale, sizes} of [{scale: 1, sizes: WINDOWS}, DENSE_SCREENS[1]]) {
      test(
          `resisting fingerprinting on a screen of ${scale}, the factor still counts device pixels`,
          () => inABrowser({screenScale: scale, resistFingerprinting: true}, async (browser) => {
            const tab = await openPage(browser);
            await tab.goto(`${site.origin}/index.html?at=0`);
            assert.equal(await tab.evaluate(() => window.devicePixelRatio), 2);
            await tab.close();
            await scaledAtEachSize(browser, scale, sizes);
          }));
    }
  }
});
