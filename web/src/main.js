// Start of the web client: one application context with the router, the shared state, the event
// bus and View Design's feedback services, then the root view.
import Vue from 'vue'
import ViewUI from 'view-design'
import locale from 'view-design/dist/locale/zh-CN'
import 'view-design/dist/styles/iview.css'
import VueBus from 'vue-bus'
import App from './App.vue'
import store from './store/index.js'
import { createRouter, routes } from './router/index.js'
import { addTestRoutes } from './router/testRoutes.js'
import { setContext } from './context.js'
import { createStandardDialogs } from './assets/js/dialogs.js'
import { textToasts } from './assets/js/toasts.js'
import { watchDownloadFailures } from './assets/js/hostNotices.js'

Vue.config.productionTip = false
Vue.use(ViewUI, { locale })
Vue.use(VueBus)

// Every toast shows its content as text, whichever screen raises it. Toasts appear 24 px below the
// top of the window and go after 1.5 s.
const toasts = textToasts(Vue.prototype.$Message)
Vue.prototype.$Message = toasts
toasts.config({ top: 24, duration: 1.5 })

// The test bundle adds the benchmarks' screens; the shipped bundle drops this line and the module.
if (__TEST_ROUTES__) addTestRoutes(routes)
const router = createRouter()
setContext({
  router,
  store,
  bus: Vue.bus,
  Message: toasts,
  // Each alert and question a dialog of its own (components/dialogs/StandardDialog.vue).
  Modal: createStandardDialogs(),
  LoadingBar: Vue.prototype.$Loading,
  Spin: Vue.prototype.$Spin
})

// Downloads run in the host; one that fails is told here, on whichever screen is shown.
watchDownloadFailures()

new Vue({
  router,
  store,
  render: (h) => h(App)
}).$mount('#app')
