import { beforeEach } from 'vitest'
import Vue from 'vue'
import { loadDrafts } from '../src/assets/js/drafts.js'
Vue.config.productionTip = false
Vue.config.devtools = false
// jsdom draws nothing: its canvas answers as an engine without one would (and says nothing).
if (typeof HTMLCanvasElement !== 'undefined') HTMLCanvasElement.prototype.getContext = () => null

// Outside the host drafts live in session storage: each test starts without any, signed in as one
// account.
export const TEST_ACCOUNT = { userId: 1, loginName: '13800000000', jwtToken: 't' }
beforeEach(() => {
  try {
    window.sessionStorage.clear()
  } catch (e) { /* no DOM in this test */ }
  if (typeof window !== 'undefined') loadDrafts(TEST_ACCOUNT)
})
