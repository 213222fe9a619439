// A browser's own temporary home: its profile and whatever else it writes
// (caches, settings, crash reports) go there, and the folder goes when the
// browser closes, or at the latest when the tests exit.
import {mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';

export function temporaryHome(browser) {
  const home = mkdtempSync(join(tmpdir(), `kelpforge-${browser}-`));
  const remove = () => {
    rmSync(home, {recursive: true, force: true});
    process.off('exit', remove);
  };
  process.on('exit', remove);
  return {
    path: home,
    // The environment that keeps the browser's files in the home.
    env: {
      ...process.env,
      HOME: home,
      XDG_CACHE_HOME: join(home, 'cache'),
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_DATA_HOME: join(home, 'data'),
    },
    remove,
  };
}
