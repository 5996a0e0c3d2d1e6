// What the test bundle (CORVANI_WEB_TEST_ROUTES=1) lets the browser tests and benchmarks reach in
// the page, as `window.corvaniTest`: the application's event bus (`bus`) and store (`store`), and
// `chartOf(element)`, the chart drawn into an element (ECharts' own `getInstanceByDom`). Tests use
// these rather than the libraries' private fields. The shipped bundle exposes nothing.
export function exposeForTests (name, value) {
  if (!__TEST_ROUTES__ || typeof window === 'undefined') return
  window.corvaniTest = window.corvaniTest || {}
  window.corvaniTest[name] = value
}
