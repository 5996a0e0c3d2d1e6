// Starting the development service for tests, and small helpers to talk to it.
import { spawn } from 'node:child_process';
import { cpSync, mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const binary = process.env.CORVANI_DEVSERVICE
  || new URL('../../build/devservice/corvani-devservice', import.meta.url).pathname;
export const PASSWORD = 'Test@Pass2026';
export const ADMIN = '13800138000'; // seeded institution administrator

let template = null;

// A seeded data folder is made once per test process and copied for every service started, so that
// each test gets fresh data without importing the region table again.
function seededDataDir() {
  if (!template) {
    template = mkdtempSync(join(tmpdir(), 'corvani-template-'));
    process.on('exit', () => rmSync(template, { recursive: true, force: true }));
  }
  return template;
}

export async function startService({ dataDir, args = [], fresh = false } = {}) {
  let dir = dataDir;
  if (!dir) {
    dir = mkdtempSync(join(tmpdir(), 'corvani-ds-'));
    const t = seededDataDir();
    if (!fresh && existsSync(join(t, 'corvani.sqlite'))) cpSync(t, dir, { recursive: true });
  }
  const proc = spawn(binary, ['--port', '0', '--data-dir', dir, '--seed-password', PASSWORD, '--quiet', ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' },
  });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`service did not start: ${stderr}`)), 120000);
    proc.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/listening on http:\/\/127\.0\.0\.1:(\d+)/);
      if (m) { clearTimeout(timer); resolve(Number(m[1])); }
    });
    proc.on('exit', (code) => { clearTimeout(timer); reject(new Error(`service exited with ${code}: ${stderr}`)); });
  });
  proc.removeAllListeners('exit');
  const origin = `http://127.0.0.1:${port}`;
  const service = {
    proc, port, dir, origin, api: `${origin}/cognition-api/`,
    get stderr() { return stderr; },
    // Ends the service with SIGTERM; resolves to how it ended ({ code, signal }).
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) {
        const done = new Promise((r) => proc.once('exit', r));
        proc.kill('SIGTERM');
        await done;
      }
      return { code: proc.exitCode, signal: proc.signalCode };
    },
    async dispose() { await service.stop(); if (!dataDir) rmSync(dir, { recursive: true, force: true }); },
  };
  if (!dataDir && !existsSync(join(template, 'corvani.sqlite'))) {
    // First start made the seed: keep a copy (taken while stopped, so that the database is whole).
    await service.stop();
    cpSync(dir, template, { recursive: true });
    const again = await startService({ dataDir: dir, args });
    again.dispose = async () => { await again.stop(); rmSync(dir, { recursive: true, force: true }); };
    return again;
  }
  return service;
}

// Calls the API; returns the parsed envelope (or text) with the HTTP status.
export async function call(service, method, path, { token, body, raw, headers = {} } = {}) {
  const init = { method, headers: { Accept: 'application/json, text/plain, */*', ...headers } };
  if (token !== undefined) init.headers.jwtToken = token;
  if (raw !== undefined) {
    init.body = raw;
    init.headers['Content-Type'] = 'application/json;charset=utf-8';
  } else if (body !== undefined) {
    init.body = JSON.stringify(body);
    init.headers['Content-Type'] = 'application/json;charset=utf-8';
  }
  const res = await fetch(service.api + path, init);
  const text = await res.text();
  let json;
  try { json = JSON.parse(text); } catch { json = text; }
  return { status: res.status, headers: res.headers, body: json };
}

export async function login(service, loginName = ADMIN, password = PASSWORD) {
  const r = await call(service, 'POST', 'admin/login', { body: { loginName, password } });
  if (r.body.code !== 0) throw new Error(`login failed: ${JSON.stringify(r.body)}`);
  return r.body.data.jwtToken;
}

// Opens the push channel of a console and collects its messages.
export function openChannel(service, deviceId) {
  const ws = new WebSocket(`ws://127.0.0.1:${service.port}/cognition-api/ws/${deviceId}`);
  const messages = [];
  const waiters = [];
  ws.addEventListener('message', (e) => {
    const m = JSON.parse(e.data);
    messages.push(m);
    for (const w of [...waiters]) if (w.test(m)) { waiters.splice(waiters.indexOf(w), 1); w.resolve(m); }
  });
  const opened = new Promise((resolve, reject) => {
    ws.addEventListener('open', resolve, { once: true });
    ws.addEventListener('error', reject, { once: true });
  });
  return {
    ws, messages, opened,
    waitFor(test, ms = 30000) {
      const found = messages.find(test);
      if (found) return Promise.resolve(found);
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error('timed out waiting for a push message')), ms);
        waiters.push({ test, resolve: (m) => { clearTimeout(timer); resolve(m); } });
      });
    },
    close() { ws.close(); },
  };
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Sends bytes as they are (no URL normalisation) and returns the raw answer head and body.
export async function rawRequest(port, bytes, { waitMs = 3000 } = {}) {
  const net = await import('node:net');
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    const chunks = [];
    const finish = () => {
      const all = Buffer.concat(chunks).toString('latin1');
      const status = Number((all.match(/^HTTP\/1\.1 (\d{3})/) || [])[1] || 0);
      resolve({ status, text: all });
    };
    socket.on('data', (d) => chunks.push(d));
    socket.on('end', finish);
    socket.on('error', reject);
    socket.setTimeout(waitMs, () => { socket.destroy(); finish(); });
    socket.write(bytes);
  });
}

// A region path of four levels, walked through region/parentCode.
export async function regionPath(service, token, levels = 4) {
  const codes = [];
  let parent = '';
  for (let i = 0; i < levels; i++) {
    const r = await call(service, 'GET', `region/parentCode?parentCode=${parent}`, { token });
    parent = r.body.data[0].code;
    codes.push(parent);
  }
  return codes.join(',');
}

export function newTestUser(region, overrides = {}) {
  return {
    name: '测试用户', sex: 1, birthday: Date.UTC(2020, 4, 1), phone: '13812345678', idCard: '', hospitalId: 'T-1',
    region, address: '幸福路1号',
    parents: [
      { relation: 1, name: '家长甲', phone: '13900000001', birthday: Date.UTC(1990, 1, 1), education: '2', occupation: '1' },
      { relation: 2, name: '', phone: '', birthday: '', education: '', occupation: '' },
    ],
    ...overrides,
  };
}
