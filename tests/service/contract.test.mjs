// Every call the console makes, over real HTTP and WebSocket, with the query strings as the console
// builds them (paging keys first, unset filters sent empty).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startService, call, login, openChannel, regionPath, newTestUser, sleep, PASSWORD, ADMIN } from './harness.mjs';

let service;
let token;
const webRoot = mkdtempSync(join(tmpdir(), 'corvani-web-'));
const releases = mkdtempSync(join(tmpdir(), 'corvani-rel-'));

before(async () => {
  writeFileSync(join(webRoot, 'index.html'), '<!doctype html><title>console</title>');
  mkdirSync(join(webRoot, 'assets'));
  writeFileSync(join(webRoot, 'assets', 'app.js'), 'console.log(1)');
  service = await startService({ args: ['--web-root', webRoot, '--releases-dir', releases, '--assessment-seconds', '1'] });
  token = await login(service);
});
after(async () => {
  await service.dispose();
  for (const dir of [webRoot, releases]) rmSync(dir, { recursive: true, force: true });
});

const get = (path, t = token) => call(service, 'GET', path, { token: t });

test('admin/login answers the account record; wrong passwords and bodies are refused', async () => {
  const ok = await call(service, 'POST', 'admin/login', { body: { loginName: ADMIN, password: PASSWORD } });
  assert.equal(ok.body.code, 0);
  assert.equal(ok.body.msg, '登录成功');
  for (const key of ['jwtToken', 'userId', 'userName', 'loginName', 'roleName']) assert.ok(key in ok.body.data, key);
  assert.equal(ok.body.data.roleName, '机构管理员');
  assert.ok(!('password' in ok.body.data) && !JSON.stringify(ok.body.data).includes('argon2'));

  for (const body of [{ loginName: ADMIN, password: 'Wrong@123' }, { loginName: '13000000000', password: PASSWORD },
    { loginName: '15011112222', password: PASSWORD }]) {
    const r = await call(service, 'POST', 'admin/login', { body });
    assert.notEqual(r.body.code, 0, JSON.stringify(body));
    assert.ok(r.body.msg.length > 0);
  }
});

test('a missing, unknown or expired token gets the 401 envelope in a 200 answer', async () => {
  for (const t of [undefined, '', 'not-a-token']) {
    const r = await call(service, 'GET', 'task/list?page=1&pageSize=5', { token: t });
    assert.equal(r.status, 200);
    assert.equal(r.body.code, 401);
    assert.ok(r.body.msg);
  }
  const short = await startService({ args: ['--token-ttl', '1'] });
  try {
    const t = await login(short);
    assert.equal((await call(short, 'GET', 'task/list?page=1&pageSize=5', { token: t })).body.code, 0);
    await sleep(1300);
    const r = await call(short, 'GET', 'task/list?page=1&pageSize=5', { token: t });
    assert.equal(r.status, 200);
    assert.equal(r.body.code, 401);
  } finally { await short.dispose(); }
});

test('CORS: preflight for jwtToken and JSON bodies from the console origins only', async () => {
  for (const origin of ['app://localhost', service.origin, `http://localhost:${service.port}`]) {
    const pre = await fetch(service.api + 'test/user/add', { method: 'OPTIONS', headers: {
      Origin: origin, 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'content-type,jwttoken' } });
    assert.equal(pre.status, 204, origin);
    assert.equal(pre.headers.get('access-control-allow-origin'), origin);
    assert.match(pre.headers.get('access-control-allow-headers'), /jwtToken/i);
    assert.match(pre.headers.get('access-control-allow-methods'), /PUT/);
    const real = await fetch(service.api + 'task/list?page=1&pageSize=5', { headers: { Origin: origin, jwtToken: token } });
    assert.equal(real.headers.get('access-control-allow-origin'), origin);
  }
  // The report check sends no-cache headers from the host's origin.
  const head = await fetch(`${service.origin}/files/manuals/doctor.docx`, { method: 'OPTIONS', headers: {
    Origin: 'app://localhost', 'Access-Control-Request-Method': 'HEAD', 'Access-Control-Request-Headers': 'cache-control,pragma' } });
  assert.equal(head.status, 204);
  const evil = await fetch(service.api + 'task/list', { method: 'OPTIONS', headers: {
    Origin: 'https://evil.example', 'Access-Control-Request-Method': 'GET', 'Access-Control-Request-Headers': 'jwttoken' } });
  assert.equal(evil.status, 403);
  assert.equal(evil.headers.get('access-control-allow-origin'), null);
  const plain = await fetch(service.api + 'task/list', { headers: { Origin: 'https://evil.example', jwtToken: token } });
  assert.equal(plain.headers.get('access-control-allow-origin'), null);
});

