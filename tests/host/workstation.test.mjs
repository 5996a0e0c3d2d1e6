// The host on a workstation that is not in perfect shape: a full home folder, a second start, a
// console that does not answer, no runtime folder, service answers that allow caching, an update
// server that answers late, a download folder without room, a profile folder that cannot be
// written. Full and read-only file systems are real ones: small memory file systems (tmpfs) and
// read-only bind mounts, mounted here as root (as CI runs) and unmounted when each test ends.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { afterEach, describe, test } from 'node:test';
import {
  connectEntryPage, connectPage, freePort, launchHost, hostBinary, noUpdate, perTestResources, shownWindows,
  signInTitle, splashState, startServer, startXServer, tempDir, waitFor, xdotool,
} from './lib/harness.mjs';
import { MANIFEST_PATH, stageUpdate } from './lib/update-server.mjs';

const CHECK_FAILED = '无法连接更新服务器，请检查网络。';
const NOT_KEPT = '本机的配置文件夹无法写入：本次登录只在控制台关闭前有效，下次启动需要重新登录。';
const HANDED_OVER = '[DEBUG] 控制台已在运行，已切换到它的窗口';
const APP_ID = process.env.CORVANI_APP_ID || 'org.corvani.console';
const TIME = String.raw`\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d\d:\d\d`;
const PRIVATE = 0o700;

const { cleanups, updateServer, startHost } = perTestResources(afterEach);

// Ends a host as a desktop logout does (its local storage is written out) and waits for the end.
async function stopCleanly(host) {
  process.kill(host.child.pid, 'SIGTERM');
  return host.exited;
}

function mount(args, dir) {
  try {
    execFileSync('mount', [...args, dir], { stdio: ['ignore', 'ignore', 'pipe'] });
  } catch (error) {
    assert.fail(`these tests mount small file systems and need root: mount ${args.join(' ')} ${dir}: ${error.stderr}`);
  }
  cleanups.push(() => {
    // Lazily: the engine's helpers may hold a file there for a moment after the host has gone.
    try { execFileSync('umount', ['-l', dir], { stdio: 'ignore' }); } catch { /* already gone */ }
  });
}

// A memory file system of `size` on `dir`.
function smallFileSystem(dir, size) {
  fs.mkdirSync(dir, { recursive: true });
  mount(['-t', 'tmpfs', '-o', `size=${size},mode=0755`, 'tmpfs'], dir);
}

// Fills the file system of `dir` to the last byte with the file `name`; returns its path.
function fillUp(dir, name = 'filler') {
  const file = path.join(dir, name);
  const fd = fs.openSync(file, 'w');
  try {
    for (const size of [1 << 20, 4096, 1]) {
      const chunk = Buffer.alloc(size, 1);
      try { for (;;) fs.writeSync(fd, chunk); } catch (error) { if (error.code !== 'ENOSPC') throw error; }
    }
  } finally {
    fs.closeSync(fd);
  }
  return file;
}

// The text of the web client's standard dialogs on screen.
const dialogTexts = `[...document.querySelectorAll('.ivu-modal-confirm')]
  .filter((d) => d.offsetParent !== null).map((d) => d.querySelector('.ivu-modal-confirm-body').textContent.trim())`;

describe('a full home folder', () => {
  test('the first start turns the caches off, says so, and reaches the sign-in page (Xvfb)', async () => {
    const home = tempDir('corvani-full-home-');
    smallFileSystem(home, '16m');
    // The runtime folder is a file system of its own on a desktop (/run/user/<uid>).
    const runtime = tempDir('corvani-runtime-');
    cleanups.push(() => fs.rmSync(runtime, { recursive: true, force: true }));
    fs.mkdirSync(path.join(home, '.runtime'));
    const filler = fillUp(home);
    const server = await updateServer();
    const host = await startHost(server, {
      home, xvfb: true, eventLog: path.join(runtime, 'events.log'), env: { XDG_RUNTIME_DIR: runtime },
    });
    const page = await connectEntryPage(host, { timeout: 60000 });
    await page.waitFor(signInTitle, 30000);
    assert.match(host.stderr, /^\[WARN\] 磁盘空间不足，已关闭着色器缓存和网页磁盘缓存: .+ 仅剩 0 MB$/m);
    // Nothing the console writes there would be kept: the sign-in page says so, once.
    await page.waitFor(`${dialogTexts}.length === 1`);
    assert.deepEqual(await page.evaluate(dialogTexts), [NOT_KEPT]);
    assert.match(host.stderr, /^\[WARN\] 配置文件夹无法写入，登录状态不会保留: .+\/webview: 磁盘空间不足$/m);
    assert.equal(fs.statSync(filler).size > 15 * 1024 * 1024, true);
    page.close();
    await stopCleanly(host);
  });
});

