// scripts/release.sh end to end: with a key made here it builds a release and writes the stations'
// archive and the signed update. The archive installs into an empty home without the checkout's
// build tools and starts on the sign-in page; its uninstall leaves the prefix as it was. Served by a
// local update server, the update files bring a station installed from an older archive to the new
// version, while a latest.json edited to another version is refused by it; and release.sh refuses to
// publish a version that is not newer than the published one.
//
// release.sh runs from a clean copy of the checkout (its tracked files, no node_modules, no build), as
// a clinic's IT would run it from a fresh clone: it installs the web client's packages itself.
// One release build folder serves every case (CORVANI_RELEASE_TEST_BUILD, kept between runs; the copy
// keeps the files' times, so a second run only rebuilds what changed). The older station is the same
// build with an older version and another application identifier: CMake includes a file of ours right
// after the project's own `project()`, which sets the version the programs are built with. The newer
// release leaves both settings out and must carry the project's version and the default identifier,
// since every release configures its build folder afresh.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { connectPage, launchHost, signInTitle, splashError, startServer, tempDir, waitFor } from './lib/harness.mjs';
import { assertValidEntry, installedEntry, snapshot } from './lib/prefix.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const buildDir = process.env.CORVANI_RELEASE_TEST_BUILD || path.join(root, 'build/release-test-build');
// The clean copy release.sh runs from.
const clone = `${buildDir}-source`;
const releaseScript = path.join(clone, 'scripts/release.sh');
const FIRST_APP_ID = 'org.example.first';
const DEFAULT_APP_ID = /set\(CORVANI_APP_ID "([^"]+)"/.exec(fs.readFileSync(path.join(root, 'cmake/CorvaniConfig.cmake'), 'utf8'))[1];
const PASSWORD = 'correct horse battery staple';
const NOTES = '修复打印边距; "quoted" notes\nsecond line';
const RELEASE_PATH = '/releases/desktop/latest/';
const projectVersion = /project\(Corvani VERSION ([0-9.]+)/.exec(fs.readFileSync(path.join(root, 'CMakeLists.txt'), 'utf8'))[1];
const OLDER_VERSION = '0.9.0';
const sha256 = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
const fileName = (version) => `corvani-${version}-linux-x86_64`;
// What the stations asked the update server (the sign-in page may call the service on the same server).
const updateRequests = () => server.requests.filter((url) => url.startsWith(RELEASE_PATH));

const cleanups = [];
let work;
let keys;
let server;
let served = null;  // the folder the update server serves below RELEASE_PATH; null answers 204
const outputs = {};  // version → output folder of its release
const printed = {};  // version → what release.sh printed for it

function scratch(name) {
  const dir = path.join(work, name);
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// A minisign key pair; with a password unless `password` is empty.
function keyPair(name, password) {
  const pub = path.join(work, `${name}.pub`);
  const key = path.join(work, `${name}.key`);
  execFileSync('minisign', ['-G', ...(password ? [] : ['-W']), '-p', pub, '-s', key],
    { input: password ? `${password}\n${password}\n` : '', stdio: ['pipe', 'ignore', 'pipe'] });
  return { pub, key };
}

// The checkout's tracked files (and new ones not ignored) with their times, as a fresh clone has them.
function cleanCopy() {
  fs.rmSync(clone, { recursive: true, force: true });
  const files = execFileSync('git', ['-C', root, 'ls-files', '-z', '--cached', '--others', '--exclude-standard'], { encoding: 'utf8' })
    .split('\0').filter((file) => file && fs.existsSync(path.join(root, file)));
  for (const file of files) {
    fs.mkdirSync(path.dirname(path.join(clone, file)), { recursive: true });
    fs.cpSync(path.join(root, file), path.join(clone, file), { preserveTimestamps: true, verbatimSymlinks: true });
  }
  assert.ok(!fs.existsSync(path.join(clone, 'web/node_modules')));
}

// A PATH without `tool`: every other program of PATH, linked into one folder.
function pathWithout(tool) {
  const dir = scratch(`path-without-${tool}`);
  for (const folder of process.env.PATH.split(':')) {
    if (!fs.existsSync(folder)) continue;
    for (const name of fs.readdirSync(folder)) {
      if (name !== tool && !fs.existsSync(path.join(dir, name))) fs.symlinkSync(path.join(folder, name), path.join(dir, name));
    }
  }
  return dir;
}

// The application identifier compiled into a program (Qt keeps its text as UTF-16).
const carriesAppId = (program, appId) => fs.readFileSync(program).includes(Buffer.from(appId, 'utf16le'));

// Runs release.sh; resolves with its exit status and output. `input` is its standard input.
function release({ output, published, extra = [], build = buildDir, input = `${PASSWORD}\n`, keyPair: pair = keys, origin, env } = {}) {
  const args = [releaseScript,
    '--service-origin', server.origin, '--update-origin', origin ?? server.origin,
    '--public-key', pair.pub, '--secret-key', pair.key, '--notes', NOTES, '--output', output, '--build', build,
    ...(published ? ['--published', published] : []), ...(extra.length ? ['--', ...extra] : [])];
  const child = spawn('bash', args, { stdio: ['pipe', 'pipe', 'pipe'], env: env ?? process.env });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk) => { stdout += chunk; });
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  child.stdin.end(input);
  return new Promise((resolve) => child.on('close', (status) => resolve({ status, stdout, stderr })));
}

