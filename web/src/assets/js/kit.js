// The UI kit whole (View Design with its Chinese texts, its toasts, the standard dialogs, the
// spinner) is a chunk of its own that the start of the client does not carry: the sign-in page draws
// its few components from the kit's sources. The chunk is loaded once, when first needed: before any
// screen but sign-in is entered (the router's guard), when the operator presses "登录", and when a
// toast or dialog is raised before it is there. Toasts, dialogs and the spinner are reached through
// the stand-ins here, which show at once when the kit is there and otherwise load it and show then,
// in the order they were asked for.
//
// A load that fails is told on the page itself, without the kit, with a button that tries again;
// what was asked for meanwhile waits for the next load that succeeds, which any later call, press or
// navigation tries again. An engine may keep a failed module fetch for the life of the page and
// answer every later import of that address with the same failure (Qt 6.4's engine does), so a
// retry asks for the chunk under a fresh address (its own with `?retry=N`); nothing but this loader
// imports the chunk, so it is never evaluated twice. The chunk's own address is the build's
// (`virtual:chunk-address:./kitParts.js`; see chunks.js), not one read from an error.
import Vue from 'vue'
import kitAddress from 'virtual:chunk-address:./kitParts.js'
import { retryingImport } from './chunks.js'

export const KIT_FAILED_TEXT = '界面组件加载失败，提示和对话框暂时无法显示。请点击“重试”；如仍失败，请重新启动控制台。'
export const RETRY_TEXT = '重试'

const TOAST_CALLS = ['info', 'success', 'warning', 'error', 'loading', 'config', 'destroy']
const DIALOG_KINDS = ['info', 'success', 'warning', 'error', 'confirm']

// The notice of a failed load: drawn with the page's own elements, since the kit's are what failed.
function failureNotice (doc, retry) {
  let box = null
  return {
    show () {
      if (box) return
      box = doc.createElement('div')
      box.className = 'kit-failure'
      box.setAttribute('role', 'alert')
      const text = doc.createElement('span')
      text.className = 'kit-failure-text'
      text.textContent = KIT_FAILED_TEXT
      const button = doc.createElement('button')
      button.type = 'button'
      button.className = 'kit-failure-retry'
      button.textContent = RETRY_TEXT
      button.addEventListener('click', retry)
      // Enter on the button tries again; it does not also reach the sign-in page's Enter.
      box.addEventListener('keydown', (event) => event.stopPropagation())
      box.append(text, button)
      doc.body.appendChild(box)
    },
    hide () {
      if (box && box.parentNode) box.parentNode.removeChild(box)
      box = null
    }
  }
}

// `importParts()` answers the kit's chunk (kitParts.js): its `installKit(Vue)` installs the kit and
// answers { Message, Modal, Spin }; `importAt(address)` imports the chunk again at an address;
// `address` is the chunk's own.
export function createKit (importParts, { vue = Vue, doc = document, importAt, address = kitAddress } = {}) {
  const importKit = retryingImport(importParts, address, importAt)
  let parts = null
  let loading = null
  const waiting = []
  const notice = failureNotice(doc, () => { load().catch(() => {}) })

  function run (action) {
    try {
      action(parts)
    } catch (error) {
      console.error('[ERROR] ' + (error && error.message ? error.message : error))
    }
  }

  // Loads and installs the kit once; answers its parts. A failure is told and rejects; the next
  // call tries again.
  function load () {
    if (parts) return Promise.resolve(parts)
    if (!loading) {
      loading = importKit().then((module) => {
        parts = module.installKit(vue)
        // Installing the kit gives every component its raw toasts; screens keep the stand-in.
        vue.prototype.$Message = Message
        loading = null
        notice.hide()
        for (const action of waiting.splice(0)) run(action)
        return parts
      }, (error) => {
        loading = null
        console.error('[ERROR] 界面组件加载失败: ' + (error && error.message ? error.message : error))
        notice.show()
        throw error
      })
    }
    return loading
  }

  // Runs `action(parts)` once the kit is there: now, or after the next load that succeeds.
  function whenLoaded (action) {
    if (parts) run(action)
    else waiting.push(action)
  }

  // As whenLoaded, and starts the load.
  function withKit (action) {
    whenLoaded(action)
    if (!parts) load().catch(() => {})
  }

  // The kit's `Message` of toasts.js: answers what the kit answers when it is there.
  const Message = {}
  for (const call of TOAST_CALLS) {
    Message[call] = (options) => {
      if (parts) return parts.Message[call](options)
      withKit((kit) => kit.Message[call](options))
    }
  }

  // The standard dialogs of dialogs.js. A dialog asked for before the kit is there and closed by
  // `closeAll` in the meantime is settled as closing settles a shown one: an alert as read, a
  // question as "取消".
  const asked = new Set()
  const Modal = {}
  for (const kind of DIALOG_KINDS) {
    Modal[kind] = (options = {}) => {
      if (parts) return parts.Modal[kind](options)
      const entry = { kind, options }
      asked.add(entry)
      withKit((kit) => {
        if (asked.delete(entry)) kit.Modal[kind](options)
      })
    }
  }
  Modal.closeAll = () => {
    const unshown = [...asked]
    asked.clear()
    for (const { kind, options } of unshown) {
      const callback = kind === 'confirm' ? options.onCancel : options.onOk
      if (callback) callback()
    }
    if (parts) parts.Modal.closeAll()
  }
  Modal.openCount = () => asked.size + (parts ? parts.Modal.openCount() : 0)

  const Spin = {
    show: () => withKit((kit) => kit.Spin.show()),
    hide: () => withKit((kit) => kit.Spin.hide())
  }

  return { load, loaded: () => parts !== null, whenLoaded, Message, Modal, Spin }
}

// The console's kit: its chunk is the one dynamic import below.
export const kit = createKit(() => import('./kitParts.js'))
