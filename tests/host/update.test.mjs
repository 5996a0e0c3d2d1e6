// A real update, end to end: the update server offers a newer build of the host, signed with the
// minisign tool; the host downloads, verifies and installs it, restarts as the new version, finds no
// further update and opens the web client. Correctly signed packages that are not the announced newer
// version are refused and leave the program as it was; a package address on plain http to a remote
// host fails the check.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, test } from 'node:test';
import {
  connectPage, hostBinary, launchHost, splashState, startServer, tempDir, waitFor,
} from './lib/harness.mjs';
import { MANIFEST_PATH, serveUpdate, signPackage, stageUpdate } from './lib/update-server.mjs';

const sha256 = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');

const cleanups = [];
// Each test stops its hosts and servers before the next starts: the engine is heavy, and a host
// left running slows every later start on a small machine.
afterEach(async () => { for (const cleanup of cleanups.splice(0).reverse()) await cleanup(); });

const INSTALL_FAILED = '更新安装失败，请重试。';
const CHECK_FAILED = '无法连接更新服务器，请检查网络。';
const PACKAGE_PATH = '/packages/corvani-test-1.0.2';

// Writes `bytes` as the package file `name` in `dir` and signs it; returns the manifest's signature text.
function sign(dir, name, bytes) {
  const file = path.join(dir, name);
  fs.writeFileSync(file, bytes);
  return signPackage(file, name);
}

// The program's version note (owner "Corvani", type 1) rewritten to another version of the same
// length, as a build of that version would carry it. The debugging information holds a copy of the
// note's value too; every copy is rewritten.
function withVersion(program, from, to) {
  const note = (version) => {
    const header = Buffer.alloc(12);
    header.writeUInt32LE(8, 0);
    header.writeUInt32LE(version.length + 1, 4);
    header.writeUInt32LE(1, 8);
    return Buffer.concat([header, Buffer.from(`Corvani\0${version}\0`, 'latin1')]);
  };
  const copy = Buffer.from(program);
  let copies = 0;
  for (let at = copy.indexOf(note(from)); at >= 0; at = copy.indexOf(note(from), at + 1)) {
    note(to).copy(copy, at);
    copies += 1;
  }
  assert.ok(copies > 0, `the program carries the version note of ${from}`);
  return copy;
}

