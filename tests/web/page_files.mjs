// The files a built page loads itself, by the names it gives them: the script
// and the .wasm carry a hash of their content in theirs (its style is inside it).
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
    script: named('script', /<script src="([^"]+)" defer><\/script>/),
    wasm: named('.wasm', /<link rel="preload" href="([^"]+)" as="fetch"/),
  };
}

// The page and those two, as the site names them.
export function firstLoad(site) {
  const {script, wasm} = pageFiles(site);
  return ['index.html', script, wasm];
}
