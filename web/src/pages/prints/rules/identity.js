// The form head's values: the serial number as character boxes, the sex label, a time split into
// year, month and day, and the first relative of the test user.
import { sex as SEX_TABLE } from '../../../assets/js/common.js'

const isBlank = (value) => value === undefined || value === null || value === ''

// One box per character of the serial number, in order; none for an empty or missing number.
export function serialChars (serialNumber) {
  return isBlank(serialNumber) ? [] : Array.from(String(serialNumber))
}

// The label of a sex code; empty when the code is missing or not in the table.
export function sexLabel (code) {
  if (isBlank(code)) return ''
  const entry = SEX_TABLE.find((e) => e.value === Number(code))
  return entry ? entry.text : ''
}

const two = (n) => String(n).padStart(2, '0')

// A time in ms split into a four-digit year, a two-digit month and a two-digit day, in local time;
// three empty texts when there is no usable time.
export function splitDate (time) {
  if (isBlank(time)) return { year: '', month: '', day: '' }
  const date = new Date(Number(time))
  if (Number.isNaN(date.getTime())) return { year: '', month: '', day: '' }
  return { year: String(date.getFullYear()).padStart(4, '0'), month: two(date.getMonth() + 1), day: two(date.getDate()) }
}

// Name and phone of the first relative; empty texts when the test user has none.
export function firstParent (user) {
  const parents = user && Array.isArray(user.parents) ? user.parents : []
  const first = parents[0] || {}
  return { name: isBlank(first.name) ? '' : String(first.name), phone: isBlank(first.phone) ? '' : String(first.phone) }
}

// A value as a form shows it: empty for a missing one.
export function shown (value) {
  return isBlank(value) ? '' : String(value)
}