test('administrator accounts: paging, filters, add, edit, delete and who may do it', async () => {
  const all = await get('admin/user/list?page=1&pageSize=10&status=&userName=');
  assert.equal(all.body.code, 0);
  const { rows, total } = all.body.data;
  assert.equal(rows.length, total);
  assert.ok(rows.some((r) => r.source === 2) && rows.some((r) => r.source !== 2));
  assert.ok(rows.some((r) => r.userName === '' && r.deptName));
  assert.ok(rows.every((r) => !('password' in r) && !('passwordHash' in r)));
  const page2 = await get('admin/user/list?page=2&pageSize=2&status=&userName=');
  assert.deepEqual(page2.body.data.rows.map((r) => r.id), rows.slice(2, 4).map((r) => r.id));
  const disabled = await get('admin/user/list?page=1&pageSize=10&status=2&userName=');
  assert.ok(disabled.body.data.total >= 1 && disabled.body.data.rows.every((r) => r.status === 2));
  const byName = await get(`admin/user/list?page=1&pageSize=10&status=&userName=${encodeURIComponent('王医')}`);
  assert.deepEqual(byName.body.data.rows.map((r) => r.userName), ['王医生']);

  const add = (body) => call(service, 'POST', 'admin/user/add', { token, body: { logo: '', ...body } });
  const fresh = { userName: '新管理员', loginName: '13511112222', password: 'Abcdefg1', status: 1 };
  assert.equal((await add(fresh)).body.code, 0);
  for (const [body, msg] of [
    [fresh, '该手机号已存在'],
    [{ ...fresh, loginName: '13511113333', password: 'abcdefgh' }, /密码长度不得少于8位/],
    [{ ...fresh, loginName: '13511113333', status: '' }, '状态不能为空'],
    [{ ...fresh, loginName: '13511113333', userName: '' }, '姓名不能为空'],
  ]) {
    const r = await add(body);
    assert.notEqual(r.body.code, 0);
    assert.match(r.body.msg, msg instanceof RegExp ? msg : new RegExp(msg));
  }
  const list = (await get(`admin/user/list?page=1&pageSize=10&status=&userName=13511112222`)).body.data.rows;
  const created = list[0];
  assert.equal(created.source, 2);

  const edit = await call(service, 'PUT', 'admin/user/edit', { token, body: { ...created, userName: '改名', status: 2 } });
  assert.equal(edit.body.code, 0);
  assert.equal((await get('admin/user/list?page=1&pageSize=10&status=&userName=13511112222')).body.data.rows[0].userName, '改名');
  const builtIn = rows.find((r) => r.source !== 2);
  assert.notEqual((await call(service, 'PUT', 'admin/user/edit', { token, body: { ...builtIn, status: 1 } })).body.code, 0);
  assert.notEqual((await call(service, 'DELETE', `admin/user/delete?id=${builtIn.id}`, { token })).body.code, 0);

  // Only institution administrators keep accounts.
  const doctor = await login(service, '13912345678');
  const refused = await call(service, 'POST', 'admin/user/add', { token: doctor, body: { ...fresh, loginName: '13599990000' } });
  assert.equal(refused.body.code, 403);
  assert.equal((await call(service, 'DELETE', `admin/user/delete?id=${created.id}`, { token: doctor })).body.code, 403);
  assert.equal((await call(service, 'DELETE', `admin/user/delete?id=${created.id}`, { token })).body.code, 0);
  assert.equal((await get('admin/user/list?page=1&pageSize=10&status=&userName=13511112222')).body.data.total, 0);
});

