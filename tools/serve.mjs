// A static server of the built site, sending the headers the page is made for:
// the strict Content-Security-Policy below on every answer, each file's own
// type, validators (ETag and Last-Modified, a conditional request answered 304)
// and, where the browser takes it, its text compressed. `make serve` runs it
// (node tools/serve.mjs FOLDER PORT) and the web tests import serveSite, so
// every test runs under the same headers a host should send.
import {createHash} from 'node:crypto';
import {existsSync, readFileSync, realpathSync, statSync} from 'node:fs';
import {createServer} from 'node:http';
import {extname, join, posix, sep} from 'node:path';
import {pathToFileURL} from 'node:url';
import {brotliCompressSync, constants, gzipSync} from 'node:zlib';

// Nothing but the page's own files: no inline script, no data: URL, no eval;
// WebAssembly compiled from its own .wasm ('wasm-unsafe-eval' allows that and
// nothing more); no string taken for a script's address but through the one
// Trusted Types policy the page makes. A built site's policy, in its _headers
// file, allows its one style element by its hash instead of style sheets.
export const CONTENT_SECURITY_POLICY = [
  'default-src \'none\'',
  'script-src \'self\' \'wasm-unsafe-eval\'',
  'style-src \'self\'',
  'img-src \'self\'',
  'manifest-src \'self\'',
  'worker-src \'self\'',
  'connect-src \'self\'',
  'require-trusted-types-for \'script\'',
  'trusted-types kelpforge-tunnel-worker',
].join('; ');

// The policy the _headers file in `root` gives every file, as the build writes
// it, or CONTENT_SECURITY_POLICY for a folder without one.
export function sitePolicy(root) {
  let text = '';
  try {
    text = readFileSync(join(root, '_headers'), 'utf8');
  } catch {
    return CONTENT_SECURITY_POLICY;
  }
  const everyFile = text.match(/^\/\*\n((?:[ \t]+.*(?:\n|$))*)/m)?.[1] ?? '';
  return everyFile.match(/^\s*Content-Security-Policy:(.*)$/im)?.[1].trim() ??
      CONTENT_SECURITY_POLICY;
}

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

// A name that carries its content's hash (NAME.HASH.EXT, as the build names the
// page's script and .wasm) never changes content: caches keep it for a year
// without asking again. Everything else is asked again each time.
const HASHED = /\.[0-9a-f]{16}\.(?:js|wasm)$/;
export const CACHED_FOR_EVER = 'public, max-age=31536000, immutable';

// What compresses: the text, and the .wasm, which shrinks as well as text does.
// PNG is compressed already.
const COMPRESSED = new Set(['.html', '.js', '.wasm', '.css', '.webmanifest']);

// The encodings a request's Accept-Encoding takes, best first: Brotli where this
// Node has it, then gzip. Each coding may carry a weight, `;q=` with optional
// whitespace around the semicolon and the parameter's name in either case; a
// weight of 0 refuses the coding, and a coding whose weight is not a qvalue
// (0 to 1, three decimals at most) is left out as if not named at all.
const ENCODINGS = [
  ...(typeof brotliCompressSync === 'function' ? [['br', 'br']] : []),
  ['gzip', 'gz'],
];
const QVALUE = /^(?:0(?:\.\d{0,3})?|1(?:\.0{0,3})?)$/;
function chosenEncoding(header = '') {
  const taken = new Map();
  for (const part of header.split(',')) {
    const [coding, ...parameters] = part.split(';').map((p) => p.trim());
    const name = coding.toLowerCase();
    if (name === '' || taken.has(name)) continue;
    let q = 1;
    for (const parameter of parameters) {
      const [key, value = ''] = parameter.split('=').map((p) => p.trim());
      if (key.toLowerCase() === 'q') q = QVALUE.test(value) ? Number(value) : NaN;
    }
    if (!Number.isNaN(q)) taken.set(name, q);
  }
  const wanted = (name) => (taken.get(name) ?? taken.get('*') ?? 0) > 0;
  return ENCODINGS.find(([name]) => wanted(name));
}

