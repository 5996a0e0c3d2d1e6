// Drafts of open dialogs, kept in the page's session storage: they outlive a reload of the page
// (also the one after its renderer died) but not the window, and never reach the disk. A dialog
// writes its draft as the operator types, opens again from it after a reload, and drops it when it
// is saved or closed by the operator.
const PREFIX = 'corvani.draft.'

function storage () {
  try {
    return window.sessionStorage
  } catch {
    return null
  }
}

export function saveDraft (name, value) {
  const store = storage()
  if (!store) return
  try {
    store.setItem(PREFIX + name, JSON.stringify(value))
  } catch { /* full or unavailable: the dialog works on without a draft */ }
}

// The draft kept under `name`, or null.
export function readDraft (name) {
  const store = storage()
  if (!store) return null
  try {
    const text = store.getItem(PREFIX + name)
    const value = text ? JSON.parse(text) : null
    return value && typeof value === 'object' ? value : null
  } catch {
    return null
  }
}

export function dropDraft (name) {
  const store = storage()
  if (!store) return
  try {
    store.removeItem(PREFIX + name)
  } catch { /* nothing to drop */ }
}

// Keeps `snapshot()` of a component as the draft `name` on every change (deep), from now until the
// returned function is called.
export function keepDraft (vm, name, snapshot) {
  return vm.$watch(snapshot, (value) => { if (value) saveDraft(name, value) }, { deep: true, immediate: true })
}
