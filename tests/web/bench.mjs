// make bench: milliseconds per frame of the WebAssembly draw, under node and in
// headless Chromium, against the native draw, in turns on the same machine in
// one run. Usage: node bench.mjs NATIVE_EFFECT_BENCH WEB_DRAW_BENCH_JS
import {execFileSync} from 'node:child_process';
import {copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {basename, join} from 'node:path';

import {launchBrowser, openPage, serveSite} from './harness.mjs';

const [nativeBench, webBench] = process.argv.slice(2);
if (!nativeBench || !webBench) throw new Error('usage: node bench.mjs EFFECT_BENCH DRAW_BENCH_JS');
const ROUNDS = 3;
const scratch = mkdtempSync(join(tmpdir(), 'kelpforge-bench-'));

// Google Benchmark's own figures for each native path, in nanoseconds.
function native() {
  const out = join(scratch, 'native.json');
  execFileSync(
      nativeBench,
      ['--benchmark_filter=DRAWTUNNEL', `--benchmark_out=${out}`, '--benchmark_out_format=json'],
      {stdio: 'ignore'});
  const times = {};
  for (const run of JSON.parse(readFileSync(out, 'utf8')).benchmarks) {
    const scale = {ns: 1, us: 1e3, ms: 1e6}[run.time_unit];
    times[run.name.replace('DRAWTUNNEL/', '')] = run.real_time * scale;
  }
  return times;
}

function parse(lines) {
  const times = {};
  for (const line of lines) {
    const [name, value] = line.trim().split(' ');
    if (name === 'used')
      times.used = value;
    else if (name)
      times[name] = Number(value);
  }
  return times;
}

const underNode = () =>
    parse(execFileSync(process.execPath, ['--no-experimental-fetch', webBench], {
            encoding: 'utf8'
          }).split('\n'));

// The same program on a page of its own; its output arrives on the console.
for (const file of [webBench, webBench.replace(/\.js$/, '.wasm')]) {
  copyFileSync(file, join(scratch, basename(file)));
}
writeFileSync(
    join(scratch, 'index.html'),
    `<!DOCTYPE html><title>bench</title><script src="${basename(webBench)}"></script>`);
const server = await serveSite(scratch);
const browser = await launchBrowser();
async function inChromium() {
  const tab = await openPage(browser);
  const lines = [];
  const done = new Promise((resolve) => tab.on('console', (type, text) => {
    lines.push(text);
    if (text.startsWith('used ')) resolve();
  }));
  await tab.goto(`${server.origin}/index.html`);
  await done;
  await tab.close();
  return parse(lines);
}

const rounds = {
  native: [],
  node: [],
  chromium: []
};
try {
  for (let round = 0; round < ROUNDS; ++round) {
    rounds.native.push(native());
    rounds.node.push(underNode());
    rounds.chromium.push(await inChromium());
  }
} finally {
  await browser.close();
  await server.close();
  rmSync(scratch, {recursive: true, force: true});
}

const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (where, path) => {
  const values = rounds[where].map((times) => times[path]).filter((t) => t > 0);
  return values.length ? median(values) / 1e6 : undefined;
};
const shown = (value, digits = 3) => value === undefined ? '-' : value.toFixed(digits);
const paths = [...new Set(rounds.native.flatMap((times) => Object.keys(times)))];
console.log(`\nOne frame's draw in ms, medians of ${ROUNDS} rounds taken in turns:`);
console.log('  path         native   wasm/node   wasm/chromium   chromium ÷ native');
for (const path of paths) {
  const ratio = ms('chromium', path) && ms('native', path) ?
      ms('chromium', path) / ms('native', path) :
      undefined;
  console.log(`  ${path.padEnd(10)} ${shown(ms('native', path)).padStart(8)} ${
      shown(ms('node', path)).padStart(11)} ${shown(ms('chromium', path)).padStart(15)} ${
      shown(ratio, 2).padStart(19)}`);
}
const webPath = rounds.chromium[0].used;
const nativePath = paths.at(-1);
console.log(`  DRAWTUNNEL as shipped: the page's ${webPath} path takes ${
    shown(ms('chromium', webPath))} ms in Chromium, ${
    shown(
        ms('chromium', webPath) / ms('native', nativePath),
        2)} times the desktop's ${nativePath} (${shown(ms('native', nativePath))} ms)`);