// A temporary folder removed when the tests end.
function scratchDir(prefix) {
  const dir = tempDir(prefix);
  cleanups.push(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// A copy of the test host in its own folder, to be updated (or not).
function installedHost(work) {
  const installed = path.join(work, 'corvani-test');
  fs.copyFileSync(hostBinary, installed);
  fs.chmodSync(installed, 0o755);
  return installed;
}

// Serves a manifest announcing 1.0.2 with `url` and `signature`, and `packageBytes` at PACKAGE_PATH.
async function updateServer({ url, signature, packageBytes }) {
  const server = await serveUpdate({ packagePath: PACKAGE_PATH, url, signature, packageBytes });
  cleanups.push(server.close);
  return server;
}

// Starts the installed host against `server` and waits until its splash page shows `text` as an error.
async function expectSplashError(installed, server, text) {
  const host = await launchHost({
    binary: installed,
    env: { CORVANI_TEST_UPDATE_ORIGIN: server.origin, CORVANI_TEST_UPDATER_TIMEOUT_MS: '60000' },
  });
  cleanups.push(() => host.stop());
  const splash = await connectPage(host, (t) => t.url.startsWith('app://localhost/splash.html'));
  const state = await waitFor(async () => {
    const s = await splash.evaluate(splashState);
    return s.status === text && s;
  }, { timeout: 60000, what: `splash text ${text}` });
  assert.equal(state.statusClass, 'error');
  splash.close();
  return host;
}

test('the host installs a signed newer version of itself and restarts as it', async () => {
  const work = tempDir('corvani-update-');
  const { installed, packageFile, signature, packageBytes } = stageUpdate(work);

  let manifestCalls = 0;
  // The first answer waits until the test watches the splash page's reports, however slow the
  // machine is; otherwise the whole update could be over before the test looks.
  let startWatching;
  const watching = new Promise((resolve) => { startWatching = resolve; });
  const server = await startServer((req, res) => {
    if (req.url === '/releases/desktop/latest/latest.json') {
      manifestCalls += 1;
      const manifest = {
        version: '1.0.2',
        notes: 'test release',
        pub_date: '2026-12-01T08:00:00Z',
        platforms: { 'linux-x86_64': { url: `${server.origin}/packages/corvani-test-1.0.2`, signature } },
      };
      const answer = () => res.end(JSON.stringify(manifest));
      if (manifestCalls === 1) watching.then(answer); else answer();
    } else if (req.url === '/packages/corvani-test-1.0.2') {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': packageBytes.length });
      const parts = 8;
      const size = Math.ceil(packageBytes.length / parts);
      let sent = 0;
      const sendNext = () => {
        if (sent >= packageBytes.length) { res.end(); return; }
        res.write(packageBytes.subarray(sent, sent + size));
        sent += size;
        setTimeout(sendNext, 60);
      };
      sendNext();
    } else {
      res.statusCode = 404;
      res.end();
    }
  });
  cleanups.push(server.close);

  const host = await launchHost({
    binary: installed,
    env: { CORVANI_TEST_UPDATE_ORIGIN: server.origin, CORVANI_TEST_UPDATER_TIMEOUT_MS: '60000' },
  });
  cleanups.push(() => host.stop());
  const splash = await connectPage(host, (t) => t.url.startsWith('app://localhost/splash.html'));
  await splash.evaluate(`(() => {
    const show = window.handleInitEvent;
    window.__reports = [];
    window.handleInitEvent = (event) => { window.__reports.push(event); show(event); };
    return true;
  })()`);
  startWatching();
  const reports = await waitFor(async () => {
    const list = await splash.evaluate('window.__reports').catch(() => null);
    return list && list.some((r) => r.message === '更新安装成功，即将重启...') && list;
  }, { timeout: 60000, what: 'installation reports' });

  const messages = reports.map((r) => r.message);
  const progress = messages.filter((m) => m.startsWith('下载中... ')).map((m) => Number(m.slice(6, -1)));
  assert.ok(progress.length >= 2, messages.join(' | '));
  assert.deepEqual(progress, [...progress].sort((a, b) => a - b));
  assert.equal(progress.at(-1), 100);
  assert.ok(progress.every((p) => Number.isInteger(p) && p >= 0 && p <= 100));
  const installing = messages.indexOf('正在安装更新...');
  assert.ok(installing > messages.lastIndexOf('下载中... 100%'));
  assert.deepEqual(reports.at(-1), { message: '更新安装成功，即将重启...', code: 'ok' });

  // The restarted program is the new version; it finds no newer one and opens the web client.
  await waitFor(() => host.events().some((e) => e.kind === 'start' && e.text === '1.0.2'),
    { timeout: 60000, what: 'restart as 1.0.2' });
  await waitFor(() => host.events().some((e) => e.kind === 'loaded' && e.text.startsWith('ok app://localhost/index.html')),
    { timeout: 60000, what: 'web client after restart' });
  // The new program image keeps none of the old one's descriptors: the debugging connection to the
  // old splash page is closed, not left open with nobody serving it.
  let oldConnectionClosed = false;
  splash.closed.then(() => { oldConnectionClosed = true; });
  await waitFor(() => oldConnectionClosed, { timeout: 10000, what: 'the old debugging connection to close' });
  assert.equal(sha256(installed), sha256(packageFile));
  assert.equal(manifestCalls, 2);
  assert.equal(fs.readdirSync(work).filter((f) => !f.startsWith('corvani-test')).length, 0, 'no temporary files left');
  assert.doesNotMatch(host.stderr, /\[(WARN|ERROR)\]/);
});

test('a correctly signed package that is not the announced newer version is refused', async () => {
  const program = fs.readFileSync(hostBinary);
  const cases = [
    ['the running version 1.0.1', program],
    ['an older version 1.0.0', withVersion(program, '1.0.1', '1.0.0')],
    ['another version 1.0.3', withVersion(program, '1.0.1', '1.0.3')],
  ];
  for (const [name, packageBytes] of cases) {
    const work = scratchDir('corvani-rollback-');
    const installed = installedHost(work);
    const before = sha256(installed);
    const signature = sign(scratchDir('corvani-package-'), 'corvani-test-1.0.2', packageBytes);
    const server = await updateServer({ signature, packageBytes });

    const host = await expectSplashError(installed, server, INSTALL_FAILED);
    await waitFor(() => /^\[ERROR\] 更新安装失败$/m.test(host.stderr), { what: `${name}: install error line` });
    assert.deepEqual(server.requests, [MANIFEST_PATH, PACKAGE_PATH], name);
    assert.equal(sha256(installed), before, `${name}: the executable is untouched`);
    assert.deepEqual(fs.readdirSync(work), ['corvani-test'], `${name}: no temporary files left`);
    assert.ok(!host.events().some((e) => e.kind === 'loaded' && e.text.includes('/index.html')), name);
    await host.stop();
  }
});

test('a package address on plain http to a host that is not loopback fails the check', async () => {
  const work = scratchDir('corvani-plain-http-');
  const installed = installedHost(work);
  const before = sha256(installed);
  const server = await updateServer({ url: 'http://updates.example.org/corvani-test-1.0.2', signature: 'c2ln' });

  const host = await expectSplashError(installed, server, CHECK_FAILED);
  await waitFor(() => /^\[WARN\] 检查更新失败: .*plain http.*http:\/\/updates\.example\.org\/corvani-test-1\.0\.2$/m.test(host.stderr),
    { what: 'check failure line' });
  assert.deepEqual(server.requests, [MANIFEST_PATH]);
  assert.equal(sha256(installed), before);
  await host.stop();
});

test('a package file a killed update left beside the program is gone after the next start; a running update\'s file stays', async () => {
  const work = scratchDir('corvani-leftover-');
  const installed = installedHost(work);
  const killed = path.join(work, '.corvani-test.update-Kx81Qa');
  const running = path.join(work, '.corvani-test.update-Rw27Tb');
  fs.writeFileSync(killed, fs.readFileSync(hostBinary).subarray(0, 4096));
  fs.writeFileSync(running, 'being written');
  // Another instance installing right now holds its file's lock (flock, as the installer does).
  const holder = spawn('flock', ['--exclusive', running, 'sleep', '600'], { stdio: 'ignore', detached: true });
  cleanups.push(() => { try { process.kill(-holder.pid, 'SIGKILL'); } catch { /* gone */ } });
  await waitFor(() => {
    try { execFileSync('flock', ['--exclusive', '--nonblock', running, 'true']); return false; } catch { return true; }
  }, { what: 'the lock held' });
  const updates = await startServer((req, res) => { res.statusCode = 204; res.end(); });
  cleanups.push(updates.close);

  const host = await launchHost({ binary: installed, env: { CORVANI_TEST_UPDATE_ORIGIN: updates.origin } });
  cleanups.push(() => host.stop());
  await waitFor(() => host.events().some((e) => e.kind === 'loaded' && e.text.startsWith('ok app://localhost/index.html')),
    { timeout: 60000, what: 'web client loaded' });
  assert.deepEqual(fs.readdirSync(work).sort(), ['.corvani-test.update-Rw27Tb', 'corvani-test']);
  assert.equal(fs.readFileSync(running, 'utf8'), 'being written');
  assert.match(host.stderr, /^\[WARN\] 已删除未完成的更新文件: .*\.corvani-test\.update-Kx81Qa$/m);
});
