// Mounting screens and dialogs with the real UI kit, the real shared state and a recording context.
import Vue from 'vue'
import ViewUI from 'view-design'
import VueBus from 'vue-bus'
import { afterEach } from 'vitest'
import { mount, createLocalVue, enableAutoDestroy } from '@vue/test-utils'
import { createStore } from '../src/store/index.js'
import { fakeContext } from './helpers.js'

const localVue = createLocalVue()
localVue.use(ViewUI)
localVue.use(VueBus)
// The UI kit's dialog hides itself 300 ms after closing and keeps that timer when it is destroyed;
// the timer would then reach for a document that is gone once the test file has ended.
localVue.mixin({
  beforeDestroy () {
    if (this.$options.name === 'Modal' && this.timer) clearTimeout(this.timer)
  }
})
enableAutoDestroy(afterEach)

export function mountWith (component, { path = '/', account = null, mocks = {}, propsData, stubs = {} } = {}) {
  const store = createStore()
  if (account) store.commit('initAccount', account)
  const ctx = fakeContext({ path, store })
  ctx.bus = localVue.bus
  const wrapper = mount(component, {
    localVue,
    store,
    propsData,
    attachTo: document.body,
    stubs,
    mocks: {
      $router: ctx.router,
      $route: { path },
      $Message: ctx.Message,
      ...mocks
    }
  })
  return { wrapper, ctx, store, bus: localVue.bus }
}

export async function settle () {
  for (let i = 0; i < 5; i++) {
    await Vue.nextTick()
    await new Promise((resolve) => setTimeout(resolve, 0))
  }
}
