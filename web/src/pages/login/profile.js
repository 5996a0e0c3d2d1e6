// Whether this sign-in will be kept. The host keeps the web client's storage in the user's profile
// folder; when it cannot write there (a read-only or full home), a sign-in lasts only until the
// console closes. The sign-in page says so once per start of the client, instead of the console
// coming up signed out next time with no word why.
import { inHost, invoke } from '../../assets/js/host.js'

export const NOT_KEPT_TEXT = '本机的配置文件夹无法写入：本次登录只在控制台关闭前有效，下次启动需要重新登录。'

let told = false

// Calls `show(text)` once when the host says its profile folder cannot be written.
export async function tellIfSignInNotKept (show) {
  if (told || !inHost()) return
  let state
  try {
    state = await invoke('get_profile_state')
  } catch {
    return
  }
  if (told || !state || state.writable !== false) return
  told = true
  show(NOT_KEPT_TEXT)
}

// For tests: the next page start tells again.
export function resetProfileNotice () {
  told = false
}
