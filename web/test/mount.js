// Mounting screens and dialogs with the real UI kit, the real shared state and a recording context.
import Vue from 'vue'
import ViewUI from 'view-design'
import VueBus from 'vue-bus'
import { mount, createLocalVue } from '@vue/test-utils'
import { createStore } from '../src/store/index.js'
import { fakeContext } from './helpers.js'

const localVue = createLocalVue()
localVue.use(ViewUI)
localVue.use(VueBus)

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
