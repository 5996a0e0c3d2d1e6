import { describe, it, expect, beforeEach, vi } from 'vitest'
import Vue from 'vue'
import VueRouter from 'vue-router'
import VueBus from 'vue-bus'
import { mount, createLocalVue } from '@vue/test-utils'
import { fakeContext, flush } from './helpers.js'
import { createRouter, routes } from '../src/router/index.js'
import { createStore } from '../src/store/index.js'
import { setContext } from '../src/context.js'
import App from '../src/App.vue'
import { retryingImport } from '../src/assets/js/chunks.js'
import { screenFailureNotice, SCREEN_FAILED_TEXT } from '../src/router/screenLoads.js'

let ctx
beforeEach(() => {
  window.localStorage.clear()
  window.location.hash = ''
  document.title = 'Corvani'
  ctx = fakeContext({ store: createStore() })
})

describe('guard and titles', () => {
  it('sends every protected route to sign-in while no account exists, titled "登陆"', async () => {
    const router = createRouter()
    for (const path of ['/', '/user', '/user/details?uid=7', '/report', '/setting', '/about']) {
      await router.push(path)
      expect(router.currentRoute.path).toBe('/login')
    }
    expect(document.title).toBe('登陆')
    expect(ctx.LoadingBar.start).toHaveBeenCalled()
    expect(ctx.LoadingBar.finish).toHaveBeenCalled()
  })

  it('admits protected routes on a stored account with a token, or an in-memory one', async () => {
    window.localStorage.setItem('account', JSON.stringify({ jwtToken: 'tok', userName: '管理员' }))
    const router = createRouter()
    await router.push('/user')
    expect(router.currentRoute.path).toBe('/user')
    expect(document.title).toBe('用户管理')

    window.localStorage.clear()
    ctx.store.commit('initAccount', { jwtToken: 't' })
    await router.push('/report')
    expect(router.currentRoute.name).toBe('report')
    expect(document.title).toBe('报告中心')
  })

  it.each([
    ['text that is not JSON', 'not even JSON'],
    ['a cut-off record', '{"jwtToken":"tok","userName":"管'],
    ['JSON that is no record', '42'],
    ['a list', '[{"jwtToken":"tok"}]'],
    ['a record without a token', '{"userName":"管理员"}'],
    ['an empty token', '{"jwtToken":""}']
  ])('%s in storage leads to sign-in, and is removed', async (name, text) => {
    window.localStorage.setItem('account', text)
    ctx = fakeContext({ store: createStore() })
    expect(ctx.store.state.account).toBe(null)
    const router = createRouter()
    await router.push('/')
    expect(router.currentRoute.path).toBe('/login')
    expect(window.localStorage.getItem('account')).toBe(null)
  })

  it('keeps the previous title on the home route, passes the uid query, and ignores a repeated push', async () => {
    window.localStorage.setItem('account', '{"jwtToken":"t"}')
    const router = createRouter()
    await router.push('/user')
    await router.push('/')
    expect(router.currentRoute.name).toBe('index')
    expect(document.title).toBe('用户管理')

    await router.push('/user/details?uid=7')
    expect(router.currentRoute.name).toBe('userDetails')
    expect(router.currentRoute.query.uid).toBe('7')
    expect(document.title).toBe('用户详情')
    await expect(router.push({ path: '/user/details', query: { uid: '7' } })).resolves.toBeTruthy()
    await expect(router.replace('/user/details?uid=7')).resolves.toBeTruthy()
    expect(router.currentRoute.fullPath).toBe('/user/details?uid=7')
  })
})

describe('the UI kit before the screens', () => {
  // A kit whose load the test settles.
  function heldKit () {
    const loads = []
    let loaded = false
    const waiting = []
    ctx.kit = setContext({}).kit = {
      loaded: () => loaded,
      load: vi.fn(() => new Promise((resolve, reject) => loads.push({
        resolve: () => { loaded = true; resolve({}); waiting.splice(0).forEach((action) => action({})) },
        reject
      }))),
      whenLoaded: (action) => { if (loaded) action({}); else waiting.push(action) }
    }
    return loads
  }

  it('sign-in is entered without it; a protected route once it is there', async () => {
    const loads = heldKit()
    const router = createRouter()
    await router.push('/login')
    expect(router.currentRoute.path).toBe('/login')
    expect(ctx.kit.load).not.toHaveBeenCalled()

    window.localStorage.setItem('account', '{"jwtToken":"t"}')
    const entered = router.push('/user')
    await flush()
    expect(router.currentRoute.path).toBe('/login')
    expect(document.title).toBe('登陆')
    loads[0].resolve()
    await entered
    expect(router.currentRoute.path).toBe('/user')
    expect(document.title).toBe('用户管理')
    // Loaded, the next screens are entered at once.
    await router.push('/report')
    expect(ctx.kit.load).toHaveBeenCalledTimes(1)
  })

  it('a kit that fails keeps the operator where they are, ends the loading bar, and a later load enters the route', async () => {
    const loads = heldKit()
    window.localStorage.setItem('account', '{"jwtToken":"t"}')
    const router = createRouter()
    setContext({ router })
    await router.push('/login')
    const refused = router.push('/setting')
    await flush()
    loads[0].reject(new Error('no chunk'))
    await refused
    expect(router.currentRoute.path).toBe('/login')
    expect(ctx.LoadingBar.error).toHaveBeenCalled()
    // Tried again (a toast, the retry button): the route is entered.
    ctx.kit.load()
    loads[1].resolve()
    await vi.waitFor(() => expect(router.currentRoute.path).toBe('/setting'), { timeout: 5000 })
  })
})

