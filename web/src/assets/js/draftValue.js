// How a draft's value becomes text and back, so that a dialog opened again from its draft holds
// exactly what it held: JSON for what JSON carries, and tagged forms for what it would change. A
// date picked as a calendar day (local midnight) is kept as that day ("YYYY-MM-DD") and comes back
// as the same day's local midnight, whatever the time zone; any other date keeps its instant. A
// field left undefined stays present and undefined, and numbers JSON cannot write keep their value.
const TAG = '$draft'

function pad (number, width) {
  return String(number).padStart(width, '0')
}

export function dayText (date) {
  return pad(date.getFullYear(), 4) + '-' + pad(date.getMonth() + 1, 2) + '-' + pad(date.getDate(), 2)
}

function isLocalMidnight (date) {
  return date.getHours() === 0 && date.getMinutes() === 0 && date.getSeconds() === 0 && date.getMilliseconds() === 0
}

function encodeDate (date) {
  const time = date.getTime()
  if (Number.isNaN(time)) return { [TAG]: 'invalid-date' }
  return isLocalMidnight(date) ? { [TAG]: 'day', day: dayText(date) } : { [TAG]: 'time', time }
}

function encode (value) {
  if (value === undefined) return { [TAG]: 'undefined' }
  if (typeof value === 'number' && !Number.isFinite(value)) return { [TAG]: 'number', text: String(value) }
  if (value instanceof Date) return encodeDate(value)
  if (Array.isArray(value)) return value.map(encode)
  if (value && typeof value === 'object') {
    const out = {}
    for (const key of Object.keys(value)) out[key] = encode(value[key])
    // A record that itself has the tag's key is wrapped, so it is never read as a tagged form.
    return Object.prototype.hasOwnProperty.call(value, TAG) ? { [TAG]: 'object', value: out } : out
  }
  return value
}

function decodeTagged (tagged) {
  switch (tagged[TAG]) {
    case 'undefined': return undefined
    case 'number': return Number(tagged.text)
    case 'invalid-date': return new Date(NaN)
    case 'time': return new Date(Number(tagged.time))
    case 'day': {
      const [year, month, day] = String(tagged.day).split('-').map(Number)
      return new Date(year, month - 1, day)
    }
    case 'object': return decodeFields(tagged.value)
    default: throw new Error('unknown draft value')
  }
}

function decodeFields (object) {
  const out = {}
  for (const key of Object.keys(object)) out[key] = decode(object[key])
  return out
}

function decode (value) {
  if (Array.isArray(value)) return value.map(decode)
  if (value && typeof value === 'object') {
    return Object.prototype.hasOwnProperty.call(value, TAG) ? decodeTagged(value) : decodeFields(value)
  }
  return value
}

export function draftText (value) {
  return JSON.stringify(encode(value))
}

// The value a text of draftText() stands for; throws on text that is not one.
export function draftValue (text) {
  return decode(JSON.parse(text))
}
