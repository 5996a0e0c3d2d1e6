// Sign-ins that keep failing are slowed down and then refused, per account and per client address,
// while other accounts sign in at once; a refusal ends after its time. Attempts come from several
// loopback addresses (all of 127/8 reaches the service) to stand for several workstations.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { startService, ADMIN, PASSWORD } from './harness.mjs';

const DELAY_MS = 20;  // first delay; it doubles with each further failure
const REFUSED = /^登录失败次数过多，请1分钟后再试$/;
const WRONG = '手机号或密码错误';

let service;
before(async () => {
  service = await startService({ args: ['--sign-in-delay-ms', String(DELAY_MS), '--sign-in-refusal-seconds', '2'] });
});
after(async () => { await service.stop(); });

// One sign-in from the given local address; resolves to the envelope and the time it took.
function signIn(loginName, password, from = '127.0.0.1') {
  const body = JSON.stringify({ loginName, password });
  const started = performance.now();
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: '127.0.0.1', port: service.port, path: '/cognition-api/admin/login', method: 'POST', localAddress: from,
      agent: false, headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) },
    }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ ...JSON.parse(text), ms: performance.now() - started, retryAfter: res.headers['retry-after'] }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

test('wrong passwords for one account are slowed, then the account is refused; another account signs in at once', async () => {
  const answers = [];
  for (let i = 0; i < 6; i++) answers.push(await signIn(ADMIN, 'Wrong@Pass1', '127.0.0.2'));
  assert.deepEqual(answers.map((a) => a.msg), Array(6).fill(WRONG));
  // Three failures are free; then each attempt waits at least a doubling delay.
  answers.slice(3).forEach((a, i) => assert.ok(a.ms >= DELAY_MS * 2 ** i, `attempt ${i + 4} took ${a.ms} ms`));

  const refused = await signIn(ADMIN, PASSWORD, '127.0.0.3');
  assert.equal(refused.code, 429);
  assert.match(refused.msg, REFUSED, 'the account is refused from any address, even with its right password');
  assert.ok(Number(refused.retryAfter) >= 1 && Number(refused.retryAfter) <= 2);

  const other = await signIn('13912345678', PASSWORD, '127.0.0.2');
  assert.equal(other.code, 0, other.msg);

  // The refusal ends after its time, and the right password signs in again.
  let again;
  for (const deadline = Date.now() + 15000; Date.now() < deadline;) {
    again = await signIn(ADMIN, PASSWORD, '127.0.0.3');
    if (again.code === 0) break;
    assert.match(again.msg, REFUSED);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal(again.code, 0, again.msg);
});

test('an address that tries many accounts is refused; the same accounts sign in from elsewhere', async () => {
  const names = Array.from({ length: 30 }, (_, i) => `139${String(10000000 + i).padStart(8, '0')}`);
  for (const name of names) assert.equal((await signIn(name, 'Wrong@Pass1', '127.0.0.4')).msg, WRONG);
  assert.match((await signIn('18611113333', PASSWORD, '127.0.0.4')).msg, REFUSED);
  assert.equal((await signIn('18611113333', PASSWORD, '127.0.0.5')).code, 0);
});

test('a burst sent at once is throttled as it arrives, not after its checks', async () => {
  const burst = await Promise.all(Array.from({ length: 9 }, () => signIn('13698765432', 'Wrong@Pass1', '127.0.0.6')));
  const refused = burst.filter((a) => REFUSED.test(a.msg)).length;
  assert.equal(refused, 3, JSON.stringify(burst.map((a) => a.msg)));
  assert.ok(burst.every((a) => a.msg === WRONG || REFUSED.test(a.msg)));
});

test('bodies refused before a password check are not counted', async () => {
  for (let i = 0; i < 12; i++) {
    const r = await signIn('', 'x', '127.0.0.7');
    assert.equal(r.code, 400);
  }
  assert.equal((await signIn('13800138000', PASSWORD, '127.0.0.7')).code, 0);
});
