// The standard dialogs (alerts and questions) behind `alertModel` and `confirmModel`, with the
// calls of the UI kit's `$Modal` (`info`, `success`, `warning`, `error`, `confirm`).
//
// The kit keeps one shared dialog for all of these and destroys it 300 ms after it closes: a dialog
// raised within that time (a refusal answered at once after "确定") is shown in the closing one and
// vanishes with it. Here every call gets a dialog of its own, which stays until it is answered.
//
// The kit's other dialogs close on Escape when they are the topmost of their own page, and these
// dialogs live outside it: Escape over an alert would close the dialog beneath it. So while one of
// these is the topmost dialog on screen it takes Escape for itself: a question as "取消", an alert
// as "确定"; nothing beneath sees the key.

const KINDS = ['info', 'success', 'warning', 'error', 'confirm']

// z-index of every dialog now on screen (its wrap shown and its box not hidden).
function shownDialogLayers (doc) {
  return [...doc.querySelectorAll('.ivu-modal-wrap')]
    .filter((wrap) => !wrap.classList.contains('ivu-modal-hidden'))
    .filter((wrap) => {
      const box = wrap.querySelector('.ivu-modal')
      return box && box.style.display !== 'none'
    })
    .map((wrap) => Number(wrap.style.zIndex) || 0)
}

export function createStandardDialogs (Modal, doc = document) {
  // Open standard dialogs, oldest first.
  const open = []

  const layerOf = (entry) => {
    const wrap = entry.modal.$el && entry.modal.$el.querySelector('.ivu-modal-wrap')
    return wrap ? Number(wrap.style.zIndex) || 0 : 0
  }

  function onKeydown (event) {
    if (event.key !== 'Escape' && event.keyCode !== 27) return
    const top = open[open.length - 1]
    if (!top) return
    const layers = shownDialogLayers(doc)
    if (layers.some((layer) => layer > layerOf(top))) return
    event.preventDefault()
    event.stopImmediatePropagation()
    top.escape()
  }
  // Capturing on the window runs before the kit's own listeners on the document.
  doc.defaultView.addEventListener('keydown', onKeydown, true)

  function show (kind, options) {
    const dialog = Modal.newInstance({ closable: false, maskClosable: false, footerHide: true, lockScroll: true })
    const owner = dialog.component.$parent
    const entry = {
      modal: dialog.component,
      escape: () => (kind === 'confirm' ? owner.cancel() : owner.ok())
    }
    const settled = (callback) => () => {
      const at = open.indexOf(entry)
      if (at >= 0) open.splice(at, 1)
      if (callback) callback()
    }
    dialog.show({
      ...options,
      icon: kind,
      showCancel: kind === 'confirm',
      onOk: settled(options.onOk),
      onCancel: settled(options.onCancel),
      onRemove: () => {}
    })
    open.push(entry)
  }

  const dialogs = {}
  for (const kind of KINDS) dialogs[kind] = (options = {}) => show(kind, options)
  return dialogs
}
