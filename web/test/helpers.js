// Shared fixtures of the unit tests: a fake transport for axios built on its own settle(), and an
// application context whose services only record what they were asked to do.
import { vi } from 'vitest'
import settle from 'axios/lib/core/settle'
import AxiosError from 'axios/lib/core/AxiosError'
import { http, resetSessionState } from '../src/api/index.js'
import { setContext } from '../src/context.js'

// Answers every request with `answer(config)`: { status, data, headers } or { network: true }.
// Each request's config is recorded in `calls`.
export function fakeTransport (answer) {
  const calls = []
  http.defaults.adapter = (config) => {
    calls.push(config)
    const reply = answer(config) || {}
    return new Promise((resolve, reject) => {
      const request = {}
      if (reply.network) {
        reject(new AxiosError('Network Error', AxiosError.ERR_NETWORK, config, request))
        return
      }
      const data = reply.data === undefined ? '' : reply.data
      settle(resolve, reject, {
        data: typeof data === 'string' ? data : JSON.stringify(data),
        status: reply.status || 200,
        statusText: String(reply.status || 200),
        headers: reply.headers || {},
        config,
        request
      })
    })
  }
  return calls
}

// A transport whose answers the test gives, one request at a time, in any order.
export function heldTransport () {
  const pending = []
  http.defaults.adapter = (config) => new Promise((resolve, reject) => {
    pending.push({ config, resolve, reject })
  })
  const path = (entry) => entry.config.url.replace(/^.*\/cognition-api\//, '')
  return {
    pending,
    paths: () => pending.map(path),
    answer (index, data) {
      const { config, resolve, reject } = pending[index]
      settle(resolve, reject, { data: JSON.stringify(data), status: 200, statusText: 'OK', headers: {}, config, request: {} })
    },
    fail (index) {
      const { config, reject } = pending[index]
      reject(new AxiosError('Network Error', AxiosError.ERR_NETWORK, config, {}))
    }
  }
}

export function header (config, name) {
  const headers = config.headers || {}
  const key = Object.keys(headers).find((k) => k.toLowerCase() === name.toLowerCase())
  return key === undefined ? undefined : headers[key]
}

// A context with recording fakes; `path` is the route the router reports as current.
export function fakeContext ({ path = '/user', store } = {}) {
  const handlers = {}
  const router = {
    currentRoute: { path },
    replace: vi.fn((location) => { router.currentRoute = { path: location } }),
    push: vi.fn()
  }
  const bus = {
    emit: vi.fn((name, ...args) => (handlers[name] || []).forEach((h) => h(...args))),
    on: (name, handler) => { (handlers[name] = handlers[name] || []).push(handler) },
    off: (name) => { delete handlers[name] }
  }
  const dialogs = []
  const Modal = {}
  for (const kind of ['info', 'success', 'warning', 'error', 'confirm']) {
    Modal[kind] = vi.fn((options) => dialogs.push({ kind, ...options }))
  }
  const context = {
    router,
    store: store || null,
    bus,
    dialogs,
    Message: { info: vi.fn(), success: vi.fn(), warning: vi.fn(), error: vi.fn() },
    Modal,
    LoadingBar: { start: vi.fn(), finish: vi.fn(), error: vi.fn() },
    Spin: { show: vi.fn(), hide: vi.fn() },
    // A UI kit that is there already.
    kit: { load: vi.fn(() => Promise.resolve({})), loaded: () => true, whenLoaded: vi.fn((action) => action({})) }
  }
  setContext(context)
  resetSessionState()
  return context
}

export const flush = () => new Promise((resolve) => setTimeout(resolve, 0))
