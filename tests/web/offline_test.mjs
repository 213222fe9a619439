// The service worker: after one visit the page opens with the network off, and
// a new build replaces the old one whole. Each test has a server of its own,
// which it takes off the network (every connection cut) or changes under the
// browser as a new build would.
import assert from 'node:assert/strict';
import {cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before, describe, test} from 'node:test';

import {launchBrowser, openPage, serveSite, showsFrame, waitForFrames} from './harness.mjs';

const shared = {};
before(async () => {
  shared.browser = await launchBrowser();
});
after(async () => {
  await shared.browser?.close();
});

// Waits, as long as the browser takes, until `fn` (run in the page, and maybe
// asynchronous) gives true.
async function until(tab, fn, what) {
  for (let tries = 0; tries < 100; ++tries) {
    if (await tab.evaluate(fn)) return;
    await tab.pause(100);
  }
  throw new Error(`${what} has not come in 10 s`);
}

// Waits until the page's service worker has kept the page's files.
const workerReady = (tab) => until(
    tab,
    () => navigator.serviceWorker.getRegistration().then(
        (registration) => registration?.active?.state === 'activated'),
    'an active service worker');

// The caches of this site's folder, by name.
const siteCaches = (tab) => tab.evaluate(
    async () => (await caches.keys()).filter((name) => name.startsWith('kelpforge-tunnel /')));

describe('offline', () => {
  test('after one visit the page opens, and flies, with the network off', async () => {
    const server = await serveSite();
    try {
      const tab = await openPage(shared.browser);
      await tab.goto(`${server.origin}/index.html?seed=2`);
      await waitForFrames(tab, 2);
      await workerReady(tab);
      server.offline(true);
      // The network is off indeed: a file the page never kept is out of reach.
      assert.equal(
          await tab.evaluate(() => fetch('preview.png').then(() => 'fetched', () => 'failed')),
          'failed');
      // Opened again, in another tab and in the first.
      const again = await tab.openBeside();
      await again.goto(`${server.origin}/index.html?at=1500&seed=2`);
      await waitForFrames(again, 2);
      assert.equal(await showsFrame(again, 1500, 2), null);
      assert.equal(await again.visible('#error'), false);
      await again.close();
      await tab.goto(`${server.origin}/`);
      await waitForFrames(tab, 5);
      await tab.close();
    } finally {
      await server.close();
    }
  });
});

describe('a new build', () => {
  const folder = mkdtempSync(join(tmpdir(), 'kelpforge-site-'));
  after(() => rmSync(folder, {recursive: true, force: true}));

  // Build 2 differs from build 1 in its page and in its script, each of which
  // says which build it is; its worker has a new name, as a new hash gives it.
  function makeBuildTwo() {
    const edit = (name, change) =>
        writeFileSync(join(folder, name), change(readFileSync(join(folder, name), 'utf8')));
    edit('index.html', (text) => text.replace('<head>', '<head>\n<meta name="build" content="2">'));
    edit('kelpforge-tunnel.js', (text) => `${text}\nwindow.scriptBuild = 2;\n`);
    edit(
        'service-worker.js',
        (text) => text.replace(/const BUILD = '\w+'/, 'const BUILD = \'two\''));
  }
  const buildShown = (tab) => tab.evaluate(() => {
    const page = document.querySelector('meta[name=build]')?.content ?? '1';
    return `page ${page}, script ${window.scriptBuild ?? 1}`;
  });

  test('replaces the old cache once no page of the old is open, never mixing the two', async () => {
    cpSync(process.env.KELPFORGE_SITE, folder, {recursive: true});
    const server = await serveSite(folder);
    try {
      const first = await openPage(shared.browser);
      await first.goto(`${server.origin}/index.html`);
      await waitForFrames(first, 2);
      await workerReady(first);
      const [oldCache] = await siteCaches(first);

      makeBuildTwo();
      // Opened again beside a page of the old build: the old build, whole,
      // while the new one waits.
      const second = await first.openBeside();
      await second.goto(`${server.origin}/index.html?again`);
      await waitForFrames(second, 2);
      assert.equal(await buildShown(second), 'page 1, script 1');
      await until(
          second, () => navigator.serviceWorker.getRegistration().then((r) => Boolean(r?.waiting)),
          'a waiting service worker');

      // Once no page of the old build is open, the new one takes over: each
      // try closes every page of the site, then opens it again.
      let last = await second.openBeside();
      await first.close();
      await second.close();
      let shown = '';
      for (let attempt = 0; attempt < 20 && shown !== 'page 2, script 2'; ++attempt) {
        await last.pause(100);
        await last.goto(`${server.origin}/index.html?attempt=${attempt}`);
        await waitForFrames(last, 2);
        shown = await buildShown(last);
        assert.match(shown, /^page (1, script 1|2, script 2)$/);
        if (shown !== 'page 2, script 2') {
          const next = await last.openBeside();
          await last.close();
          last = next;
        }
      }
      assert.equal(shown, 'page 2, script 2');
      const caches = await siteCaches(last);
      assert.equal(caches.length, 1, `caches: ${caches}`);
      assert.notEqual(caches[0], oldCache);
      assert.match(caches[0], / two$/);
      await last.close();
    } finally {
      await server.close();
    }
  });
});
