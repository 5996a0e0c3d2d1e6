// Service client: every request to the central service goes through this module.
//
// Caller convention, followed by every screen:
//
//   const res = await getHttp(withQuery('test/user/list', { page, pageSize: 10, name }))
//   if (!res) return                       // 401: already handled here, end silently
//   if (res.data.code !== 0) { show res.data.msg; return }
//   use res.data.data
//
// A transport failure (no answer, time-out, HTTP status outside 2xx) rejects the call. Screens whose
// silence is intended (sign-in, password change) end there without a message; every other screen
// reports it with one "cannot reach the service" toast through `askService()` (hide any spinner in a
// `finally`). `envelope()` and `askService()` below wrap all of this for the common case.
import axios from 'axios'
import proxy from '../../config/proxy.js'
import context from '../context.js'
import { ACCOUNT_KEY } from '../store/index.js'

const API_TIMEOUT = 120000
const HEAD_TIMEOUT = 10000
const REDIRECT_QUIET_MS = 5000
const JSON_TYPE = 'application/json;charset=utf-8'

export const http = axios.create({
  timeout: API_TIMEOUT,
  withCredentials: false,
  headers: { Accept: 'application/json, text/plain, */*' }
})

// A 2xx answer whose envelope says 401 sends the operator back to sign-in, once per burst.
let isRedirecting = false
let redirectTimer = null

export function isRedirectInProgress () {
  return isRedirecting
}

// For tests: forget a redirect in progress.
export function resetSessionState () {
  isRedirecting = false
  if (redirectTimer) clearTimeout(redirectTimer)
  redirectTimer = null
}

function currentPath () {
  const router = context.router
  const route = router && router.currentRoute
  return route ? route.path : ''
}

function handleExpiredSession (body) {
  if (isRedirecting || currentPath() === '/login') return
  isRedirecting = true
  if (context.Message) context.Message.warning(body.msg == null ? '' : String(body.msg))
  try {
    window.localStorage.removeItem(ACCOUNT_KEY)
  } catch { /* storage unavailable: nothing to remove */ }
  if (context.router) context.router.replace('/login')
  redirectTimer = setTimeout(() => {
    isRedirecting = false
    redirectTimer = null
  }, REDIRECT_QUIET_MS)
}

http.interceptors.response.use(function inspect (response) {
  const body = response.data
  if (body && typeof body === 'object' && !isBinary(body) && body.code === 401) {
    handleExpiredSession(body)
    return undefined
  }
  return response
})

function isBinary (value) {
  return (typeof Blob !== 'undefined' && value instanceof Blob) ||
    (typeof ArrayBuffer !== 'undefined' && value instanceof ArrayBuffer)
}

// The token is read from storage at every call, so a new sign-in or a sign-out takes effect on the
// very next request.
export function currentToken () {
  let text = null
  try {
    text = window.localStorage.getItem(ACCOUNT_KEY)
  } catch {
    return ''
  }
  if (!text) return ''
  try {
    const record = JSON.parse(text)
    const token = record && record.jwtToken
    return token == null ? '' : String(token)
  } catch {
    return ''
  }
}

function apiRequest (method, url, data, withBody) {
  const headers = { jwtToken: currentToken() }
  const config = { method, url: proxy.target + url, headers }
  if (withBody) {
    headers['Content-Type'] = JSON_TYPE
    config.data = data
  }
  return http.request(config)
}

export function getHttp (url) {
  return apiRequest('get', url, undefined, false)
}

export function postHttp (url, data) {
  return apiRequest('post', url, data === undefined ? {} : data, true)
}

export function putHttp (url, data) {
  return apiRequest('put', url, data, data !== undefined)
}

export function deleteHttp (url, data) {
  return apiRequest('delete', url, data, data !== undefined && data !== null)
}

// HEAD on an absolute address; succeeds only for a 2xx status. No body is read.
export function headHttp (url) {
  return http.request({
    method: 'head',
    url,
    timeout: HEAD_TIMEOUT,
    headers: { 'Cache-Control': 'no-cache', Pragma: 'no-cache' }
  })
}

// A file below the download base, read as binary data.
export function blobHttp (path) {
  return http.request({ method: 'get', url: proxy.download + path, responseType: 'blob' })
}

export function resHttp () {
  return { target: proxy.target, socket: proxy.socket, download: proxy.download }
}

// Builds `path?key=value&...` in the order the keys are given. Every value is percent-encoded, so a
// name typed with "&", "=" or "#" stays one value; a value that is not set is sent empty.
export function withQuery (path, params) {
  const pairs = Object.keys(params).map((key) => {
    const value = params[key]
    return key + '=' + (value == null ? '' : encodeURIComponent(String(value)))
  })
  return pairs.length ? path + '?' + pairs.join('&') : path
}

// Shown once when a request got no answer at all (no connection, time-out, an HTTP error without
// the envelope), in the same words on every screen that reports it.
export const UNREACHABLE_TEXT = '无法连接服务器，请检查网络后重试'
const UNREACHABLE_QUIET_MS = 3000
let lastUnreachableAt = -Infinity

// One toast for a burst of failures: requests started together that all fail show it once.
export function reportUnreachable () {
  const now = Date.now()
  if (now - lastUnreachableAt < UNREACHABLE_QUIET_MS) return
  lastUnreachableAt = now
  if (context.Message) context.Message.error(UNREACHABLE_TEXT)
}

// For tests: the next failure shows its toast again.
export function resetUnreachableState () {
  lastUnreachableAt = -Infinity
}

// Applies the caller convention to one call. Resolves with the envelope when its code is 0;
// otherwise hands the envelope's msg ('' when the answer was no envelope at all) to `onRefusal`
// and resolves with null. A call that ended without a response (401) resolves with null and shows
// nothing; one that failed in transport calls `onUnreachable` when given (else nothing shows) and
// resolves with null.
export async function envelope (request, onRefusal, onUnreachable) {
  let response
  try {
    response = await request
  } catch (e) {
    if (onUnreachable) onUnreachable(e)
    return null
  }
  if (!response) return null
  const body = response.data
  const isEnvelope = body && typeof body === 'object'
  if (!isEnvelope || body.code !== 0) {
    if (onRefusal) onRefusal(isEnvelope && body.msg != null ? String(body.msg) : '')
    return null
  }
  return body
}

// The convention for screens that report an unanswered request: a refusal shows its `msg` as an
// error toast, no answer shows `UNREACHABLE_TEXT` once. Resolves with the envelope or null.
export function askService (request) {
  return envelope(request, (msg) => { if (context.Message) context.Message.error(msg) }, reportUnreachable)
}
