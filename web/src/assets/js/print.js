// Printing an element of the page through print-js's hidden frame, as every printable sheet of the
// console does: a copy of the element whose every node carries its computed screen style inline, at
// most 1000 px wide, with the screen's own font sizes, on an A4 portrait page without margins.
// print-js itself loads with the first print, so that no screen carries it before it prints.

export const PAGE_STYLE = '@page { size: 210mm 297mm; margin: 0; padding: 0; } ' +
  'html, body { margin: 0; padding: 0; }'

// Inside the desktop host the frame's document travels to the printer as markup, which carries an
// input's typed text only in its `value` attribute and a text area's only as its content. So for the
// moment of the copy, what was typed is written where the markup keeps it, then put back.
function pinTypedValues (root) {
  const restores = []
  for (const input of root.querySelectorAll('input')) {
    const had = input.getAttribute('value')
    input.setAttribute('value', input.value)
    restores.push(() => (had === null ? input.removeAttribute('value') : input.setAttribute('value', had)))
  }
  for (const area of root.querySelectorAll('textarea')) {
    const typed = area.value
    const had = area.textContent
    area.textContent = typed
    area.value = typed
    restores.push(() => { area.textContent = had; area.value = typed })
  }
  return () => restores.forEach((restore) => restore())
}

let library = null
function loadPrintJs () {
  if (!library) {
    library = import('print-js').then((module) => module.default || module, (error) => {
      library = null
      throw error
    })
  }
  return library
}

// The frame print-js prints through.
const FRAME_ID = 'printJS'
// What the host answers when the operator closes its print dialog without printing.
const CANCELLED = '已取消打印'

// Inside the desktop host the frame's print() hands the frame's document to the host, whose answer
// comes as a `corvani-print-settled` event on the frame once the print has ended: {error} is null
// for a printed page, else the host's text. print-js lets go of its frame only when the window next
// gains focus (the end of a browser's print dialog, which the host's print does not have), so the
// frame and the copy in it are let go here. Elsewhere the browser's own print has ended when
// print-js returns.
function printEnd (frame) {
  if (!frame || typeof window === 'undefined' || !window.corvaniHost) return Promise.resolve(true)
  return new Promise((resolve, reject) => {
    frame.addEventListener('corvani-print-settled', ({ detail }) => {
      // print-js still holds its copy's root until then: emptied, it holds nothing more.
      const body = frame.contentDocument && frame.contentDocument.body
      if (body) for (const copy of body.children) copy.replaceChildren()
      frame.remove()
      const error = detail && detail.error
      if (!error) resolve(true)
      else if (error === CANCELLED) resolve(false)
      else reject(new Error(error))
    }, { once: true })
  })
}

// Resolves once the element is printed: true, or false when the operator cancelled the print
// dialog; rejects when print-js cannot load or the print failed (the host's text as the message).
// `dress(element)`, when given, readies the element for paper just before the copy is taken and
// returns how to put it back; the copy is taken in the same go, so the screen never shows it.
export async function printElement (element, { print, dress } = {}) {
  const printJS = print || await loadPrintJs()
  if (!element) return false
  const undress = dress ? dress(element) : null
  const restore = pinTypedValues(element)
  let frame
  try {
    printJS({
      printable: element,
      type: 'html',
      scanStyles: true,
      targetStyles: ['*'],
      maxWidth: 1000,
      // An empty size leaves every element's own computed size in place.
      font_size: '',
      style: PAGE_STYLE
    })
    // print-js makes its frame at once and prints once the frame has loaded.
    frame = document.getElementById(FRAME_ID)
  } finally {
    restore()
    if (undress) undress()
  }
  return printEnd(frame)
}
