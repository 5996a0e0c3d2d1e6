// Start-up of the real host: splash page, update check outcomes, hand-over to the web client.
import assert from 'node:assert/strict';
import { afterEach, describe, test } from 'node:test';
import {
  connectEntryPage, connectPage, noUpdate, perTestResources, splashState, waitFor,
} from './lib/harness.mjs';

const CHECKING = '正在检查更新...';
const CHECK_FAILED = '无法连接更新服务器，请检查网络。';
const ENTRY = 'app://localhost/index.html';

const { updateServer, startHost } = perTestResources(afterEach);

// "No update", held back until the test has seen what the splash page shows meanwhile. The host
// waits for the answer as long as the test needs, so a slow machine changes nothing.
function heldNoUpdate() {
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  return { answer: (req, res) => released.then(() => noUpdate(req, res)), release, env: { CORVANI_TEST_UPDATER_TIMEOUT_MS: '120000' } };
}

describe('no update available', () => {
  test('splash shows the check, then the web client opens with the product title (Xvfb)', async () => {
    const held = heldNoUpdate();
    const server = await updateServer(held.answer);
    const host = await startHost(server, { xvfb: true, env: held.env });
    const page = await connectPage(host, (t) => t.url.startsWith('app://localhost/splash.html'));
    await waitFor(async () => (await page.evaluate(splashState)).status === CHECKING, { what: 'checking text' });
    const state = await page.evaluate(splashState);
    assert.equal(state.spinnerHidden, false);
    page.close();
    held.release();

    (await connectEntryPage(host)).close();
    await waitFor(() => host.events().some((e) => e.kind === 'title' && e.text === 'Corvani'), { what: 'title' });
    // Maximised from the start; un-maximised it is 800 × 600 in the middle of the 1280 × 800 screen.
    const geometry = host.events().find((e) => e.kind === 'window');
    assert.equal(geometry?.text, 'main maximised=1 normal=800x600+240+100');
    assert.match(host.stdout, /^\[DEBUG\] 当前窗口 URL: app:\/\/localhost\/splash\.html$/m);
    assert.match(host.stdout, /^\[DEBUG\] 目标跳转 URL: app:\/\/localhost\/index\.html$/m);
    assert.doesNotMatch(host.stderr, /\[(WARN|ERROR)\]/);
    assert.deepEqual(server.requests, ['/releases/desktop/latest/latest.json']);
  });

  test('a splash address with query and fragment keeps both', async () => {
    const held = heldNoUpdate();
    const server = await updateServer(held.answer);
    const host = await startHost(server, { env: held.env });
    const page = await connectPage(host, (t) => t.url.startsWith('app://localhost/splash.html'));
    await page.evaluate(`location.replace('/splash.html?lang=zh&x=1#/login'); true`);
    await waitFor(async () => (await page.evaluate('location.search')) === '?lang=zh&x=1', { what: 'splash address with query' });
    page.close();
    held.release();
    await waitFor(() => host.stdout.includes('[DEBUG] 目标跳转 URL:'), { what: 'navigation' });
    assert.match(host.stdout, /^\[DEBUG\] 当前窗口 URL: app:\/\/localhost\/splash\.html\?lang=zh&x=1#\/login$/m);
    assert.match(host.stdout, /^\[DEBUG\] 目标跳转 URL: app:\/\/localhost\/index\.html\?lang=zh&x=1#\/login$/m);
    await waitFor(() => host.events().some((e) => e.kind === 'loaded' && e.text.startsWith(`ok ${ENTRY}?lang=zh&x=1`)),
      { what: 'entry page with query' });
  });
});

describe('splash page', () => {
  test('shows messages verbatim; only an error hides the spinner, and for good', async () => {
    const held = heldNoUpdate();  // never released: the splash page stays while the test reports
    const server = await updateServer(held.answer);
    const host = await startHost(server, { env: held.env });
    const page = await connectPage(host, (t) => t.url.startsWith('app://localhost/splash.html'));
    const awkward = 'say "hi" \\ back\\slash\nnext line </b>';
    // Exactly what the host evaluates: the function applied to the event as a JSON literal.
    const report = (message, code) => page.evaluate(
      `window.handleInitEvent(${JSON.stringify({ message, code })}); ${splashState}`);
    await waitFor(() => page.evaluate("typeof window.handleInitEvent === 'function'"), { what: 'splash script' });
    let state = await report('正在检查更新...', 'info');
    state = await report('下载中... 30%', 'ok');
    assert.deepEqual([state.status, state.statusClass, state.spinnerHidden], ['下载中... 30%', '', false]);
    state = await report(awkward, 'error');
    assert.deepEqual([state.status, state.statusClass, state.spinnerHidden], [awkward, 'error', true]);
    state = await report('正在安装更新...', 'info');
    assert.deepEqual([state.status, state.statusClass, state.spinnerHidden], ['正在安装更新...', 'error', true]);
    page.close();
  });
});

describe('the update check fails', () => {
  const cases = [
    ['server error 500', (req, res) => { res.statusCode = 500; res.end('boom'); }],
    ['a body that is not a manifest', (req, res) => { res.setHeader('Content-Type', 'application/json'); res.end('<html>'); }],
    ['a stalling server', () => { /* never answers */ }],
    ['an unreachable server', null],
  ];
  for (const [name, answer] of cases) {
    test(name, async () => {
      let server = await updateServer(answer || (() => {}));
      if (!answer) await server.close();  // nothing listens on that port any more
      const host = await startHost(server, { env: { CORVANI_TEST_UPDATER_TIMEOUT_MS: '1500' } });
      const page = await connectPage(host, (t) => t.url.startsWith('app://localhost/splash.html'));
      const state = await waitFor(async () => {
        const s = await page.evaluate(splashState);
        return s.status === CHECK_FAILED && s;
      }, { what: 'check failure text' });
      assert.equal(state.statusClass, 'error');
      assert.equal(state.spinnerHidden, true);
      await waitFor(() => /^\[WARN\] 检查更新失败: .+$/m.test(host.stderr), { what: 'warn line' });
      await waitFor(() => host.events().some((e) => e.kind === 'startup' && e.text === 'ended'), { what: 'start-up task ended' });
      assert.equal((await page.evaluate(splashState)).path, '/splash.html');
      assert.ok(!host.events().some((e) => e.kind === 'loaded' && e.text.includes('/index.html')));
      assert.ok(!host.stdout.includes('目标跳转'));
      page.close();
    });
  }
});

describe('content security policy of the web client', () => {
  test('inline scripts are refused and fetch is limited to the allowed hosts', async () => {
    const server = await updateServer(noUpdate);
    const foreign = await updateServer((req, res) => { res.setHeader('Access-Control-Allow-Origin', '*'); res.end('{}'); });
    const host = await startHost(server);
    const page = await connectEntryPage(host);
    const outcome = await page.evaluate(`(async () => {
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true';
      document.head.appendChild(script);
      let fetched;
      try { await fetch('${foreign.origin}/probe'); fetched = 'allowed'; } catch (e) { fetched = 'refused'; }
      // The violation reports arrive as events: wait for both (the script's report also means it
      // was refused), with a deadline.
      const reported = (d) => violations.some((v) => v.startsWith(d));
      for (const deadline = Date.now() + 10000; !(reported('script-src') && reported('connect-src')) && Date.now() < deadline;) {
        await new Promise((r) => setTimeout(r, 20));
      }
      return { inlineRan: window.__inlineRan === true, fetched, violations };
    })()`);
    assert.equal(outcome.inlineRan, false);
    assert.equal(outcome.fetched, 'refused');
    assert.ok(outcome.violations.some((d) => d.startsWith('script-src')));
    assert.ok(outcome.violations.some((d) => d.startsWith('connect-src')));
    assert.deepEqual(foreign.requests, []);
    page.close();
  });
});
