// The one gate to the desktop host's script bridge. Inside the console's own window the host
// defines `window.corvaniHost`; in an ordinary browser there is no bridge and callers fall back.

export const REPORT_WINDOW = 'report-pdf'

function bridge () {
  return typeof window !== 'undefined' && window.corvaniHost ? window.corvaniHost : null
}

export function inHost () {
  return bridge() !== null
}

// Runs a host command; resolves with its JSON result or rejects with the host's failure text.
export function invoke (command, args) {
  const host = bridge()
  if (!host) return Promise.reject(new Error('没有可用的宿主程序'))
  return Promise.resolve(host.invoke(command, args))
}

export function getWindow (label) {
  const host = bridge()
  if (!host) return Promise.resolve(null)
  return Promise.resolve(host.getWindow(label))
}

export function createWindow (label, options) {
  const host = bridge()
  return host ? host.createWindow(label, options) : null
}

// Opens a PDF address in the report window, replacing one that is already open. `onError` runs
// when the host could not create the window. Outside the host the address opens in a new tab.
export async function openReportWindow (url, onError) {
  if (!inHost()) {
    window.open(url, '_blank', 'noopener')
    return
  }
  const old = await getWindow(REPORT_WINDOW)
  if (old) await old.close()
  const win = createWindow(REPORT_WINDOW, {
    url,
    width: 1000,
    height: 700,
    title: '报表预览',
    center: true,
    resizable: true,
    maximizable: true,
    focus: true
  })
  if (win && onError) win.once('creation-error', onError)
}
