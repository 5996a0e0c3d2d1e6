// Hostile and malformed input: every one gets a clear error, the service keeps running, and a read
// afterwards shows the data unchanged.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startService, call, login, rawRequest, regionPath, newTestUser } from './harness.mjs';

let service;
let token;
let snapshotBefore;

async function snapshot() {
  const get = async (p) => (await call(service, 'GET', p, { token })).body.data;
  return {
    users: await get('test/user/list?page=1&pageSize=100&status=&name=&phone='),
    admins: await get('admin/user/list?page=1&pageSize=100&status=&userName='),
    today: await get('task/report/center?page=1&pageSize=100&dataType=today&name=&phone='),
    history: await get('task/report/center?page=1&pageSize=100&dataType=history&name=&phone='),
    tasks: await get('task/list?page=1&pageSize=100'),
  };
}

before(async () => {
  service = await startService();
  token = await login(service);
  snapshotBefore = await snapshot();
});
after(async () => {
  // Whatever was thrown at it, the service still answers and nothing changed.
  assert.equal(service.proc.exitCode, null, 'service still running');
  assert.deepEqual(await snapshot(), snapshotBefore);
  assert.deepEqual(await service.stop(), { code: 0, signal: null }, 'and it still shuts down cleanly');
  await service.dispose();
});

test('malformed JSON and bodies of the wrong shape are refused', async () => {
  const cases = [
    ['POST', 'test/user/add', '{"name": "x",'],
    ['POST', 'test/user/add', '[1,2,3]'],
    ['POST', 'test/user/add', '"text"'],
    ['PUT', 'test/user/edit', '{"id": "abc", "name": "x"}'],
    ['PUT', 'test/user/edit', '{"id": 1.5}'],
    ['DELETE', 'test/user/batch/delete', '{"ids": [1]}'],
    ['DELETE', 'test/user/batch/delete', '["1 OR 1=1"]'],
    ['DELETE', 'test/user/batch/delete', '[]'],
    ['DELETE', 'test/user/batch/delete', '[1, {"a": 1}]'],
    ['POST', 'task/add', '{"scale": "5; DROP TABLE task", "taskName": "x", "beginTime": 1, "endTime": 1, "testUserIds": "1"}'],
    ['POST', 'task/add', '{"scale": 5, "taskName": "x", "beginTime": 1, "endTime": 1, "testUserIds": "1) OR (1=1"}'],
    ['POST', 'task/add', '{"scale": 5, "taskName": "x", "beginTime": 1, "endTime": 1, "testUserIds": "1", "assessConfig": [1]}'],
    ['PUT', 'task/enable', '{"taskId": null, "deviceId": {}, "testUserId": []}'],
    ['PUT', 'task/scale/result', '{"testRecordId": 1, "testResult": "{broken"}'],
    ['PUT', 'admin/user/modify', '{"id": "1 OR 1=1", "oldPwd": 1, "newPwd": true}'],
    ['POST', 'admin/user/add', '{"userName": ["x"], "loginName": "1\' OR \'1\'=\'1", "password": "Abcdefg1", "status": 1}'],
  ];
  for (const [method, path, raw] of cases) {
    const r = await call(service, method, path, { token, raw });
    assert.equal(r.status, 200, `${method} ${path} ${raw}`);
    assert.notEqual(r.body.code, 0, `${method} ${path} ${raw}`);
    assert.ok(typeof r.body.msg === 'string' && r.body.msg.length > 0);
  }
  const login = await call(service, 'POST', 'admin/login', { raw: '{"loginName":' });
  assert.equal(login.body.code, 400);
  assert.equal(login.body.msg, '请求体不是有效的 JSON');
});

