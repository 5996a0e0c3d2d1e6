// A form as it goes on paper. On screen a text area shows three rows and scrolls, and a fill-in line
// shows what fits its width; the paper must carry everything. So for the moment of the copy every
// text area and fill-in line of the page box gives way to a block of its whole text, with the same
// look, that wraps inside its cell and lets its row grow. If the grown rows push the page box past
// its height, the grown blocks' text is set smaller as the fitting rule says. All of it happens in
// one go, before the screen is painted again, and `undress` puts the screen back as it was.
import { FULL_SIZE, textSizes, lineHeightAt, fitText, fieldToShorten, tooLongText } from '../rules/fit.js'

// Attributes that carry a field's look (classes, inline width, scoped-style marks) and its name.
const kept = (name) => name === 'class' || name === 'style' || name.startsWith('data-')

function twinOf (field) {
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
  twin.textContent = field.value
  return twin
}

// The field's name for the operator: its own, or the label in the cell before its cell.
function nameOf (field) {
  if (field.dataset.field) return field.dataset.field
  const cell = field.closest('td, th')
  const before = cell && cell.previousElementSibling
  return before ? before.textContent.trim() : ''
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

function setTextSize (entries, size) {
  for (const { twin, lineHeight } of entries) {
    twin.style.fontSize = size + 'px'
    twin.style.lineHeight = lineHeightAt(size, lineHeight, FULL_SIZE) + 'px'
  }
}

// Dresses the page boxes under `root` for paper. Returns whether everything fits, the warning that
// names the field to shorten when it does not, and `undress`.
export function putOnPaper (root) {
  const undo = []
  const undress = () => undo.splice(0).reverse().forEach((step) => step())
  let refusal = ''
  for (const page of root.querySelectorAll('.print-page')) {
    // Measured before anything moves, so that the page is laid out once for all of them.
    const entries = Array.from(page.querySelectorAll('textarea, input'))
      .map((field) => ({ field, screenHeight: field.offsetHeight, twin: twinOf(field) }))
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
    const grown = []
    for (const entry of entries) {
      const growth = entry.twin.offsetHeight - entry.screenHeight
      if (growth > 0.5) {
        entry.lineHeight = parseFloat(getComputedStyle(entry.twin).lineHeight)
        grown.push({ ...entry, growth, name: nameOf(entry.field) })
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
        return contentHeight(page)
      }
    })
    if (!fit.fits && !refusal) refusal = tooLongText(fieldToShorten(grown))
  }
  return { fits: !refusal, refusal, undress }
}

// The warning that refuses to print the forms under `root`, or '' when they fit their pages.
export function paperRefusal (root) {
  const { refusal, undress } = putOnPaper(root)
  undress()
  return refusal
}

// For the print call: dresses the forms for the copy and hands back how to undress them.
export function dressForPaper (root) {
  return putOnPaper(root).undress
}
