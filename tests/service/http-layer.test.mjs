// The HTTP and WebSocket layer beyond what the other suites touch: the interim answer to
// `Expect: 100-continue`, what the push channel does with what a console sends, and a clean stop
// with connections open.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { startService, openChannel } from './harness.mjs';

let service;
before(async () => { service = await startService(); });
after(async () => { await service.dispose(); });

// Collects what the service sends on a raw connection; until(re) resolves once it matches.
function rawConnection(port) {
  const socket = net.connect(port, '127.0.0.1');
  let text = '';
  const waiters = [];
  socket.on('data', (d) => {
    text += d.toString('utf8');
    for (const w of [...waiters]) if (w.re.test(text)) { waiters.splice(waiters.indexOf(w), 1); w.resolve(text); }
  });
  socket.on('error', () => {});
  return {
    socket,
    until: (re) => (re.test(text) ? Promise.resolve(text) : new Promise((resolve) => waiters.push({ re, resolve }))),
  };
}

test('a body announced with Expect: 100-continue is asked for, then answered', async () => {
  const body = JSON.stringify({ loginName: 'nobody', password: 'x' });
  const c = rawConnection(service.port);
  c.socket.write('POST /cognition-api/admin/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n'
    + `Content-Length: ${Buffer.byteLength(body)}\r\nExpect: 100-continue\r\n\r\n`);
  await c.until(/^HTTP\/1\.1 100 Continue\r\n\r\n/);
  c.socket.write(body);
  const all = await c.until(/\r\n\r\n[\s\S]*\r\n\r\n\{.*\}$/);
  const final = all.slice(all.indexOf('\r\n\r\n') + 4);
  assert.match(final, /^HTTP\/1\.1 200 /);
  assert.notEqual(JSON.parse(final.slice(final.indexOf('\r\n\r\n') + 4)).code, 0);
  c.socket.destroy();
});

test('the push channel ignores small messages from a console and drops one that sends too much', async () => {
  const channel = openChannel(service, 'chatty-console');
  await channel.opened;
  const closed = new Promise((resolve) => channel.ws.addEventListener('close', resolve));
  channel.ws.send('hello');
  channel.ws.send('x'.repeat(4096));
  channel.ws.send('x'.repeat(4097));
  // Only the last one ends the connection, with "message too big".
  assert.equal((await closed).code, 1009);
});

test('a stop with push channels, idle and half-sent requests open ends cleanly and closes them', async () => {
  const own = await startService();
  const channels = ['stop-a', 'stop-b'].map((id) => openChannel(own, id));
  await Promise.all(channels.map((c) => c.opened));
  const closes = channels.map((c) => new Promise((resolve) => c.ws.addEventListener('close', resolve)));
  const idle = rawConnection(own.port);
  const halfSent = rawConnection(own.port);
  halfSent.socket.write('POST /cognition-api/admin/login HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{');
  const ended = [idle, halfSent].map((c) => new Promise((resolve) => c.socket.on('close', resolve)));
  await Promise.all([idle, halfSent].map((c) => new Promise((resolve) => c.socket.once('connect', resolve))));
  assert.deepEqual(await own.stop(), { code: 0, signal: null });
  // The consoles were told the service is going away.
  for (const e of await Promise.all(closes)) assert.equal(e.code, 1001);
  await Promise.all(ended);
  await own.dispose();
});
