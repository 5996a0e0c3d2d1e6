import { beforeEach } from 'vitest'
import Vue from 'vue'
Vue.config.productionTip = false
Vue.config.devtools = false

// Drafts live in session storage: each test starts without any.
beforeEach(() => {
  try {
    window.sessionStorage.clear()
  } catch (e) { /* no DOM in this test */ }
})
