// Debian's WebKitGTK (the engine of Safari): its MiniBrowser, driven by
// WebKitWebDriver over classic WebDriver (plain HTTP, node's fetch), on a
// private Xvfb, for WebKitGTK has no headless mode. Each browser has a
// temporary home and a screen of its own; each tab is a MiniBrowser of its own,
// whose ephemeral session ends with it (and with the tabs opened beside it), so
// no state passes from one test to the next.
//
// What classic WebDriver cannot do, the tab gets elsewhere: a GTK module
// (webkit_tab.cpp, KELPFORGE_WEBKIT_TAB_MODULE) runs the tab's script before
// the page's own and passes on what that script reports (console messages,
// uncaught errors, refused content); and the browser's HTTP proxy, a recording
// one here, sees every request, lets those to 127.0.0.1 through and refuses
// the rest.
import {spawn} from 'node:child_process';
import {existsSync, mkdirSync, readFileSync} from 'node:fs';
import {createServer, request as forward} from 'node:http';
import {join} from 'node:path';
import {createInterface} from 'node:readline';

import {freePort} from '../free_port.mjs';
import {temporaryHome} from './home.mjs';
import {countFramesShown, recordPolicyViolations, Tab} from './tab.mjs';

const miniBrowser =
    process.env.KELPFORGE_MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const webDriver = process.env.KELPFORGE_WEBKITWEBDRIVER || '/usr/bin/WebKitWebDriver';

// What this driver cannot do, and why: the tests that need it skip it here.
const NO_TOUCH = 'WebKitGTK on Xvfb has no touch screen: X offers it none, and its ' +
    'WebDriver simulates none';
