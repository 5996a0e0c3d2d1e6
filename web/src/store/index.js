// Shared in-memory state of the client. Only `account` is seeded from local storage; everything
// else starts empty and lives as long as the page.
import Vue from 'vue'
import Vuex from 'vuex'

Vue.use(Vuex)

export const ACCOUNT_KEY = 'account'

// The stored account record, or null when there is none or it is not readable JSON.
export function storedAccount () {
  let text = null
  try {
    text = window.localStorage.getItem(ACCOUNT_KEY)
  } catch (e) {
    return null
  }
  if (!text) return null
  try {
    const record = JSON.parse(text)
    return record && typeof record === 'object' ? record : null
  } catch (e) {
    return null
  }
}

export function createStore () {
  return new Vuex.Store({
    state: {
      account: storedAccount(),
      regionValue: [],
      regionName: [],
      printFormData: {},
      deviceFingerprint: {}
    },
    // Each mutation replaces its field whole with the value given.
    mutations: {
      initAccount (state, value) { state.account = value },
      initRegionValue (state, value) { state.regionValue = value },
      initRegionName (state, value) { state.regionName = value },
      initPrintFormData (state, value) { state.printFormData = value },
      initDeviceFingerprint (state, value) { state.deviceFingerprint = value }
    }
  })
}

const store = createStore()
export default store