test('admin/user/modify changes only the own password and ends the old sessions', async () => {
  const s = await startService();
  try {
    const t = await login(s, '13912345678');
    const me = (await call(s, 'GET', 'admin/user/list?page=1&pageSize=10&status=&userName=13912345678', { token: t })).body.data.rows[0];
    const other = await call(s, 'PUT', 'admin/user/modify', { token: t, body: { id: me.id + 1, oldPwd: PASSWORD, newPwd: 'Newpass123' } });
    assert.notEqual(other.body.code, 0);
    const wrongOld = await call(s, 'PUT', 'admin/user/modify', { token: t, body: { id: me.id, oldPwd: 'Nope1234', newPwd: 'Newpass123' } });
    assert.equal(wrongOld.body.msg, '原密码错误');
    const ok = await call(s, 'PUT', 'admin/user/modify', { token: t, body: { id: me.id, oldPwd: PASSWORD, newPwd: 'Newpass123' } });
    assert.equal(ok.body.code, 0);
    assert.equal((await call(s, 'GET', 'task/list?page=1&pageSize=5', { token: t })).body.code, 401);
    await login(s, '13912345678', 'Newpass123');
  } finally { await s.dispose(); }
});

test('statistics are computed from the data', async () => {
  const o = (await get('statistics/overview')).body.data;
  const users = (await get('test/user/list?page=1&pageSize=10&status=&name=&phone=')).body.data.total;
  const today = (await get('task/report/center?page=1&pageSize=10&dataType=today&name=&phone=')).body.data.total;
  const history = (await get('task/report/center?page=1&pageSize=10&dataType=history&name=&phone=')).body.data.total;
  assert.equal(o.totalUserCount, users);
  assert.equal(o.totalAssessCount, today + history);
  assert.equal(o.todayAssessCount, today);
  assert.ok(o.totalManCount + o.totalWomanCount <= o.totalUserCount && o.totalManCount > 0 && o.totalWomanCount > 0);
  assert.ok(o.todayUserCount >= 1);

  const age = (await get('statistics/age/distribution')).body.data;
  assert.equal(age.name.length, age.value.length);
  assert.equal(age.value.reduce((a, b) => a + b, 0), users);

  const assess = (await get('statistics/assess/exercise')).body.data.assess;
  assert.equal(assess.length, 7);
  assert.ok(assess.every((d) => typeof d.dateTime === 'string' && Number.isInteger(d.value)));
  assert.equal(assess.at(-1).value, today);
});

test('the kept figures follow every write: an add, a change of sex, a delete with its records', async () => {
  const s = await startService();
  try {
    const t = await login(s);
    const read = (path) => call(s, 'GET', path, { token: t }).then((r) => r.body.data);
    const overview = () => read('statistics/overview');
    const consistent = async (o) => {
      const today = (await read('task/report/center?page=1&pageSize=10&dataType=today&name=&phone=')).total;
      const history = (await read('task/report/center?page=1&pageSize=10&dataType=history&name=&phone=')).total;
      assert.equal(o.totalAssessCount, today + history);
      assert.equal(o.totalUserCount, (await read('test/user/list?page=1&pageSize=10&status=&name=&phone=')).total);
      assert.equal((await read('statistics/age/distribution')).value.reduce((a, b) => a + b, 0), o.totalUserCount);
    };
    const before = await overview();
    await consistent(before);

    const region = await regionPath(s, t, 4);
    const add = await call(s, 'POST', 'test/user/add', { token: t, body: newTestUser(region, { name: '计数被试', sex: 1 }) });
    assert.equal(add.body.code, 0, add.body.msg);
    const added = await overview();
    assert.deepEqual([added.totalUserCount, added.totalManCount, added.totalWomanCount],
      [before.totalUserCount + 1, before.totalManCount + 1, before.totalWomanCount]);

    const user = (await read(`test/user/list?page=1&pageSize=10&status=&name=${encodeURIComponent('计数被试')}&phone=`)).rows[0];
    const full = await read(`test/user/parents?testUserId=${user.id}`);
    assert.equal((await call(s, 'PUT', 'test/user/edit', { token: t, body: { ...full, sex: 2 } })).body.code, 0);
    const changed = await overview();
    assert.deepEqual([changed.totalUserCount, changed.totalManCount, changed.totalWomanCount],
      [before.totalUserCount + 1, before.totalManCount, before.totalWomanCount + 1]);

    // A test user with assessment and training records takes them along.
    const owner = (await read(`test/user/list?page=1&pageSize=10&status=&name=${encodeURIComponent('张小明')}&phone=`)).rows[0];
    const records = (await read(`task/user/tasks?testUserId=${owner.id}`)).length;
    const runs = (await read(`exercise/list/${owner.id}`)).length;
    assert.ok(records > 0 && runs > 0);
    const del = await call(s, 'DELETE', 'test/user/batch/delete', { token: t, body: [owner.id, user.id] });
    assert.equal(del.body.code, 0, del.body.msg);
    const after = await overview();
    assert.equal(after.totalUserCount, before.totalUserCount - 1);
    assert.equal(after.totalAssessCount, before.totalAssessCount - records);
    assert.equal(after.totalExerciseCount, before.totalExerciseCount - runs);
    assert.deepEqual([after.totalManCount, after.totalWomanCount],
      [before.totalManCount - (owner.sex === 1 ? 1 : 0), before.totalWomanCount - (owner.sex === 2 ? 1 : 0)]);
    await consistent(after);
  } finally { await s.dispose(); }
});

