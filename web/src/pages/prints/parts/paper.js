// A form as it goes on paper. On screen a text area shows three rows and scrolls, and a fill-in line
// shows what fits its width; the paper must carry everything. So for the moment of the copy every
// text area and fill-in line of the page box gives way to a block of its whole text, with the same
// look, that wraps inside its cell and lets its row grow. If the grown rows push the page box past
// its height, the grown blocks' text is set smaller as the fitting rule says; a text nobody can
// shorten any more goes on over a further page box, with the form's head repeated and "（续）"
// after its title. A text that reaches out of its cell or the page box's sides does not fit either,
// whatever the height. All of it happens in one go, before the screen is painted again, and `undress`
// puts the screen back as it was.
import {
  FULL_SIZE, FLOOR_SIZE, EDITABLE, PROFILE, LOCKED, textSizes, lineHeightAt, fitText, fieldToBlame,
  overflowOutcome, continuedText
} from '../rules/fit.js'
import { undrawableChars, undrawableText, spelledOut } from '../rules/glyphs.js'
import { drawableIn } from './glyphs.js'

// At most this many page boxes per form: a bound, not a limit any stored text reaches.
const MAX_PAGES = 20

// Attributes that carry a field's look (classes, inline width, scoped-style marks) and its name.
const kept = (name) => name === 'class' || name === 'style' || name.startsWith('data-')

// The field's name for the operator: its own, or the label in the cell before its cell.
export function nameOf (field) {
  if (field.dataset.field) return field.dataset.field
  const cell = field.closest('td, th')
  const before = cell && cell.previousElementSibling
  return before ? before.textContent.trim() : ''
}

// Where the field's text can be changed: a test user's value in the test user's record; a text
// typed here since the form was opened (`typed`, the names of those fields) here, whatever covers
// it now; a field that is read-only or under a lock overlay nowhere; any other here.
export function sourceOf (field, typed = []) {
  if (field.hasAttribute('data-profile')) return PROFILE
  if (typed.length > 0 && typed.includes(nameOf(field))) return EDITABLE
  const holder = field.closest('.block, td, th')
  const masked = Boolean(holder) && Array.from(holder.children).some((child) => child.classList.contains('mask'))
  return field.readOnly || masked ? LOCKED : EDITABLE
}

const fieldsOf = (page) => Array.from(page.querySelectorAll('textarea, input'))

// The characters of the field's text that no installed font draws in the paper's font.
function undrawableOf (field) {
  if (!field.value) return []
  return undrawableChars(field.value, drawableIn(getComputedStyle(field).fontFamily))
}

function twinOf (field, typed) {
  const twin = document.createElement('div')
  for (const { name, value } of Array.from(field.attributes)) {
    if (kept(name)) twin.setAttribute(name, value)
  }
  twin.classList.add('paper')
  if (field.tagName === 'TEXTAREA') {
    twin.classList.add('area')
    // The three rows the screen shows stay the least the paper gives.
    twin.style.minHeight = field.offsetHeight + 'px'
  }
  // A locked text keeps no empty box: what no font draws is written as its code point.
  twin.textContent = sourceOf(field, typed) === LOCKED ? spelledOut(field.value, undrawableOf(field)) : field.value
  return twin
}

// How far below the page box's top its content reaches, with the box's bottom padding, in the
// page's own pixels: while the dialog opens it is drawn scaled, which the boxes on screen show.
function contentHeight (page) {
  const box = page.getBoundingClientRect()
  const scale = page.offsetHeight > 0 && box.height > 0 ? box.height / page.offsetHeight : 1
  let bottom = box.top
  for (const child of page.children) bottom = Math.max(bottom, child.getBoundingClientRect().bottom)
  return (bottom - box.top) / scale + parseFloat(getComputedStyle(page).paddingBottom || '0')
}

// Whether a field's text on paper reaches out of its own box (a piece too long for its line), or
// the field out of the page box's sides.
function leavesItsBox (twin, page) {
  if (twin.clientWidth > 0 && twin.scrollWidth > twin.clientWidth + 1) return true
  const box = twin.getBoundingClientRect()
  const paper = page.getBoundingClientRect()
  return box.width > 0 && (box.left < paper.left - 0.5 || box.right > paper.right + 0.5)
}

