// The standard dialogs (alerts and questions) behind `alertModel` and `confirmModel`: each call is a
// `StandardDialog` of its own, mounted on the page until it is answered and has faded out, so a
// dialog raised while another is closing is never lost with it. The keyboard rules (focus, Enter,
// Tab, Escape) are those of every dialog (dialogFocus.js).
//
// The calls keep the shape the screens' context expects: `info`, `success`, `warning`, `error` and
// `confirm`, each with { title, content, okText, cancelText, onOk, onCancel }.
import Vue from 'vue'
import StandardDialog from '../../components/dialogs/StandardDialog.vue'

const KINDS = ['info', 'success', 'warning', 'error', 'confirm']

export function createStandardDialogs (doc = document) {
  // Dialogs on the page now, oldest first.
  const open = new Set()

  function show (kind, options) {
    const host = doc.createElement('div')
    doc.body.appendChild(host)
    let answered = false
    const settle = (value) => {
      if (answered) return
      answered = true
      const callback = value ? options.onOk : options.onCancel
      if (callback) callback()
    }
    const vm = new Vue({
      render: (h) => h(StandardDialog, {
        props: {
          kind,
          title: options.title == null ? '' : String(options.title),
          text: options.content == null ? '' : String(options.content),
          okText: options.okText || '确定',
          cancelText: options.cancelText || '取消'
        },
        on: {
          answer: settle,
          hidden: () => remove()
        }
      })
    })
    const entry = {
      // Closed without an answer (the operator is sent to sign-in): a question counts as "取消".
      dismiss: () => {
        settle(kind !== 'confirm')
        remove()
      }
    }
    function remove () {
      if (!open.has(entry)) return
      open.delete(entry)
      vm.$destroy()
      if (vm.$el && vm.$el.parentNode) vm.$el.parentNode.removeChild(vm.$el)
    }
    open.add(entry)
    vm.$mount(host)
  }

  const dialogs = {}
  for (const kind of KINDS) dialogs[kind] = (options = {}) => show(kind, options)
  // Removes every standard dialog at once.
  dialogs.closeAll = () => {
    for (const entry of [...open]) entry.dismiss()
  }
  dialogs.openCount = () => open.size
  return dialogs
}