test('test users: add, find, edit keeping relatives, parents, batch delete', async () => {
  const region = await regionPath(service, token, 4);
  const counted = (await get('statistics/overview')).body.data.totalUserCount;
  const add = await call(service, 'POST', 'test/user/add', { token, body: {
    ...newTestUser(region, { name: '契约被试', phone: '13712345678' }), birthdayText: '2020-05-01T00:00:00.000Z' } });
  assert.equal(add.body.code, 0, add.body.msg);
  // The dashboard's figures are kept between calls, but never past a write.
  assert.equal((await get('statistics/overview')).body.data.totalUserCount, counted + 1);
  const found = await get(`test/user/list?page=1&pageSize=10&status=&name=${encodeURIComponent('契约')}&phone=`);
  assert.equal(found.body.data.total, 1);
  const user = found.body.data.rows[0];
  assert.equal(user.region, region);
  assert.equal(user.regionName.split(',').length, 4);
  assert.ok(user.serialNumber && user.createTime > 0);
  assert.equal((await get('test/user/list?page=1&pageSize=10&status=&name=&phone=3712345')).body.data.rows[0].id, user.id);

  // An edit from a list row without `parents` keeps the stored relatives.
  const { parents, ...withoutParents } = user;
  assert.equal(parents.length, 1);
  const edit = await call(service, 'PUT', 'test/user/edit', { token, body: { ...withoutParents, phone: '13787654321' } });
  assert.equal(edit.body.code, 0, edit.body.msg);
  const full = (await get(`test/user/parents?testUserId=${user.id}`)).body.data;
  assert.equal(full.phone, '13787654321');
  assert.equal(full.parents.length, 1);
  assert.equal(full.parents[0].name, '家长甲');
  assert.equal(full.parents[1], undefined);

  // Emptying the first relative removes it.
  const cleared = await call(service, 'PUT', 'test/user/edit', { token, body: { ...full,
    parents: [{ relation: 1, name: '', phone: '', birthday: '', education: '', occupation: '' }] } });
  assert.equal(cleared.body.code, 0);
  assert.deepEqual((await get(`test/user/parents?testUserId=${user.id}`)).body.data.parents, []);

  assert.equal((await get('test/user/parents?testUserId=999999')).body.code, 1);
  const del = await call(service, 'DELETE', 'test/user/batch/delete', { token, body: [user.id] });
  assert.equal(del.body.code, 0);
  assert.equal((await get(`test/user/list?page=1&pageSize=10&status=&name=${encodeURIComponent('契约')}&phone=`)).body.data.total, 0);
});

