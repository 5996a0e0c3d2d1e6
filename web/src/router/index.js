// Routes live in the address fragment. Sign-in stands alone; every other screen is a child of the
// main layout.
//
// Screens follow one order when they replace each other: Vue builds the new screen, destroys the
// old one, then mounts the new one. So a screen registers its bus handlers in `mounted` and
// removes them in `beforeDestroy`, each by its own handler (`$bus.off(name, handler)`); two
// screens handling the same event never remove each other's handlers.
import Vue from 'vue'
import VueRouter from 'vue-router'
import context from '../context.js'
import { endSession } from '../api/index.js'
import { forgetUnusableAccount, storedAccount } from '../store/index.js'
import Login from '../pages/login/index.vue'
import { lazyScreen, screenFailureNotice } from './screenLoads.js'
import dashboardAddress from 'virtual:chunk-address:../pages/dashboard/index.vue'
import homeAddress from 'virtual:chunk-address:../pages/index/index.vue'
import userListAddress from 'virtual:chunk-address:../pages/user/index.vue'
import userDetailsAddress from 'virtual:chunk-address:../pages/user/details.vue'
import reportAddress from 'virtual:chunk-address:../pages/report/index.vue'
import settingAddress from 'virtual:chunk-address:../pages/setting/index.vue'
import aboutAddress from 'virtual:chunk-address:../pages/about/index.vue'
import taskDetailsAddress from 'virtual:chunk-address:../pages/task/details.vue'

// Every screen but sign-in is its own chunk, loaded when the operator first opens it, so what the
// sign-in page loads does not grow with the screens (and the heavy libraries only one screen uses
// load with that screen). Each is given its chunk's own address, from the build, for retries.
const Dashboard = lazyScreen(() => import('../pages/dashboard/index.vue'), dashboardAddress)
const Home = lazyScreen(() => import('../pages/index/index.vue'), homeAddress)
const UserList = lazyScreen(() => import('../pages/user/index.vue'), userListAddress)
const UserDetails = lazyScreen(() => import('../pages/user/details.vue'), userDetailsAddress)
const Report = lazyScreen(() => import('../pages/report/index.vue'), reportAddress)
const Setting = lazyScreen(() => import('../pages/setting/index.vue'), settingAddress)
const About = lazyScreen(() => import('../pages/about/index.vue'), aboutAddress)
const TaskDetails = lazyScreen(() => import('../pages/task/details.vue'), taskDetailsAddress)

Vue.use(VueRouter)

// A navigation the router refuses (the route already shown, a redirect by the guard) is ignored:
// no error reaches the caller.
for (const method of ['push', 'replace']) {
  const original = VueRouter.prototype[method]
  VueRouter.prototype[method] = function (location, onComplete, onAbort) {
    if (onComplete || onAbort) return original.call(this, location, onComplete, onAbort)
    return original.call(this, location).catch((error) => {
      if (VueRouter.isNavigationFailure(error)) return error
      throw error
    })
  }
}

export const routes = [
  { path: '/login', name: 'login', component: Login, meta: { title: '登陆', public: true } },
  {
    path: '/',
    component: Dashboard,
    children: [
      { path: '', name: 'index', component: Home, meta: {} },
      { path: 'user', name: 'user', component: UserList, meta: { title: '用户管理' } },
      { path: 'user/details', name: 'userDetails', component: UserDetails, meta: { title: '用户详情' } },
      { path: 'report', name: 'report', component: Report, meta: { title: '报告中心' } },
      { path: 'setting', name: 'setting', component: Setting, meta: { title: '设置' } },
      { path: 'about', name: 'about', component: About, meta: { title: '关于我们' } },
      // Opened from the home task board's details action; query key `id` = the stored task's id.
      { path: 'task/details', name: 'taskDetails', component: TaskDetails, meta: { title: '任务详情' } }
    ]
  }
]

function hasStoredAccount () {
  if (storedAccount()) return true
  forgetUnusableAccount()
  return false
}

// Going to the sign-in page (a 401, a sign-out) ends the old screen: no alert, question or spinner
// of it stays over the sign-in page, and the answers to its requests still on their way say nothing
// (the service client drops them). The screens' own dialogs go with the main layout.
function leaveSession () {
  endSession()
  if (context.Modal && typeof context.Modal.closeAll === 'function') context.Modal.closeAll()
  // Only a kit that is there can be showing its spinner; asking it would load it.
  if (context.kit && context.kit.loaded() && context.Spin) context.Spin.hide()
}

// Runs before every navigation. A stored account that does not parse or holds no token is removed
// and leads to sign-in; a refused token shows itself through the service's 401 answers. The title
// is set only for a navigation that goes ahead: a redirect to the sign-in page already shown never
// runs the guard again, and would leave the refused route's title over the sign-in page.
//
// Every screen but sign-in is drawn with the UI kit whole, which loads when first needed: such a
// route is entered once the kit is there (a signed-in start too), so no screen renders without it.
// A kit that fails to load keeps the operator where they are (the kit tells the failure); the route
// last refused so is entered when a later try has loaded it, once however often it failed.
let replayed = null
let replayArmed = false

function replayOnceLoaded (path) {
  replayed = path
  if (replayArmed) return
  replayArmed = true
  context.kit.whenLoaded(() => {
    replayArmed = false
    const target = replayed
    replayed = null
    if (target !== null) context.router.push(target)
  })
}

export function guard (to, from, next) {
  if (context.LoadingBar) context.LoadingBar.start()
  const isPublic = to.matched.some((record) => record.meta && record.meta.public)
  const signedIn = Boolean(context.store && context.store.state.account) || hasStoredAccount()
  if (!isPublic && !signedIn) {
    leaveSession()
    next('/login')
    return
  }
  if (to.path === '/login') leaveSession()
  const enter = () => {
    const title = to.meta && to.meta.title
    if (title) document.title = title
    next()
  }
  if (isPublic || !context.kit || context.kit.loaded()) {
    enter()
    return
  }
  context.kit.load().then(enter, () => {
    if (context.LoadingBar) context.LoadingBar.error()
    next(false)
    replayOnceLoaded(to.fullPath)
  })
}

// A navigation that fails (a screen's chunk did not load) turns the loading bar red and asks the
// operator whether to try again.
export function createRouter () {
  const router = new VueRouter({ mode: 'hash', routes })
  let entering = null
  const tellFailure = screenFailureNotice((path) => router.push(path).catch(() => {}))
  router.beforeEach((to, from, next) => {
    entering = to.fullPath
    guard(to, from, next)
  })
  router.afterEach(() => {
    entering = null
    if (context.LoadingBar) context.LoadingBar.finish()
  })
  router.onError(() => {
    if (context.LoadingBar) context.LoadingBar.error()
    if (entering !== null) tellFailure(entering)
    entering = null
  })
  return router
}
