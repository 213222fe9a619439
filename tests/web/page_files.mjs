// The files a built page loads itself, by the names it gives them: the style
// sheet, the script and the .wasm carry a hash of their content in theirs.
import {readFileSync} from 'node:fs';
import {join} from 'node:path';

export function pageFiles(site) {
  const page = readFileSync(join(site, 'index.html'), 'utf8');
  const named = (what, pattern) => {
    const name = page.match(pattern)?.[1];
    if (!name) throw new Error(`${site}/index.html names no ${what}`);
    return name;
  };
  return {
    style: named('style sheet', /<link rel="stylesheet" href="([^"]+)">/),
    script: named('script', /<script src="([^"]+)"><\/script>/),
    wasm: named('.wasm', /<link rel="preload" href="([^"]+)" as="fetch"/),
  };
}

// The page and those three, as the site names them.
export function firstLoad(site) {
  const {style, script, wasm} = pageFiles(site);
  return ['index.html', style, script, wasm];
}