test('test users: each invalid record is refused with its own message', async () => {
  const region = await regionPath(service, token, 4);
  const cases = [
    [{ name: '' }, '姓名不能为空'],
    [{ sex: 4 }, '性别超出范围'],
    [{ sex: 'male' }, '性别格式不正确'],
    [{ phone: '12345678901' }, '联系电话格式不正确'],
    [{ birthday: Date.now() + 86400000 * 3 }, '出生日期不正确'],
    [{ region: region.split(',').slice(0, 3).join(',') }, '所属区域填写不完整'],
    [{ region: '110000,120100,120101,120101001000' }, '所属区域不正确'],
    [{ address: '' }, '详细地址不能为空'],
    [{ parents: [{ relation: 1, name: '只有名字', phone: '', birthday: '', education: '', occupation: '' }] }, '亲属一信息填写不完整'],
    [{ parents: 'x' }, '家属信息格式不正确'],
  ];
  const before = (await get('test/user/list?page=1&pageSize=10&status=&name=&phone=')).body.data.total;
  for (const [change, msg] of cases) {
    const r = await call(service, 'POST', 'test/user/add', { token, body: newTestUser(region, change) });
    assert.notEqual(r.body.code, 0, JSON.stringify(change));
    assert.equal(r.body.msg, msg, JSON.stringify(change));
  }
  assert.equal((await get('test/user/list?page=1&pageSize=10&status=&name=&phone=')).body.data.total, before);
});

test('test/user/list pages newest first with the total of all matches', async () => {
  const p1 = (await get('test/user/list?page=1&pageSize=5&status=&name=&phone=')).body.data;
  const p2 = (await get('test/user/list?page=2&pageSize=5&status=&name=&phone=')).body.data;
  assert.equal(p1.rows.length, 5);
  assert.equal(p1.total, p2.total);
  const times = [...p1.rows, ...p2.rows].map((r) => r.createTime);
  assert.deepEqual(times, [...times].sort((a, b) => b - a));
  const beyond = (await get('test/user/list?page=99&pageSize=10&status=&name=&phone=')).body.data;
  assert.deepEqual(beyond.rows, []);
  assert.equal(beyond.total, p1.total);
});

test('region/parentCode walks real division codes down to the fifth level', async () => {
  const top = (await get('region/parentCode?parentCode=')).body.data;
  assert.ok(top.some((r) => r.code === '130000' && r.name === '河北省'));
  const hs = (await get('region/parentCode?parentCode=131100')).body.data;
  assert.ok(hs.some((r) => r.code === '131102' && r.name === '桃城区'));
  const street = (await get('region/parentCode?parentCode=131102')).body.data;
  assert.ok(street.some((r) => r.code === '131102001000' && r.name === '河西街道'));
  const villages = (await get('region/parentCode?parentCode=131102001000')).body.data;
  assert.ok(villages.length > 0 && villages.every((v) => v.code.startsWith('131102001')));
  assert.deepEqual((await get('region/parentCode?parentCode=999999')).body.data, []);
});

