// The main road over the wire, several consoles at once, and a restart that keeps every record.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startService, call, login, openChannel, regionPath, newTestUser, sleep } from './harness.mjs';

const services = [];
after(async () => { for (const s of services) await s.dispose(); });

async function waitForReport(service, token, userId) {
  for (let i = 0; i < 100; i++) {
    const r = await call(service, 'GET', `task/user/tasks?testUserId=${userId}`, { token });
    const rec = r.body.data[0];
    if (rec && rec.reportPath) return rec;
    await sleep(100);
  }
  throw new Error('no report was written');
}

// One assessment on the console `deviceId` for a new test user; returns what the console saw.
async function runAssessment(service, token, deviceId, name) {
  const region = await regionPath(service, token);
  const added = await call(service, 'POST', 'test/user/add', { token, body: newTestUser(region, { name }) });
  assert.equal(added.body.code, 0, added.body.msg);
  const list = await call(service, 'GET', `test/user/list?page=1&pageSize=10&status=&name=${encodeURIComponent(name)}&phone=`, { token });
  assert.equal(list.body.data.total, 1);
  const user = list.body.data.rows[0];

  const task = await call(service, 'POST', 'task/add', {
    token,
    body: {
      scale: 5, taskName: `${name}-AD8量表-2026-01-01 10:00:00`, beginTime: Date.now(), endTime: Date.now(),
      testUserIds: String(user.id),
      assessConfig: { gatherType: 2, gatherEeg: false, gatherScale: true, gatherMonth: '', gatherOtherScale: '' },
    },
  });
  assert.equal(task.body.code, 0, task.body.msg);
  assert.ok(task.body.data.id > 0);

  const channel = openChannel(service, deviceId);
  await channel.opened;
  const terminals = await call(service, 'GET', `device/subdevices/${deviceId}`, { token });
  assert.equal(terminals.body.code, 0);
  const terminal = terminals.body.data[0];
  assert.equal(terminal.used, 0);

  const enabled = await call(service, 'PUT', 'task/enable', {
    token, body: { taskId: task.body.data.id, deviceId: terminal.id, testUserId: user.id },
  });
  assert.equal(enabled.body.code, 0, enabled.body.msg);
  const busy = await call(service, 'GET', `device/subdevices/${deviceId}`, { token });
  assert.equal(busy.body.data.find((t) => t.id === terminal.id).used, 1);

  const frame = await channel.waitFor((m) => m.dataType === 'timeDomain');
  assert.ok(Array.isArray(frame.data.samples) && frame.data.samples[0].length > 0);
  const over = await channel.waitFor((m) => m.dataType === 'over');
  const framesBeforeOver = channel.messages.indexOf(over);
  channel.close();
  return { user, task: task.body.data, terminal, over, framesBeforeOver, messages: channel.messages };
}

test('main road: sign in, add a test user, run an assessment, read its report', async () => {
  const service = await startService({ args: ['--assessment-seconds', '2', '--report-delay-ms', '200'] });
  services.push(service);
  const token = await login(service);
  const name = '路试被试';
  const run = await runAssessment(service, token, 'a1b2c3d4e5f6', name);
  assert.ok(run.framesBeforeOver >= 5, 'timeDomain messages come before over');
  assert.ok(run.messages.slice(0, run.framesBeforeOver).every((m) => m.dataType === 'timeDomain'));

  const records = await call(service, 'GET', `task/user/tasks?testUserId=${run.user.id}`, { token });
  assert.equal(records.body.data.length, 1);
  assert.equal(records.body.data[0].name, run.task.taskName);
  assert.match(records.body.data[0].brainFilePath, /^files\/eeg\/.+\.edf$/);

  const terminals = await call(service, 'GET', 'device/subdevices/a1b2c3d4e5f6', { token });
  assert.equal(terminals.body.data.find((t) => t.id === run.terminal.id).used, 0, 'terminal freed after over');

  const rec = await waitForReport(service, token, run.user.id);
  assert.ok(rec.reportTime > 0);
  const result = JSON.parse(rec.testResult);
  assert.equal(result.generated, 1, 'scale 5 reports are released once written');
  const ageMonths = (Date.now() - run.user.birthday) / (86400000 * 365.25 / 12);
  assert.ok(Math.abs(result.month - ageMonths) < 1, `month ${result.month} is the age at the assessment`);
  const reportUrl = service.origin + rec.reportPath;
  const head = await fetch(reportUrl, { method: 'HEAD', headers: { 'Cache-Control': 'no-cache', Pragma: 'no-cache' } });
  assert.equal(head.status, 200);
  assert.equal(head.headers.get('content-type'), 'application/pdf');

  const pdf = Buffer.from(await (await fetch(reportUrl)).arrayBuffer());
  const dir = mkdtempSync(join(tmpdir(), 'corvani-pdf-'));
  writeFileSync(join(dir, 'r.pdf'), pdf);
  const text = execFileSync('pdftotext', [join(dir, 'r.pdf'), '-']).toString();
  rmSync(dir, { recursive: true, force: true });
  assert.ok(text.replace(/\s+/g, '').includes(name), `report text shows the test user: ${text.slice(0, 200)}`);

  const eeg = await fetch(`${service.origin}/${rec.brainFilePath}`);
  assert.equal(eeg.status, 200);
  assert.match(eeg.headers.get('content-disposition'), /^attachment/);
  assert.equal(Buffer.from(await eeg.arrayBuffer()).subarray(0, 8).toString(), '0       ', 'EDF header');

  const task = await call(service, 'GET', 'task/list?page=1&pageSize=5', { token });
  assert.equal(task.body.data.rows.find((t) => t.id === run.task.id).progress, 100);
});

