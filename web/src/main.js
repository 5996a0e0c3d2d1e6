// Start of the web client: one application context with the router, the shared state, the event
// bus and the operator-feedback services, then the root view. The UI kit whole is a chunk loaded
// when first needed (assets/js/kit.js): until then the sign-in page draws its few components from
// the kit's sources, and the loading bar is the kit's own, taken from its sources too. The kit's
// stylesheet stays in the one stylesheet index.html loads, first.
import Vue from 'vue'
import 'view-design/dist/styles/iview.css'
import LoadingBar from 'view-design/src/components/loading-bar'
import VueBus from 'vue-bus'
import App from './App.vue'
import store from './store/index.js'
import { createRouter, routes } from './router/index.js'
import { addTestRoutes } from './router/testRoutes.js'
import { setContext } from './context.js'
import { kit } from './assets/js/kit.js'
import { watchDownloadFailures } from './assets/js/hostNotices.js'
import { loadDrafts } from './assets/js/drafts.js'
import { exposeForTests } from './testHooks.js'

Vue.config.productionTip = false
Vue.use(VueBus)

// Every toast shows its content as text (assets/js/toasts.js), whichever screen raises it and
// whether or not the kit is there yet.
Vue.prototype.$Message = kit.Message

// The test bundle adds the benchmarks' screens; the shipped bundle drops this line and the module.
if (__TEST_ROUTES__) addTestRoutes(routes)
const router = createRouter()
setContext({
  router,
  store,
  bus: Vue.bus,
  Message: kit.Message,
  // Each alert and question a dialog of its own (components/dialogs/StandardDialog.vue).
  Modal: kit.Modal,
  LoadingBar,
  Spin: kit.Spin,
  kit
})

// The test bundle lets the browser tests reach the bus and the store (src/testHooks.js).
exposeForTests('bus', Vue.bus)
exposeForTests('store', store)

// Downloads run in the host; one that fails is told here, on whichever screen is shown.
watchDownloadFailures()

// The dialogs read their drafts synchronously as they are made: signed in, the drafts kept by the
// host (or this tab) are taken first. The sign-in page reads none, so signed out it is not kept
// waiting for them (the sign-in itself waits: draftsSignedIn).
const mount = () => new Vue({
  router,
  store,
  render: (h) => h(App)
}).$mount('#app')
const draftsTaken = loadDrafts(store.state.account)
if (store.state.account) draftsTaken.then(mount)
else mount()
