// Pure rules of the test-user list: the page request, the order of a page, the formats of the table
// and what a delete removes.
import moment from 'moment'
import { withQuery } from '../../api/index.js'
import { sorting, sex } from '../../assets/js/common.js'

export const PAGE_SIZE = 10
export const DELETE_QUESTION = '是否确认删除用户'
export const NOTHING_TICKED = '请至少选择一条数据'

// The list request: paging keys first, the status filter always empty, both inputs as they stand.
export function listPath (page, name, phone) {
  return withQuery('test/user/list', { page, pageSize: PAGE_SIZE, status: '', name, phone })
}

// One page, newest first; rows of other pages are never mixed in.
export function newestFirst (rows) {
  return sorting(Array.isArray(rows) ? rows.slice() : [], 'createTime', 'down')
}

export function sexLabel (code) {
  const entry = sex.find((item) => item.value === Number(code))
  return entry ? entry.text : ''
}

export function formatTime (ms, pattern) {
  if (ms === null || ms === undefined || ms === '') return ''
  const time = moment(Number(ms))
  return time.isValid() ? time.format(pattern) : ''
}

export const birthdayText = (ms) => formatTime(ms, 'YYYY年MM月DD日')
export const createTimeText = (ms) => formatTime(ms, 'YYYY-MM-DD HH:mm:ss')

// Names sort as a Chinese reader expects (pinyin order), the other columns by their value.
const collator = typeof Intl !== 'undefined' ? new Intl.Collator('zh-CN') : null
export function compareNames (a, b, order) {
  const left = a == null ? '' : String(a)
  const right = b == null ? '' : String(b)
  const result = collator ? collator.compare(left, right) : (left < right ? -1 : left > right ? 1 : 0)
  return order === 'desc' ? -result : result
}

// The ids a delete removes: a row's own id, or the ticked ids (none means nothing is sent).
export function deleteTargets (row, selectedIds) {
  if (row) return [row.id]
  return selectedIds.slice()
}
