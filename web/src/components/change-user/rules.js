// Pure rules of the test-user editor: how a record is prepared for the dialog, the checks of a save in
// their fixed order, and the bodies of the add and edit requests.

export const ADD = 1
export const EDIT = 2

export const PHONE_RULE = /^1[3456789]\d{9}$/
// Three months of 30 days: a younger test user is refused.
export const MIN_AGE_MS = 7776000000

const BASE_FIELDS = ['name', 'sex', 'phone', 'idCard', 'hospitalId', 'address']
export const RELATIVE_FIELDS = ['name', 'phone', 'birthdayText', 'education', 'occupation']
const EMPTY_RELATIVE_FIELDS = ['name', 'phone', 'birthday', 'birthdayText', 'education', 'occupation']
// Fields only the editor uses; an add never sends them, nor the service's `regionName`.
const ADD_LEAVES_OUT = ['regionText', 'regionNameText', 'regionName']
// What the UI kit's table adds to each row it shows; not part of the record.
const TABLE_ROW_KEYS = ['_index', '_rowKey']

export function titleWord (kind) {
  return kind === ADD ? '添加' : '编辑'
}

export function relativeLabel (relative) {
  return relative && Number(relative.relation) === 1 ? '家属一' : '家属二'
}

function isEmpty (value) {
  return value === undefined || value === null || value === ''
}

function splitList (text) {
  return isEmpty(text) ? [] : String(text).split(',')
}

function dateOf (ms) {
  if (isEmpty(ms)) return ''
  const date = new Date(Number(ms))
  return Number.isNaN(date.getTime()) ? '' : date
}

// Both relative blocks, relation 1 then 2. Relatives the record brings keep their fields; a missing
// relation gets an empty block, so that a relative can always be added later.
function bothRelatives (parents) {
  const given = Array.isArray(parents) ? parents.filter((p) => p && typeof p === 'object') : []
  return [1, 2].map((relation) => {
    const found = given.find((p) => Number(p.relation) === relation)
    return found ? { ...found } : { relation }
  })
}

// The working copy the dialog edits, and the region selection to publish with it. The opener's
// record is never changed: a dialog closed without saving leaves it as it was.
export function prepareRecord (source, kind) {
  const record = JSON.parse(JSON.stringify(source || {}))
  for (const key of TABLE_ROW_KEYS) delete record[key]
  record.parents = kind === ADD || !Array.isArray(record.parents) || record.parents.length === 0
    ? [{ relation: 1 }, { relation: 2 }]
    : bothRelatives(record.parents)
  for (const field of BASE_FIELDS) if (record[field] === undefined || record[field] === null) record[field] = ''
  let regionValue = []
  let regionName = []
  if (kind === EDIT) {
    record.birthdayText = dateOf(record.birthday)
    record.regionText = splitList(record.region)
    record.regionNameText = splitList(record.regionName)
    regionValue = record.regionText.slice()
    regionName = record.regionNameText.slice()
  } else {
    record.birthdayText = ''
  }
  for (const relative of record.parents) {
    for (const field of RELATIVE_FIELDS) if (relative[field] === undefined || relative[field] === null) relative[field] = ''
    relative.birthdayText = kind === EDIT ? dateOf(relative.birthday) : ''
  }
  return { record, regionValue, regionName }
}

function filledCount (relative) {
  return RELATIVE_FIELDS.filter((field) => !isEmpty(relative[field])).length
}

// 'empty', 'complete' or 'partial'.
export function relativeState (relative) {
  const filled = filledCount(relative)
  if (filled === 0) return 'empty'
  return filled === RELATIVE_FIELDS.length ? 'complete' : 'partial'
}

export function incompleteRelativeText (relative) {
  return Number(relative.relation) === 1 ? '亲属一信息填写不完整' : '亲属二信息填写不完整'
}

function timeOf (value) {
  return value instanceof Date ? value.getTime() : new Date(value).getTime()
}

// Runs the checks of a save in their fixed order on the working copy and returns the first failing
// check's message, or '' when the record may be sent. As each check passes it writes what it
// settles into the record (`birthday`, `region`, the relatives), which keeps it after a later
// failure. `regionCodes` is the region picker's current selection.
export function checkRecord (record, regionCodes, now = Date.now()) {
  if (isEmpty(record.name)) return '姓名不能为空'
  if (isEmpty(record.sex)) return '性别不能为空'
  if (isEmpty(record.birthdayText)) return '出生日期不能为空'
  record.birthday = timeOf(record.birthdayText)
  if (!(now - record.birthday >= MIN_AGE_MS)) return '出生日期应大于3个月'
  if (isEmpty(record.phone) || !PHONE_RULE.test(String(record.phone))) return '联系电话不能为空/格式不正确'
  const codes = Array.isArray(regionCodes) ? regionCodes : []
  if (codes.length === 0) return '所属区域不能为空'
  if (codes.length < 4) return '所属区域填写不完整'
  record.region = codes.join(',')
  if (isEmpty(record.address)) return '详细地址不能为空'
  for (const relative of record.parents || []) {
    const state = relativeState(relative)
    if (state === 'partial') return incompleteRelativeText(relative)
    if (state === 'empty') for (const field of EMPTY_RELATIVE_FIELDS) relative[field] = ''
  }
  for (const relative of record.parents || []) {
    if (!isEmpty(relative.birthdayText)) relative.birthday = timeOf(relative.birthdayText)
  }
  return ''
}

// The request body: the record as the editor holds it; an add leaves out the region's working
// fields and the service's region names, an edit sends everything it received unchanged.
export function requestBody (record, kind) {
  const body = { ...record, parents: (record.parents || []).map((relative) => ({ ...relative })) }
  if (kind === ADD) for (const field of ADD_LEAVES_OUT) delete body[field]
  return body
}
