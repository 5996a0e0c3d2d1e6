// The console installed as a desktop application with scripts/install.sh: the desktop entry and icons
// it installs, the installed program starting on the sign-in page under the entry's window class and
// updating itself in place, ten starts at once giving one console, a system-wide install its user
// cannot write (the update fails, the program keeps working), installs the prefix blocks (refused
// before copying, or stopped part-way), and uninstalls that leave each prefix exactly as it was.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, test } from 'node:test';
import {
  connectEntryPage, launchHost, nextHostBinary, shownWindows, signInTitle, splashError, startServer, startXServer, tempDir,
  waitFor,
} from './lib/harness.mjs';
import { assertValidEntry, installedEntry, snapshot } from './lib/prefix.mjs';
import { MANIFEST_PATH, serveUpdate, signPackage } from './lib/update-server.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const installScript = path.join(root, 'scripts/install.sh');
const buildDir = process.env.CORVANI_BUILD_DIR;
const shippedBinary = process.env.CORVANI_HOST_BIN;
const ICON_SIZES = [16, 24, 32, 48, 64, 128, 256];
const PACKAGE_PATH = '/packages/corvani-1.0.2';
const sha256 = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');

const cleanups = [];
// Each test stops its hosts, servers and X server and removes its folders before the next starts.
afterEach(async () => { for (const cleanup of cleanups.splice(0).reverse()) await cleanup(); });

