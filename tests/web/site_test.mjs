// The built site as a host and a link's card see it, without a browser: what
// the first frame costs, what the page may run under a strict policy, the
// manifest an installed app takes, and the link preview.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {createHash} from 'node:crypto';
import {mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {describe, test} from 'node:test';
import {gzipSync} from 'node:zlib';

import {sitePolicy} from '../../tools/serve.mjs';

import {capturedFrame, firstDifference} from './harness.mjs';
import {firstLoad, pageFiles} from './page_files.mjs';
import {decodePng} from './png.mjs';

const site = process.env.KELPFORGE_SITE;
const read = (name) => readFileSync(join(site, name));
const page = read('index.html').toString();
const source = new URL('../../platform/web/', import.meta.url);

describe('the first load', () => {
  test('the page, its script and .wasm come to at most 32 KB gzipped', () => {
    const files = firstLoad(site);
    const bytes = files.reduce((sum, name) => sum + gzipSync(read(name), {level: 9}).length, 0);
    assert.ok(bytes <= 32 * 1024, `${bytes} bytes gzipped`);
  });

  // So that a page only ever loads its own build's files, whichever of two
  // builds a host holds half uploaded, and a cache may keep them for ever.
  test('the page names its script and .wasm by their content\'s hash', () => {
    const {script, wasm} = pageFiles(site);
    const hash = (name) => createHash('sha256').update(read(name)).digest('hex').slice(0, 16);
    assert.equal(script, `kelpforge-tunnel.${hash(script)}.js`);
    assert.equal(wasm, `kelpforge-tunnel.${hash(wasm)}.wasm`);
    // The script asks for its own build's .wasm, by that name alone.
    const named = read(script).toString().match(/kelpforge-tunnel\.[\w.]*wasm/g);
    assert.deepEqual([...new Set(named)], [wasm]);
  });

  test('the page has no inline script, no style attribute and no data: address', () => {
    assert.doesNotMatch(page, /\sstyle=|<script>|<script(?![^>]*\ssrc=)|\son\w+=|data:/i);
  });

  // Nothing waits for a style sheet: the style is in the page, which the
  // policy allows by its hash, and no more.
  test('the page\'s one style element is the one the site\'s policy allows', () => {
    const styles = [...page.matchAll(/<style>([^<]*)<\/style>/g)].map((match) => match[1]);
    assert.equal(styles.length, 1);
    assert.doesNotMatch(page, /<link rel="stylesheet"/);
    const hash = createHash('sha256').update(styles[0]).digest('base64');
    const policy = sitePolicy(site);
    assert.match(policy, new RegExp(`; style-src 'sha256-${hash.replace(/[+/]/g, '\\$&')}';`));
    assert.match(policy, /; require-trusted-types-for 'script'; trusted-types kelpforge-tunnel-worker$/);
  });

  test('the .wasm is asked for beside the script, as the script asks for it', () => {
    assert.match(
        page,
        new RegExp(`<link rel="preload" href="${
            pageFiles(site).wasm}" as="fetch" type="application/wasm" crossorigin>`));
  });
});

describe('installed', () => {
  const manifest = JSON.parse(read('manifest.webmanifest'));

  test('the manifest names the app, opens it full screen on black, and has its icons', () => {
    assert.equal(manifest.name, 'Kelpforge Tunnel');
    assert.ok(manifest.short_name.length <= 12, manifest.short_name);
    assert.ok(['fullscreen', 'standalone'].includes(manifest.display));
    assert.equal(manifest.background_color, '#000000');
    const sizes = (purpose) =>
        manifest.icons.filter((icon) => icon.purpose.split(' ').includes(purpose))
            .map((icon) => icon.sizes);
    for (const purpose of ['any', 'maskable'])
      assert.deepEqual(sizes(purpose).sort(), ['192x192', '512x512'], purpose);
  });

  test('each icon is a square PNG of the size the manifest says', () => {
    for (const icon of manifest.icons) {
      const png = decodePng(read(icon.src));
      assert.equal(`${png.width}x${png.height}`, icon.sizes, icon.src);
    }
  });

  // Where an older iOS looks for a home screen icon on its own, unlinked.
  test('apple-touch-icon.png is a square PNG of 180 px, and no page links it', () => {
    const png = decodePng(read('apple-touch-icon.png'));
    assert.deepEqual([png.width, png.height], [180, 180]);
    assert.doesNotMatch(page, /apple-touch-icon/);
  });

  test('the service worker keeps every file the page needs, under a name of this build', () => {
    const worker = read('service-worker.js').toString();
    const list = (name) => JSON.parse(
        worker.match(new RegExp(`const ${name} = (\\[.*\\]);`))[1].replaceAll('\'', '"'));
    assert.deepEqual(list('PAGE_FILES').sort(), firstLoad(site).sort());
    for (const name of list('ON_DEMAND')) read(name);
    assert.match(worker, /const BUILD = '[0-9a-f]{16}';/);
    // Each kept file's hash, by which the worker tells this build's copy.
    const hashes = JSON.parse(
        worker.match(/const SHA256 = (\{.*\});/)[1].replaceAll('\'', '"'));
    assert.deepEqual(Object.keys(hashes).sort(), [...list('PAGE_FILES'), ...list('ON_DEMAND')].sort());
    for (const [name, hash] of Object.entries(hashes))
      assert.equal(hash, createHash('sha256').update(read(name)).digest('hex'), name);
  });
});

describe('a shared link', () => {
  const meta = (text, key) =>
      text.match(new RegExp(`<meta (?:name|property)="${key}" content="([^"]*)">`))?.[1];

  test('has a title, a description and a large card', () => {
    assert.match(page, /<title>Kelpforge v0.01 - Tunnel demo\(Tamrick\)<\/title>/);
    for (const key of ['description', 'og:title', 'og:description'])
      assert.ok(meta(page, key)?.length > 20 || key === 'og:title', key);
    assert.equal(meta(page, 'og:type'), 'website');
    assert.equal(meta(page, 'twitter:card'), 'summary_large_image');
  });

  // The picture's address must be absolute, which only the site's address
  // makes; make_page.cmake is run here as the build runs it, with and without.
  const pageAt = (url) => {
    const folder = mkdtempSync(join(tmpdir(), 'kelpforge-page-'));
    try {
      const output = join(folder, 'index.html');
      execFileSync(
          'cmake',
          [
            `-DTEMPLATE=${new URL('index.html.in', source).pathname}`, `-DOUTPUT=${output}`,
            ...(url === undefined ? [] : [`-DSITE_URL=${url}`]), '-P',
            new URL('make_page.cmake', source).pathname
          ],
          {stdio: 'pipe'});
      return readFileSync(output, 'utf8');
    } finally {
      rmSync(folder, {recursive: true, force: true});
    }
  };

  const addresses = [
    [undefined, undefined],
    ['https://example.org/tunnel/', 'https://example.org/tunnel/preview.png'],
    ['https://example.org/tunnel', 'https://example.org/tunnel/preview.png'],
  ];
  for (const [url, image] of addresses) {
    test(`published at ${url ?? 'no address given'}, og:image is ${image ?? 'left out'}`, () => {
      const text = pageAt(url);
      assert.equal(meta(text, 'og:image'), image);
      if (image) {
        assert.equal(meta(text, 'og:image:width'), '1200');
        assert.equal(meta(text, 'og:image:height'), '630');
      }
    });
  }

  test('a site address that is not absolute is refused, naming the setting', () => {
    assert.throws(
        () => pageAt('example.org/tunnel'), (error) => /KELPFORGE_SITE_URL/.test(error.stderr));
  });

  test(
      'the preview is the frame at 1500 ms, twice its size, centred on black in 1200 x 630', () => {
        const preview = decodePng(read('preview.png'));
        assert.deepEqual([preview.width, preview.height], [1200, 630]);
        const frame = capturedFrame(1500);
        const wanted = Buffer.alloc(1200 * 630 * 4);
        for (let y = 0; y < 630; ++y) {
          for (let x = 0; x < 1200; ++x) {
            const fx = Math.floor((x - 280) / 2);
            const fy = Math.floor((y - 75) / 2);
            const at = (y * 1200 + x) * 4;
            if (x >= 280 && y >= 75 && fx < 320 && fy < 240)
              frame.copy(wanted, at, (fy * 320 + fx) * 4, (fy * 320 + fx) * 4 + 4);
            else
              wanted.writeUInt32BE(0x000000ff, at);
          }
        }
        assert.equal(firstDifference(preview.rgba, wanted, 1200), null);
      });
});
