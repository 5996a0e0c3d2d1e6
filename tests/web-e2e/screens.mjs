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
  return page.evaluate(([event, values]) => window.corvaniTest.bus.emit(event, ...values), [name, args])
}

// Keeps every emission of a bus event in window.__events[name], for the test to read.
export function captureBus (page, name) {
  return page.evaluate((event) => {
    window.__events = window.__events || {}
    window.__events[event] = []
    window.corvaniTest.bus.on(event, (...args) => window.__events[event].push(JSON.parse(JSON.stringify(args))))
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

// Holds every request of `apiPath` (below /cognition-api/, query aside) until the test lets it go.
// `held(n)` resolves once n requests have been held in all; `release(i)` lets the i-th go on to the
// service, `release(i, envelope)` answers it with `envelope` instead.
export async function holdRequests (page, apiPath) {
  const routes = []
  let wake = () => {}
  await page.route((url) => url.pathname.endsWith('/cognition-api/' + apiPath), (route) => {
    routes.push(route)
    wake()
  })
  return {
    async held (count = 1) {
      while (routes.length < count) await new Promise((resolve) => { wake = resolve })
    },
    release (index, envelope) {
      const route = routes[index]
      if (!envelope) return route.continue()
      return route.fulfill({ contentType: 'application/json', body: JSON.stringify(envelope) })
    }
  }
}

// Answers every request of `apiPath` at once with `envelope`, without asking the service.
export function answerAtOnce (page, apiPath, envelope) {
  return page.route((url) => url.pathname.endsWith('/cognition-api/' + apiPath),
    (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify(envelope) }))
}

// From now on counts the toasts of each text the page shows; `toastCount(page, text)` reads it.
export function countToasts (page) {
  return page.evaluate(() => {
    window.__toasts = {}
    new MutationObserver((changes) => {
      for (const change of changes) {
        for (const node of change.addedNodes) {
          if (node.nodeType !== 1) continue
          const notices = node.matches('.ivu-message-notice') ? [node] : [...node.querySelectorAll('.ivu-message-notice')]
          for (const notice of notices) {
            const text = notice.textContent.trim()
            window.__toasts[text] = (window.__toasts[text] || 0) + 1
          }
        }
      }
    }).observe(document.body, { childList: true, subtree: true })
  })
}

export const toastCount = (page, text) => page.evaluate((t) => (window.__toasts || {})[t] || 0, text)

// The first and last x-axis labels of a chart (the ones its option always shows) and their
// horizontal extent in the chart's own pixels, from the chart's public API: each one's tick from
// `convertToPixel`, its width measured in the label's font, placed as the option aligns it (the
// first label starts at its tick, the last ends at it, a label without alignment is centred).
export const xLabels = (page, selector) => page.evaluate((sel) => {
  const chart = window.corvaniTest.chartOf && window.corvaniTest.chartOf(document.querySelector(sel))
  const option = chart.getOption()
  const axis = option.xAxis[0]
  const label = axis.axisLabel || {}
  const text = (option.textStyle && option.textStyle[0]) || option.textStyle || {}
  const context = document.createElement('canvas').getContext('2d')
  context.font = `${label.fontSize || text.fontSize || 12}px ${label.fontFamily || text.fontFamily || 'sans-serif'}`
  const categories = axis.data.map(String)
  const ends = [[categories[0], label.showMinLabel, label.alignMinLabel], [categories[categories.length - 1], label.showMaxLabel, label.alignMaxLabel]]
  const drawn = ends.filter(([, shown]) => shown).map(([name, , align]) => {
    const tick = chart.convertToPixel({ xAxisIndex: 0 }, name)
    const width = context.measureText(name).width
    const left = align === 'left' ? tick : align === 'right' ? tick - width : tick - width / 2
    return { text: name, left, right: left + width }
  })
  return { width: chart.getWidth(), first: categories[0], last: categories[categories.length - 1], drawn }
}, selector)
