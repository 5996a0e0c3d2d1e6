// How each create is recognised in the list the client already loads, for createOnce.js: the
// record the create would have made, or null. A list that is refused or not answered rejects, so
// that the outcome stays unknown.
import { getHttp, withQuery } from '../../api/index.js'

// The console's clock and the service's may differ a little; a record this much older than the
// dialog's opening still counts as made since.
export const CLOCK_SLACK_MS = 120000

async function rows (url) {
  const response = await getHttp(url)
  const body = response && response.data
  if (!body || typeof body !== 'object' || body.code !== 0) throw new Error('no list')
  const data = body.data
  const list = Array.isArray(data) ? data : (data && Array.isArray(data.rows) ? data.rows : [])
  return list.filter((row) => row && typeof row === 'object')
}

const same = (a, b) => String(a == null ? '' : a).trim() === String(b == null ? '' : b).trim()
const madeSince = (row, since) => row.createTime == null || Number(row.createTime) >= since - CLOCK_SLACK_MS

// A test user: the same name and phone, created since the editor opened.
export function matchTestUser (list, record, since) {
  return list.find((row) => same(row.name, record.name) && same(row.phone, record.phone) && madeSince(row, since)) || null
}

// An administrator account: its login name (unique), created since the dialog opened.
export function matchAccount (list, record, since) {
  return list.find((row) => same(row.loginName, record.loginName) && madeSince(row, since)) || null
}

// A task: the one made of this body (test user, scale, and the name and times stamped at the press).
export function matchTask (list, body) {
  return list.find((row) => same(row.testUserIds, body.testUserIds) && Number(row.scale) === Number(body.scale) &&
    Number(row.beginTime) === Number(body.beginTime) && same(row.taskName, body.taskName)) || null
}

export async function findTestUser (record, since) {
  const list = await rows(withQuery('test/user/list', { page: 1, pageSize: 10, status: '', name: record.name, phone: record.phone }))
  return matchTestUser(list, record, since)
}

export async function findAccount (record, since) {
  const list = await rows(withQuery('admin/user/list', { page: 1, pageSize: 10, status: '', userName: record.loginName }))
  return matchAccount(list, record, since)
}

export async function findTask (body) {
  const list = await rows(withQuery('task/list', { page: 1, pageSize: 10 }))
  return matchTask(list, body)
}