test('quotes and SQL-like text in filters match literally', async () => {
  for (const text of ["' OR '1'='1", '%', '_', '\\', '"; DROP TABLE test_user; --', "1' UNION SELECT password_hash FROM admin_user --"]) {
    const q = encodeURIComponent(text);
    for (const path of [`test/user/list?page=1&pageSize=10&status=&name=${q}&phone=`,
      `test/user/list?page=1&pageSize=10&status=&name=&phone=${q}`,
      `task/report/center?page=1&pageSize=10&dataType=history&name=${q}&phone=`,
      `admin/user/list?page=1&pageSize=10&status=&userName=${q}`]) {
      const r = await call(service, 'GET', path, { token });
      if (r.body.code !== 0) { // longer than the filter may be
        assert.equal(r.body.code, 400, path);
        assert.match(r.body.msg, /过长/);
        continue;
      }
      assert.equal(r.body.data.total, 0, path);
      assert.deepEqual(r.body.data.rows, []);
    }
  }
  // Stored text comes back exactly as sent.
  const region = await regionPath(service, token);
  const name = `O'Brien"; DROP TABLE test_user; --`;
  const add = await call(service, 'POST', 'test/user/add', { token, body: newTestUser(region, { name }) });
  assert.equal(add.body.code, 0);
  const found = await call(service, 'GET', `test/user/list?page=1&pageSize=10&status=&name=${encodeURIComponent("O'Brien")}&phone=`, { token });
  assert.equal(found.body.data.rows[0].name, name);
  await call(service, 'DELETE', 'test/user/batch/delete', { token, body: [found.body.data.rows[0].id] });
});

test('bad paging and query values are refused', async () => {
  for (const q of ['page=0&pageSize=10', 'page=-1&pageSize=10', 'page=1&pageSize=100000', 'page=abc&pageSize=10',
    'page=1&pageSize=1e3', 'page=99999999999999999999&pageSize=10']) {
    const r = await call(service, 'GET', `test/user/list?${q}&status=&name=&phone=`, { token });
    assert.equal(r.body.code, 400, q);
  }
  for (const path of ['test/user/parents?testUserId=1%20OR%201=1', 'task/user/tasks?testUserId=', 'exercise/list/abc',
    'region/parentCode?parentCode=13%27%20OR%201=1', 'task/delete?id=1;DROP']) {
    const method = path.startsWith('task/delete') ? 'DELETE' : 'GET';
    const r = await call(service, method, path, { token });
    assert.notEqual(r.body.code, 0, path);
  }
});

test('unknown paths and methods', async () => {
  const unknown = await call(service, 'GET', 'no/such/call', { token });
  assert.equal(unknown.status, 404);
  assert.equal(unknown.body.code, 404);
  const method = await call(service, 'DELETE', 'test/user/list', { token });
  assert.equal(method.status, 405);
  assert.equal((await fetch(`${service.origin}/nothing-here`)).status, 404);
});

test('oversized bodies are refused before they are read', async () => {
  const big = JSON.stringify({ name: 'x'.repeat(3 * 1024 * 1024) });
  const r = await call(service, 'POST', 'test/user/add', { token, raw: big });
  assert.equal(r.status, 413);
  assert.equal(r.body.code, 413);
  const claimed = await rawRequest(service.port,
    `POST /cognition-api/test/user/add HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999999\r\njwtToken: ${token}\r\n\r\n{}`);
  assert.equal(claimed.status, 413);
});

test('path traversal never leaves the file areas', async () => {
  const paths = [
    '/files/../corvani.sqlite', '/files/%2e%2e/corvani.sqlite', '/files/..%2fcorvani.sqlite', '/files/%2e%2e%2fcorvani.sqlite',
    '/files/reports/../../corvani.sqlite', '/files/..\\corvani.sqlite', '/files/%00/../corvani.sqlite', '/files//etc/passwd',
    '/console/../../../../etc/passwd', '/console/%2e%2e/%2e%2e/%2e%2e/etc/passwd', '/releases/../corvani.sqlite',
    '/releases/%2e%2e/corvani.sqlite', '/files/.hidden', '/files/manuals/', '/files/',
  ];
  for (const p of paths) {
    const r = await rawRequest(service.port, `GET ${p} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n`);
    assert.ok([400, 404].includes(r.status), `${p} -> ${r.status}`);
    assert.ok(!r.text.includes('SQLite format') && !r.text.includes('root:'), p);
  }
});

