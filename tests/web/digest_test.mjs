// The WebAssembly effect computes the native one's bytes: texture, tables,
// frames and offsets, fingerprinted by kelpforge-digest in both builds.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {existsSync} from 'node:fs';
import {test} from 'node:test';

function built(variable) {
  const path = process.env[variable];
  if (!path || !existsSync(path)) throw new Error(`${variable} (${path}) is not built`);
  return path;
}
const native = built('KELPFORGE_NATIVE_DIGEST');
const web = built('KELPFORGE_WEB_DIGEST');

for (const args of [[], ['--offsets', '4294000000', '4294967295']]) {
  test(`kelpforge-digest ${args.join(' ')} prints the same under node as natively`, () => {
    const expected = execFileSync(native, args, {encoding: 'utf8'});
    const actual = execFileSync(process.execPath, ['--no-experimental-fetch', web, ...args], {
      encoding: 'utf8',
    });
    assert.match(expected, /^(texture|offsets) /);
    assert.equal(actual, expected);
  });
}