async function releaseVersion(version, options) {
  const output = scratch(`release-${version}`);
  const result = await release({ output, ...options });
  assert.equal(result.status, 0, `release.sh failed:\n${result.stdout.slice(-3000)}\n${result.stderr}`);
  outputs[version] = output;
  printed[version] = result.stdout;
  return output;
}

// Unpacks the archive of `version` into a folder of its own (nowhere near the checkout).
function unpack(version) {
  const dir = scratch(`unpacked-${version}`);
  execFileSync('tar', ['-xzf', path.join(outputs[version], `${fileName(version)}.tar.gz`), '-C', dir]);
  return path.join(dir, fileName(version), 'install.sh');
}

// Runs an archive's install script as a user whose home is `home`, with build tools that refuse to run.
function runInstaller(script, args, home) {
  const noTools = scratch('no-build-tools');
  for (const tool of ['cmake', 'ninja', 'make']) {
    fs.writeFileSync(path.join(noTools, tool), `#!/bin/sh\necho "${tool} must not be needed" >&2\nexit 97\n`, { mode: 0o755 });
  }
  const env = { ...process.env, HOME: home, PATH: `${noTools}:${process.env.PATH}` };
  delete env.CORVANI_BUILD_DIR;
  return execFileSync('bash', [script, ...args], { cwd: path.dirname(script), env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

async function startStation(program) {
  const host = await launchHost({ binary: program });
  cleanups.push(() => host.stop());
  return host;
}

// Waits for the sign-in page in the station's main window (a release keeps no event log to watch).
async function expectSignInPage(host) {
  const page = await connectPage(host, (t) => t.url.startsWith('app://localhost/index.html'), { timeout: 90000 });
  assert.equal(await waitFor(() => page.evaluate(signInTitle), { what: 'sign-in page' }), 'Corvani');
  page.close();
}

// A copy of a release's update files whose latest.json announces `version` instead.
function editedRelease(from, version) {
  const dir = scratch(`edited-${version}`);
  for (const name of fs.readdirSync(from)) fs.copyFileSync(path.join(from, name), path.join(dir, name));
  const manifest = JSON.parse(fs.readFileSync(path.join(dir, 'latest.json'), 'utf8'));
  fs.writeFileSync(path.join(dir, 'latest.json'), JSON.stringify({ ...manifest, version }));
  return dir;
}

before(async () => {
  cleanCopy();
  work = tempDir('corvani-release-');
  fs.chmodSync(work, 0o755);
  keys = keyPair('release', PASSWORD);
  server = await startServer((req, res) => {
    const name = req.url.startsWith(RELEASE_PATH) ? decodeURIComponent(req.url.slice(RELEASE_PATH.length)) : '';
    const file = served && /^[\w.-]+$/.test(name) ? path.join(served, name) : '';
    if (file && fs.existsSync(file)) {
      res.writeHead(200, { 'Content-Length': fs.statSync(file).size });
      res.end(fs.readFileSync(file));
    } else {
      res.statusCode = name === 'latest.json' ? 204 : 404;
      res.end();
    }
  });
});

after(async () => {
  for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
  await server?.close();
  fs.rmSync(work, { recursive: true, force: true });
});

test('release.sh refuses what it cannot release before it builds anything', async () => {
  const fresh = path.join(work, 'never-built');
  const other = keyPair('other', '');
  const cases = [
    [{ origin: 'http://update.example.org' }, /refusing the origin http:\/\/update\.example\.org/],
    [{ input: 'wrong password\n' }, /cannot sign with .*wrong password/],
    [{ input: '' }, /has a password: give it on standard input/],
    [{ keyPair: { pub: keys.pub, key: other.key }, input: '' }, /does not belong to the public key/],
    [{ published: path.join(work, 'missing.json') }, /cannot read the published manifest/],
    [{ env: { ...process.env, PATH: pathWithout('ninja') } }, /ninja is missing: run bash scripts\/setup\.sh/],
    [{ env: { ...process.env, PATH: pathWithout('cmake') } }, /cmake is missing: run bash scripts\/setup\.sh/],
  ];
  for (const [options, message] of cases) {
    const result = await release({ output: path.join(work, 'never-written'), build: fresh, ...options });
    assert.notEqual(result.status, 0, `${JSON.stringify(options)} was accepted`);
    assert.match(result.stderr, message);
  }
  assert.ok(!fs.existsSync(fresh), 'nothing was built');
  assert.ok(!fs.existsSync(path.join(work, 'never-written')), 'nothing was written');
  assert.ok(!fs.existsSync(path.join(clone, 'web/node_modules')), 'no packages were installed');
});

test('release.sh writes the stations\' archive and the signed update of the version the program carries', async () => {
  // An older release first (what the stations run now), with its own identifier, from the clean copy:
  // the web client's packages are installed on the way. Then the project's own version after it,
  // with neither setting: nothing of the first release's settings carries into it.
  const versionFile = path.join(work, 'older-version.cmake');
  fs.writeFileSync(versionFile, `set(PROJECT_VERSION ${OLDER_VERSION})\n`);
  let startedAt = Date.now();
  const older = await releaseVersion(OLDER_VERSION, {
    extra: [`-DCMAKE_PROJECT_Corvani_INCLUDE=${versionFile}`, `-DCORVANI_APP_ID=${FIRST_APP_ID}`],
  });
  console.log(`# first release (clean copy, npm ci, build; a full one in a new build folder): ${((Date.now() - startedAt) / 1000).toFixed(0)} s`);
  assert.ok(fs.existsSync(path.join(clone, 'web/node_modules/.lock-sum')), 'the web client\'s packages were installed');
  assert.ok(carriesAppId(path.join(older, fileName(OLDER_VERSION)), FIRST_APP_ID));
  startedAt = Date.now();
  const output = await releaseVersion(projectVersion, { published: path.join(older, 'latest.json') });
  console.log(`# second release (configured afresh, rebuilds what the settings change): ${((Date.now() - startedAt) / 1000).toFixed(0)} s`);

  const name = fileName(projectVersion);
  assert.deepEqual(fs.readdirSync(output).sort(), [name, `${name}.minisig`, `${name}.tar.gz`, 'latest.json']);
  const manifest = JSON.parse(fs.readFileSync(path.join(output, 'latest.json'), 'utf8'));
  assert.equal(manifest.version, projectVersion);
  assert.equal(manifest.notes, NOTES);
  assert.match(manifest.pub_date, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
  assert.ok(Math.abs(Date.parse(manifest.pub_date) - startedAt) < 3600000, manifest.pub_date);
  assert.deepEqual(Object.keys(manifest.platforms), ['linux-x86_64']);
  const signatureFile = path.join(output, `${name}.minisig`);
  assert.deepEqual(manifest.platforms['linux-x86_64'], {
    url: `${server.origin}${RELEASE_PATH}${name}`,
    signature: fs.readFileSync(signatureFile).toString('base64'),
  });
  const verified = execFileSync('minisign', ['-V', '-p', keys.pub, '-m', path.join(output, name), '-x', signatureFile],
    { encoding: 'utf8' });
  assert.match(verified, new RegExp(`Trusted comment: corvani ${projectVersion.replaceAll('.', '\\.')} linux-x86_64`));

  // The archive: one folder with the install script, the program (the update's very bytes), the
  // entry to be completed when installed, and the icons.
  const listing = execFileSync('tar', ['-tzf', path.join(output, `${name}.tar.gz`)], { encoding: 'utf8' })
    .split('\n').filter((entry) => entry && !entry.endsWith('/'));
  const appId = /\/share\/applications\/(.+)\.desktop\.in$/.exec(listing.find((entry) => entry.endsWith('.desktop.in')))[1];
  const icons = [16, 24, 32, 48, 64, 128, 256].map((size) => `${name}/share/icons/hicolor/${size}x${size}/apps/${appId}.png`);
  assert.deepEqual(listing.sort(), [
    `${name}/bin/corvani`, `${name}/install.sh`, `${name}/share/applications/${appId}.desktop.in`,
    ...icons, `${name}/share/icons/hicolor/scalable/apps/${appId}.svg`].sort());
  const installer = unpack(projectVersion);
  assert.equal(sha256(path.join(path.dirname(installer), 'bin/corvani')), sha256(path.join(output, name)));

  // The settings in effect, as release.sh printed them before building.
  assert.match(printed[projectVersion], new RegExp(`settings in effect for ${projectVersion.replaceAll('.', '\\.')}`));
  assert.match(printed[projectVersion], new RegExp(`^  CORVANI_APP_ID:STRING=${DEFAULT_APP_ID.replaceAll('.', '\\.')}$`, 'm'));
  assert.match(printed[projectVersion], /^ {2}CORVANI_DEMO_PASSWORD:STRING=\(set\)$/m);
  // The default identifier, in the program and its entry; the first release's is in neither.
  assert.equal(appId, DEFAULT_APP_ID);
  const entry = fs.readFileSync(path.join(path.dirname(installer), `share/applications/${appId}.desktop.in`), 'utf8');
  assert.match(entry, new RegExp(`^StartupWMClass=${DEFAULT_APP_ID.replaceAll('.', '\\.')}$`, 'm'));
  assert.ok(carriesAppId(path.join(output, name), DEFAULT_APP_ID), 'the program carries the default identifier');
  assert.ok(!carriesAppId(path.join(output, name), FIRST_APP_ID), 'nothing of the first release\'s identifier');
  assert.doesNotMatch(entry, new RegExp(FIRST_APP_ID.replaceAll('.', '\\.')));
});

test('the archive installs into an empty home without build tools, starts on the sign-in page and uninstalls cleanly', async () => {
  assert.ok(outputs[projectVersion], 'the release was made');
  const home = scratch('station-home');
  const installer = path.join(work, `unpacked-${projectVersion}`, fileName(projectVersion), 'install.sh');
  const output = runInstaller(installer, [], home);
  const prefix = path.join(home, '.local');
  const program = path.join(prefix, 'bin/corvani');
  assert.match(output, new RegExp(`program +${program}`));
  assert.equal(sha256(program), sha256(path.join(outputs[projectVersion], fileName(projectVersion))));
  assert.equal(fs.statSync(program).mode & 0o777, 0o755);
  const entry = installedEntry(prefix);
  assertValidEntry(entry.file);
  assert.equal(entry.keys.Exec, `"${program}"`);
  assert.equal(entry.keys.Icon, entry.appId);
  assert.ok(fs.existsSync(path.join(prefix, `share/icons/hicolor/48x48/apps/${entry.appId}.png`)));

  // The update server announces this very release: nothing to install, on to the sign-in page.
  served = outputs[projectVersion];
  server.requests.length = 0;
  const station = await startStation(program);
  await expectSignInPage(station);
  assert.deepEqual(updateRequests(), [`${RELEASE_PATH}latest.json`]);
  await station.stop();

  runInstaller(installer, ['--uninstall'], home);
  assert.deepEqual(snapshot(home), [], 'the home is as empty as before');
});

test('the update files bring an older station to the new version; a latest.json edited to another version is refused', async () => {
  assert.ok(outputs[OLDER_VERSION] && outputs[projectVersion], 'both releases were made');
  const home = scratch('older-station-home');
  const installer = unpack(OLDER_VERSION);
  runInstaller(installer, [], home);
  const program = path.join(home, '.local/bin/corvani');
  const installed = sha256(program);
  const name = fileName(projectVersion);

  // The package is signed for its own version; announced as another one, the station refuses it.
  served = editedRelease(outputs[projectVersion], '9.9.9');
  const refusing = await startStation(program);
  await splashError(refusing, '更新安装失败，请重试。', '[ERROR] 更新安装失败', { timeout: 90000 });
  assert.equal(sha256(program), installed, 'the older program is left as it was');
  await refusing.stop();

  // The release's own files: download, verify, install, restart as the new version, sign-in page.
  served = outputs[projectVersion];
  server.requests.length = 0;
  const station = await startStation(program);
  await expectSignInPage(station);
  assert.deepEqual(updateRequests(), [`${RELEASE_PATH}latest.json`, `${RELEASE_PATH}${name}`, `${RELEASE_PATH}latest.json`]);
  assert.equal(sha256(program), sha256(path.join(outputs[projectVersion], name)), 'the new version is installed');
  assert.deepEqual(fs.readdirSync(path.dirname(program)), ['corvani'], 'no temporary files left');
  assert.doesNotMatch(station.stderr, /\[(WARN|ERROR)\]/);
  await station.stop();

  runInstaller(installer, ['--uninstall'], home);
  assert.deepEqual(snapshot(home), []);
});

test('release.sh refuses to publish a version that is not newer than the published one, before building', async () => {
  assert.ok(outputs[projectVersion], 'the release was made');
  // A setting that would change the program: built, it would be written anew.
  const program = path.join(buildDir, 'host/corvani');
  const built = fs.statSync(program).mtimeMs;
  const unreadable = path.join(work, 'unreadable.json');
  fs.writeFileSync(unreadable, '{"version": "1.0"}');
  const cases = [
    [path.join(outputs[projectVersion], 'latest.json'),
      new RegExp(`version ${projectVersion} is not newer than the published version ${projectVersion}`)],
    [unreadable, /published manifest's version "1\.0" is not a semantic version/],
  ];
  for (const [published, message] of cases) {
    const output = path.join(work, 'not-newer');
    const result = await release({ output, published, extra: ['-DCORVANI_APP_ID=org.example.refused'] });
    assert.notEqual(result.status, 0);
    assert.match(result.stderr, message);
    assert.ok(!fs.existsSync(output), 'nothing was written');
    assert.equal(fs.statSync(program).mtimeMs, built, 'the program was not built');
  }
});
