// The service worker: after one visit the page opens with the network off, and
// a new build replaces the old one whole. Each test has a server of its own,
// which it takes off the network (every connection cut) or changes under the
// browser as a new build would.
import assert from 'node:assert/strict';
import {createHash} from 'node:crypto';
import {cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before, describe, test} from 'node:test';

import {firstLoad, pageFiles} from './page_files.mjs';
import {browserName, launchBrowser, openPage, pageProblems, serveSite, showsFrame, waitForFrames} from './harness.mjs';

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

// The files of the first frame, which the worker keeps as it installs, as the
// server names them; and those it keeps only once the browser asks for them.
const PAGE = firstLoad(process.env.KELPFORGE_SITE).map((name) => `/${name}`);
const ON_DEMAND = [
  '/manifest.webmanifest', '/favicon-32.png', '/apple-touch-icon.png', '/icon-192.png',
  '/icon-512.png'
];
// The file an answer was for: the page whatever its query, the folder the page.
const fileAnswered = (path) => {
  const name = new URL(path, 'http://x').pathname;
  return name === '/' || name === '/index.html' ? '/index.html' : name;
};
// The files the worker has kept, as the server names them.
const keptFiles = (tab) => tab.evaluate(async () => {
  const names = (await caches.keys()).filter((name) => name.startsWith('kelpforge-tunnel /'));
  if (names.length !== 1) return names;
  const cache = await caches.open(names[0]);
  return (await cache.keys()).map((request) => new URL(request.url).pathname).sort();
});

// A tab's first visit to the page, until its worker is ready.
async function firstVisit(server) {
  const tab = await openPage(shared.browser);
  await tab.goto(`${server.origin}/index.html?seed=2`);
  await waitForFrames(tab, 2);
  await workerReady(tab);
  return tab;
}

