// Caps on open connections: one client address may hold only so many, the service as a whole only
// so many more. A connection over a cap gets a short 503 in the service's envelope and is closed,
// other addresses keep being answered, and closed connections free their place again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { startService } from './harness.mjs';

const PER_ADDRESS = 3;
const TOTAL = 5;
let service;

before(async () => {
  service = await startService({
    args: ['--max-connections', String(TOTAL), '--max-connections-per-address', String(PER_ADDRESS)],
  });
});
after(async () => {
  assert.deepEqual(await service.stop(), { code: 0, signal: null });
  await service.dispose();
});

// A keep-alive connection from the given local address (all of 127/8 reaches the loopback service).
async function connect(localAddress) {
  const socket = net.connect({ port: service.port, host: '127.0.0.1', localAddress });
  await new Promise((resolve, reject) => { socket.once('connect', resolve); socket.once('error', reject); });
  let buffered = Buffer.alloc(0);
  let waiter = null;
  const ended = new Promise((resolve) => socket.once('close', resolve));
  // Resolves with the next whole answer: its status, body and whether the service closed afterwards.
  const answer = () => new Promise((resolve, reject) => {
    waiter = { resolve, reject };
    take();
  });
  function take() {
    if (!waiter) return;
    const text = buffered.toString('latin1');
    const headEnd = text.indexOf('\r\n\r\n');
    if (headEnd < 0) return;
    const length = Number((text.match(/\r\ncontent-length: *(\d+)/i) || [])[1] || 0);
    if (buffered.length < headEnd + 4 + length) return;
    const status = Number(text.slice(9, 12));
    const body = buffered.subarray(headEnd + 4, headEnd + 4 + length).toString('utf8');
    const close = /\r\nconnection: *close/i.test(text.slice(0, headEnd));
    buffered = buffered.subarray(headEnd + 4 + length);
    const w = waiter;
    waiter = null;
    w.resolve({ status, body, close });
  }
  socket.on('data', (d) => { buffered = Buffer.concat([buffered, d]); take(); });
  socket.on('close', () => waiter?.reject(new Error('closed without an answer')));
  socket.on('error', () => {});
  return {
    socket,
    ended,
    async get(path = '/releases/desktop/latest/latest.json') {
      socket.write(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`);
      return answer();
    },
    async close() { socket.end(); await ended; },
  };
}

async function expectRefused(localAddress) {
  const c = await connect(localAddress);
  const r = await c.get();
  assert.equal(r.status, 503, `from ${localAddress}`);
  assert.equal(r.close, true);
  assert.equal(JSON.parse(r.body).code, 503);
  assert.equal(typeof JSON.parse(r.body).msg, 'string');
  await c.ended;  // and the service closes it
}

test('connections over the per-address and the total cap are refused until others close', async () => {
  // Each held connection has been answered once, so the service counts it.
  const first = [];
  for (let i = 0; i < PER_ADDRESS; i++) {
    const c = await connect('127.0.0.1');
    assert.equal((await c.get()).status, 204);
    first.push(c);
  }
  await expectRefused('127.0.0.1');

  // Another address is still served, up to the total cap.
  const others = [];
  for (const address of ['127.0.0.2', '127.0.0.3']) {
    const c = await connect(address);
    assert.equal((await c.get()).status, 204, `from ${address}`);
    others.push(c);
  }
  await expectRefused('127.0.0.4');

  // Held connections keep being answered.
  assert.equal((await first[0].get()).status, 204);

  // Closing frees both caps.
  await Promise.all(first.map((c) => c.close()));
  const again = [];
  for (const address of ['127.0.0.1', '127.0.0.4', '127.0.0.1']) {
    const c = await connect(address);
    assert.equal((await c.get()).status, 204, `from ${address} after closing`);
    again.push(c);
  }
  await expectRefused('127.0.0.5');
  await Promise.all([...others, ...again].map((c) => c.close()));
});

test('a WebSocket counts against the caps like any connection', async () => {
  const held = [];
  for (let i = 0; i < PER_ADDRESS - 1; i++) {
    const c = await connect('127.0.0.1');
    assert.equal((await c.get()).status, 204);
    held.push(c);
  }
  const ws = new WebSocket(`ws://127.0.0.1:${service.port}/cognition-api/ws/cap-console`);
  await new Promise((resolve, reject) => { ws.onopen = resolve; ws.onerror = reject; });
  await expectRefused('127.0.0.1');
  const closed = new Promise((resolve) => { ws.onclose = resolve; });
  ws.close();
  await closed;
  const c = await connect('127.0.0.1');
  assert.equal((await c.get()).status, 204);
  await Promise.all([...held, c].map((h) => h.close()));
});