test('tasks, terminals, records, training records and the report list', async () => {
  const users = (await get('test/user/list?page=1&pageSize=10&status=&name=&phone=')).body.data.rows;
  const user = users[0];
  const created = await call(service, 'POST', 'task/add', { token, body: {
    scale: 2, taskName: `${user.name}-ABC量表-2026-01-01 00:00:00`, beginTime: 1767225600000, endTime: 1767225600000,
    testUserIds: String(user.id), assessConfig: { gatherType: 2, gatherEeg: false, gatherScale: false, gatherMonth: '', gatherOtherScale: 'ABC' } } });
  assert.equal(created.body.code, 0);
  const t = created.body.data;
  assert.equal(t.testCount, 1);
  assert.equal(t.progress, 0);
  assert.equal(t.assessConfig.gatherOtherScale, 'ABC');
  const board = (await get('task/list?page=1&pageSize=5')).body.data;
  assert.equal(board.rows.length, 5);
  assert.ok(board.total > 5);
  for (const key of ['id', 'taskName', 'testCount', 'beginTime', 'endTime', 'progress']) assert.ok(key in board.rows[0]);

  const terminals = (await get('device/subdevices/dev-fallback-id')).body.data;
  assert.equal(terminals.length, 2);
  assert.deepEqual((await get('device/subdevices/dev-fallback-id')).body.data.map((x) => x.id), terminals.map((x) => x.id));
  assert.equal((await get('device/subdevices/bad%20id')).body.code, 400);

  const bad = await call(service, 'PUT', 'task/enable', { token, body: { taskId: t.id, deviceId: 999999, testUserId: user.id } });
  assert.equal(bad.body.msg, '设备不存在');
  const notInTask = await call(service, 'PUT', 'task/enable', { token, body: { taskId: t.id, deviceId: terminals[0].id, testUserId: users[1].id } });
  assert.notEqual(notInTask.body.code, 0);
  const channel = openChannel(service, 'dev-fallback-id');
  await channel.opened;
  assert.equal((await call(service, 'PUT', 'task/enable', { token, body: { taskId: t.id, deviceId: terminals[0].id, testUserId: user.id } })).body.code, 0);
  const over = await channel.waitFor((m) => m.dataType === 'over');
  channel.close();
  assert.equal(over.data.taskId, t.id);

  const records = (await get(`task/user/tasks?testUserId=${user.id}`)).body.data;
  const ids = records.map((r) => r.id);
  assert.deepEqual(ids, [...ids].sort((a, b) => b - a));
  const fresh = records[0];
  for (const key of ['id', 'name', 'reportTime', 'brainFilePath', 'reportPath', 'testResult']) assert.ok(key in fresh, key);
  assert.equal(JSON.parse(fresh.testResult).generated, 0, 'a re-screening waits for its record form');

  const trainingUser = users.find((u) => u.name === '张小明') || user;
  const trainings = (await get(`exercise/list/${trainingUser.id}`)).body.data;
  assert.ok(trainings.length > 0);
  for (const tr of trainings) {
    assert.ok(tr.endTime >= tr.beginTime && typeof tr.score === 'number');
    assert.ok(tr.trains.length > 0 && tr.trains.every((d) => d.dimensionName && typeof d.score === 'number'));
  }

  const report = (await get(`task/report/center?page=1&pageSize=10&dataType=today&name=${encodeURIComponent(user.name)}&phone=`)).body.data;
  assert.ok(report.total >= 1);
  const row = report.rows.find((r) => r.testRecordId === fresh.id);
  for (const key of ['serialNumber', 'name', 'phone', 'regionName', 'address', 'taskName', 'reportTime', 'testResult',
    'scale', 'reportPath', 'testUserId', 'testRecordId']) assert.ok(key in row, key);
  assert.equal(row.scale, 2);
  assert.equal((await get('task/report/center?page=1&pageSize=10&dataType=someday&name=&phone=')).body.code, 400);
});

