// Shared in-memory state of the client. Only `account` is seeded from local storage; everything
// else starts empty and lives as long as the page.
import Vue from 'vue'
import Vuex from 'vuex'

Vue.use(Vuex)

export const ACCOUNT_KEY = 'account'

// The stored account record, or null when there is none or it cannot be a sign-in: text that is
// not JSON, JSON that is not an object, a record without a token. Such a record would only ever be
// refused, and with the service out of reach nobody would say so.
export function storedAccount () {
  let text = null
  try {
    text = window.localStorage.getItem(ACCOUNT_KEY)
  } catch {
    return null
  }
  if (!text) return null
  try {
    const record = JSON.parse(text)
    return usableAccount(record) ? record : null
  } catch {
    return null
  }
}

export function usableAccount (record) {
  return Boolean(record) && typeof record === 'object' && !Array.isArray(record) &&
    record.jwtToken != null && String(record.jwtToken) !== ''
}

// Removes a stored account that cannot be a sign-in, so that nothing treats it as one.
export function forgetUnusableAccount () {
  try {
    if (window.localStorage.getItem(ACCOUNT_KEY) !== null && !storedAccount()) {
      window.localStorage.removeItem(ACCOUNT_KEY)
    }
  } catch { /* storage unavailable: nothing stored */ }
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
