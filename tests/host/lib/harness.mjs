// Drives the real desktop host in tests: starts it (offscreen or under Xvfb) in its own process
// group with a private home, talks to its pages over the engine's debugging protocol, and runs
// small loopback servers that play the update server.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { listTargets as listDebugTargets, PageSession } from '../../lib/devtools.mjs';

export const hostBinary = process.env.CORVANI_HOST_TEST_BIN;
export const nextHostBinary = process.env.CORVANI_HOST_TEST_NEXT_BIN;
export const outputDir = process.env.CORVANI_TEST_OUTPUT || path.join(os.tmpdir(), 'corvani-test-output');

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function waitFor(probe, { timeout = 20000, interval = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    try {
      last = await probe();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last})`);
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

export function tempDir(prefix = 'corvani-host-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// A loopback HTTP server; `handler(req, res)` answers. Records request paths.
export async function startServer(handler) {
  const requests = [];
  const sockets = new Set();
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    handler(req, res);
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    port,
    origin: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise((resolve) => {
      for (const socket of sockets) socket.destroy();
      server.close(() => resolve());
    }),
  };
}

// A private X server on a free display; resolves with its name. Its end goes into `cleanups`.
export async function startXServer(cleanups) {
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'],
    { detached: true, stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  cleanups.push(async () => {
    try { process.kill(-server.pid, 'SIGKILL'); } catch { /* gone */ }
  });
  let number = '';
  server.stdio[3].on('data', (chunk) => { number += chunk; });
  await waitFor(() => number.includes('\n'), { what: 'X server display number' });
  return `:${number.trim()}`;
}

// xdotool on `display`; resolves with its output lines (none when nothing matched).
export function xdotool(display, args) {
  try {
    return execFileSync('xdotool', args, { encoding: 'utf8', env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'ignore'] })
      .split('\n').filter(Boolean);
  } catch (error) {
    if (error.status === 1) return [];
    throw error;
  }
}

// The windows on screen that match xdotool's search `criteria` (e.g. ['--pid', pid]), each with its title.
export function shownWindows(display, criteria) {
  return xdotool(display, ['search', '--onlyvisible', ...criteria])
    .map((id) => ({ id, name: xdotool(display, ['getwindowname', id])[0] ?? '' }));
}

// Starts the host. Options: binary, home (shared between runs to keep the profile), env, either
// xvfb (a private X server through xvfb-run) or display (an X server the caller runs), commands
// (the host takes test commands on its standard input: see host.command), user ({ uid, gid }:
// run as that user, which needs root; the home is handed over to it) and eventLog (the event log's
// path, for a home that cannot take it).
export async function launchHost({ binary = hostBinary, home, env = {}, xvfb = false, display, commands = false, user, eventLog } = {}) {
  if (!binary || !fs.existsSync(binary)) throw new Error(`host binary not found: ${binary}`);
  home = home || tempDir('corvani-home-');
  const runtimeDir = path.join(home, '.runtime');
  fs.mkdirSync(runtimeDir, { recursive: true, mode: 0o700 });
  if (user) for (const dir of [home, runtimeDir]) fs.chownSync(dir, user.uid, user.gid);
  const debugPort = await freePort();
  eventLog = eventLog || path.join(home, `events-${debugPort}.log`);
  const fullEnv = {
    ...process.env,
    HOME: home,
    XDG_RUNTIME_DIR: runtimeDir,
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_DOWNLOAD_DIR: path.join(home, 'Downloads'),
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --no-first-run --disable-background-networking',
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
    CORVANI_TEST_EVENT_LOG: eventLog,
    ...(commands ? { CORVANI_TEST_COMMANDS: '1' } : {}),
    ...env,
  };
  // A variable given as undefined is one the host must not have.
  for (const [name, value] of Object.entries(fullEnv)) if (value === undefined) delete fullEnv[name];
  if (display) {
    fullEnv.DISPLAY = display;
    delete fullEnv.QT_QPA_PLATFORM;
  } else if (xvfb) {
    delete fullEnv.QT_QPA_PLATFORM;
  } else {
    fullEnv.QT_QPA_PLATFORM = 'offscreen';
  }
  const useXvfbRun = xvfb && !display;
  const command = useXvfbRun ? 'xvfb-run' : binary;
  const args = useXvfbRun ? ['-a', '-s', '-screen 0 1280x800x24', binary] : [];
  const child = spawn(command, args, {
    env: fullEnv, detached: true, stdio: [commands ? 'pipe' : 'ignore', 'pipe', 'pipe'], ...(user || {}),
  });
  const host = {
    child,
    home,
    debugPort,
    eventLog,
    stdout: '',
    stderr: '',
    startedAt: Date.now(),
    exited: new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal }))),
    events() {
      if (!fs.existsSync(eventLog)) return [];
      return fs.readFileSync(eventLog, 'utf8').split('\n').filter(Boolean).map((line) => {
        const [time, kind, ...rest] = line.split(' ');
        return { time: Number(time), kind, text: rest.join(' ') };
      });
    },
    // Acts on the host's native widgets ("click <label> <button text>", "grab <label> <file>") and
    // resolves once the host has recorded the outcome; a failed command rejects.
    async command(line) {
      const seen = host.events().length;
      child.stdin.write(`${line}\n`);
      const outcome = await waitFor(() => host.events().slice(seen)
        .find((e) => (e.kind === 'done' || e.kind === 'failed') && e.text.startsWith(line)), { what: line });
      if (outcome.kind === 'failed') throw new Error(`${outcome.text}`);
    },
    async stop() {
      try { process.kill(-child.pid, 'SIGKILL'); } catch { /* already gone */ }
      await Promise.race([host.exited, sleep(3000)]);
    },
  };
  child.stdout.on('data', (chunk) => { host.stdout += chunk; });
  child.stderr.on('data', (chunk) => { host.stderr += chunk; });
  return host;
}

// --- pages of the host, over the engine's debugging protocol ---

export const listTargets = (host) => listDebugTargets(host.debugPort);

export async function connectPage(host, match = () => true, { timeout = 20000 } = {}) {
  const target = await waitFor(async () => (await listTargets(host)).find((t) => t.type === 'page' && match(t)),
    { timeout, what: 'page target' });
  const session = await PageSession.open(target);
  // The target names the address it is navigating to while the engine may still show the window's
  // first, empty document: wait until the document itself is the wanted one and has loaded.
  await waitFor(async () => {
    const state = await session.evaluate("({ url: location.href, ready: document.readyState === 'complete' && !!document.body })");
    return state.ready && match({ ...target, url: state.url });
  }, { timeout, what: 'document ready' });
  return session;
}

// Waits until the main window has loaded the web client's entry page, then connects to it.
export async function connectEntryPage(host, { timeout = 20000 } = {}) {
  try {
    await waitFor(() => host.events().some((e) => e.kind === 'loaded' && e.text.startsWith('ok app://localhost/index.html')),
      { timeout, what: 'web client loaded' });
  } catch (error) {
    // What the host did and said instead.
    const events = host.events().map((e) => `${e.kind} ${e.text}`).join('\n');
    throw new Error(`${error.message}\nevents:\n${events}\nstderr:\n${host.stderr.slice(-4000)}`);
  }
  return connectPage(host, (t) => t.url.startsWith('app://localhost/index.html'), { timeout });
}

// Reads the splash page's visible state.
export const splashState = `({
  status: document.getElementById('status')?.textContent,
  statusClass: document.getElementById('status')?.className,
  spinnerHidden: document.getElementById('spinner')?.style.display === 'none',
  path: location.pathname,
})`;

// The sign-in page's title while the web client shows it with its submit button; false otherwise.
export const signInTitle = `(() => {
  const title = document.querySelector('.login-title');
  return !!title && !!document.querySelector('.login-submit') && location.hash === '#/login' && title.textContent;
})()`;

// Waits until the host's splash page shows `text` as a red error, and the error line `logLine` on
// standard error; resolves with the splash page's state.
export async function splashError(host, text, logLine, { timeout = 60000 } = {}) {
  const splash = await connectPage(host, (t) => t.url.startsWith('app://localhost/splash.html'));
  const state = await waitFor(async () => {
    const s = await splash.evaluate(splashState);
    return s.status === text && s;
  }, { timeout, what: `splash text ${text}` });
  splash.close();
  if (state.statusClass !== 'error') throw new Error(`splash text ${text} is not shown as an error: ${state.statusClass}`);
  await waitFor(() => host.stderr.split('\n').includes(logLine), { what: `log line ${logLine}` });
  return state;
}

// The update server's answer when there is no update.
export const noUpdate = (req, res) => { res.statusCode = 204; res.end(); };

// What a test starts (update servers, hosts, folders) ends in reverse order when the test ends: the
// engine is heavy, and a host left running slows every later start on a small machine. Call once per
// file with node:test's `afterEach`.
export function perTestResources(afterEach) {
  const cleanups = [];
  afterEach(async () => { for (const cleanup of cleanups.splice(0).reverse()) await cleanup(); });
  // A loopback update server answering `answer` (by default: no update).
  const updateServer = async (answer = noUpdate) => {
    const server = await startServer(answer);
    cleanups.push(server.close);
    return server;
  };
  // The test host checking for updates at `server`, with a 5 s update time limit.
  const startHost = async (server, options = {}) => {
    const host = await launchHost({
      ...options,
      env: { CORVANI_TEST_UPDATE_ORIGIN: server.origin, CORVANI_TEST_UPDATER_TIMEOUT_MS: '5000', ...options.env },
    });
    cleanups.push(() => host.stop());
    return host;
  };
  return { cleanups, updateServer, startHost };
}
