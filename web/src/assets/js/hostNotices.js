// What the desktop host tells the web client about things outside the page. A download that failed
// (no room, no permission, the network gone) arrives as the event "download-failed" of the window
// "main", with the file's name and the cause in Chinese; the page shows it in an error dialog, so
// the operator learns that the file is not there and why.
import { alertModel } from './common.js'
import { getWindow } from './host.js'

export const DOWNLOAD_FAILED_EVENT = 'download-failed'

// Names come from the service: shown as text, never as markup.
function asText (value) {
  return String(value == null ? '' : value).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
}

export function downloadFailedText (payload) {
  const details = payload && typeof payload === 'object' ? payload : {}
  const name = details.fileName ? '“' + asText(details.fileName) + '”' : '文件'
  const reason = details.reason ? asText(details.reason) : '下载未完成'
  return name + '下载失败：' + reason + '。未保存任何文件，请处理后重新下载。'
}

// Listens for the life of the page (the host's events are heard once per listening, so each one
// listens again before showing its dialog). Outside the host there is nothing to hear.
export async function watchDownloadFailures (show = (text) => alertModel('error', text)) {
  let main
  try {
    main = await getWindow('main')
  } catch {
    return
  }
  if (!main) return
  const listen = () => main.once(DOWNLOAD_FAILED_EVENT, (event) => {
    listen()
    show(downloadFailedText(event && event.payload))
  })
  listen()
}
