// What a host sends, without a browser: tools/serve.mjs's validators and
// compression; the nginx server block of docs/web.md, run in a private nginx
// (its own prefix, configuration, pid and logs in a temporary folder, on a free
// loopback port, as the user running the test), answering as serve.mjs does; and
// the site's _headers file, which no host here reads, against serve.mjs's answers.
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import {existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync} from 'node:fs';
import {request} from 'node:http';
import {tmpdir, userInfo} from 'node:os';
import {join} from 'node:path';
import {after, before, describe, test} from 'node:test';
import {brotliDecompressSync, gunzipSync} from 'node:zlib';

import {CACHED_FOR_EVER, serveSite} from '../../tools/serve.mjs';
import {freePort} from './free_port.mjs';
import {firstLoad} from './page_files.mjs';

const site = process.env.KELPFORGE_SITE;
if (!site || !existsSync(site)) throw new Error(`KELPFORGE_SITE (${site}) names no built site`);
const FILES = [
  ...firstLoad(site), 'service-worker.js', 'manifest.webmanifest', 'favicon-32.png', 'icon-192.png'
];
const TEXT = new Set(['html', 'css', 'js', 'wasm', 'webmanifest']);
const compressible = (name) => TEXT.has(name.split('.').pop());

// One GET (or `method`) with the given headers: status, headers and the body's bytes.
function fetchRaw(origin, path, headers = {}, method = 'GET') {
  return sendRaw(origin, method, path, headers);
}

const decoded = ({headers, body}) => ({
  br: brotliDecompressSync,
  gzip: gunzipSync,
}[headers['content-encoding']] ?? ((b) => b))(body);

describe('make serve', () => {
  const server = {};
  before(async () => {
    server.site = await serveSite(site);
  });
  after(() => server.site?.close());

  for (const [accepted, encoding] of [['gzip, deflate, br', 'br'], ['gzip, deflate', 'gzip'],
                                      ['br;q=0, gzip', 'gzip'], ['identity', undefined]]) {
    test(`asked with Accept-Encoding: ${accepted}, sends the text ${encoding ?? 'as it is'}`, async () => {
      for (const name of FILES) {
        const answer =
            await fetchRaw(server.site.origin, `/${name}`, {'Accept-Encoding': accepted});
        assert.equal(answer.status, 200, name);
        const wanted = compressible(name) ? encoding : undefined;
        assert.equal(answer.headers['content-encoding'], wanted, name);
        assert.ok(decoded(answer).equals(readFileSync(join(site, name))), name);
        if (compressible(name)) assert.equal(answer.headers.vary, 'Accept-Encoding', name);
      }
    });
  }

  test('the files named by their hash are kept for ever, the rest asked again', async () => {
    const hashed = firstLoad(site).slice(1);
    for (const name of FILES) {
      for (const condition of [{}, {'If-None-Match': '*'}]) {
        const answer = await fetchRaw(server.site.origin, `/${name}`, condition);
        assert.equal(
            answer.headers['cache-control'], hashed.includes(name) ? CACHED_FOR_EVER : 'no-cache',
            `${name} ${answer.status}`);
      }
    }
  });

  test('the first load comes to at most 32 KB on the wire, gzipped', async () => {
    let bytes = 0;
    for (const name of FILES.slice(0, 4)) {
      const answer = await fetchRaw(server.site.origin, `/${name}`, {'Accept-Encoding': 'gzip'});
      bytes += answer.body.length;
    }
    assert.ok(bytes <= 32 * 1024, `${bytes} bytes`);
  });

  test('sends validators, and answers a request that has the file with 304', async () => {
    for (const name of FILES) {
      for (const accepted of ['gzip', 'identity']) {
        const first = await fetchRaw(server.site.origin, `/${name}`, {'Accept-Encoding': accepted});
        const {etag} = first.headers;
        const modified = first.headers['last-modified'];
        assert.match(etag, /^"[^"]+"$/, name);
        assert.ok(Date.parse(modified) <= Date.now(), name);
        const conditions = [
          [{'If-None-Match': etag}, 304],
          [{'If-None-Match': `W/${etag}`}, 304],
          [{'If-None-Match': `"other", ${etag}`}, 304],
          [{'If-None-Match': '"other"'}, 200],
          [{'If-Modified-Since': modified}, 304],
          [{'If-Modified-Since': new Date(Date.parse(modified) - 1000).toUTCString()}, 200],
          // If-None-Match decides when both are sent.
          [{'If-None-Match': '"other"', 'If-Modified-Since': modified}, 200],
        ];
        for (const [condition, status] of conditions) {
          const again = await fetchRaw(
              server.site.origin, `/${name}`, {'Accept-Encoding': accepted, ...condition});
          assert.equal(again.status, status, `${name} ${JSON.stringify(condition)}`);
          if (status === 304) {
            assert.equal(again.body.length, 0);
            assert.equal(again.headers.etag, etag);
          }
        }
      }
      // Each encoding a tag of its own: a cache never takes one body for another.
      const plain = await fetchRaw(server.site.origin, `/${name}`, {'Accept-Encoding': 'identity'});
      const gzipped = await fetchRaw(server.site.origin, `/${name}`, {'Accept-Encoding': 'gzip'});
      assert.equal(plain.headers.etag !== gzipped.headers.etag, compressible(name), name);
    }
  });

  test('a changed file gets a new tag', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'kelpforge-host-'));
    const copy = await serveSite(folder);
    try {
      writeFileSync(join(folder, 'page.css'), 'body { color: red; }\n');
      const first = await fetchRaw(copy.origin, '/page.css');
      writeFileSync(join(folder, 'page.css'), 'body { color: blue; }\n');
      const again = await fetchRaw(copy.origin, '/page.css', {'If-None-Match': first.headers.etag});
      assert.equal(again.status, 200);
      assert.equal(again.body.toString(), 'body { color: blue; }\n');
    } finally {
      await copy.close();
      rmSync(folder, {recursive: true, force: true});
    }
  });
});

