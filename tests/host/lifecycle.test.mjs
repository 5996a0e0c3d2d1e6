// A desktop logout or shutdown (SIGTERM), Ctrl+C (SIGINT) or a closed terminal (SIGHUP) ends the
// host as closing its window does: status 0, and what the web client stored is there next time. A
// splash page whose renderer ended is loaded again with its last status.
import assert from 'node:assert/strict';
import { afterEach, test } from 'node:test';
import { killRenderer, rendererPids } from '../lib/renderers.mjs';
import { connectEntryPage, connectPage, launchHost, splashState, startServer, tempDir, waitFor } from './lib/harness.mjs';

const cleanups = [];
// Each test stops its hosts and servers before the next starts: the engine is heavy, and a host
// left running slows every later start on a small machine.
afterEach(async () => { for (const cleanup of cleanups.splice(0).reverse()) await cleanup(); });

test('a value written to local storage just before the signal is there at the next start', async () => {
  const updates = await startServer((req, res) => { res.statusCode = 204; res.end(); });
  cleanups.push(updates.close);
  for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
    const home = tempDir('corvani-home-');
    const env = { CORVANI_TEST_UPDATE_ORIGIN: updates.origin };
    const first = await launchHost({ home, env });
    cleanups.push(() => first.stop());
    const page = await connectEntryPage(first);
    const value = `${signal}-${Date.now()}`;
    await page.evaluate(`localStorage.setItem('probe', ${JSON.stringify(value)}); true`);
    process.kill(first.child.pid, signal);
    assert.deepEqual(await first.exited, { code: 0, signal: null }, signal);
    assert.doesNotMatch(first.stderr, /\[ERROR\]|Segmentation|Aborted/, signal);
    page.close();

    const second = await launchHost({ home, env });
    cleanups.push(() => second.stop());
    const again = await connectEntryPage(second);
    assert.equal(await again.evaluate("localStorage.getItem('probe')"), value, signal);
    again.close();
    await second.stop();
  }
});

test('a splash page whose renderer ended shows its last status again', async () => {
  const updates = await startServer((req, res) => { res.statusCode = 500; res.end(); });
  cleanups.push(updates.close);
  const host = await launchHost({ env: { CORVANI_TEST_UPDATE_ORIGIN: updates.origin } });
  cleanups.push(() => host.stop());
  const failed = async (session) => {
    const s = await session.evaluate(splashState);
    return s.status === '无法连接更新服务器，请检查网络。' && s.statusClass === 'error' && s.spinnerHidden;
  };
  const splash = await connectPage(host, (t) => t.url.startsWith('app://localhost/splash.html'));
  await waitFor(() => failed(splash), { what: 'the final error' });
  splash.close();
  const pids = () => rendererPids(host.events().map((e) => `${e.kind} ${e.text}`), 'main');
  const killed = pids().at(-1);
  killRenderer(host.child.pid, killed);
  await waitFor(() => pids().some((pid) => pid !== killed), { what: 'a new renderer' });
  const again = await connectPage(host, (t) => t.url.startsWith('app://localhost/splash.html'));
  await waitFor(() => failed(again), { what: 'the final error again' });
  assert.match(host.stderr, /\[ERROR\] 主窗口页面进程已结束: 被强制结束/);
  again.close();
});