test('simulator controls: terminals switched on and off, held busy until a reject; records and runs of every shape', async () => {
  const consoleId = 'contract-sim';
  const terminals = (body) => call(service, 'PUT', 'simulator/terminals', { token, body });
  assert.deepEqual((await terminals({ deviceId: consoleId, count: 0 })).body.data, []);
  assert.deepEqual((await get(`device/subdevices/${consoleId}`)).body.data, []);
  const three = (await terminals({ deviceId: consoleId, count: 3, busy: [2] })).body.data;
  assert.deepEqual(three.map((x) => [x.seq, x.used]), [[1, 0], [2, 1], [3, 0]]);
  assert.equal((await terminals({ deviceId: consoleId, busy: [7] })).body.code, 400);
  assert.equal((await terminals({ deviceId: 'bad id', count: 1 })).body.code, 400);
  assert.equal((await terminals({ deviceId: consoleId, finish: [1] })).body.msg, '终端 1 没有进行中的测评');

  const user = (await get('test/user/list?page=1&pageSize=10&status=&name=&phone=')).body.data.rows[0];
  const task = (await call(service, 'POST', 'task/add', { token, body: {
    scale: 5, taskName: 'sim', beginTime: 1, endTime: 1, testUserIds: String(user.id), assessConfig: {} } })).body.data;
  const enable = (deviceId) => call(service, 'PUT', 'task/enable', { token, body: { taskId: task.id, deviceId, testUserId: user.id } });
  assert.equal((await enable(three[1].id)).body.msg, '设备使用中');
  assert.equal((await call(service, 'PUT', 'task/reject', { token, body: { taskId: task.id, deviceId: three[1].id, testUserId: user.id } })).body.code, 0);
  assert.equal((await get(`device/subdevices/${consoleId}`)).body.data[1].used, 0);
  await terminals({ deviceId: consoleId, count: 1 });
  assert.deepEqual((await get(`device/subdevices/${consoleId}`)).body.data.map((x) => x.id), [three[0].id]);
  assert.equal((await enable(three[2].id)).body.msg, '设备已离线');
  assert.equal((await call(service, 'DELETE', `task/delete?id=${task.id}`, { token })).body.code, 0);

  // The seeded records of 张小明: with and without EEG, with and without report, released or not.
  const zhang = (await get(`test/user/list?page=1&pageSize=10&status=&name=${encodeURIComponent('张小明')}&phone=`)).body.data.rows[0];
  const records = (await get(`task/user/tasks?testUserId=${zhang.id}`)).body.data;
  const shapes = new Set(records.map((r) => [r.brainFilePath ? 'eeg' : 'no-eeg', r.reportPath ? 'report' : 'no-report'].join()));
  for (const shape of ['eeg,report', 'no-eeg,report', 'eeg,no-report']) assert.ok(shapes.has(shape), shape);
  // The seeded runs of 陈雨桐: no dimensions, no end (null), an end before the beginning, over 100 hours.
  const chen = (await get(`test/user/list?page=1&pageSize=10&status=&name=${encodeURIComponent('陈雨桐')}&phone=`)).body.data.rows[0];
  const runs = (await get(`exercise/list/${chen.id}`)).body.data;
  assert.ok(runs.some((r) => r.trains.length === 0));
  assert.ok(runs.some((r) => r.endTime === null));
  assert.ok(runs.some((r) => r.endTime !== null && r.endTime < r.beginTime));
  assert.ok(runs.some((r) => r.endTime - r.beginTime > 100 * 3600 * 1000));
});

test('task/scale/result stores the form, releases the record form and rewrites the report', async () => {
  const rows = (await get('task/report/center?page=1&pageSize=50&dataType=history&name=&phone=')).body.data.rows;
  const row = rows.find((r) => r.scale === 3 && JSON.parse(r.testResult).generated === 0);
  assert.ok(row, 'a seeded diagnosis waiting for its record form');
  const before = row.reportTime;
  const form = { ...JSON.parse(row.testResult), medicalHistory: '病史"引号"与\'单引号\'', edited: 1, title: '诊断记录表',
    testUserId: row.testUserId, testRecordId: row.testRecordId, taskName: row.taskName, reportTime: row.reportTime, saveTime: Date.now() };
  const saved = await call(service, 'PUT', 'task/scale/result', { token, body: { testRecordId: row.testRecordId, testResult: JSON.stringify(form) } });
  assert.equal(saved.body.code, 0);
  assert.equal(saved.body.msg, '成功');
  const after1 = (await get('task/report/center?page=1&pageSize=50&dataType=history&name=&phone=')).body.data.rows
    .find((r) => r.testRecordId === row.testRecordId);
  const stored = JSON.parse(after1.testResult);
  assert.equal(stored.generated, 1);
  assert.equal(stored.edited, 1);
  assert.equal(stored.medicalHistory, form.medicalHistory);
  assert.ok(after1.saveTime > 0 && after1.reportTime >= before);

  // A saved form stays saved even when a later save says otherwise.
  await call(service, 'PUT', 'task/scale/result', { token, body: { testRecordId: row.testRecordId, testResult: JSON.stringify({ ...form, edited: 0 }) } });
  const again = (await get(`task/user/tasks?testUserId=${row.testUserId}`)).body.data.find((r) => r.id === row.testRecordId);
  assert.equal(JSON.parse(again.testResult).edited, 1);

  for (const body of [{ testRecordId: row.testRecordId, testResult: 'not json' }, { testRecordId: row.testRecordId, testResult: { a: 1 } },
    { testRecordId: 999999, testResult: '{"a":1}' }, { testResult: '{"a":1}' }]) {
    assert.notEqual((await call(service, 'PUT', 'task/scale/result', { token, body })).body.code, 0, JSON.stringify(body));
  }
});