// Whether anything on the page box reaches out of its sides.
const leavesThePage = (page) => page.scrollWidth > page.clientWidth + 1

function setTextSize (entries, size) {
  for (const { twin, lineHeight } of entries) {
    twin.style.fontSize = size + 'px'
    twin.style.lineHeight = lineHeightAt(size, lineHeight, FULL_SIZE) + 'px'
  }
}

// The text in pieces that may be cut between: characters as they are seen (an emoji with its
// joiners, a character with its marks), never inside one.
function piecesOf (text) {
  if (typeof Intl !== 'undefined' && Intl.Segmenter) {
    return Array.from(new Intl.Segmenter('zh', { granularity: 'grapheme' }).segment(text), (s) => s.segment)
  }
  return Array.from(text)
}

// Moves text off the page box until it fits: the last movable block first, as much of its end as
// must go (none of it when it all fits), then the block before it. Returns what was moved, in the
// order of the form: [{ name, text, lineHeight }].
function overflowOf (page, movable) {
  const limit = page.offsetHeight
  const moved = []
  for (let i = movable.length - 1; i >= 0 && contentHeight(page) > limit; i--) {
    const { twin, name, lineHeight } = movable[i]
    const pieces = piecesOf(twin.textContent)
    const keep = (count) => { twin.textContent = pieces.slice(0, count).join(''); return contentHeight(page) <= limit }
    // The most pieces that still fit: `low` fits (or is 0), `high` does not.
    let low = 0
    let high = pieces.length
    if (keep(0)) {
      while (high - low > 1) {
        const middle = (low + high) >> 1
        if (keep(middle)) low = middle
        else high = middle
      }
    }
    keep(low)
    if (low < pieces.length) moved.unshift({ name, text: pieces.slice(low).join('').replace(/^\n/, ''), lineHeight })
  }
  return moved
}

// A further page box after `page`: the form's head again with "（续）" after its title, then a
// bordered table of the moved texts, each under its field's name across the whole width (so that a
// page holds as much as it can), at the floor size.
function continuationOf (page, moved) {
  const next = page.cloneNode(false)
  next.classList.add('continued')
  const head = page.querySelector('.form-head')
  if (head) {
    const copy = head.cloneNode(true)
    const title = copy.querySelector('h2')
    if (title) title.textContent = title.textContent.replace(/（续）$/, '') + '（续）'
    next.appendChild(copy)
  }
  const table = document.createElement('table')
  table.className = 'bordered continuation'
  const movable = []
  for (const { name, text, lineHeight } of moved) {
    const label = document.createElement('th')
    label.className = 'left'
    label.textContent = name
    table.insertRow().appendChild(label)
    const cell = document.createElement('td')
    const twin = document.createElement('div')
    twin.className = 'field paper area'
    twin.textContent = text
    cell.appendChild(twin)
    table.insertRow().appendChild(cell)
    movable.push({ twin, name, lineHeight })
  }
  next.appendChild(table)
  page.after(next)
  setTextSize(movable, FLOOR_SIZE)
  return { next, movable }
}