function scratchDir(prefix) {
  const dir = tempDir(prefix);
  // Reachable by the unprivileged user a system-wide install is run as.
  fs.chmodSync(dir, 0o755);
  cleanups.push(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

function install(args, env = {}) {
  return execFileSync('bash', [installScript, '--build', buildDir, ...args],
    { encoding: 'utf8', env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
}

function pngSize(file) {
  const bytes = fs.readFileSync(file);
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG', `${file} is a PNG`);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

async function noUpdateServer() {
  const server = await startServer((req, res) => { res.statusCode = 204; res.end(); });
  cleanups.push(server.close);
  return server;
}

// Offers the newer test build, signed with the test key.
async function updateServer() {
  const file = path.join(scratchDir('corvani-package-'), 'corvani-1.0.2');
  fs.copyFileSync(nextHostBinary, file);
  const signature = signPackage(file, 'corvani 1.0.2');
  const server = await serveUpdate({ packagePath: PACKAGE_PATH, signature, packageBytes: fs.readFileSync(file) });
  cleanups.push(server.close);
  return { server, packageFile: file };
}

async function startInstalled(prefix, server, options = {}) {
  const host = await launchHost({
    binary: path.join(prefix, 'bin/corvani'),
    ...options,
    env: { CORVANI_TEST_UPDATE_ORIGIN: server.origin, CORVANI_TEST_UPDATER_TIMEOUT_MS: '60000', ...options.env },
  });
  cleanups.push(() => host.stop());
  return host;
}

// Waits for the sign-in page of the web client in the host's main window.
async function expectSignInPage(host) {
  const page = await connectEntryPage(host, { timeout: 60000 });
  const form = await waitFor(() => page.evaluate(signInTitle), { what: 'sign-in page' });
  assert.equal(form, 'Corvani');
  page.close();
}

test('a per-user install gives a valid desktop entry and icons at each size; an uninstall leaves the prefix as it was', () => {
  // A lived-in ~/.local: another program, another entry and an empty icon folder the install also uses.
  const home = scratchDir('corvani-install-home-');
  const prefix = path.join(home, '.local');
  fs.mkdirSync(path.join(prefix, 'bin'), { recursive: true });
  fs.writeFileSync(path.join(prefix, 'bin/other-tool'), '#!/bin/sh\n', { mode: 0o755 });
  fs.mkdirSync(path.join(prefix, 'share/applications'), { recursive: true });
  fs.writeFileSync(path.join(prefix, 'share/applications/other-tool.desktop'), '[Desktop Entry]\n');
  fs.mkdirSync(path.join(prefix, 'share/icons/hicolor/48x48/apps'), { recursive: true });
  const before = snapshot(home);

  // Without --prefix the install goes to the user's own prefix; installing twice is harmless.
  install([], { HOME: home });
  const output = install([], { HOME: home });
  assert.match(output, new RegExp(`program +${prefix}/bin/corvani`));

  const program = path.join(prefix, 'bin/corvani');
  assert.equal(sha256(program), sha256(shippedBinary), 'the shipped program is installed');
  assert.equal(fs.statSync(program).mode & 0o777, 0o755);

  const entry = installedEntry(prefix);
  assertValidEntry(entry.file);
  assert.equal(entry.keys.Type, 'Application');
  assert.equal(entry.keys.Name, 'Corvani');
  assert.match(entry.keys['Name[zh_CN]'], /\p{Script=Han}/u);
  assert.equal(entry.keys.Exec, `"${program}"`);
  assert.equal(entry.keys.TryExec, program);
  assert.equal(entry.keys.Icon, entry.appId);
  assert.equal(entry.keys.StartupWMClass, entry.appId);

  const icons = path.join(prefix, 'share/icons/hicolor');
  for (const size of ICON_SIZES) {
    assert.deepEqual(pngSize(path.join(icons, `${size}x${size}/apps/${entry.appId}.png`)), [size, size], `${size}px icon`);
  }
  assert.match(fs.readFileSync(path.join(icons, `scalable/apps/${entry.appId}.svg`), 'utf8'), /<svg[\s>]/);

  install(['--uninstall'], { HOME: home });
  assert.deepEqual(snapshot(home), before);
  // Nothing is recorded any more: a second uninstall says so.
  assert.throws(() => install(['--uninstall'], { HOME: home }), /no install is recorded/);
});

// Runs install.sh expecting it to fail; resolves with its standard error.
function failingInstall(args, env = {}) {
  try {
    install(args, env);
  } catch (error) {
    return error.stderr;
  }
  assert.fail(`install.sh ${args.join(' ')} succeeded`);
}

test('an install that cannot finish names the path and why, and the uninstall leaves the prefix as it was', () => {
  const home = scratchDir('corvani-install-blocked-');
  const prefix = path.join(home, '.local');
  // A full disk, for the icons only: the program and the entry are in place when the install stops.
  const tools = scratchDir('corvani-install-tools-');
  fs.writeFileSync(path.join(tools, 'cp'), `#!/bin/sh
for last; do :; done
case "$last" in ${prefix}/share/icons/*) echo "cp: error writing '$last': No space left on device" >&2; exit 1 ;; esac
exec /bin/cp "$@"
`, { mode: 0o755 });
  const cases = [
    // [what the prefix holds, environment, what the failure says]
    ['share/icons is a file', () => { fs.mkdirSync(path.join(prefix, 'share'), { recursive: true }); fs.writeFileSync(path.join(prefix, 'share/icons'), 'not a folder'); },
      {}, new RegExp(`${prefix}/share/icons is a file, where a folder is needed`)],
    ['bin/corvani is a folder', () => { fs.mkdirSync(path.join(prefix, 'bin/corvani'), { recursive: true }); },
      {}, new RegExp(`cannot install ${prefix}/bin/corvani: a folder of that name is in the way`)],
    ['the disk fills up at the icons', () => { fs.mkdirSync(path.join(prefix, 'share/applications'), { recursive: true }); },
      { PATH: `${tools}:${process.env.PATH}` },
      new RegExp(`cannot write ${prefix}/share/icons/hicolor/.*: No space left on device\ninstall: the install stopped part-way`)],
  ];
  for (const [name, prepare, env, failure] of cases) {
    fs.rmSync(prefix, { recursive: true, force: true });
    prepare();
    const before = snapshot(home);
    assert.match(failingInstall([], { HOME: home, ...env }), failure, name);
    if (name.startsWith('the disk')) {
      // Placed before the failure, and recorded as placed.
      assert.ok(fs.existsSync(path.join(prefix, 'bin/corvani')), name);
      install(['--uninstall'], { HOME: home });
    } else {
      // Refused before anything was copied: there is nothing to remove.
      assert.deepEqual(snapshot(home), before, name);
      assert.match(failingInstall(['--uninstall'], { HOME: home }), /no install is recorded/, name);
    }
    assert.deepEqual(snapshot(home), before, name);
  }
});

test('the installed program starts on the sign-in page under the window class its entry names', async () => {
  const base = scratchDir('corvani-install-run-');
  const prefix = path.join(base, 'opt/corvani');
  install(['--prefix', prefix, '--test-variant']);
  const entry = installedEntry(prefix);

  const display = await startXServer(cleanups);
  const host = await startInstalled(prefix, await noUpdateServer(), { display });
  await expectSignInPage(host);
  // The main window's WM_CLASS (instance, class), as launchers read it to find the window's entry.
  const tree = execFileSync('xwininfo', ['-root', '-tree', '-display', display], { encoding: 'utf8' });
  const windowClass = /"Corvani": \("([^"]*)" "([^"]*)"\)/.exec(tree);
  assert.ok(windowClass, tree);
  assert.equal(windowClass[2], entry.keys.StartupWMClass);
  await host.stop();

  install(['--prefix', prefix, '--uninstall']);
  assert.deepEqual(snapshot(base), [], 'the folders the install created are gone too');
});

test('ten starts of the installed console at once give one console: nine hand over to it within 10 s and its window comes forward', async () => {
  const base = scratchDir('corvani-install-starts-');
  const prefix = path.join(base, '.local');
  install(['--prefix', prefix, '--test-variant']);
  const entry = installedEntry(prefix);
  const display = await startXServer(cleanups);
  const server = await noUpdateServer();
  const home = scratchDir('corvani-install-starts-home-');

  // A double-click, ten times over: every start on the same home and display at the same moment.
  const hosts = await Promise.all(Array.from({ length: 10 }, () => startInstalled(prefix, server, { display, home })));
  const endedAfter = new Map();
  for (const host of hosts) host.exited.then(() => endedAfter.set(host, Date.now() - host.startedAt));
  await waitFor(() => endedAfter.size >= 9, { timeout: 60000, what: 'nine starts to end' });
  const [console_] = hosts.filter((host) => !endedAfter.has(host));
  assert.ok(console_, 'one start runs on');
  for (const host of hosts.filter((h) => h !== console_)) {
    assert.deepEqual(await host.exited, { code: 0, signal: null }, host.stderr);
    assert.equal(host.stdout.trim(), '[DEBUG] 控制台已在运行，已切换到它的窗口');
    assert.ok(endedAfter.get(host) < 10000, `a start took ${endedAfter.get(host)} ms to hand over`);
  }

  await expectSignInPage(console_);
  assert.equal(endedAfter.size, 9, 'the console that runs is still running');
  // Each start that handed over brought its window forward, once.
  await waitFor(() => console_.events().filter((e) => e.kind === 'front').length === 9, { what: 'nine hand-overs' });
  for (const event of console_.events().filter((e) => e.kind === 'front')) {
    assert.equal(event.text, 'main minimised=0 maximised=1 visible=1');
  }
  assert.deepEqual(shownWindows(display, ['--class', entry.appId]).map((w) => w.name), ['Corvani'],
    'exactly one window of the console on the display');
  await console_.stop();
  install(['--prefix', prefix, '--uninstall']);
});

test('a signed update installs over the installed program and restarts it', async () => {
  const base = scratchDir('corvani-install-update-');
  const prefix = path.join(base, '.local');
  install(['--prefix', prefix, '--test-variant']);
  const program = path.join(prefix, 'bin/corvani');
  const { server, packageFile } = await updateServer();

  const host = await startInstalled(prefix, server);
  await waitFor(() => host.events().some((e) => e.kind === 'start' && e.text === '1.0.2'),
    { timeout: 90000, what: 'restart as 1.0.2' });
  await expectSignInPage(host);
  assert.deepEqual(server.requests, [MANIFEST_PATH, PACKAGE_PATH, MANIFEST_PATH]);
  assert.equal(sha256(program), sha256(packageFile), 'the installed program is the new version');
  assert.equal(fs.statSync(program).mode & 0o777, 0o755);
  assert.deepEqual(fs.readdirSync(path.join(prefix, 'bin')), ['corvani'], 'no temporary files left');
  assert.doesNotMatch(host.stderr, /\[(WARN|ERROR)\]/);
  await host.stop();

  // The updated program is still the installed one: the uninstall takes it away.
  install(['--prefix', prefix, '--uninstall']);
  assert.deepEqual(snapshot(base), []);
});

test('a system-wide install its user cannot write fails the update stage and keeps working', async () => {
  const base = scratchDir('corvani-install-system-');
  const prefix = path.join(base, 'usr/local');
  install(['--prefix', prefix, '--test-variant']);
  const program = path.join(prefix, 'bin/corvani');
  const installed = sha256(program);
  // Installed by root and run by the clinic's user; a test run without root makes the folder read-only.
  const asRoot = process.getuid() === 0;
  const user = asRoot ? { uid: 65534, gid: 65534 } : undefined;
  if (!asRoot) fs.chmodSync(path.join(prefix, 'bin'), 0o555);
  const home = scratchDir('corvani-install-user-');

  const { server } = await updateServer();
  const host = await startInstalled(prefix, server, { user, home });
  await splashError(host, '更新安装失败，请重试。', '[ERROR] 更新安装失败');
  // The folder is checked before anything is downloaded.
  assert.deepEqual(server.requests, [MANIFEST_PATH]);
  assert.equal(sha256(program), installed);
  assert.deepEqual(fs.readdirSync(path.join(prefix, 'bin')), ['corvani']);
  await host.stop();

  // Without an update the same install starts as before.
  const again = await startInstalled(prefix, await noUpdateServer(), { user, home });
  await expectSignInPage(again);
  await again.stop();

  if (!asRoot) fs.chmodSync(path.join(prefix, 'bin'), 0o755);
  install(['--prefix', prefix, '--uninstall']);
  assert.deepEqual(snapshot(base), []);
});