describe('a kit that fails again and again', () => {
  // A kit whose loads all fail until `works()`; then the next load succeeds.
  function failingKit () {
    let loaded = false
    let working = false
    const waiting = []
    ctx.kit = setContext({}).kit = {
      loaded: () => loaded,
      load: vi.fn(() => {
        if (!working) return Promise.reject(new Error('no chunk'))
        loaded = true
        waiting.splice(0).forEach((action) => action({}))
        return Promise.resolve({})
      }),
      whenLoaded: (action) => { if (loaded) action({}); else waiting.push(action) }
    }
    return { works: () => { working = true } }
  }

  // Every navigation the router starts from now on, and every one it completes.
  function watch (router) {
    const started = []
    const entered = []
    router.beforeEach((to, from, next) => { started.push(to.fullPath); next() })
    router.afterEach((to) => entered.push(to.fullPath))
    return { started, entered }
  }

  it('enters only the route last refused, once, when a later load succeeds', async () => {
    const kit = failingKit()
    window.localStorage.setItem('account', '{"jwtToken":"t"}')
    const router = createRouter()
    setContext({ router })
    await router.push('/login')
    for (const path of ['/setting', '/setting', '/report', '/setting', '/user']) await router.push(path)
    expect(router.currentRoute.path).toBe('/login')
    const seen = watch(router)
    kit.works()
    await ctx.kit.load()
    await vi.waitFor(() => expect(router.currentRoute.path).toBe('/user'))
    await flush()
    expect(seen).toEqual({ started: ['/user'], entered: ['/user'] })
  })
})

describe('a screen whose chunk fails to load', () => {
  const ADDRESS = 'app://localhost/static/js/setting.A1-b.js'
  // A failure's text names no address: the loader knows the chunk's address itself.
  const failure = () => Promise.reject(new TypeError('the screen is not there'))

  it('is asked for again under its own address, fresh each time', async () => {
    const importFirst = vi.fn(failure)
    const importAt = vi.fn(failure)
    const load = retryingImport(importFirst, ADDRESS, importAt)
    for (let i = 0; i < 3; i++) await expect(load()).rejects.toThrow('the screen is not there')
    importAt.mockResolvedValueOnce({ default: { name: 'Setting' } })
    // The router and the idle-time prefetch asking at once, and again later: loaded once.
    const [first, second] = await Promise.all([load(), load()])
    expect(await load()).toBe(first)
    expect(second).toBe(first)
    expect(first).toEqual({ default: { name: 'Setting' } })
    expect(importFirst).toHaveBeenCalledTimes(1)
    expect(importAt.mock.calls).toEqual([[ADDRESS + '?retry=1'], [ADDRESS + '?retry=2'], [ADDRESS + '?retry=3']])
  })

  it('every route\'s loader knows the address of the very module it loads', async () => {
    const layout = routes.find((route) => route.path === '/')
    for (const load of [layout.component, ...layout.children.map((route) => route.component)]) {
      expect(load.address).toMatch(/^file:.*\/src\/pages\/.+\.vue$/)
      expect(await import(/* @vite-ignore */ load.address), load.address).toBe(await load())
    }
  })

  it('is told with one question at a time; "重试" opens the screen that failed last', async () => {
    const answers = []
    const ask = vi.fn(() => new Promise((resolve) => answers.push(resolve)))
    const retry = vi.fn()
    const tell = screenFailureNotice(retry, ask)
    tell('/setting')
    tell('/report')
    expect(ask.mock.calls).toEqual([[SCREEN_FAILED_TEXT]])
    answers[0](true)
    await flush()
    expect(retry.mock.calls).toEqual([['/report']])
    tell('/about')
    answers[1](false)
    await flush()
    expect(ask).toHaveBeenCalledTimes(2)
    expect(retry).toHaveBeenCalledTimes(1)
  })
})

describe('order of screen replacement', () => {
  it('the new screen registers its bus handlers after the old one removed its own', async () => {
    const localVue = createLocalVue()
    localVue.use(VueRouter)
    localVue.use(VueBus)
    const received = []
    const screen = (name) => ({
      name,
      render: (h) => h('div', name),
      methods: { onSaved (saved) { received.push([name, saved]) } },
      mounted () { this.$bus.on('initChangeUserSuccess', this.onSaved) },
      beforeDestroy () { this.$bus.off('initChangeUserSuccess', this.onSaved) }
    })
    const router = new VueRouter({ routes: [{ path: '/list', component: screen('list') }, { path: '/details', component: screen('userDetails') }] })
    const wrapper = mount(App, { localVue, router })
    await router.push('/list')
    await Vue.nextTick()
    await router.push('/details')
    await Vue.nextTick()
    wrapper.vm.$bus.emit('initChangeUserSuccess', true)
    expect(received).toEqual([['userDetails', true]])
    wrapper.destroy()
  })
})
