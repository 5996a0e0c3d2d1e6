// How a printed form stays on its one page when what was typed makes its rows grow. The text of
// the fields that grew is set smaller, one pixel at a time, down to a floor that is still legible
// on paper. When even the floor does not fit, the field that grew the most decides: one the
// operator can shorten (in the form, or in the test user's record) is named and printing refused;
// one nobody can shorten any more (a saved entry, a text the assessment brought) never blocks the
// record for good: the form goes on over a further page instead. The measuring is left to the
// caller: `measure(size)` gives the height the form's content takes with the grown fields at that
// text size.

// The forms' text size and the smallest size their grown fields are printed at. The page box is
// 1000 px wide for 210 mm of paper: 12 px are 2.5 mm, about 7 pt, the small print of a printed
// form that still reads well (a line of it is 17 px high, in the full size's proportion).
export const FULL_SIZE = 18
export const FLOOR_SIZE = 12

// Where a field's text can be changed: here in the form, in the test user's record (names,
// identifiers, the relative's phone), or nowhere (locked after the save, or brought by the
// assessment).
export const EDITABLE = 'editable'
export const PROFILE = 'profile'
export const LOCKED = 'locked'

export const PROFILE_HINT = '请在被试档案中修改'

// The sizes tried, largest first: the full size, then one pixel less each step down to the floor.
export function textSizes (full = FULL_SIZE, floor = FLOOR_SIZE) {
  const sizes = []
  for (let size = full; size >= floor; size--) sizes.push(size)
  return sizes
}

// A line height that keeps the proportion it has at the full size, in whole pixels.
export function lineHeightAt (size, fullLineHeight, full = FULL_SIZE) {
  return Math.round(size * fullLineHeight / full)
}

// The largest size at which the content fits within `limit`: { fits: true, size }, or
// { fits: false } when not even the smallest does. Without a grown field there is nothing to set
// smaller, so only the full size is tried.
export function fitText ({ limit, sizes = textSizes(), measure, grown = true }) {
  const tried = grown ? sizes : sizes.slice(0, 1)
  for (const size of tried) {
    if (measure(size) <= limit) return { fits: true, size }
  }
  return { fits: false }
}

// Of the fields that grew, the one that grew the most (the first of equals); null when none did.
export function fieldToBlame (fields) {
  let best = null
  for (const field of fields) {
    if (field.growth > 0 && (!best || field.growth > best.growth)) best = field
  }
  return best
}

export function fieldToShorten (fields) {
  const field = fieldToBlame(fields)
  return field ? field.name : ''
}

// The warning that refuses to print a form whose text does not fit its page, saying where the
// field can be shortened.
export function tooLongText (name, source = EDITABLE) {
  return (name ? '“' + name + '”' : '表单') + '内容过长，一页打印不下，' +
    (source === PROFILE ? PROFILE_HINT : '请精简后再打印')
}

// What becomes of a form that does not fit even at the floor, from the fields that grew:
// { refusal } naming the field to shorten, or { continued } naming the field that goes on over a
// further page. With no grown field there is nothing to shorten nor to continue: the form is
// refused as a whole.
export function overflowOutcome (grown) {
  const field = fieldToBlame(grown)
  if (!field) return { refusal: tooLongText('') }
  if (field.source === LOCKED) return { continued: field.name }
  return { refusal: tooLongText(field.name, field.source) }
}

// What the operator is told when a form goes on over further pages.
export function continuedText (name, pages) {
  return (name ? '“' + name + '”' : '表单') + '内容过长，一页打印不下，分' + (pages === 2 ? '两' : String(pages)) + '页打印'
}
