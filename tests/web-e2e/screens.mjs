// Helpers of the screen tests in a browser: the event bus of the running client, the service
// requests a page sends, and the standard dialogs.
import { hashPath } from './harness.mjs'

// Calls of one API path (below /cognition-api/) sent by the page, as their query parameters.
export function recordCalls (page, apiPath) {
  const calls = []
  page.on('request', (request) => {
    const url = new URL(request.url())
    if (url.pathname.endsWith('/cognition-api/' + apiPath)) calls.push(Object.fromEntries(url.searchParams))
  })
  return calls
}

// Resolves with the query of the next call of `apiPath` once `action` has caused it.
export async function nextCall (page, apiPath, action) {
  const [request] = await Promise.all([
    page.waitForRequest((r) => new URL(r.url()).pathname.endsWith('/cognition-api/' + apiPath)),
    action()
  ])
  return Object.fromEntries(new URL(request.url()).searchParams)
}

// Emits a bus event inside the client, as one of its dialogs would.
export function emitBus (page, name, ...args) {
  return page.evaluate(([event, values]) => document.querySelector('#corvani').__vue__.$bus.emit(event, ...values), [name, args])
}

// Keeps every emission of a bus event in window.__events[name], for the test to read.
export function captureBus (page, name) {
  return page.evaluate((event) => {
    window.__events = window.__events || {}
    window.__events[event] = []
    document.querySelector('#corvani').__vue__.$bus.on(event, (...args) => window.__events[event].push(JSON.parse(JSON.stringify(args))))
  }, name)
}

export function captured (page, name) {
  return page.evaluate((event) => (window.__events && window.__events[event]) || [], name)
}

// The standard dialog (alertModel / confirmModel) showing `text`: waits for it, and closes it with
// `button` when given.
export async function dialogWith (page, text, button) {
  const dialog = page.locator('.ivu-modal-confirm', { hasText: text })
  await dialog.waitFor()
  if (button) {
    await dialog.locator('button', { hasText: button }).click()
    await dialog.waitFor({ state: 'hidden' })
  }
  return dialog
}

export async function goTo (page, stack, path) {
  await page.goto(stack.console + '#' + path)
  await page.waitForFunction((p) => window.location.hash === '#' + p, path)
  return hashPath(page)
}