export const cannot = {
  touchScreen: NO_TOUCH,
  tapAt: NO_TOUCH,
};
// Debian 13's WebKitGTK shows the canvas elsewhere in its screenshots than the
// page places it (black where the frame's first column should be): a fault not
// yet understood, so the on-screen placement is checked in WebKit on Debian 12
// only; the canvas's own pixels are checked everywhere.
if (Number(readFileSync('/etc/os-release', 'utf8').match(/^VERSION_ID="?(\d+)/m)?.[1]) >= 13) {
  cannot.placedScreenshots = "Debian 13's WebKitGTK screenshots place the canvas off its place";
}

// WebKitGTK's screenshots of a canvas can be a level or two off in a colour
// channel (seen with Debian 13's, where they come through another compositor);
// the canvas's own pixels stay exact (canvasPixels, the frames tests), and
// where each pixel of the frame stands on screen is still checked to the pixel.
export const screenshotTolerance = 3;

// How a tab's hide() takes it out of sight.
export const hiding = 'its window is minimised';

// The screen: room for the largest window the tests ask for, in device pixels.
const SCREEN = '2800x2400x24';

// Runs in the page before its own scripts (and before tab.mjs's countFramesShown
// and recordPolicyViolations, as in the other browsers): what the page logs,
// throws or is refused goes to the driver as ['console', type, text] or
// ['pageerror', message].
function reportToDriver() {
  const post = (...message) =>
      window.webkit.messageHandlers.kelpforgeTab.postMessage(JSON.stringify(message));
  const text = (values) => values.map((value) => String(value)).join(' ');
  for (const [method, type] of [
           ['error', 'error'], ['warn', 'warning'], ['info', 'info'], ['log', 'log'],
           ['debug', 'debug']]) {
    const original = console[method];
    console[method] = function(...values) {
      post('console', type, text(values));
      return original.apply(this, values);
    };
  }
  addEventListener('error', (event) => {
    if (event.target === window) {
      post('pageerror', event.error?.message ?? event.message);
      return;
    }
    // The proxy reports those that came over HTTP.
    const url = event.target.currentSrc || event.target.src || event.target.href || '';
    if (!/^https?:/.test(url)) post('console', 'error', `Failed to load resource: ${url}`);
  }, true);
  addEventListener(
      'unhandledrejection',
      (event) => post('pageerror', event.reason?.message ?? String(event.reason)));
  // The browser's own guess at an icon, /favicon.ico where a page names none,
  // falls under the page's policy too, but is not the page's doing.
  document.addEventListener('securitypolicyviolation', (event) => {
    if (new URL(event.blockedURI, location.href).pathname === '/favicon.ico') return;
    post(
        'console', 'error',
        `Refused to load ${event.blockedURI || 'inline content'}: it breaks the Content ` +
            `Security Policy's ${event.effectiveDirective}`);
  });
}
const TAB_SCRIPT =
    `(${reportToDriver})();\n(${countFramesShown})();\n(${recordPolicyViolations})();`;

// WebDriver's characters for Playwright's names of keys ('Space', 'Control+c').
const KEYS = {
  Space: ' ',
  Enter: '\uE007',
  Escape: '\uE00C',
  Backspace: '\uE003',
  Tab: '\uE004',
  Delete: '\uE017',
  Insert: '\uE016',
  Home: '\uE011',
  End: '\uE010',
  PageUp: '\uE00E',
  PageDown: '\uE00F',
  ArrowLeft: '\uE012',
  ArrowUp: '\uE013',
  ArrowRight: '\uE014',
  ArrowDown: '\uE015',
  Shift: '\uE008',
  Control: '\uE009',
  Alt: '\uE00A',
  Meta: '\uE03D',
  ...Object.fromEntries(
      Array.from({length: 12}, (_, i) => [`F${i + 1}`, String.fromCharCode(0xE031 + i)])),
};
function keyValue(name) {
  if (KEYS[name]) return KEYS[name];
  if ([...name].length === 1) return name;
  throw new Error(`no WebDriver key for ${name}`);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Runs "$@" until it ends or its standard input, a pipe from the tests, closes:
// when the tests end, however they end, so does the program.
const WATCHED = `exec 9<&0 </dev/null
"$@" 9<&- & program=$!
{ read -r _ <&9; kill $program 2>/dev/null; } &
wait $program; status=$?; kill $! 2>/dev/null; exit $status`;

// A program run, watched, in a process group of its own, so that what it starts
// ends with it.
function startGroup(command, args, {stdio: [, ...outputs], ...options}) {
  const child = spawn(
      'sh', ['-c', WATCHED, 'sh', command, ...args],
      {...options, stdio: ['pipe', ...outputs], detached: true});
  child.exited = new Promise((resolve) => child.once('exit', resolve));
  // A pipe to a shell that has ended refuses its end: nothing was to be said.
  child.stdin.on('error', () => {});
  // Closing the pipe ends the program, which the shell waits for; what is
  // left of the group then goes too.
  child.end = async () => {
    child.stdin.end();
    await child.exited;
    try {
      process.kill(-child.pid, 'SIGTERM');
    } catch {
      // None left.
    }
  };
  return child;
}

// A private X screen, its number read from -displayfd once it is ready.
async function startScreen() {
  const server = startGroup(
      'Xvfb', ['-displayfd', '3', '-screen', '0', SCREEN, '-nolisten', 'tcp'],
      {stdio: ['ignore', 'ignore', 'ignore', 'pipe']});
  const display = await new Promise((resolve, reject) => {
    let text = '';
    server.stdio[3].on('data', (data) => {
      text += data;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    server.once('error', reject);
    server.once('exit', () => reject(new Error('Xvfb ended before its screen was ready')));
  });
  server.stdio[3].destroy();
  return {display, end: server.end};
}

// A proxy that tells `onRequest` of each request the browser makes and
// `onFailure` of each answered with an HTTP error, as a browser's console
// would, and passes on only those for 127.0.0.1. The browser's own guess at an
// icon, /favicon.ico where a page names none, is not the page's failure.
async function startRecordingProxy(onRequest, onFailure) {
  const proxy = createServer((request, response) => {
    onRequest(request.url);
    const url = new URL(request.url);
    if (url.hostname !== '127.0.0.1') {
      response.writeHead(502).end();
      return;
    }
    const headers = {...request.headers};
    delete headers['proxy-connection'];
    const outgoing = forward(
        {
          host: url.hostname,
          port: url.port,
          path: url.pathname + url.search,
          method: request.method,
          headers
        },
        (incoming) => {
          if (incoming.statusCode >= 400 && url.pathname !== '/favicon.ico')
            onFailure(request.url, incoming.statusCode);
          response.writeHead(incoming.statusCode, incoming.headers);
          incoming.pipe(response);
        });
    outgoing.on('error', () => response.destroy());
    request.pipe(outgoing);
  });
  // Secure connections go nowhere.
  proxy.on('connect', (request, socket) => {
    onRequest(`https://${request.url}/`);
    socket.end('HTTP/1.1 502 Bad Gateway\r\n\r\n');
  });
  await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve));
  return {
    address: `127.0.0.1:${proxy.address().port}`,
    close: () => new Promise((resolve) => {
      proxy.close(resolve);
      proxy.closeAllConnections();
    }),
  };
}


// WebKitWebDriver on a port of its own, once it answers.
async function startWebDriver(env) {
  for (let attempt = 0;; ++attempt) {
    const port = await freePort();
    const driver =
        startGroup(webDriver, [`--port=${port}`], {env, stdio: ['ignore', 'ignore', 'pipe']});
    driver.url = `http://127.0.0.1:${port}`;
    for (;;) {
      if (driver.exitCode !== null || driver.signalCode !== null) break;
      try {
        const status = await (await fetch(`${driver.url}/status`)).json();
        if (status.value?.ready) return driver;
      } catch {
        // Not listening yet.
      }
      await sleep(20);
    }
    // Another program took the port first.
    if (attempt === 2) throw new Error(`${webDriver} could not start`);
  }
}

// One MiniBrowser under a WebKitWebDriver of its own, with the proxy it goes
// through: a session whose windows are a tab and those opened beside it, which
// share its storage and service workers, and whatever it reports.
class Session {
  constructor(driver, proxy) {
    this.driver = driver;
    this.proxy = proxy;
    this.tabs = new Set();
    createInterface({input: driver.stderr}).on('line', (line) => {
      if (!line.startsWith('kelpforge-tab: ')) return;
      const [event, ...args] = JSON.parse(line.slice('kelpforge-tab: '.length));
      this.emit(event, ...args);
    });
  }

  emit(event, ...args) {
    for (const tab of this.tabs) tab.emit(event, ...args);
  }

  // One WebDriver command, in the session once it has begun; given a timeout
  // in milliseconds, one that has no answer by then fails with a TimeoutError.
  async command(method, path, body, timeout) {
    const url =
        this.id ? `${this.driver.url}/session/${this.id}${path}` : `${this.driver.url}${path}`;
    const response = await fetch(url, {
      method,
      headers: {'Content-Type': 'application/json; charset=utf-8'},
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: timeout === undefined ? undefined : AbortSignal.timeout(timeout),
    });
    const {value} = await response.json();
    if (value?.error)
      throw new Error(`WebKitWebDriver ${method} ${path}: ${value.error}: ${value.message}`);
    return value;
  }

  async begin(capabilities, timeout) {
    this.id = (await this.command('POST', '/session', {
                capabilities: {alwaysMatch: capabilities}
              }, timeout)).sessionId;
  }

  async end() {
    if (this.ended) return;
    this.ended = true;
    try {
      if (this.id) await this.command('DELETE', '');
    } finally {
      await this.driver.end();
      await this.proxy.close();
    }
  }
}

class WebKitTab extends Tab {
  constructor(session, zoom) {
    super();
    this.session = session;
    this.zoom = zoom;
    session.tabs.add(this);
  }

  // A command to this tab's window, the session's current one first.
  async command(method, path, body) {
    if (this.handle !== undefined && this.session.current !== this.handle) {
      await this.session.command('POST', '/window', {handle: this.handle});
      this.session.current = this.handle;
    }
    return this.session.command(method, path, body);
  }

  async start(viewport) {
    this.handle = await this.session.command('GET', '/window');
    this.session.current = this.handle;
    await this.resize(viewport);
  }

  // Another tab of the same browser, with as much room: a window of its own,
  // for MiniBrowser opens a tab behind the one in front, hidden.
  async openBeside() {
    const {handle} = await this.command('POST', '/window/new', {type: 'window'});
    const tab = new WebKitTab(this.session, this.zoom);
    tab.handle = handle;
    await tab.resize(this.viewport);
    return tab;
  }

  // The page's room in the window's pixels: its CSS pixels times the zoom, which
  // WebKit leaves out of devicePixelRatio.
  async room() {
    const [width, height] =
        await this.evaluate(() => [visualViewport.width, visualViewport.height]);
    return {width: Math.round(width * this.zoom), height: Math.round(height * this.zoom)};
  }

  async goto(url) { await this.command('POST', '/url', {url}); }

  // fn(arg) in the page, or the value of fn when it is an expression's text,
  // awaited there when it is a promise.
  async evaluate(fn, arg) {
    const run = typeof fn === 'string' ? `(${fn})` : `(${fn})(arguments[0])`;
    const {value, error} = await this.command('POST', '/execute/async', {
      script: `const done = arguments[1];
               Promise.resolve().then(() => ${run}).then(
                   (value) => done({value: value === undefined ? null : value}),
                   (error) => done({error: String(error)}));`,
      args: [arg === undefined ? null : arg],
    });
    if (error !== undefined) throw new Error(error);
    return value;
  }

  // Polled by a timer: a hidden page has no animation frames to poll on.
  async waitFor(fn, arg, timeout) {
    const end = Date.now() + timeout;
    while (!await this.evaluate(fn, arg)) {
      if (Date.now() > end) throw new Error(`waited ${timeout} ms for ${fn}`);
      await sleep(50);
    }
  }

  async press(keys) {
    const names = keys.split('+');
    const key = keyValue(names.pop());
    const modifiers = names.map(keyValue);
    const actions = [
      ...modifiers.map((value) => ({type: 'keyDown', value})),
      {type: 'keyDown', value: key},
      {type: 'keyUp', value: key},
      ...modifiers.reverse().map((value) => ({type: 'keyUp', value})),
    ];
    await this.command('POST', '/actions', {actions: [{type: 'key', id: 'keyboard', actions}]});
  }

  async moveMouse(x, y) {
    const actions = [{type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport'}];
    await this.command('POST', '/actions', {
      actions: [{type: 'pointer', id: 'mouse', parameters: {pointerType: 'mouse'}, actions}],
    });
  }

  tapAt() { throw new Error(cannot.tapAt); }

  // Asks the browser, through the page and the GTK module, for what WebDriver
  // cannot do; the answer comes once it is done.
  async askBrowser(command, argument) {
    const known = await this.evaluate(
        (message) => window.webkit.messageHandlers.kelpforgeBrowser.postMessage(message),
        [command, argument]);
    if (known !== true) throw new Error(`the WebKit tests' GTK module does not know ${command}`);
  }

  // fn(arg) in the page before its own scripts, from the next load on.
  addInitScript(fn, arg) {
    return this.askBrowser(
        'addInitScript', `(${fn})(${arg === undefined ? '' : JSON.stringify(arg)});`);
  }

  // prefers-reduced-motion from now on, as a change of the desktop's setting.
  setReducedMotion(reduce) { return this.askBrowser('reduceMotion', reduce); }

  async click(selector) {
    const element =
        await this.command('POST', '/element', {using: 'css selector', value: selector});
    await this.command('POST', `/element/${Object.values(element)[0]}/click`, {});
  }

  // The window made as large as the page's room (CSS pixels, or the window's
  // when zoomed) needs, once the page sees that room.
  async resize({width, height}) {
    this.viewport = {width, height};
    // What the window has besides the page: its tool bar.
    const window = await this.command('GET', '/window/rect');
    const before = await this.room();
    await this.command('POST', '/window/rect', {
      width: width + window.width - before.width,
      height: height + window.height - before.height,
    });
    const end = Date.now() + 10000;
    for (;;) {
      const room = await this.room();
      if (room.width === width && room.height === height) return;
      if (Date.now() > end) {
        // MiniBrowser's tool bar keeps its window at least 447 pixels wide.
        const why = room.width > width ? ': no narrower than its tool bar' : '';
        throw new Error(
            `the page has ${room.width} x ${room.height}, not ${width} x ${height}${why}`);
      }
      await sleep(50);
    }
  }

  async screenshot() { return Buffer.from(await this.command('GET', '/screenshot'), 'base64'); }

  // Minimises the window: the page is hidden and given no animation frames.
  // Setting its size again restores it.
  async hide() { this.restore = await this.command('POST', '/window/minimize', {}); }
  async show() {
    const {width, height} = this.restore;
    await this.command('POST', '/window/rect', {width, height});
  }

  // Closes the window, and with the last the browser.
  async close() {
    if (this.closed) return;
    this.closed = true;
    this.session.tabs.delete(this);
    if (this.session.tabs.size === 0) {
      await this.session.end();
    } else {
      await this.command('DELETE', '/window');
      this.session.current = undefined;
    }
  }
}

// Options: screenScale, the device pixels per CSS pixel of the screen the
// browser is on, a whole number (GDK_SCALE: GTK 3 scales a screen by whole
// factors only); filesReadNeighbours, whether a page opened from a file may
// read the files beside it; pageZoom, the zoom of every page, as Ctrl + and
// Ctrl - set it (1.2 for 120 %), where tabs' sizes are the window's pixels;
// reducedMotion, the desktop asking for reduced motion.
export async function launch({
  screenScale = 1,
  filesReadNeighbours = false,
  pageZoom = 1,
  reducedMotion = false,
  touchScreen = false,
  ...others
} = {}) {
  if (Object.keys(others).length) throw new Error(`no such WebKit option: ${Object.keys(others)}`);
  if (touchScreen) throw new Error(cannot.touchScreen);
  if (!Number.isInteger(screenScale))
    throw new Error(`WebKitGTK's screens have whole scales, not ${screenScale}`);
  for (const program of [miniBrowser, webDriver]) {
    if (!existsSync(program)) throw new Error(`no ${program} (webkit2gtk-driver)`);
  }
  const tabModule = process.env.KELPFORGE_WEBKIT_TAB_MODULE;
  if (!tabModule || !existsSync(tabModule)) {
    throw new Error(
        `KELPFORGE_WEBKIT_TAB_MODULE (${tabModule}) names no module: make web builds it`);
  }
  const home = temporaryHome('webkit');
  let screen;
  try {
    mkdirSync(join(home.path, 'runtime'), {mode: 0o700});
    screen = await startScreen();
  } catch (error) {
    home.remove();
    throw error;
  }
  const env = {
    ...home.env,
    DISPLAY: screen.display,
    GDK_BACKEND: 'x11',
    GDK_SCALE: String(screenScale),
    XDG_RUNTIME_DIR: join(home.path, 'runtime'),
    // No session bus to start, no accessibility bus, no settings daemon.
    DBUS_SESSION_BUS_ADDRESS: 'disabled:',
    NO_AT_BRIDGE: '1',
    GSETTINGS_BACKEND: 'memory',
    KELPFORGE_TAB_SCRIPT: TAB_SCRIPT,
    KELPFORGE_PAGE_ZOOM: String(pageZoom),
    KELPFORGE_REDUCED_MOTION: reducedMotion ? '1' : '0',
  };
  delete env.WAYLAND_DISPLAY;
  const sessions = new Set();
  return {
    async open(viewport) {
      // WebKitWebDriver waits without end for a MiniBrowser that never reports
      // back (seen on a loaded machine: the browser gone at its start, the
      // driver still waiting): a start with no answer in a minute is given up,
      // and made once more under a new driver.
      for (let attempt = 1;; ++attempt) {
        const tab = await this.openOnce(viewport, 60000).catch((error) => {
          if (error.name === 'TimeoutError' && attempt < 2) return undefined;
          throw error;
        });
        if (tab) return tab;
      }
    },
    async openOnce(viewport, timeout) {
      let session;
      const proxy = await startRecordingProxy(
          (url) => session?.emit('request', url),
          (url, status) => session?.emit(
              'console', 'error',
              `Failed to load resource: the server responded with a status of ${status}: ${url}`));
      try {
        session = new Session(await startWebDriver(env), proxy);
      } catch (error) {
        await proxy.close();
        throw error;
      }
      sessions.add(session);
      try {
        await session.begin({
          proxy:
              {proxyType: 'manual', httpProxy: proxy.address, sslProxy: proxy.address, noProxy: []},
          'webkitgtk:browserOptions': {
            binary: miniBrowser,
            args: [
              '--automation',
              `--gtk-module=${tabModule}`,
              ...(filesReadNeighbours ? ['--allow-file-access-from-file-urls=true'] : []),
            ],
          },
        }, timeout);
        const tab = new WebKitTab(session, pageZoom);
        await tab.start(viewport);
        return tab;
      } catch (error) {
        await session.end();
        throw error;
      }
    },
    async close() {
      try {
        for (const session of sessions) await session.end();
        await screen.end();
      } finally {
        home.remove();
      }
    },
  };
}