describe('one console per user', () => {
  test('a second start hands over to the first, which keeps what it stores; a killed console blocks nothing', async () => {
    const server = await updateServer();
    const first = await startHost(server, { commands: true });
    const page = await connectEntryPage(first);
    await page.evaluate(`localStorage.setItem('probe', 'kept by the first'); true`);
    await first.command('minimise main');

    const startedAt = Date.now();
    const second = await startHost(server, { home: first.home });
    const { code } = await second.exited;
    assert.equal(code, 0, second.stderr);
    assert.ok(Date.now() - startedAt < 10000, `the second start took ${Date.now() - startedAt} ms`);
    assert.equal(second.stdout.trim(), HANDED_OVER);
    assert.equal(second.stderr, '');
    await waitFor(() => first.events().some((e) => e.kind === 'front'), { what: 'the first window to the front' });
    assert.equal(first.events().find((e) => e.kind === 'front').text, 'main minimised=0 maximised=1 visible=1');
    // The first console goes on as it was.
    assert.equal(await page.evaluate(`localStorage.getItem('probe')`), 'kept by the first');
    page.close();
    assert.equal((await stopCleanly(first)).code, 0);

    // What the first stored is there for the next start; then that console is killed, and its lock
    // does not stop the start after it.
    const third = await startHost(server, { home: first.home });
    const again = await connectEntryPage(third);
    assert.equal(await again.evaluate(`localStorage.getItem('probe')`), 'kept by the first');
    again.close();
    await third.stop();
    const fourth = await startHost(server, { home: first.home });
    (await connectEntryPage(fourth)).close();
    assert.doesNotMatch(fourth.stdout, /已在运行/);
  });
});

// The console's folders of a home, as the harness sets the user's folders.
const dataFolder = (home) => path.join(home, '.local/share', APP_ID);
const cacheFolder = (home) => path.join(home, '.cache', APP_ID);
const mode = (file) => fs.statSync(file).mode & 0o777;
const logLines = (home) => fs.readFileSync(path.join(dataFolder(home), 'logs/corvani.log'), 'utf8').split('\n').filter(Boolean);

describe('a console that does not answer', () => {
  test('a new start says so in a window of its own and ends; once the console runs again the next start hands over', async () => {
    const display = await startXServer(cleanups);
    const server = await updateServer();
    const first = await startHost(server, { display });
    (await connectEntryPage(first)).close();
    process.kill(first.child.pid, 'SIGSTOP');
    cleanups.push(() => { try { process.kill(first.child.pid, 'SIGCONT'); } catch { /* gone */ } });

    const second = await startHost(server, { home: first.home, display });
    const [notice] = await waitFor(() => { const w = shownWindows(display, ['--pid', String(second.child.pid)]); return w.length && w; },
      { timeout: 30000, what: 'the window of the start that found no answer' });
    assert.equal(notice.name, 'Corvani');
    assert.match(second.stderr, /^\[ERROR\] 控制台已在运行，但没有响应: .+$/m);
    assert.ok(logLines(first.home).some((line) => new RegExp(`^${TIME} \\[ERROR\\] 控制台已在运行，但没有响应: `).test(line)));
    // The operator reads it and presses Enter: the start ends.
    xdotool(display, ['windowfocus', '--sync', notice.id]);
    xdotool(display, ['key', 'Return']);
    assert.deepEqual(await second.exited, { code: 1, signal: null });

    process.kill(first.child.pid, 'SIGCONT');
    const third = await startHost(server, { home: first.home, display });
    assert.equal((await third.exited).code, 0, third.stderr);
    assert.equal(third.stdout.trim(), HANDED_OVER);
    await waitFor(() => first.events().some((e) => e.kind === 'front'), { what: 'the console\'s window to the front' });
  });
});