describe('offline', () => {
  test('a first visit costs the page alone, each file once, at most 40 KB', async () => {
    const server = await serveSite();
    try {
      const tab = await firstVisit(server);
      await tab.pause(300);
      // Each file was asked for once, the worker taking what the page had just
      // loaded (not even a 304 to ask again). WebKitGTK's automation session is
      // ephemeral: it has no disk cache, and its memory cache hands on what the
      // page loaded only now and then (the .wasm can come twice for the page
      // alone), so there each file is only known to have come.
      const once = browserName !== 'webkit';
      const came = (file) =>
          server.answers.filter((answer) => fileAnswered(answer.path) === file).length;
      for (const file of PAGE)
        assert.ok(once ? came(file) === 1 : came(file) >= 1, `${file} came ${came(file)} times`);
      // The worker fetched none of the rest: the browser may have asked for its
      // tab's icon or the manifest, once.
      for (const file of ON_DEMAND) {
        if (once) assert.ok(came(file) <= 1, `${file} came ${came(file)} times`);
      }
      if (once) {
        const bytes = server.answers.reduce((sum, answer) => sum + answer.bytes, 0);
        assert.ok(
            bytes <= 40 * 1024,
            `the first visit came to ${bytes} bytes: ${JSON.stringify(server.answers)}`);
      }
      assert.deepEqual(await keptFiles(tab), [...PAGE].sort());
      await tab.close();
    } finally {
      await server.close();
    }
  });

  test('after one visit the page opens, whole, and flies, with the network off', async () => {
    const server = await serveSite();
    try {
      const tab = await firstVisit(server);
      // A page the worker serves: an icon it asks for comes once, and is kept.
      const served = await tab.openBeside();
      await served.goto(`${server.origin}/index.html?seed=3`);
      await waitForFrames(served, 2);
      const fetched = (page) => page.evaluate(
          () => fetch('icon-512.png').then((response) => response.status, () => 'failed'));
      assert.equal(await fetched(served), 200);
      await until(
          served, async () => {
            const names = (await caches.keys()).filter((n) => n.startsWith('kelpforge-tunnel /'));
            return Boolean(await (await caches.open(names[0])).match('icon-512.png'));
          },
          'icon-512.png kept');
      // Kept too, maybe, the tab's icon the browser asked for through the worker.
      const kept = await keptFiles(served);
      for (const file of [...PAGE, '/icon-512.png']) assert.ok(kept.includes(file), file);
      for (const file of kept) assert.ok(PAGE.includes(file) || ON_DEMAND.includes(file), file);
      await served.close();

      server.offline(true);
      // The network is off indeed: a file the page never kept is out of reach.
      assert.equal(
          await tab.evaluate(() => fetch('preview.png').then(() => 'fetched', () => 'failed')),
          'failed');
      const refusedBefore = server.refused.length;
      tab.problems.length = 0;
      // Opened again, in another tab and in the first.
      const again = await tab.openBeside();
      await again.goto(`${server.origin}/index.html?at=1500&seed=2`);
      await waitForFrames(again, 1);
      assert.equal(await showsFrame(again, 1500, 2), null);
      assert.equal(await again.visible('#error'), false);
      assert.equal(await fetched(again), 200);
      await again.close();
      await tab.goto(`${server.origin}/`);
      await waitForFrames(tab, 5);
      // Nothing the page asked for failed: only the browser's own look for a
      // new worker may have gone to the network, and its asking for an icon or
      // the manifest never kept (and the probe above, which a browser may try
      // again on a cut connection).
      await tab.pause(500);
      const excused = ['/service-worker.js', '/preview.png', ...ON_DEMAND];
      const failed = server.refused.slice(refusedBefore)
                         .filter((path) => !excused.includes(fileAnswered(path)));
      assert.deepEqual(failed, []);
      assert.deepEqual(await pageProblems(tab), []);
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
  // says which build it is; the script has a new name, as its new hash gives it,
  // and the worker a new name and the new files' hashes. Build 1's files stay,
  // as they do on a host where a page of the old build may still ask for them.
  function makeBuildTwo() {
    const edit = (name, change) =>
        writeFileSync(join(folder, name), change(readFileSync(join(folder, name), 'utf8')));
    const hash = (name) =>
        createHash('sha256').update(readFileSync(join(folder, name))).digest('hex');
    const {script} = pageFiles(folder);
    const newScript = script.replace(/\.[0-9a-f]{16}\.js$/, '.0000000000000002.js');
    writeFileSync(
        join(folder, newScript),
        `${readFileSync(join(folder, script), 'utf8')}\nwindow.scriptBuild = 2;\n`);
    edit('index.html', (text) => text.replace('<head>', '<head>\n<meta name="build" content="2">')
                                     .replace(`src="${script}"`, `src="${newScript}"`));
    edit('service-worker.js', (text) => {
      let worker = text.replace(/const BUILD = '\w+'/, 'const BUILD = \'two\'')
                       .replaceAll(`'${script}'`, `'${newScript}'`);
      for (const name of ['index.html', newScript])
        worker = worker.replace(new RegExp(`'${name}': '[0-9a-f]+'`), `'${name}': '${hash(name)}'`);
      return worker;
    });
  }
  const buildShown = (tab) => tab.evaluate(() => {
    const page = document.querySelector('meta[name=build]')?.content ?? '1';
    return `page ${page}, script ${window.scriptBuild ?? 1}`;
  });

  // The build a tab shows once it has loaded, waiting out a reload.
  async function buildOnceLoaded(tab, wanted) {
    for (let tries = 0; tries < 100; ++tries) {
      try {
        const ready = await tab.evaluate(() => document.readyState === 'complete');
        const shown = ready ? await buildShown(tab) : '';
        if (shown === wanted) return shown;
      } catch {
        // Between two documents.
      }
      await tab.pause(100);
    }
    return buildShown(tab);
  }

  // Build 1 served from the test's folder, and a tab that has visited it once,
  // the worker ready: run(server, tab), the server closed after it.
  async function afterOneVisit(run) {
    cpSync(process.env.KELPFORGE_SITE, folder, {recursive: true});
    const server = await serveSite(folder);
    try {
      const first = await openPage(shared.browser);
      await first.goto(`${server.origin}/index.html`);
      await waitForFrames(first, 2);
      await workerReady(first);
      await run(server, first);
    } finally {
      await server.close();
    }
  }

  test('is announced, and once taken, every open tab reloads into it, whole', () => afterOneVisit(async (server, first) => {
      const second = await first.openBeside();
      await second.goto(`${server.origin}/index.html?seed=3`);
      await waitForFrames(second, 2);

      makeBuildTwo();
      const third = await first.openBeside();
      await third.goto(`${server.origin}/index.html?again`);
      await waitForFrames(third, 2);
      // Every tab says so, and goes on with the old build meanwhile.
      for (const tab of [first, second, third]) {
        await tab.waitVisible('#update');
        assert.equal(await tab.text('#update'), 'New version — reload');
        await tab.waitFor(
            () => /new version is ready/.test(document.getElementById('status').textContent), null,
            5000);
        assert.equal(await buildShown(tab), 'page 1, script 1');
      }
      await third.click('#reload');
      for (const tab of [first, second, third]) {
        assert.equal(await buildOnceLoaded(tab, 'page 2, script 2'), 'page 2, script 2');
        assert.equal(await tab.visible('#update'), false);
      }
      // The tab in front flies on the new build (Firefox gives the others no frames).
      await waitForFrames(third, 2);
      await until(
          first, async () => (await caches.keys()).filter((n) => n.startsWith('kelpforge')).length === 1,
          'the old cache deleted');
      for (const tab of [third, second, first]) await tab.close();
    }));

  test('replaces the old cache once no page of the old is open, never mixing the two', () => afterOneVisit(async (server, first) => {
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
    }));
});