// Dresses the page boxes under `root` for paper. With `continuation` false it only finds out what
// would become of them. Returns the warning that refuses to print (naming the field), the notices
// to tell the operator while the form prints anyway, how many page boxes it takes, and `undress`.
export function putOnPaper (root, { continuation = true, typed = [] } = {}) {
  const undo = []
  const undress = () => undo.splice(0).reverse().forEach((step) => step())
  let refusal = ''
  let refused = null
  const notices = []
  let pages = 0
  for (const page of Array.from(root.querySelectorAll('.print-page'))) {
    pages++
    // Measured before anything moves, so that the page is laid out once for all of them.
    const entries = fieldsOf(page)
      .map((field) => ({ field, screenHeight: field.offsetHeight, twin: twinOf(field, typed) }))
    for (const { field, twin } of entries) {
      const style = field.getAttribute('style')
      field.before(twin)
      field.style.display = 'none'
      undo.push(() => {
        twin.remove()
        if (style === null) field.removeAttribute('style')
        else field.setAttribute('style', style)
      })
    }
    // A text that leaves its box counts as grown beyond any other: it is set smaller first, and
    // decides when even the floor does not hold it.
    const grown = []
    for (const entry of entries) {
      const growth = leavesItsBox(entry.twin, page) ? Infinity : entry.twin.offsetHeight - entry.screenHeight
      if (growth > 0.5) {
        entry.lineHeight = parseFloat(getComputedStyle(entry.twin).lineHeight)
        grown.push({ ...entry, growth, name: nameOf(entry.field), source: sourceOf(entry.field, typed) })
      }
    }
    // A grown line within running text starts beside the words before it and goes on below.
    for (const { twin } of grown) twin.classList.add('grown')
    const fit = fitText({
      limit: page.offsetHeight,
      sizes: textSizes(),
      grown: grown.length > 0,
      measure: (size) => {
        if (grown.length > 0) setTextSize(grown, size)
        const sideways = leavesThePage(page) || grown.some(({ twin }) => leavesItsBox(twin, page))
        return sideways ? Infinity : contentHeight(page)
      }
    })
    if (fit.fits) continue
    const outcome = overflowOutcome(grown)
    if (outcome.refusal) {
      if (!refusal) {
        refusal = outcome.refusal
        const blamed = fieldToBlame(grown)
        refused = blamed && blamed.source === EDITABLE ? blamed.field : null
      }
      continue
    }
    if (!continuation) continue
    // Whole, at the floor, over as many page boxes as it takes; the head's fields stay whole.
    let current = page
    let movable = grown.filter(({ field }) => !field.closest('.form-head'))
    const first = pages
    while (movable.length > 0 && pages - first < MAX_PAGES) {
      const moved = overflowOf(current, movable)
      if (moved.length === 0) break
      const { next, movable: nextMovable } = continuationOf(current, moved)
      undo.push(() => next.remove())
      pages++
      current = next
      movable = nextMovable
    }
    notices.push(continuedText(outcome.continued, pages - first + 1))
  }
  return { fits: !refusal, refusal, refused, notices, pages, undress }
}

// The characters no font can draw, field by field: a field the operator can change refuses the
// print (naming it and where to change it); a locked one is printed with the code points in their
// place, and the operator is told.
function glyphCheck (root, typed) {
  const notices = []
  for (const field of fieldsOf(root)) {
    const chars = undrawableOf(field)
    if (chars.length === 0) continue
    const source = sourceOf(field, typed)
    const text = undrawableText(nameOf(field), chars, source)
    if (source !== LOCKED) return { refusal: text, refused: source === EDITABLE ? field : null, notices }
    notices.push(text)
  }
  return { refusal: '', notices }
}

// What printing the forms under `root` would meet: { refusal } when it must not print (a
// character no font draws, a text too long that the operator can shorten), with `refused`, the
// field to change when it is one of the form's own; else the notices to show while it prints
// (characters written as code points; a text going on over a further page is told by the
// dressing, which counts the pages). `typed` names the fields typed into since the form opened.
export function paperCheck (root, { typed = [] } = {}) {
  const glyphs = glyphCheck(root, typed)
  if (glyphs.refusal) return glyphs
  const { refusal, refused, undress } = putOnPaper(root, { continuation: false, typed })
  undress()
  return refusal ? { refusal, refused, notices: [] } : glyphs
}

// The warning that refuses to print the forms under `root`, or '' when they can be printed.
export function paperRefusal (root, options) {
  return paperCheck(root, options).refusal
}

// For the print call: dresses the forms for the copy, hands the notices of texts continued over
// further pages to `tell`, and gives back how to undress them.
export function dressForPaper (root, tell = () => {}, { typed = [] } = {}) {
  const { notices, undress } = putOnPaper(root, { typed })
  if (notices.length > 0) tell(notices)
  return undress
}