function compress(body, encoding) {
  if (encoding === 'gzip') return gzipSync(body, {level: 9});
  return brotliCompressSync(body, {
    params: {[constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: body.length},
  });
}

// Whether If-None-Match names `tag`, weakly compared as conditional GETs are.
function matches(header, tag) {
  if (header.trim() === '*') return true;
  const bare = (t) => t.trim().replace(/^W\//, '');
  return header.split(',').some((t) => bare(t) === bare(tag));
}

// Serves `root` on 127.0.0.1 (port 0: any free one). Options: policy, the
// Content-Security-Policy sent (null for none; by default the site's own, as
// sitePolicy reads it); pages, extra documents by path
// ({'/embed.html': {body, policy}}), for a test's own fixtures. The server can be
// taken off the network and back (offline(true)): every connection is then cut
// as a lost network would. `missing` lists each path asked for that is not there;
// `answers` each answer given, as {path, status, bytes} (the body's bytes on the
// wire), and `refused` each request cut while offline, as its path.
export async function serveSite(
    root, {policy = undefined, pages = {}, port = 0, host = '127.0.0.1'} = {}) {
  const folder = realpathSync(root);
  if (policy === undefined) policy = sitePolicy(folder);
  const missing = [];
  const answers = [];
  const refused = [];
  // Each file's tag and compressed bodies, while it stays as it was.
  const known = new Map();
  let cut = false;
  const server = createServer((request, response) => {
    if (cut) {
      refused.push(request.url);
      request.socket.destroy();
      return;
    }
    // The path of an origin-form target (or an absolute one's), decoded, with
    // its empty segments and dot segments resolved: `//` is the folder itself,
    // and `//host/file` the file host/file, never another host.
    let path = '';
    try {
      const target = /^https?:\/\//i.test(request.url) ? new URL(request.url).pathname :
                                                         request.url.replace(/[?#].*$/s, '');
      if (target.startsWith('/')) path = posix.normalize(decodeURIComponent(target));
    } catch {
      // A malformed address names no file.
    }
    const send = (status, headers, body) => {
      response.writeHead(status, {
        ...(policy === null ? {} : {'Content-Security-Policy': policy}),
        'Cache-Control': 'no-cache',
        'X-Content-Type-Options': 'nosniff',
        ...headers,
      });
      answers.push({path: request.url, status, bytes: body?.length ?? 0});
      response.end(body);
    };
    // The site is read, never written: a request of any other method is refused
    // before anything is looked up.
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      send(
          405, {'Content-Type': 'text/plain; charset=utf-8', 'Allow': 'GET, HEAD'},
          'Method not allowed\n');
      return;
    }
    if (pages[path]) {
      const page = pages[path];
      const pagePolicy = page.policy === undefined ? policy : page.policy;
      response.writeHead(200, {
        'Content-Type': TYPES['.html'],
        ...(pagePolicy === null ? {} : {'Content-Security-Policy': pagePolicy}),
      });
      response.end(page.body);
      return;
    }
    // The file where it really is, its links followed: anything outside the
    // folder (a link to /etc/passwd in a copy of the site) is not the site's.
    // Its type is that of the name asked for.
    const name = path === '/' ? '/index.html' : path;
    const type = TYPES[extname(name)];
    let file = null;
    if (type && !name.includes('\0')) {
      try {
        const real = realpathSync(join(folder, name));
        if (real.startsWith(folder + sep) && statSync(real).isFile()) file = real;
      } catch {
        // Not there, or not readable: no file.
      }
    }
    if (!file) {
      missing.push(path);
      send(404, {'Content-Type': 'text/plain; charset=utf-8'}, 'Not found\n');
      return;
    }
    const {mtimeMs, size} = statSync(file);
    let entry = known.get(file);
    if (!entry || entry.mtimeMs !== mtimeMs || entry.size !== size) {
      const body = readFileSync(file);
      const hash = createHash('sha256').update(body).digest('base64url').slice(0, 22);
      entry = {mtimeMs, size, body, hash, encoded: new Map()};
      known.set(file, entry);
    }
    const encoding = COMPRESSED.has(extname(name)) ?
        chosenEncoding(request.headers['accept-encoding']) :
        undefined;
    // Each encoding its own tag: a cache must not take one body for another.
    const tag = `"${entry.hash}${encoding ? `-${encoding[1]}` : ''}"`;
    const headers = {
      'Content-Type': type,
      ...(HASHED.test(name) ? {'Cache-Control': CACHED_FOR_EVER} : {}),
      'ETag': tag,
      'Last-Modified': new Date(Math.floor(mtimeMs / 1000) * 1000).toUTCString(),
      ...(COMPRESSED.has(extname(name)) ? {'Vary': 'Accept-Encoding'} : {}),
    };
    const noneMatch = request.headers['if-none-match'];
    const modifiedSince = Date.parse(request.headers['if-modified-since'] ?? '');
    if (noneMatch !== undefined ? matches(noneMatch, tag) : mtimeMs < modifiedSince + 1000) {
      send(304, headers);
      return;
    }
    let body = entry.body;
    if (encoding) {
      if (!entry.encoded.has(encoding[0]))
        entry.encoded.set(encoding[0], compress(entry.body, encoding[0]));
      body = entry.encoded.get(encoding[0]);
      headers['Content-Encoding'] = encoding[0];
    }
    headers['Content-Length'] = body.length;
    send(200, headers, request.method === 'HEAD' ? undefined : body);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });
  return {
    origin: `http://${host}:${server.address().port}`,
    missing,
    answers,
    refused,
    offline(off) {
      cut = off;
      if (off) server.closeAllConnections();
    },
    close: () => new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    }),
  };
}

// node tools/serve.mjs FOLDER [PORT]: serves FOLDER on http://127.0.0.1:PORT/.
if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const [root, portText = '8000'] = process.argv.slice(2);
  const port = Number(portText);
  if (!root || !existsSync(root) || !Number.isInteger(port) || port < 0 || port > 65535) {
    console.error('usage: node tools/serve.mjs FOLDER [PORT]  (FOLDER must exist; PORT 0..65535)');
    process.exit(2);
  }
  try {
    const site = await serveSite(root, {port});
    console.log(
        `Serving ${root} on ${site.origin}/ with its Content-Security-Policy; Ctrl+C stops.`);
  } catch (error) {
    console.error(`serve.mjs: cannot listen on 127.0.0.1:${port}: ${error.message}`);
    process.exit(1);
  }
}