test('random bodies and queries on every call are answered, never crash the service', async () => {
  // A fixed seed keeps the run repeatable.
  let seed = 20260101;
  const rnd = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
  const values = [null, true, false, 0, -1, 1.5, 1e308, -9007199254740992, '', ' ', "'", '"', '%', '\\', '1 OR 1=1', '张三',
    '\u0000', 'x'.repeat(5000), [], [1, 'a'], {}, { a: { b: [null] } }, '2026-01-01T00:00:00Z', '13800138000', 'None', '{}'];
  const keys = ['id', 'name', 'sex', 'birthday', 'phone', 'region', 'address', 'parents', 'taskId', 'deviceId', 'testUserId',
    'scale', 'taskName', 'beginTime', 'endTime', 'testUserIds', 'assessConfig', 'testRecordId', 'testResult', 'loginName',
    'password', 'userName', 'status', 'oldPwd', 'newPwd', 'logo'];
  const calls = [['POST', 'admin/login'], ['PUT', 'admin/user/modify'], ['GET', 'admin/user/list'], ['POST', 'admin/user/add'],
    ['PUT', 'admin/user/edit'], ['DELETE', 'admin/user/delete'], ['GET', 'statistics/overview'], ['GET', 'task/list'],
    ['GET', 'test/user/list'], ['DELETE', 'test/user/batch/delete'], ['POST', 'test/user/add'], ['PUT', 'test/user/edit'],
    ['GET', 'test/user/parents'], ['GET', 'region/parentCode'], ['POST', 'task/add'], ['GET', 'device/subdevices/x'],
    ['PUT', 'task/enable'], ['PUT', 'task/reject'], ['DELETE', 'task/delete'], ['GET', 'task/user/tasks'], ['GET', 'exercise/list/1'],
    ['GET', 'task/report/center'], ['PUT', 'task/scale/result']];
  const pick = (list) => list[rnd(list.length)];
  for (let i = 0; i < 400; i++) {
    const [method, path] = pick(calls);
    const fields = Object.fromEntries(Array.from({ length: 1 + rnd(8) }, () => [pick(keys), pick(values)]));
    const query = Object.entries(fields).map(([k, v]) => `${k}=${encodeURIComponent(typeof v === 'string' ? v : JSON.stringify(v))}`).join('&');
    const body = rnd(4) === 0 ? pick(values) : fields;
    const r = method === 'GET' || path.endsWith('delete')
      ? await call(service, method, `${path}?${query}`, { token, body: method === 'DELETE' && rnd(2) ? body : undefined })
      : await call(service, method, path, { token, body });
    assert.equal(r.status, 200, `${method} ${path}`);
    assert.equal(typeof r.body.code, 'number', `${method} ${path}`);
  }
});

test('malformed HTTP is answered and closed', async () => {
  const cases = [
    ['garbage\r\n\r\n', 400],
    ['GET /cognition-api/task/list\r\n\r\n', 400],
    ['GET nopath HTTP/1.1\r\n\r\n', 400],
    ['GET / HTTP/1.1\r\nBad header line\r\n\r\n', 400],
    [`GET / HTTP/1.1\r\nX-Big: ${'a'.repeat(40000)}\r\n\r\n`, 431],
    ['POST /cognition-api/admin/login HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n', 411],
    ['POST /cognition-api/admin/login HTTP/1.1\r\nContent-Length: -5\r\n\r\n', 400],
    ['POST /cognition-api/admin/login HTTP/1.1\r\nContent-Length: 5, 6\r\n\r\n', 400],
  ];
  for (const [bytes, status] of cases) {
    const r = await rawRequest(service.port, bytes);
    assert.equal(r.status, status, JSON.stringify(bytes.slice(0, 60)));
  }
  // Pipelined requests on one connection are answered in order.
  const two = await rawRequest(service.port,
    'GET /files/none HTTP/1.1\r\nHost: x\r\n\r\nGET /releases/desktop/latest/latest.json HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n');
  assert.match(two.text, /^HTTP\/1\.1 404[\s\S]*HTTP\/1\.1 204/);
});
