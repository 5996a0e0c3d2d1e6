// Rules of the print centre: which form a (type, kind) pair shows with which titles, how the form
// data is prepared when the dialog opens, and the save request.
import { screeningTitle, referralRefusal } from './screening.js'
import { withSymptomList } from './rescreening.js'

export const RECORD_FORM = 1
export const REFERRAL_FORM = 2

// type 1 = record form, type 2 = referral form; kind = the scale.
const FORMS = {
  '1-1': { form: 'screening', name: '初筛记录表', heading: (data) => screeningTitle(data.month) },
  '1-2': { form: 'rescreening', name: '复筛记录表', heading: () => '0～6岁儿童心理行为发育复筛记录表' },
  '1-3': { form: 'diagnosis', name: '诊断记录表', heading: () => '0～6岁儿童心理行为发育异常诊断记录表' },
  '2-1': { form: 'screeningReferral', name: '初筛转诊单' },
  '2-2': { form: 'rescreeningReferral', name: '复筛转诊单' }
}

// The form of a pair, or null for any other pair (an empty body).
export function formOf (type, kind) {
  return FORMS[Number(type) + '-' + Number(kind)] || null
}

// A fractional month is cut to its integer part; an absent one stays absent.
export function wholeMonth (month) {
  return typeof month === 'number' && !Number.isInteger(month) ? Math.trunc(month) : month
}

// Prepares the form data in place for showing and returns the dialog title after the task name.
export function prepareForm (data, type, kind) {
  if (Object.prototype.hasOwnProperty.call(data, 'month')) data.month = wholeMonth(data.month)
  const entry = formOf(type, kind)
  if (Number(type) === RECORD_FORM && entry) data.title = entry.heading(data)
  if (Number(type) === RECORD_FORM && Number(kind) === 2) data.medicalHistory = withSymptomList(data.medicalHistory)
  return entry ? (data.taskName == null ? '' : String(data.taskName)) + ' -- ' + entry.name : ''
}

export function dialogTitle (user, title) {
  const name = user && user.name != null ? String(user.name) : ''
  return name + ' -- ' + title
}

// The print queue's name of a form's job: the form and its serial number, never the child's name.
export function jobTitle (user, type, kind) {
  const entry = formOf(type, kind)
  const serial = user && user.serialNumber != null && user.serialNumber !== '' ? ' 编号' + user.serialNumber : ''
  return (entry ? entry.name : '打印') + serial
}

export function saveBody (data) {
  return { testRecordId: data.testRecordId, testResult: JSON.stringify(data) }
}

export { referralRefusal }