describe('no runtime folder', () => {
  test('the console starts beside a lock and a socket of its names held in the shared temporary folder, and locks in its private data folder', async () => {
    // The shared temporary folder, where another user's console holds the same names and took the
    // name of this user's runtime folder first.
    const shared = tempDir('corvani-shared-tmp-');
    fs.chmodSync(shared, 0o1777);
    cleanups.push(() => fs.rmSync(shared, { recursive: true, force: true }));
    fs.mkdirSync(path.join(shared, `runtime-${os.userInfo().username}`), { mode: 0o700 });
    fs.chownSync(path.join(shared, `runtime-${os.userInfo().username}`), 65534, 65534);
    const lockFile = path.join(shared, `${APP_ID}.lock`);
    fs.writeFileSync(lockFile, '');
    const holder = spawn('flock', [lockFile, 'sleep', '600'], { stdio: 'ignore', detached: true });
    cleanups.push(() => { try { process.kill(-holder.pid, 'SIGKILL'); } catch { /* gone */ } });
    await waitFor(() => spawnSync('flock', ['-n', lockFile, 'true']).status === 1, { what: 'the lock held' });
    const peers = new Set();
    const socket = net.createServer((peer) => peers.add(peer));  // takes connections and never answers
    await new Promise((resolve) => socket.listen(path.join(shared, `${APP_ID}.socket`), resolve));
    cleanups.push(() => new Promise((resolve) => { for (const peer of peers) peer.destroy(); socket.close(() => resolve()); }));

    const server = await updateServer();
    const host = await startHost(server, { env: { XDG_RUNTIME_DIR: undefined, TMPDIR: shared } });
    (await connectEntryPage(host)).close();
    assert.doesNotMatch(host.stdout + host.stderr, /已在运行|无法确认/);
    const ownLock = path.join(dataFolder(host.home), `${APP_ID}.lock`);
    assert.ok(fs.existsSync(ownLock), 'the lock is in the data folder');
    assert.equal(mode(path.dirname(ownLock)), PRIVATE);
    assert.ok(fs.existsSync(path.join(dataFolder(host.home), `${APP_ID}.socket`)), 'so is the socket');
    // And a second start finds it there.
    const second = await startHost(server, { home: host.home, env: { XDG_RUNTIME_DIR: undefined, TMPDIR: shared } });
    assert.equal((await second.exited).code, 0, second.stderr);
    assert.equal(second.stdout.trim(), HANDED_OVER);
  });
});

describe('what the console keeps on disk', () => {
  test('answers that allow caching leave none of their names or phones under the home; the folders are private', async () => {
    const people = [{ name: '缓存测试甲', phone: '13911112222' }, { name: '缓存测试乙', phone: '13933334444' }];
    // Service answers with no Cache-Control at all (validators only) or one that invites caching.
    const service = await startServer((req, res) => {
      const headers = {
        'Content-Type': 'application/json;charset=UTF-8',
        'Access-Control-Allow-Origin': 'app://localhost',
        'Last-Modified': new Date(Date.now() - 86400000).toUTCString(),
        ETag: `"${req.url.length}"`,
        ...(req.url.includes('cached') ? { 'Cache-Control': 'max-age=3600' } : {}),
      };
      res.writeHead(200, headers);
      res.end(JSON.stringify({ code: 0, msg: '', data: { rows: people, total: people.length } }));
    });
    cleanups.push(service.close);
    const server = await updateServer();
    const host = await startHost(server, { env: { CORVANI_TEST_SERVICE_ORIGIN: service.origin } });
    const page = await connectEntryPage(host);
    for (const route of ['test/user/list?page=1', 'test/user/list?page=1&cached=1']) {
      const text = await page.evaluate(`new Promise((resolve, reject) => {
        const request = new XMLHttpRequest();
        request.open('GET', '${service.origin}/cognition-api/${route}');
        request.onload = () => resolve(request.responseText);
        request.onerror = () => reject(new Error('request failed'));
        request.send();
      })`);
      assert.ok(text.includes(people[0].name), text);
    }
    page.close();
    assert.equal((await stopCleanly(host)).code, 0);

    const found = [];
    for (const name of fs.readdirSync(host.home, { recursive: true })) {
      const file = path.join(host.home, name);
      if (!fs.lstatSync(file).isFile()) continue;
      const bytes = fs.readFileSync(file);
      for (const text of people.flatMap((p) => [p.name, p.phone])) {
        for (const encoding of ['utf8', 'utf16le']) if (bytes.includes(Buffer.from(text, encoding))) found.push(`${name}: ${text} (${encoding})`);
      }
    }
    assert.deepEqual(found, []);
    for (const folder of [dataFolder(host.home), path.join(dataFolder(host.home), 'webview'), path.join(dataFolder(host.home), 'logs'),
      cacheFolder(host.home), path.join(cacheFolder(host.home), 'webview')]) {
      assert.equal(mode(folder), PRIVATE, folder);
    }
  });
});

