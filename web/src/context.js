// The application context: the one place where the service client, the utilities and the push
// channel find the router, the shared state, the event bus and the operator-feedback services
// (toasts, dialogs, loading bar, spinner) and the UI kit's loader (`kit`: `load()`, `loaded()`, `whenLoaded(action)`,
// see assets/js/kit.js). main.js fills it when the client starts; unit tests fill it with their own
// fakes.

const context = {
  router: null,
  store: null,
  bus: null,
  Message: null,
  Modal: null,
  LoadingBar: null,
  Spin: null,
  kit: null
}

export function setContext (parts) {
  Object.assign(context, parts)
  return context
}

export default context