// One request sent as written, its target untouched by any URL parser (`//`,
// `..`): status, headers and the body's bytes.
function sendRaw(origin, method, path, headers = {}) {
  const {hostname, port} = new URL(origin);
  return new Promise((resolve, reject) => {
    const asked = request({hostname, port, method, path, headers}, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({
                           status: response.statusCode,
                           headers: response.headers,
                           body: Buffer.concat(chunks)
                         }));
    });
    asked.on('error', reject);
    asked.end();
  });
}

// A small site in a folder of its own, beside a file that is not the site's,
// with links into the site and out of it.
describe('make serve, asked what a site is not', () => {
  const fixture = {};
  before(async () => {
    fixture.folder = mkdtempSync(join(tmpdir(), 'kelpforge-hostile-'));
    const root = join(fixture.folder, 'site');
    mkdirSync(join(root, 'sub'), {recursive: true});
    writeFileSync(join(fixture.folder, 'secret.css'), 'secret\n');
    writeFileSync(join(root, 'index.html'), '<!DOCTYPE html><title>site</title>\n');
    writeFileSync(join(root, 'page.css'), 'body { color: #fff; }\n'.repeat(20));
    writeFileSync(join(root, 'sub', 'page.css'), 'sub\n');
    symlinkSync(join(fixture.folder, 'secret.css'), join(root, 'outside.css'));
    symlinkSync('..', join(root, 'up'));
    symlinkSync('page.css', join(root, 'inside.css'));
    fixture.site = await serveSite(root);
  });
  after(async () => {
    await fixture.site?.close();
    rmSync(fixture.folder, {recursive: true, force: true});
  });

  const css = 'body { color: #fff; }\n'.repeat(20);
  // [method, target, Accept-Encoding, status, Content-Encoding, body]
  const requests = [
    ['GET', '/page.css', undefined, 200, undefined, css],
    ['GET', '/inside.css', undefined, 200, undefined, css],
    ['GET', '/outside.css', undefined, 404],
    ['GET', '/up/secret.css', undefined, 404],
    ['GET', '/../secret.css', undefined, 404],
    ['GET', '/%2e%2e/secret.css', undefined, 404],
    ['GET', '/sub/..%2f..%2fsecret.css', undefined, 404],
    ['GET', '/page.css%00.html', undefined, 404],
    ['GET', '//', undefined, 200, undefined, '<!DOCTYPE html><title>site</title>\n'],
    ['GET', '//sub/page.css', undefined, 200, undefined, 'sub\n'],
    ['GET', '/sub//page.css', undefined, 200, undefined, 'sub\n'],
    ['GET', '/sub/./../page.css?x=1', undefined, 200, undefined, css],
    ['HEAD', '/page.css', undefined, 200, undefined, ''],
    ...['OPTIONS', 'POST', 'PUT', 'DELETE', 'TRACE', 'PATCH'].map(
        (method) => [method, '/page.css', undefined, 405, undefined, 'Method not allowed\n']),
    ['POST', '/missing.css', undefined, 405, undefined, 'Method not allowed\n'],
    ['GET', '/page.css', 'gzip ;q=1', 200, 'gzip'],
    ['GET', '/page.css', 'GZIP ; Q=0.5', 200, 'gzip'],
    ['GET', '/page.css', 'br;q=0, gzip;q=1.000', 200, 'gzip'],
    ['GET', '/page.css', 'br ;q=0.0 , gzip', 200, 'gzip'],
    ['GET', '/page.css', 'gzip;q=0', 200, undefined, css],
    ['GET', '/page.css', 'gzip;q=2, br;q=1.5', 200, undefined, css],
    ['GET', '/page.css', 'gzip;q=0.5555', 200, undefined, css],
    ['GET', '/page.css', '*', 200, 'br'],
    ['GET', '/page.css', '*;q=0', 200, undefined, css],
    ['GET', '/page.css', '*, br;q=0', 200, 'gzip'],
    ['GET', '/page.css', 'identity', 200, undefined, css],
  ];
  for (const [method, target, accepted, status, encoding, body] of requests) {
    test(`${method} ${target}${accepted === undefined ? '' : ` (${accepted})`}: ${status}${
             encoding ? ` ${encoding}` : ''}`,
         async () => {
           const answer = await sendRaw(
               fixture.site.origin, method, target,
               accepted === undefined ? {} : {'Accept-Encoding': accepted});
           assert.equal(answer.status, status);
           assert.equal(answer.headers['content-encoding'], encoding);
           assert.equal(answer.headers.allow, status === 405 ? 'GET, HEAD' : undefined);
           if (body !== undefined) assert.equal(answer.body.toString(), body);
           if (encoding) assert.equal(decoded(answer).toString(), css);
           assert.doesNotMatch(answer.body.toString(), /secret/);
         });
  }
});

