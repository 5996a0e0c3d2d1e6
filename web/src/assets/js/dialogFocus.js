// The keyboard in dialogs. Every dialog of the console, the standard alerts and questions and the
// screens' own dialogs alike, holds the focus while it is open:
//
// - opening it moves the focus into it: to its first field, else to its primary button;
// - Tab and Shift+Tab go round inside the topmost dialog only, so nothing beneath can be reached;
// - closing it gives the focus back to where it was before it opened;
// - Escape belongs to the topmost dialog: one that answers Escape itself (a standard dialog) gets the
//   key before anything else; for the UI kit's own dialogs the kit closes its topmost one.
//
// The focus is moved in a task after the key press that opened the dialog, so that the press (an
// Enter on "确定" that raised an alert) can never also answer the dialog it opened.
import { createFocusTrap } from 'focus-trap'
import { tabbable } from 'tabbable'

// Open dialogs, oldest first: the last one owns the keyboard.
const stack = []
const traps = []

const FIELD = 'input:not([type="hidden"]), textarea, select, [contenteditable="true"]'
const PRIMARY = 'button.ivu-btn-primary'

// Where the focus goes in a dialog that has just opened.
export function initialFocusOf (container) {
  let nodes = []
  try {
    nodes = tabbable(container)
  } catch { /* detached: nothing to focus */ }
  return nodes.find((node) => node.matches(FIELD)) ||
    nodes.find((node) => node.matches(PRIMARY)) ||
    nodes[0] ||
    container
}

function onKeydown (event) {
  if (event.key !== 'Escape' && event.keyCode !== 27) return
  const top = stack[stack.length - 1]
  if (!top || !top.onEscape) return
  event.preventDefault()
  event.stopImmediatePropagation()
  top.onEscape()
}

function listen (on) {
  if (typeof window === 'undefined') return
  // Capturing on the window runs before the UI kit's own listeners on the document.
  if (on) window.addEventListener('keydown', onKeydown, true)
  else window.removeEventListener('keydown', onKeydown, true)
}

// Holds the focus in `container` until the returned function is called. `onEscape`, when given,
// answers Escape while this dialog is the topmost one.
export function holdFocus (container, { onEscape } = {}) {
  if (!container.hasAttribute('tabindex')) container.setAttribute('tabindex', '-1')
  const entry = { container, onEscape }
  const trap = createFocusTrap(container, {
    trapStack: traps,
    initialFocus: () => initialFocusOf(container),
    fallbackFocus: container,
    escapeDeactivates: false,
    // The kit's drop-downs and date panels live outside the dialog; the mask covers the page.
    allowOutsideClick: true,
    returnFocusOnDeactivate: true,
    preventScroll: true
  })
  try {
    trap.activate()
  } catch {
    // A dialog that cannot take the focus still opens; it only loses the keyboard rules.
  }
  stack.push(entry)
  if (stack.length === 1) listen(true)
  let released = false
  return function release () {
    if (released) return
    released = true
    const wasTop = stack[stack.length - 1] === entry
    stack.splice(stack.indexOf(entry), 1)
    if (stack.length === 0) listen(false)
    // A dialog closed beneath another gives the focus back to nobody: the one above keeps it.
    trap.deactivate({ returnFocus: wasTop && container.isConnected })
  }
}

// How many dialogs hold the focus now (for tests).
export function heldDialogs () {
  return stack.length
}

// `v-dialog-focus="shown"` on a dialog (the UI kit's Modal or any element): the rules above while
// `shown` is true; `v-dialog-focus="{ shown, onEscape }"` also answers Escape.
function settings (binding) {
  const value = binding.value
  return value && typeof value === 'object' ? value : { shown: Boolean(value) }
}

function update (el, binding, vnode) {
  const { shown, onEscape } = settings(binding)
  if (shown && !el.__dialogFocus) {
    el.__dialogFocus = 'opening'
    // Once the dialog has been drawn.
    vnode.context.$nextTick(() => {
      if (el.__dialogFocus !== 'opening') return
      el.__dialogFocus = holdFocus(el, { onEscape })
    })
  } else if (!shown && el.__dialogFocus) {
    release(el)
  }
}

function release (el) {
  const held = el.__dialogFocus
  el.__dialogFocus = null
  if (typeof held === 'function') held()
}

export const dialogFocus = {
  inserted: update,
  componentUpdated: update,
  unbind: release
}
