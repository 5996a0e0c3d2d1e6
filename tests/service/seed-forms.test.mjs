// The seed data of the record and referral forms: records of scales 1, 2 and 3 in every state the
// forms show differently, saved ones as the print centre saves them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startService, call, login } from './harness.mjs';

let service;
let rows;

before(async () => {
  service = await startService();
  const token = await login(service);
  rows = [];
  for (let page = 1; ; page++) {
    const list = (await call(service, 'GET', `task/report/center?page=${page}&pageSize=50&dataType=history&name=&phone=`, { token })).body.data;
    rows.push(...list.rows);
    if (rows.length >= list.total || list.rows.length === 0) break;
  }
  rows = rows.filter((r) => r.testResult !== 'None').map((r) => ({ ...r, result: JSON.parse(r.testResult) }));
});
after(async () => { await service.dispose(); });

const saved = (r) => r.edited === 1;
const has = (object, key) => Object.prototype.hasOwnProperty.call(object || {}, key);

const states = [
  [1, 'unsaved, editable referral, nothing abnormal, 12 months', (r) => !saved(r) && r.referral === '' && r.result === 0 && r.month === 12],
  [1, 'unsaved, abnormal, 13.6 months', (r) => !saved(r) && r.result === 1 && r.month === 13.6],
  [1, 'saved with an upward referral, 36 months', (r) => saved(r) && r.referralStatus === 1 && r.referral !== '' && r.month === 36],
  [1, 'saved without referral, 37 months', (r) => saved(r) && r.referralStatus === 0 && r.referral === '' && r.month === 37],
  [1, 'without the field referral, no warning signs, 18.7 months', (r) => !has(r, 'referral') && r.warningSigns.length === 0 && r.month === 18.7],
  [2, 'band 优秀 at 130, checklists not applied (ABC result set with total 0)', (r) => r.dsa.dqScore === 130 && r.mChat.result === '' && r.abc.totalScore === 0 && r.abc.result === 1],
  [2, 'band 良好 at 110, M-CHAT passed, no symptom history', (r) => r.dsa.dqScore === 110 && r.mChat.result === 0 && !has(r, 'medicalHistory')],
  [2, 'band 中等 at 80, saved with referral, every checklist failed', (r) => r.dsa.dqScore === 80 && saved(r) && r.referral === '1' && r.referralText !== '' && r.mChat.result === 1 && r.abc.result === 1],
  [2, 'band 发育偏离 at 70, saved, suspicious, ABC passed', (r) => r.dsa.dqScore === 70 && saved(r) && r.result === 1 && r.abc.result === 0 && r.abc.totalScore > 0],
  [2, 'band 发育障碍 at 69, unsaved, abnormal', (r) => r.dsa.dqScore === 69 && !saved(r) && r.result === 2],
  [3, 'CARS 29, unsaved, autism excluded', (r) => r.carsScore === 29 && !saved(r) && r.result === 0],
  [3, 'CARS 30, unsaved, re-examine', (r) => r.carsScore === 30 && !saved(r) && r.result === 2],
  [3, 'saved, confirmed, with comorbidities and other advice', (r) => saved(r) && r.result === 1 && r.comorbidities === '2' && r.recoveryAdvice4 === 1 && r.recoveryAdvice5 !== '']
];

test('every state the forms show has a seeded record', () => {
  for (const [scale, what, holds] of states) {
    assert.ok(rows.some((r) => r.scale === scale && holds(r.result)), `scale ${scale}: ${what}`);
  }
});

test('saved records carry what the print centre saves and are released', () => {
  const forms = rows.filter((r) => r.scale >= 1 && r.scale <= 3);
  for (const row of forms.filter((r) => saved(r.result))) {
    assert.equal(row.result.generated, 1);
    assert.ok(row.saveTime > 0 && row.result.saveTime === row.saveTime);
    assert.deepEqual([row.result.testUserId, row.result.testRecordId, row.result.taskName], [row.testUserId, row.testRecordId, row.taskName]);
    assert.ok(row.result.title.startsWith('0～6岁儿童心理行为发育'), row.result.title);
    assert.ok(Number.isInteger(row.result.month));
    assert.ok(row.reportPath.endsWith('.pdf'));
  }
});
