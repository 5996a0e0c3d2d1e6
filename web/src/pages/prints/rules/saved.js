// Whether a diagnosis entry whose save got no answer (or whose page died while it was on its way)
// reached the service. The report centre's own list is asked, through the call it makes anyway,
// filtered by the test user's name and phone: the entry is there when its record carries `edited`
// and what was sent.
import { getHttp } from '../../../api/index.js'
import { parseResult } from '../../../assets/js/report.js'
import { HISTORY, PAGE_SIZE, TODAY, reportQuery } from '../../report/rows.js'
import { isSaved } from './ticks.js'

// What the service decides itself once an entry is saved.
const DECIDED_BY_SERVICE = ['edited', 'generated']

function sameValue (a, b) {
  if (Array.isArray(a) || Array.isArray(b)) {
    return Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((item, i) => sameValue(item, b[i]))
  }
  if (a && b && typeof a === 'object' && typeof b === 'object') {
    const keys = new Set([...Object.keys(a), ...Object.keys(b)])
    return [...keys].every((key) => sameValue(a[key], b[key]))
  }
  return a === b
}

// Whether the stored result holds the entry `data` as the save sends it.
export function sameEntry (stored, data) {
  const strip = (record) => {
    const copy = JSON.parse(JSON.stringify(record))
    for (const key of DECIDED_BY_SERVICE) delete copy[key]
    return copy
  }
  return sameValue(strip(stored), strip(data))
}

async function page (query) {
  const response = await getHttp(query)
  const body = response && response.data
  if (!body || typeof body !== 'object' || body.code !== 0) throw new Error('no list')
  const data = body.data || {}
  return { rows: Array.isArray(data.rows) ? data.rows : [], total: Number(data.total) || 0 }
}

// The record's row, looked for among today's and the earlier records of its test user; null when
// neither list holds it. Rejects when a list is refused or gets no answer.
export async function findRecordRow (data, user) {
  const search = { name: user && user.name ? String(user.name) : '', phone: user && user.phone ? String(user.phone) : '' }
  for (const kinds of [TODAY, HISTORY]) {
    for (let number = 1; ; number++) {
      const { rows, total } = await page(reportQuery(number, kinds, search))
      const row = rows.find((r) => r && String(r.testRecordId) === String(data.testRecordId))
      if (row) return row
      if (rows.length === 0 || number * PAGE_SIZE >= total) break
    }
  }
  return null
}

// The record's row when it holds the entry as sent (`sent`, with its `edited`), else null.
export async function findSavedEntry (sent, user) {
  const row = await findRecordRow(sent, user)
  const stored = row ? parseResult(row.testResult) : null
  return stored && isSaved(stored) && sameEntry(stored, sent) ? row : null
}
