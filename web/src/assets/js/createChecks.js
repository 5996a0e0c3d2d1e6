// How each create is recognised in the list the screen already loads, and how copies of it go, for
// createOnce.js. A create is checked by its press: { body, at, before } — the body sent, the moment
// of the press, and the ids of the records with the same values that the list held just before it
// was sent (null when that list could not be read). A record with the press's values that was not
// there before is the press's; the engine may have sent the request twice, so there may be two.
//
// Lists are asked with the filters their call offers and read page by page to the end, in no order
// assumed; a list that is refused or not answered rejects, so that the outcome stays unknown.
import moment from 'moment'
import { deleteHttp, envelope, getHttp, withQuery } from '../../api/index.js'

// The console's clock and the service's may differ a little: where the list before the press is
// unknown, a record this much older than the press still counts as made since.
export const CLOCK_SLACK_MS = 120000
// Rows asked for per page of a check (the most the lists give).
export const CHECK_PAGE_SIZE = 100
// Pages asked for at once after the first.
const PARALLEL_PAGES = 4

const text = (value) => String(value == null ? '' : value).trim()
const same = (a, b) => text(a) === text(b)
const sameNumber = (a, b) => Number(a) === Number(b)
const sameDay = (a, b) => moment(Number(a)).format('YYYY-MM-DD') === moment(Number(b)).format('YYYY-MM-DD')

// How a test user, an account and a task are listed, compared and deleted. `exact`: the body
// carries what is stamped at the press (a task's name and time), so no list before is needed.
export const TEST_USER = {
  what: '被试档案',
  list: (body) => (page, pageSize) => withQuery('test/user/list', { page, pageSize, status: '', name: text(body.name), phone: text(body.phone) }),
  sameValues: (row, body) => same(row.name, body.name) && same(row.phone, body.phone) && sameNumber(row.sex, body.sex) &&
    sameDay(row.birthday, body.birthday) && same(row.idCard, body.idCard) && same(row.hospitalId, body.hospitalId) &&
    same(row.region, body.region) && same(row.address, body.address),
  remove: (ids) => [deleteHttp('test/user/batch/delete', ids.map(Number))]
}

export const ACCOUNT = {
  what: '管理员',
  list: (body) => (page, pageSize) => withQuery('admin/user/list', { page, pageSize, status: '', userName: text(body.loginName) }),
  sameValues: (row, body) => same(row.loginName, body.loginName) && same(row.userName, body.userName) && sameNumber(row.status, body.status),
  remove: (ids) => ids.map((id) => deleteHttp(withQuery('admin/user/delete', { id })))
}

export const TASK = {
  what: '任务',
  exact: true,
  list: () => (page, pageSize) => withQuery('task/list', { page, pageSize }),
  sameValues: (row, body) => same(row.testUserIds, body.testUserIds) && sameNumber(row.scale, body.scale) &&
    sameNumber(row.beginTime, body.beginTime) && same(row.taskName, body.taskName),
  remove: (ids) => ids.map((id) => deleteHttp(withQuery('task/delete', { id })))
}

async function listPage (url) {
  const response = await getHttp(url)
  const body = response && response.data
  if (!body || typeof body !== 'object' || body.code !== 0) throw new Error('no list')
  const data = body.data
  const rows = Array.isArray(data) ? data : (data && Array.isArray(data.rows) ? data.rows : [])
  const total = data && Number.isFinite(Number(data.total)) ? Number(data.total) : rows.length
  return { rows: rows.filter((row) => row && typeof row === 'object'), total }
}

// Every row the list `url(page, pageSize)` gives, read to its last page. The service may give fewer
// rows a page than asked: the pages are counted by what the first one held. Rows that moved
// between pages while they were read come once.
export async function readAll (url) {
  const first = await listPage(url(1, CHECK_PAGE_SIZE))
  const rows = first.rows.slice()
  const step = first.rows.length
  const last = step > 0 ? Math.ceil(first.total / step) : 1
  for (let page = 2; page <= last; page += PARALLEL_PAGES) {
    const batch = []
    for (let p = page; p <= Math.min(last, page + PARALLEL_PAGES - 1); p++) batch.push(listPage(url(p, CHECK_PAGE_SIZE)))
    for (const result of await Promise.all(batch)) rows.push(...result.rows)
  }
  const seen = new Set()
  return rows.filter((row) => {
    const id = String(row.id)
    if (seen.has(id)) return false
    seen.add(id)
    return true
  })
}

// The ids of the records with the body's values, before it is sent; null when the list could not
// be read (the check then goes by creation time).
export async function idsBefore (kind, body) {
  if (kind.exact) return null
  try {
    return (await readAll(kind.list(body))).filter((row) => kind.sameValues(row, body)).map((row) => String(row.id))
  } catch (e) {
    return null
  }
}

function madeBy (kind, row, press) {
  if (kind.exact) return true
  if (Array.isArray(press.before)) return !press.before.includes(String(row.id))
  return row.createTime != null && Number(row.createTime) >= press.at - CLOCK_SLACK_MS
}

// The records of `rows` that this press made.
export function ofPress (kind, rows, press) {
  return rows.filter((row) => kind.sameValues(row, press.body) && madeBy(kind, row, press))
}

const firstMade = (a, b) => (Number(a.createTime) - Number(b.createTime)) || (Number(a.id) - Number(b.id))

// The record of the press to keep (the one the answer named, else the first made) and its copies.
export function keepAndCopies (mine, answeredId) {
  if (mine.length === 0 && answeredId == null) return { keep: null, copies: [] }
  const named = answeredId == null ? null : mine.find((row) => String(row.id) === String(answeredId))
  const keep = named || (answeredId != null ? { id: answeredId } : mine.slice().sort(firstMade)[0])
  return { keep, copies: mine.filter((row) => String(row.id) !== String(keep.id)) }
}

// Looks the press up in its list and deletes its copies with the screen's own delete call, saying
// which in the log. Resolves with the record kept (null when the press made none); rejects when
// the list could not be read.
export async function reconcile (kind, press, answeredId = null) {
  const mine = ofPress(kind, await readAll(kind.list(press.body)), press)
  const { keep, copies } = keepAndCopies(mine, answeredId)
  if (copies.length) await removeCopies(kind, copies.map((row) => String(row.id)), keep)
  return keep
}

async function removeCopies (kind, ids, keep) {
  console.warn('[WARN] 同一次保存在服务上生成了多条' + kind.what + '，删除多余的: ' + ids.join(', ') + '（保留 ' + keep.id + '）')
  const answers = await Promise.all(kind.remove(ids).map((request) => envelope(request, () => {}, () => {})))
  if (answers.some((answer) => answer === null)) console.warn('[WARN] 多余的' + kind.what + '未能全部删除: ' + ids.join(', '))
}

// Deletes every record the press made (a task that was never enabled) with the screen's delete
// call; resolves with their ids, or null when a delete was refused (`onRefusal` gets its msg) or
// unanswered (`onUnreachable`). Rejects when the list could not be read.
export async function removeAll (kind, press, onRefusal, onUnreachable) {
  const ids = ofPress(kind, await readAll(kind.list(press.body)), press).map((row) => String(row.id))
  if (ids.length === 0) return ids
  let failed = false
  for (const request of kind.remove(ids)) {
    if ((await envelope(request, onRefusal, onUnreachable)) === null) failed = true
  }
  return failed ? null : ids
}
