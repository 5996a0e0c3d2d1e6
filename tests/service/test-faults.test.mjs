// The tests' faults of the service (--test-faults): off unless the flag is given; a request dropped
// before it is handled stores nothing, an answer dropped after it stores the record; a console's
// push channel is closed on request.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startService, call, login, openChannel, regionPath, newTestUser } from './harness.mjs';

let service;
let token;
let region;

before(async () => {
  service = await startService({ args: ['--test-faults'] });
  token = await login(service);
  region = await regionPath(service, token);
});
after(async () => {
  if (service) await service.dispose();
});

const faults = (body) => call(service, 'PUT', 'simulator/faults', { token, body });
const named = async (name) => (await call(service, 'GET', `test/user/list?page=1&pageSize=10&status=&name=${encodeURIComponent(name)}&phone=`, { token })).body.data.rows;

test('without --test-faults the control does not exist', async () => {
  const plain = await startService();
  try {
    const r = await call(plain, 'PUT', 'simulator/faults', { token: await login(plain), body: { clear: true } });
    assert.equal(r.status, 404);
    assert.equal(r.body.code, 404);
  } finally {
    await plain.dispose();
  }
});

test('a dropped request stores nothing, a dropped answer stores the record; each fault is taken once', async () => {
  assert.equal((await faults({ drop: [{ method: 'POST', path: 'test/user/add', stage: 'request' }, { method: 'POST', path: 'test/user/add', stage: 'answer' }] })).body.code, 0);
  await assert.rejects(call(service, 'POST', 'test/user/add', { token, body: newTestUser(region, { name: '丢弃请求' }) }));
  assert.equal((await named('丢弃请求')).length, 0);
  await assert.rejects(call(service, 'POST', 'test/user/add', { token, body: newTestUser(region, { name: '丢弃应答' }) }));
  assert.equal((await named('丢弃应答')).length, 1);
  const third = await call(service, 'POST', 'test/user/add', { token, body: newTestUser(region, { name: '正常应答' }) });
  assert.equal(third.body.code, 0);
  const bad = await faults({ drop: [{ method: 'POST', path: 'test/user/add', stage: 'later' }] });
  assert.equal(bad.body.code, 400);
});

test('closePush closes the console\'s push connections', async () => {
  const channel = openChannel(service, 'faults-console');
  await channel.opened;
  const closed = new Promise((resolve) => channel.ws.addEventListener('close', resolve, { once: true }));
  const r = await faults({ closePush: 'faults-console' });
  assert.deepEqual(r.body.data, { closed: 1 });
  await closed;
});