// An update server on a port fixed in advance, which the test brings up when it likes.
async function lateServer(answer) {
  const port = await freePort();
  const origin = `http://127.0.0.1:${port}`;
  let server = null;
  cleanups.push(() => new Promise((resolve) => (server ? server.close(() => resolve()) : resolve())));
  return {
    origin,
    requests: [],
    up() {
      server = http.createServer((req, res) => { this.requests.push(req.url); answer(req, res, origin); });
      server.keepAliveTimeout = 1;
      return new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
    },
  };
}

// Waits for the splash page's final check failure with "重试" on offer, runs `before`, and presses
// "重试" with the mouse.
async function retryAfterCheckFailure(splash, before = async () => {}) {
  const state = await waitFor(async () => {
    const s = await splash.evaluate(`({ ...${splashState}, retry: !document.getElementById('retry').hidden,
      focused: document.activeElement?.id })`);
    return s.status === CHECK_FAILED && s.retry && s;
  }, { timeout: 30000, what: 'check failure with 重试' });
  assert.deepEqual([state.statusClass, state.spinnerHidden, state.focused], ['error', true, 'retry']);
  await before();
  const box = await splash.evaluate(`(() => { const r = document.getElementById('retry').getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`);
  for (const type of ['mousePressed', 'mouseReleased']) {
    await splash.send('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'left', clickCount: 1 });
  }
}

async function startWithServerDown(server, binary = hostBinary) {
  const host = await launchHost({
    binary, env: { CORVANI_TEST_UPDATE_ORIGIN: server.origin, CORVANI_TEST_UPDATER_TIMEOUT_MS: '3000' },
  });
  cleanups.push(() => host.stop());
  const splash = await connectPage(host, (t) => t.url.startsWith('app://localhost/splash.html'));
  return { host, splash };
}

describe('a late network: "重试" on the splash page', () => {
  test('runs the update check again, with the same texts, until it answers; then the web client opens', async () => {
    const server = await lateServer(noUpdate);
    const { host, splash } = await startWithServerDown(server);
    // Still down: the same check, the same failure, "重试" again; nothing opens meanwhile.
    await retryAfterCheckFailure(splash);
    await retryAfterCheckFailure(splash, () => server.up());
    (await connectEntryPage(host, { timeout: 30000 })).close();
    splash.close();
    assert.deepEqual(server.requests, [MANIFEST_PATH]);
    assert.equal(host.stderr.match(/^\[WARN\] 检查更新失败: .+$/gm).length, 2, host.stderr);
    assert.equal(host.events().filter((e) => e.kind === 'startup' && e.text === 'ended').length, 3);
    assert.match(host.stdout, /^\[DEBUG\] 目标跳转 URL: app:\/\/localhost\/index\.html$/m);
  });

  test('an update announced when the server is back takes the normal update path', async () => {
    const work = tempDir('corvani-late-update-');
    cleanups.push(() => fs.rmSync(work, { recursive: true, force: true }));
    const { installed, signature, packageBytes } = stageUpdate(work);
    let manifestCalls = 0;
    const server = await lateServer((req, res, origin) => {
      if (req.url === MANIFEST_PATH && ++manifestCalls === 1) {
        res.end(JSON.stringify({
          version: '1.0.2', notes: 'late', pub_date: '2026-12-01T08:00:00Z',
          platforms: { 'linux-x86_64': { url: `${origin}/packages/corvani-test-1.0.2`, signature } },
        }));
      } else if (req.url === MANIFEST_PATH) {
        noUpdate(req, res);  // the restarted 1.0.2 finds nothing newer
      } else if (req.url === '/packages/corvani-test-1.0.2') {
        res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': packageBytes.length });
        res.end(packageBytes);
      } else {
        res.statusCode = 404;
        res.end();
      }
    });
    const { host, splash } = await startWithServerDown(server, installed);
    await retryAfterCheckFailure(splash, () => server.up());
    await waitFor(() => host.events().some((e) => e.kind === 'start' && e.text === '1.0.2'),
      { timeout: 60000, what: 'restart as 1.0.2' });
    (await connectEntryPage(host, { timeout: 60000 })).close();
    assert.equal(manifestCalls, 2);
    assert.ok(fs.readFileSync(installed).equals(packageBytes), 'the update was installed');
    assert.equal(host.stderr.match(/^\[WARN\] 检查更新失败: .+$/gm).length, 1, host.stderr);
    assert.doesNotMatch(host.stderr, /\[ERROR\]/);
  });
});

describe('a download folder without room', () => {
  test('a failed download leaves no file, is told in the main window and logged; the next save takes the plain name', async () => {
    const content = Buffer.alloc(2 * 1024 * 1024, 7);
    const files = await startServer((req, res) => {
      res.writeHead(200, {
        'Content-Type': 'application/octet-stream',
        'Content-Disposition': 'attachment; filename="EEG_7.edf"',
        'Content-Length': content.length,
      });
      res.end(content);
    });
    cleanups.push(files.close);
    const server = await updateServer();
    const home = tempDir('corvani-home-');
    const downloads = path.join(home, 'Downloads');
    smallFileSystem(downloads, '4m');
    const filler = fillUp(downloads);
    const host = await startHost(server, { home, env: { CORVANI_TEST_SERVICE_ORIGIN: files.origin } });
    const page = await connectEntryPage(host);
    await page.waitFor(signInTitle);
    const click = `(() => {
      const link = document.createElement('a');
      link.href = '${files.origin}/files/eeg/7.edf';
      document.body.appendChild(link);
      link.click();
      link.remove();
      return true;
    })()`;
    await page.evaluate(click);
    const told = '“EEG_7.edf”下载失败：磁盘空间不足。未保存任何文件，请处理后重新下载。';
    await page.waitFor(`${dialogTexts}.includes(${JSON.stringify(told)})`, 30000).catch(async (error) => {
      throw new Error(`${error.message}\nshown: ${JSON.stringify(await page.evaluate(dialogTexts))}\nfiles: ${fs.readdirSync(downloads)}\nstderr: ${host.stderr}\nevents: ${host.events().map((e) => e.kind + ' ' + e.text).join('\n')}`);
    });
    await waitFor(() => /^\[ERROR\] 文件下载失败: EEG_7\.edf: 磁盘空间不足$/m.test(host.stderr), { what: 'error line' });
    assert.deepEqual(fs.readdirSync(downloads), ['filler']);

    // Room again: the same file under its own name, whole.
    fs.rmSync(filler);
    await page.evaluate(click);
    const saved = path.join(downloads, 'EEG_7.edf');
    await waitFor(() => fs.existsSync(saved) && fs.statSync(saved).size === content.length &&
      fs.readdirSync(downloads).length === 1, { timeout: 30000, what: 'the second download' }).catch((error) => {
      throw new Error(`${error.message}: ${fs.readdirSync(downloads)} ${host.stderr.split('\n').filter((l) => l.startsWith('[')).join('\n')}`);
    });
    assert.ok(fs.readFileSync(saved).equals(content));
    assert.equal(host.stderr.match(/\[ERROR\]/g).length, 1);
    page.close();
  });
});

describe('a download cut off by the network', () => {
  test('leaves no partial file, is told and logged; its name stays free', async () => {
    const content = Buffer.alloc(4 * 1024 * 1024, 8);
    let cut = true;  // the engine tries again by itself a few times: every try is cut off
    const files = await startServer((req, res) => {
      res.writeHead(200, {
        'Content-Type': 'application/octet-stream',
        'Content-Disposition': 'attachment; filename="EEG_8.edf"',
        'Content-Length': content.length,
      });
      if (cut) res.write(content.subarray(0, 256 * 1024), () => res.socket.destroy()); else res.end(content);
    });
    cleanups.push(files.close);
    const server = await updateServer();
    const host = await startHost(server, { env: { CORVANI_TEST_SERVICE_ORIGIN: files.origin } });
    const page = await connectEntryPage(host);
    await page.evaluate(`(() => { const link = document.createElement('a'); link.href = '${files.origin}/files/eeg/8.edf';
      document.body.appendChild(link); link.click(); link.remove(); return true; })()`);
    await page.waitFor(`${dialogTexts}.some((t) => t.startsWith('“EEG_8.edf”下载失败：网络连接中断'))`, 30000);
    await waitFor(() => /^\[ERROR\] 文件下载失败: EEG_8\.edf: 网络连接中断$/m.test(host.stderr), { what: 'error line' });
    const downloads = path.join(host.home, 'Downloads');
    assert.deepEqual(fs.existsSync(downloads) ? fs.readdirSync(downloads) : [], []);

    cut = false;
    await page.evaluate(`(() => { const link = document.createElement('a'); link.href = '${files.origin}/files/eeg/8.edf';
      document.body.appendChild(link); link.click(); link.remove(); return true; })()`);
    const saved = path.join(downloads, 'EEG_8.edf');
    await waitFor(() => fs.existsSync(saved) && fs.statSync(saved).size === content.length &&
      fs.readdirSync(downloads).length === 1, { timeout: 30000, what: 'the next download under the plain name' });
    page.close();
  });
});

describe('a profile folder the host cannot write', () => {
  test('the sign-in page says once that the sign-in will not be kept', async () => {
    const server = await updateServer();
    const first = await startHost(server);
    const page = await connectEntryPage(first);
    await page.evaluate(`localStorage.setItem('account', JSON.stringify({ jwtToken: 'tok', userName: '管理员' })); true`);
    page.close();
    await stopCleanly(first);
    // The profile folder: `webview` in the console's data folder.
    const data = path.join(first.home, '.local/share');
    const profile = fs.readdirSync(data).map((name) => path.join(data, name, 'webview')).find((dir) => fs.existsSync(dir));
    assert.ok(profile, 'the profile folder');
    mount(['--bind', profile], profile);
    mount(['-o', 'remount,bind,ro', profile], profile);

    const host = await startHost(server, { home: first.home });
    const again = await connectEntryPage(host);
    await again.waitFor(signInTitle, 30000);
    await again.waitFor(`${dialogTexts}.length === 1`);
    assert.deepEqual(await again.evaluate(dialogTexts), [NOT_KEPT]);
    assert.match(host.stderr, /^\[WARN\] 配置文件夹无法写入，登录状态不会保留: .+\/webview: 文件夹是只读的$/m);
    again.close();
  });
});

describe('a damaged stored account record', () => {
  test('ends on the sign-in page, with no service to ask', async () => {
    const server = await updateServer();
    const host = await startHost(server, { env: { CORVANI_TEST_SERVICE_ORIGIN: 'http://127.0.0.1:9' } });
    const page = await connectEntryPage(host);
    // Cut off mid-write, as a crash or a full disk leaves it.
    await page.evaluate(`localStorage.setItem('account', '{"jwtToken":"tok","userName":"管'); location.hash = '#/'; location.reload(); true`);
    await waitFor(() => page.evaluate(signInTitle).catch(() => false), { what: 'sign-in page' });
    assert.equal(await page.evaluate(`localStorage.getItem('account')`), null);
    page.close();
  });
});
