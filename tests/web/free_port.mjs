// A loopback port free at the moment of asking, for a server a test starts
// itself (nginx, WebKitWebDriver) that cannot be told to choose its own.
import {createServer} from 'node:net';

export async function freePort() {
  const probe = createServer();
  await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const {port} = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return port;
}