// The headers a host is to send, as serve.mjs sends them, by file.
const HEADERS = ['content-security-policy', 'cache-control', 'x-content-type-options'];
async function servedHeaders(origin, name) {
  const {headers} = await fetchRaw(origin, `/${name}`, {'Accept-Encoding': 'gzip'});
  return {
    type: headers['content-type'],
    encoding: headers['content-encoding'],
    ...Object.fromEntries(HEADERS.map((h) => [h, headers[h]])),
  };
}


// The server blocks docs/web.md gives, the site's over HTTPS and the port-80
// one that sends visitors there, with this test's addresses and folder in place
// of example.org's, and no certificate: plain HTTP on the loopback.
function serverBlocks(port, plainPort) {
  const guide = readFileSync(new URL('../../docs/web.md', import.meta.url), 'utf8');
  const fence = guide.match(/```nginx\n([\s\S]*?)\n```/)?.[1];
  const blocks = fence?.match(/^server \{[\s\S]*?\n\}$/gm) ?? [];
  const secure = blocks.filter((block) => /^\s*listen 443 ssl;$/m.test(block));
  const plain = blocks.filter((block) => /^\s*listen 80;$/m.test(block));
  if (secure.length !== 1 || plain.length !== 1)
    throw new Error('docs/web.md has no nginx server block for port 443 and one for port 80');
  const placed = (block, listen) => {
    const lines = block.split('\n').filter((line) => !/^\s*ssl_certificate/.test(line));
    const replaced = lines.map(
        (line) => line.replace(/^(\s*)listen .*;$/, `$1listen 127.0.0.1:${listen};`)
                      .replace(/^(\s*)server_name .*;$/, '$1server_name localhost;')
                      .replace(/^(\s*)root .*;$/, `$1root ${site};`));
    for (const directive of ['listen', 'server_name']) {
      assert.equal(
          replaced.filter((line) => line.trim().startsWith(`${directive} `)).length, 1, directive);
    }
    return replaced.join('\n');
  };
  return `${placed(secure[0], port)}\n${placed(plain[0], plainPort)}`;
}