test('several consoles run at once and each hears only its own assessment', async () => {
  const service = await startService({ args: ['--assessment-seconds', '2', '--report-delay-ms', '100'] });
  services.push(service);
  const token = await login(service);
  const runs = await Promise.all(['console-a', 'console-b', 'console-c'].map((id, i) => runAssessment(service, token, id, `并发被试${i}`)));
  for (const run of runs) {
    assert.ok(run.messages.every((m) => m.data.taskId === run.task.id), 'no message of another console');
    assert.equal(run.over.data.taskId, run.task.id);
  }
});

test('reject ends a run without a record and frees the terminal; a busy terminal refuses a second task', async () => {
  const service = await startService({ args: ['--assessment-seconds', '30'] });
  services.push(service);
  const token = await login(service);
  const users = await call(service, 'GET', 'test/user/list?page=1&pageSize=10&status=&name=&phone=', { token });
  const [u1, u2] = users.body.data.rows;
  const mk = async (u) => (await call(service, 'POST', 'task/add', { token, body: {
    scale: 6, taskName: 't', beginTime: 1, endTime: 1, testUserIds: String(u.id), assessConfig: {} } })).body.data;
  const t1 = await mk(u1);
  const t2 = await mk(u2);
  const [terminal] = (await call(service, 'GET', 'device/subdevices/busy-console', { token })).body.data;
  assert.equal((await call(service, 'PUT', 'task/enable', { token, body: { taskId: t1.id, deviceId: terminal.id, testUserId: u1.id } })).body.code, 0);
  const second = await call(service, 'PUT', 'task/enable', { token, body: { taskId: t2.id, deviceId: terminal.id, testUserId: u2.id } });
  assert.equal(second.body.code, 1);
  assert.equal(second.body.msg, '设备使用中');

  // Ending the busy terminal from the second task (the "结束测评" answer) frees it.
  const rejected = await call(service, 'PUT', 'task/reject', { token, body: { taskId: t2.id, deviceId: terminal.id, testUserId: u2.id } });
  assert.equal(rejected.body.code, 0);
  const list = (await call(service, 'GET', 'device/subdevices/busy-console', { token })).body.data;
  assert.equal(list.find((t) => t.id === terminal.id).used, 0);
  const before = (await call(service, 'GET', `task/user/tasks?testUserId=${u1.id}`, { token })).body.data.length;
  await sleep(500);
  assert.equal((await call(service, 'GET', `task/user/tasks?testUserId=${u1.id}`, { token })).body.data.length, before);
  assert.equal((await call(service, 'DELETE', `task/delete?id=${t1.id}`, { token })).body.code, 0);
  assert.equal((await call(service, 'DELETE', `task/delete?id=${t1.id}`, { token })).body.code, 1, 'deleted once');
});

test('a restart keeps every record and the session', async () => {
  const first = await startService({ args: ['--assessment-seconds', '1', '--report-delay-ms', '50'] });
  const token = await login(first);
  const run = await runAssessment(first, token, 'restart-console', '重启被试');
  await waitForReport(first, token, run.user.id);
  const snapshot = async (s) => ({
    users: (await call(s, 'GET', 'test/user/list?page=1&pageSize=100&status=&name=&phone=', { token })).body.data,
    reports: (await call(s, 'GET', 'task/report/center?page=1&pageSize=100&dataType=today&name=&phone=', { token })).body.data,
    history: (await call(s, 'GET', 'task/report/center?page=1&pageSize=100&dataType=history&name=&phone=', { token })).body.data,
    tasks: (await call(s, 'GET', 'task/list?page=1&pageSize=100', { token })).body.data,
    admins: (await call(s, 'GET', 'admin/user/list?page=1&pageSize=100&status=&userName=', { token })).body.data,
    parents: (await call(s, 'GET', `test/user/parents?testUserId=${run.user.id}`, { token })).body.data,
    trainings: (await call(s, 'GET', 'exercise/list/1', { token })).body.data,
    terminals: (await call(s, 'GET', 'device/subdevices/restart-console', { token })).body.data,
  });
  const before = await snapshot(first);
  assert.deepEqual(await first.stop(), { code: 0, signal: null }, 'SIGTERM ends the service cleanly');
  const second = await startService({ dataDir: first.dir });
  services.push(second, first);
  const after = await snapshot(second);
  assert.deepEqual(after, before);
  assert.ok(before.reports.total > 0 && before.users.total > 0);
});
