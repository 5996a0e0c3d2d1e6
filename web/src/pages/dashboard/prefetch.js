// The code of the layout's screens is loaded while the console is idle after sign-in, one chunk per
// idle period, so that a screen's first visit does not wait for it (the sign-in page itself loads
// nothing more). The router's own lazy components are called: each resolves to the very module the
// router takes when the screen is opened.

// The lazily loaded components of the routes below the main layout.
export function lazyScreens (routes) {
  const layout = (routes || []).find((route) => route.path === '/')
  return ((layout && layout.children) || [])
    .map((route) => route.component)
    .filter((component) => typeof component === 'function' && component.cid === undefined)
}

// Calls each loader in an idle period of its own; answers a function that stops what has not begun.
// Nothing happens where the engine offers no idle periods; a failed load is left to the router.
export function prefetchWhenIdle (loaders, idle = globalThis.requestIdleCallback, cancel = globalThis.cancelIdleCallback) {
  if (typeof idle !== 'function') return () => {}
  const waiting = [...loaders]
  let handle = null
  let stopped = false
  const next = () => {
    handle = null
    const load = waiting.shift()
    if (!load) return
    Promise.resolve().then(load).catch(() => {}).then(() => {
      if (waiting.length && handle === null && !stopped) handle = idle(next)
    })
  }
  handle = idle(next)
  return () => {
    stopped = true
    waiting.length = 0
    if (handle !== null && typeof cancel === 'function') cancel(handle)
  }
}
