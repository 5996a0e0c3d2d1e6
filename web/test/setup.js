import { beforeEach } from 'vitest'
import Vue from 'vue'
Vue.config.productionTip = false
Vue.config.devtools = false
// jsdom draws nothing: its canvas answers as an engine without one would (and says nothing).
if (typeof HTMLCanvasElement !== 'undefined') HTMLCanvasElement.prototype.getContext = () => null

// Drafts live in session storage: each test starts without any.
beforeEach(() => {
  try {
    window.sessionStorage.clear()
  } catch { /* no DOM in this test */ }
})