test('the push channel refuses foreign origins and bad device ids', async () => {
  const good = openChannel(service, 'dev-fallback-id');
  await good.opened;
  good.close();
  const evil = await fetch(`${service.origin}/cognition-api/ws/dev-fallback-id`, { headers: {
    Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13', 'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==',
    Origin: 'https://evil.example' } }).catch((e) => e);
  assert.ok(evil instanceof Error || evil.status === 403);
  const badId = openChannel(service, 'bad%20id');
  await assert.rejects(badId.opened);
});

test('files: reports, EEG files and manuals with GET and HEAD', async () => {
  const rows = (await get('task/report/center?page=1&pageSize=50&dataType=history&name=&phone=')).body.data.rows;
  const withReport = rows.find((r) => r.reportPath);
  const head = await fetch(service.origin + withReport.reportPath, { method: 'HEAD' });
  assert.equal(head.status, 200);
  assert.equal(head.headers.get('content-type'), 'application/pdf');
  assert.ok(Number(head.headers.get('content-length')) > 1000);
  assert.equal((await head.arrayBuffer()).byteLength, 0);
  const pdf = Buffer.from(await (await fetch(service.origin + withReport.reportPath)).arrayBuffer());
  assert.equal(pdf.subarray(0, 5).toString(), '%PDF-');
  assert.equal(pdf.length, Number(head.headers.get('content-length')));

  const withEeg = rows.find((r) => r.brainFilePath);
  const eeg = await fetch(`${service.origin}/${withEeg.brainFilePath}`);
  assert.equal(eeg.status, 200);
  assert.match(eeg.headers.get('content-disposition'), /^attachment; filename=".+\.edf"$/);

  for (const file of ['files/manuals/user-agreement.docx', 'files/manuals/doctor.docx']) {
    const r = await fetch(`${service.origin}/${file}`, { headers: { Origin: 'app://localhost' } });
    assert.equal(r.status, 200);
    assert.equal(r.headers.get('content-type'), 'application/vnd.openxmlformats-officedocument.wordprocessingml.document');
    assert.equal(r.headers.get('access-control-allow-origin'), 'app://localhost');
    assert.equal(Buffer.from(await r.arrayBuffer()).subarray(0, 2).toString(), 'PK');
  }
  assert.equal((await fetch(`${service.origin}/files/reports/none.pdf`, { method: 'HEAD' })).status, 404);
  assert.equal((await fetch(`${service.origin}/files/manuals/doctor.docx`, { method: 'POST' })).status, 405);
});

test('update server: 204 without a manifest, then the manifest and its package', async () => {
  const none = await fetch(`${service.origin}/releases/desktop/latest/latest.json`);
  assert.equal(none.status, 204);
  const manifest = { version: '1.0.2', notes: 'n', pub_date: '2026-01-01T00:00:00Z',
    platforms: { 'linux-x86_64': { url: `${service.origin}/releases/corvani-1.0.2`, signature: 'sig' } } };
  writeFileSync(join(releases, 'latest.json'), JSON.stringify(manifest));
  writeFileSync(join(releases, 'corvani-1.0.2'), Buffer.alloc(4096, 7));
  const r = await fetch(`${service.origin}/releases/desktop/latest/latest.json`);
  assert.equal(r.status, 200);
  assert.deepEqual(await r.json(), manifest);
  const pkg = await fetch(`${service.origin}/releases/corvani-1.0.2`);
  assert.equal(pkg.status, 200);
  assert.equal((await pkg.arrayBuffer()).byteLength, 4096);
});

test('the built web client is served under /console/', async () => {
  const index = await fetch(`${service.origin}/console/`);
  assert.equal(index.status, 200);
  assert.match(index.headers.get('content-type'), /^text\/html/);
  const js = await fetch(`${service.origin}/console/assets/app.js`);
  assert.match(js.headers.get('content-type'), /^text\/javascript/);
  assert.equal((await fetch(`${service.origin}/console`, { redirect: 'manual' })).status, 301);
  assert.equal((await fetch(`${service.origin}/console/missing.js`)).status, 404);
});
