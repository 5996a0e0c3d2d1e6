// The screens' own chunks, loaded when first opened, and what the operator is told when one fails
// to load: a question with "重试", so the operator knows why the screen did not open and can try
// again without restarting the console.
import { confirmModel } from '../assets/js/common.js'
import { retryingImport } from '../assets/js/chunks.js'
import { RETRY_TEXT } from '../assets/js/kit.js'

export const SCREEN_FAILED_TEXT = '页面加载失败，请检查网络后点击“重试”；如仍失败，请重新启动控制台。'

// A route's lazy component: the chunk's import, asked again under a fresh address after a failed
// load (see chunks.js); `address` is the chunk's own (`virtual:chunk-address:` of the same module).
export function lazyScreen (importChunk, address) {
  return retryingImport(importChunk, address)
}

// `tell(path)` says that the screen at `path` could not be loaded and, on "重试", calls
// `retry(path)`. One question at a time: a screen that fails while it is up only becomes what the
// retry opens, so failures never stack questions or replay navigations.
export function screenFailureNotice (retry, ask = (text) => confirmModel(text, { okText: RETRY_TEXT })) {
  let wanted = null
  return function tell (path) {
    const asking = wanted !== null
    wanted = path
    if (asking) return
    Promise.resolve(ask(SCREEN_FAILED_TEXT)).then((again) => {
      const target = wanted
      wanted = null
      if (again) retry(target)
    })
  }
}
