// Printing an element of the page, as every printable sheet of the console does: a copy of the
// element whose every node carries its computed screen style inline, at most 1000 px wide, with the
// screen's own font sizes, in a document of its own on an A4 portrait page without margins. Inside
// the desktop host that document goes to the host's print, whose answer tells how the print went;
// in a browser it is printed from a hidden frame of ours.

export const PAGE_STYLE = '@page { size: 210mm 297mm; margin: 0; padding: 0; } ' +
  'html, body { margin: 0; padding: 0; }'

// What the host answers when the operator closes its print dialog without printing.
const CANCELLED = '已取消打印'
// A browser's frame that has not loaded its document by then is let go, and the print fails.
export const FRAME_LOAD_MS = 10000

const escapeText = (text) => String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')

// The node and its children, each element with its computed style written inline. The document goes
// on as markup, which carries an input's typed text only in its `value` attribute, a tick only in
// `checked`, a choice only in `selected` and a text area's text only as its content: what was typed
// is written there, on the copy alone.
export function copyWithStyles (node) {
  const copy = node.cloneNode(false)
  for (const child of node.childNodes) copy.appendChild(copyWithStyles(child))
  if (node.nodeType !== 1) return copy
  const styles = window.getComputedStyle(node)
  let inline = ''
  for (let i = 0; i < styles.length; i++) {
    const value = styles.getPropertyValue(styles[i])
    if (value) inline += styles[i] + ':' + value + ';'
  }
  copy.setAttribute('style', inline + 'max-width: 1000px !important;')
  switch (node.tagName) {
    case 'INPUT':
      copy.setAttribute('value', node.value)
      if (node.checked) copy.setAttribute('checked', '')
      else copy.removeAttribute('checked')
      break
    case 'TEXTAREA':
      copy.textContent = node.value
      break
    case 'SELECT':
      copy.querySelectorAll('option').forEach((option, i) => {
        if (node.options[i] && node.options[i].selected) option.setAttribute('selected', '')
        else option.removeAttribute('selected')
      })
      break
  }
  return copy
}

// The print document: standards mode, UTF-8, the page style and the copy.
export function printDocument (copy, title = '') {
  return '<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>' + escapeText(title) + '</title>' +
    '<style>' + PAGE_STYLE + '</style></head><body>' + copy.outerHTML + '</body></html>'
}

// In a browser: the document in a hidden frame of ours, printed with the frame's own print(), which
// returns once the browser's print dialog has closed. The frame goes in every case, also when it
// never loads.
function printInFrame (html) {
  return new Promise((resolve, reject) => {
    const frame = document.createElement('iframe')
    frame.setAttribute('style', 'position:absolute;width:0;height:0;border:0;visibility:hidden')
    const timer = setTimeout(() => done(new Error('打印失败')), FRAME_LOAD_MS)
    function done (error) {
      clearTimeout(timer)
      frame.remove()
      if (error) reject(error)
      else resolve({ state: 'printed' })
    }
    frame.addEventListener('load', () => {
      try {
        frame.contentWindow.print()
        done(null)
      } catch (error) {
        done(error)
      }
    }, { once: true })
    frame.srcdoc = html
    document.body.appendChild(frame)
  })
}

// The host's answer: {state, message} when the print went to a queue ("sent"), is still waiting on
// the print system ("waiting", not a failure: it may still print) or was saved to a file; else the
// host's text of what went wrong.
function sendToPrinter ({ html, title }) {
  if (typeof window !== 'undefined' && window.corvaniHost && window.corvaniHost.print) {
    return window.corvaniHost.print(html, title).catch((error) => {
      throw new Error(typeof error === 'string' && error ? error : '打印失败')
    })
  }
  return printInFrame(html)
}

const TOLD = { sent: 'success', saved: 'success', waiting: 'warning' }

// Resolves once the print has ended: true when it went to the printer (or still waits on the print
// system), false when the operator cancelled it; rejects when it failed, with the host's text as
// the message ("没有可用的打印机", "打印失败：…"). `tell(kind, text)`, when given, hears the host's
// word on a print that did not fail ('success', 'warning' or 'info' and the text). `dress(element)`
// readies the element for paper just before the copy is taken and returns how to put it back; the
// copy is taken in the same go, so the screen never shows it. `title` names the job in the print
// queue. `print({ html, title })` replaces the printer (tests).
export async function printElement (element, { print = sendToPrinter, dress, title = '', tell } = {}) {
  if (!element) return false
  const undress = dress ? dress(element) : null
  let html
  try {
    html = printDocument(copyWithStyles(element), title)
  } finally {
    if (undress) undress()
  }
  let answer
  try {
    answer = await print({ html, title })
  } catch (error) {
    if (error && error.message === CANCELLED) {
      if (tell) tell('info', CANCELLED)
      return false
    }
    throw error
  }
  if (tell && answer && answer.message) tell(TOLD[answer.state] || 'info', answer.message)
  return true
}
