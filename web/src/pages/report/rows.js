// Pure rules of the report centre: the list request, the preparation of each row of a page, the
// address column, and the record operation's checks and form data.
import { withQuery } from '../../api/index.js'
import { parseResult } from '../../assets/js/report.js'

export const PAGE_SIZE = 10
export const TODAY = 1
export const HISTORY = 0

const SCALE_NAMES = { 1: '初筛', 2: '复筛', 3: '诊断', 4: '复诊' }
export const NO_RESULT_TEXT = '无测评结果数据'
export const INCOMPLETE_TEXT = '测评结果数据不完整'

export function scaleName (scale) {
  return SCALE_NAMES[scale] || ''
}

// GET task/report/center for a page with the toggle and the filter texts as typed.
export function reportQuery (page, kinds, search) {
  return withQuery('task/report/center', {
    page,
    pageSize: PAGE_SIZE,
    dataType: kinds === TODAY ? 'today' : 'history',
    name: (search && search.name) || '',
    phone: (search && search.phone) || ''
  })
}

// A row as the table uses it: a readable `testResult` becomes the parsed record and lends the row its
// `generated`; "None" (and anything unreadable) stays as it came, without `generated`. The row also
// gets its scale's name and the text of its address column.
export function prepareRow (row) {
  const prepared = { ...row, scaleName: scaleName(row.scale), addressText: addressText(row) }
  if (row.testResult !== undefined && row.testResult !== null && row.testResult !== 'None') {
    const result = parseResult(row.testResult)
    if (result) {
      prepared.testResult = result
      prepared.generated = result.generated
    }
  }
  return prepared
}

// "地址": the region names without their commas, followed directly by the street address.
export function addressText (row) {
  const region = row.regionName ? String(row.regionName).replace(/,/g, '') : ''
  return region + (row.address == null ? '' : String(row.address))
}

// Scales with a record form (screening, re-screening, diagnosis) and with a referral form.
export function showRecordForm (row) {
  return [1, 2, 3].includes(Number(row && row.scale))
}

export function showReferralForm (row) {
  return [1, 2].includes(Number(row && row.scale))
}

function hasLength (value) {
  return value != null && typeof value.length === 'number'
}

// The record operation's checks and its form data: { error } to show, or { data } to hand to the
// print centre. The data is a deep copy, so that edits in the print centre never touch the row.
export function recordFormData (row, now = Date.now()) {
  const result = row ? row.testResult : undefined
  if (!result || result === 'None' || typeof result !== 'object') return { error: NO_RESULT_TEXT }
  const data = JSON.parse(JSON.stringify(result))
  if (Number(row.scale) === 2) {
    const first = data.preliminaryScreeningResult || {}
    const incomplete = [first.langSocials, first.warningSigns].some((part) => !hasLength(part) || part.length === 0)
    if (incomplete) return { error: INCOMPLETE_TEXT }
  }
  data.testUserId = row.testUserId
  data.testRecordId = row.testRecordId
  data.taskName = row.taskName
  data.reportTime = row.reportTime
  data.saveTime = row.saveTime ? row.saveTime : now
  return { data }
}
