// The UI kit whole, the chunk kit.js loads once when first needed: View Design with its Chinese
// texts, its toasts showing their content as text, the standard dialogs and the spinner. The loading
// bar stays the one the start of the client took from the kit's sources, so there is one.
import ViewUI from 'view-design'
import locale from 'view-design/dist/locale/zh-CN'
import LoadingBar from 'view-design/src/components/loading-bar'
import { createStandardDialogs } from './dialogs.js'
import { textToasts } from './toasts.js'

export function installKit (Vue) {
  Vue.use(ViewUI, { locale })
  Vue.prototype.$Loading = LoadingBar
  // Toasts appear 24 px below the top of the window and go after 1.5 s.
  const Message = textToasts(Vue.prototype.$Message)
  Message.config({ top: 24, duration: 1.5 })
  return {
    Message,
    // Each alert and question a dialog of its own (components/dialogs/StandardDialog.vue).
    Modal: createStandardDialogs(),
    Spin: Vue.prototype.$Spin
  }
}