describe('the nginx server block in docs/web.md', () => {
  const nginx = {};
  before(async () => {
    const folder = mkdtempSync(join(tmpdir(), 'kelpforge-nginx-'));
    nginx.folder = folder;
    mkdirSync(join(folder, 'logs'));
    const port = await freePort();
    const plainPort = await freePort();
    const temporary = ['client_body', 'proxy', 'fastcgi', 'uwsgi', 'scgi'].map(
        (kind) => `    ${kind}_temp_path ${join(folder, kind)};`);
    // As root nginx's workers would take another user, which may not read a
    // private checkout: they stay the current user's.
    const user = process.getuid() === 0 ? `user ${userInfo().username};\n` : '';
    writeFileSync(join(folder, 'nginx.conf'), `${user}daemon off;
worker_processes 1;
pid ${join(folder, 'nginx.pid')};
error_log ${join(folder, 'logs', 'error.log')} warn;
events { worker_connections 64; }
http {
    access_log ${join(folder, 'logs', 'access.log')};
${temporary.join('\n')}
${serverBlocks(port, plainPort)}
}
`);
    nginx.origin = `http://127.0.0.1:${port}`;
    nginx.plainOrigin = `http://127.0.0.1:${plainPort}`;
    nginx.process = spawn(
        '/usr/sbin/nginx', ['-p', folder, '-c', join(folder, 'nginx.conf'), '-e',
                            join(folder, 'logs', 'error.log')],
        {stdio: ['ignore', 'ignore', 'pipe']});
    let errors = '';
    nginx.process.stderr.on('data', (data) => errors += data);
    nginx.exited = new Promise((resolve) => nginx.process.once('exit', resolve));
    for (let tries = 0;; ++tries) {
      if (nginx.process.exitCode !== null) throw new Error(`nginx ended: ${errors}`);
      try {
        await fetchRaw(nginx.origin, '/');
        break;
      } catch {
        if (tries === 200) throw new Error(`nginx does not answer: ${errors}`);
        await new Promise((resolve) => setTimeout(resolve, 25));
      }
    }
    nginx.serve = await serveSite(site);
  });
  after(async () => {
    if (nginx.process && nginx.process.exitCode === null) {
      nginx.process.kill('SIGQUIT');
      await nginx.exited;
    }
    await nginx.serve?.close();
    if (nginx.folder) rmSync(nginx.folder, {recursive: true, force: true});
  });

  test('sends every file with the headers, type and compression make serve sends', async () => {
    for (const name of FILES) {
      const fromNginx = await servedHeaders(nginx.origin, name);
      const fromServe = await servedHeaders(nginx.serve.origin, name);
      assert.deepEqual(fromNginx, fromServe, name);
    }
    const index = await servedHeaders(nginx.origin, '');
    assert.deepEqual(index, await servedHeaders(nginx.serve.origin, 'index.html'));
  });

  test('tells browsers to come back over HTTPS only, for a year', async () => {
    for (const name of ['', ...FILES]) {
      const {headers} = await fetchRaw(nginx.origin, `/${name}`);
      assert.equal(headers['strict-transport-security'], 'max-age=31536000', name);
    }
  });

  test('on port 80, sends every request to the same address over HTTPS', async () => {
    for (const target of ['/', '/index.html?at=1500&seed=2', '/missing.png']) {
      for (const method of ['GET', 'HEAD']) {
        const answer = await fetchRaw(nginx.plainOrigin, target, {Host: 'example.org'}, method);
        assert.equal(answer.status, 301, `${method} ${target}`);
        assert.equal(answer.headers.location, `https://example.org${target}`);
      }
    }
  });

  test('sends validators, and answers a request that has the file with 304', async () => {
    for (const name of FILES) {
      const first = await fetchRaw(nginx.origin, `/${name}`, {'Accept-Encoding': 'gzip'});
      assert.ok(first.headers.etag, name);
      assert.ok(first.headers['last-modified'], name);
      assert.ok(decoded(first).equals(readFileSync(join(site, name))), name);
      const again = await fetchRaw(
          nginx.origin, `/${name}`,
          {'Accept-Encoding': 'gzip', 'If-None-Match': first.headers.etag});
      assert.equal(again.status, 304, name);
    }
  });
});

// The rules of a _headers file (Netlify's, Cloudflare Pages'): a path pattern on
// a line of its own, where * matches anything, and its headers indented below.
function headersFileRules(text) {
  const rules = [];
  for (const line of text.split('\n')) {
    if (line.trim() === '' || line.trim().startsWith('#')) continue;
    if (!/^\s/.test(line)) {
      rules.push({pattern: line.trim(), headers: {}});
    } else {
      const [name, ...value] = line.trim().split(':');
      rules.at(-1).headers[name.trim().toLowerCase()] = value.join(':').trim();
    }
  }
  return rules;
}

describe('the site\'s _headers file', () => {
  test('names, for every file, the headers make serve sends', async () => {
    const rules = headersFileRules(readFileSync(join(site, '_headers'), 'utf8'));
    const serve = await serveSite(site);
    try {
      for (const name of FILES) {
        const given = {};
        for (const {pattern, headers} of rules) {
          const expression = new RegExp(`^${pattern.replace(/[.]/g, '\\.').replace(/\*/g, '.*')}$`);
          if (!expression.test(`/${name}`)) continue;
          // A header two rules give would be sent as both, joined by a comma.
          for (const header of Object.keys(headers))
            assert.equal(given[header], undefined, `${name} ${header} given twice`);
          Object.assign(given, headers);
        }
        const sent = await servedHeaders(serve.origin, name);
        for (const header of HEADERS) assert.equal(given[header], sent[header], `${name} ${header}`);
        // The hosts type html, css, js and png alike; the rest the file says.
        if (given['content-type']) assert.equal(given['content-type'], sent.type, name);
        else assert.match(name, /\.(html|css|js|png)$/, `${name} has no type in _headers`);
      }
    } finally {
      await serve.close();
    }
  });
});
