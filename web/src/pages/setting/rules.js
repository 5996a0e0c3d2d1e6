// Pure rules of the administrator accounts: the list request, the name column, and the dialog's
// checks in their fixed order.
import { withQuery } from '../../api/index.js'
import { isValidPassword } from '../../assets/js/common.js'

export const PAGE_SIZE = 10
export const ADD = 1
export const EDIT = 2
export const EDITABLE_SOURCE = 2

export const WEAK_PASSWORD = '密码长度不得少于8位，且必须由大写字母、小写字母、数字、特殊符号中的至少两种组合而成'

export function adminQuery (page, filters) {
  return withQuery('admin/user/list', {
    page,
    pageSize: PAGE_SIZE,
    status: filters ? filters.status : '',
    userName: filters ? filters.userName : ''
  })
}

// "姓名": the person's name, or the department's when the name is the empty text.
export function displayName (row) {
  return row.userName === '' ? row.deptName : row.userName
}

// Only accounts kept at the console may be edited or deleted here.
export function isEditable (row) {
  return Number(row && row.source) === EDITABLE_SOURCE
}

const isEmpty = (value) => value === undefined || value === null || value === ''

// The first failing check's message, or '' when the record may be sent.
export function adminProblem (record, mode) {
  if (isEmpty(record.userName)) return '姓名不能为空'
  if (isEmpty(record.loginName)) return '手机号不能为空'
  if (mode === ADD) {
    if (isEmpty(record.password)) return '密码不能为空'
    if (Number(record.password) === 0) return '密码不能以0开头'
  }
  if (!isEmpty(record.password) && !isValidPassword(record.password)) return WEAK_PASSWORD
  if (isEmpty(record.status)) return '状态不能为空'
  return ''
}

// The body of an add: only what a new account needs.
export function newAdminBody (record) {
  return {
    logo: '',
    userName: record.userName,
    loginName: record.loginName,
    password: record.password,
    status: record.status
  }
}

// The body of an edit: the whole row as listed with the dialog's changes; a password only when one
// was typed.
export function editAdminBody (record) {
  const body = { ...record }
  if (isEmpty(body.password)) delete body.password
  return body
}
