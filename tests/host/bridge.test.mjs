// The bridge of the real host: what the page's global scope holds, the device identity, quitting.
// Report windows: report.test.mjs; links and navigation: navigation.test.mjs.
import assert from 'node:assert/strict';
import { afterEach, describe, test } from 'node:test';
import { connectEntryPage, connectPage, launchHost, sleep, startServer, tempDir } from './lib/harness.mjs';

const cleanups = [];
// Each test stops its hosts and servers before the next starts: the engine is heavy, and a host
// left running slows every later start on a small machine.
afterEach(async () => { for (const cleanup of cleanups.splice(0).reverse()) await cleanup(); });

async function server(answer) {
  const s = await startServer(answer);
  cleanups.push(s.close);
  return s;
}

async function startHost(updates, options = {}) {
  const host = await launchHost({ ...options, env: { CORVANI_TEST_UPDATE_ORIGIN: updates.origin, ...options.env } });
  cleanups.push(() => host.stop());
  return host;
}

const noUpdate = (delay = 0) => (req, res) => setTimeout(() => { res.statusCode = 204; res.end(); }, delay);

test("the page's global scope holds corvaniHost and nothing of the web channel, and the bridge works", async () => {
  const updates = await server(noUpdate());
  const host = await startHost(updates);
  const page = await connectEntryPage(host);
  const scope = await page.evaluate(`(() => {
    const names = Object.getOwnPropertyNames(window);
    const descriptor = Object.getOwnPropertyDescriptor(window, 'corvaniHost');
    return {
      channel: ['qt', 'QWebChannel', 'QObject', 'QWebChannelMessageTypes'].filter((n) => n in window),
      transports: names.filter((n) => { try { return window[n] && typeof window[n] === 'object' && 'webChannelTransport' in window[n]; } catch (e) { return false; } }),
      frozen: Object.isFrozen(corvaniHost), writable: descriptor.writable, configurable: descriptor.configurable,
    };
  })()`);
  assert.deepEqual(scope, { channel: [], transports: [], frozen: true, writable: false, configurable: false });
  const identity = await page.evaluate("corvaniHost.invoke('get_auth_state')");
  assert.match(identity.device_id, /^[0-9a-f]{64}$/);
  assert.equal(await page.evaluate("corvaniHost.invoke('no_such_command').catch((e) => e)"), '未知命令: no_such_command');
  page.close();
});

describe('get_auth_state', () => {
  test('is refused on the splash page while the identity is not known yet', async () => {
    const updates = await server(noUpdate(3000));
    const host = await startHost(updates);
    const splash = await connectPage(host, (t) => t.url.startsWith('app://localhost/splash.html'));
    const outcome = await splash.evaluate(
      "corvaniHost.invoke('get_auth_state').then((v) => ({ ok: v }), (e) => ({ error: String(e) }))");
    assert.equal(outcome.ok, undefined);
    assert.match(outcome.error, /[\u4e00-\u9fff]/);
    splash.close();
  });

  test('answers one stable device_id: to two calls at once and in a second run', async () => {
    const updates = await server(noUpdate());
    const home = tempDir('corvani-home-');
    const ids = [];
    for (let run = 0; run < 2; run += 1) {
      const host = await startHost(updates, { home });
      const page = await connectEntryPage(host);
      const pair = await page.evaluate(
        "Promise.all([corvaniHost.invoke('get_auth_state'), corvaniHost.invoke('get_auth_state')])");
      assert.deepEqual(pair[0], pair[1]);
      assert.match(pair[0].device_id, /^[0-9a-f]{64}$/);
      ids.push(pair[0].device_id);
      page.close();
      await host.stop();
    }
    assert.equal(ids[0], ids[1]);
  });
});

test('quit_application ends the process with status 1 without answering', async () => {
  const updates = await server(noUpdate());
  const host = await startHost(updates);
  const page = await connectEntryPage(host);
  // The process may be gone before the evaluation itself is answered.
  await page.evaluate("corvaniHost.invoke('quit_application'); true").catch(() => {});
  const { code } = await Promise.race([host.exited, sleep(10000).then(() => ({ code: 'still running' }))]);
  assert.equal(code, 1);
});
