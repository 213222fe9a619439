// A static server of the built site, sending the headers the page is made for:
// the strict Content-Security-Policy below on every answer, and each file's own
// type. `make serve` runs it (node tools/serve.mjs FOLDER PORT) and the web tests
// import serveSite, so every test runs under the same policy a host should send.
import {existsSync, readFileSync, realpathSync, statSync} from 'node:fs';
import {createServer} from 'node:http';
import {extname, join, normalize, sep} from 'node:path';
import {pathToFileURL} from 'node:url';

// Nothing but the page's own files: no inline script or style, no data: URL, no
// eval; WebAssembly compiled from its own .wasm ('wasm-unsafe-eval' allows that
// and nothing more).
export const CONTENT_SECURITY_POLICY = [
  'default-src \'none\'',
  'script-src \'self\' \'wasm-unsafe-eval\'',
  'style-src \'self\'',
  'img-src \'self\'',
  'manifest-src \'self\'',
  'worker-src \'self\'',
  'connect-src \'self\'',
].join('; ');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

// Serves `root` on 127.0.0.1 (port 0: any free one). Options: policy, the
// Content-Security-Policy sent (null for none); pages, extra documents by path
// ({'/embed.html': {body, policy}}), for a test's own fixtures. The server can be
// taken off the network and back (offline(true)): every connection is then cut
// as a lost network would. `missing` lists each path asked for that is not there.
export async function serveSite(
    root, {policy = CONTENT_SECURITY_POLICY, pages = {}, port = 0, host = '127.0.0.1'} = {}) {
  const folder = realpathSync(root);
  const missing = [];
  let cut = false;
  const server = createServer((request, response) => {
    if (cut) {
      request.socket.destroy();
      return;
    }
    let path = '';
    try {
      path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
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
      response.end(body);
    };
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
    const file = join(folder, path === sep || path === '/' ? 'index.html' : path);
    const type = TYPES[extname(file)];
    if (!file.startsWith(folder + sep) || !type || !existsSync(file) || !statSync(file).isFile()) {
      missing.push(path);
      send(404, {'Content-Type': 'text/plain; charset=utf-8'}, 'Not found\n');
      return;
    }
    send(200, {'Content-Type': type}, request.method === 'HEAD' ? undefined : readFileSync(file));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });
  return {
    origin: `http://${host}:${server.address().port}`,
    missing,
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
