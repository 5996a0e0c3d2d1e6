import { describe, it, expect, afterEach, vi } from 'vitest'
import { downloadFailedText, watchDownloadFailures } from '../src/assets/js/hostNotices.js'
import { NOT_KEPT_TEXT, resetProfileNotice, tellIfSignInNotKept } from '../src/pages/login/profile.js'
import { createStandardDialogs } from '../src/assets/js/dialogs.js'
import { setContext } from '../src/context.js'

// A bridge as the host injects it: windows whose events are heard once per listening.
function fakeBridge ({ profile } = {}) {
  const listeners = new Map()
  const bridge = {
    invoke: vi.fn((command) => {
      if (command !== 'get_profile_state') return Promise.reject(new Error('未知命令'))
      return profile instanceof Error ? Promise.reject(profile) : Promise.resolve(profile)
    }),
    getWindow: vi.fn((label) => Promise.resolve(label === 'main' ? {
      once (name, handler) { listeners.set(label + name, [...(listeners.get(label + name) || []), handler]) }
    } : null)),
    fire (label, name, payload) {
      const handlers = listeners.get(label + name) || []
      listeners.delete(label + name)
      handlers.forEach((handler) => handler({ event: name, windowLabel: label, payload }))
    }
  }
  window.corvaniHost = bridge
  return bridge
}

afterEach(() => {
  delete window.corvaniHost
  document.body.replaceChildren()
  resetProfileNotice()
})

describe('failed downloads told by the host', () => {
  it('shows every failure, with the name as text and the cause', async () => {
    const bridge = fakeBridge()
    const shown = []
    await watchDownloadFailures((text) => shown.push(text))
    bridge.fire('main', 'download-failed', { fileName: 'EEG_<b>7</b>.edf', reason: '磁盘空间不足' })
    bridge.fire('main', 'download-failed', { fileName: 'EEG_8.edf', reason: '没有写入权限' })
    expect(shown).toEqual([
      '“EEG_<b>7</b>.edf”下载失败：磁盘空间不足。未保存任何文件，请处理后重新下载。',
      '“EEG_8.edf”下载失败：没有写入权限。未保存任何文件，请处理后重新下载。'
    ])
  })

  it('shows the file\'s name in the error dialog exactly as it is named', async () => {
    const bridge = fakeBridge()
    const dialogs = createStandardDialogs()
    setContext({ Modal: dialogs })
    await watchDownloadFailures()
    bridge.fire('main', 'download-failed', { fileName: '张&李<b>1.edf', reason: '磁盘空间不足 & 无权限' })
    const body = () => document.querySelector('.standard-dialog .ivu-modal-confirm-body')
    await vi.waitFor(() => expect(body()).not.toBeNull())
    expect(body().textContent.trim()).toBe('“张&李<b>1.edf”下载失败：磁盘空间不足 & 无权限。未保存任何文件，请处理后重新下载。')
    expect(document.querySelector('.standard-dialog b')).toBeNull()
    dialogs.closeAll()
  })

  it('says something useful without details, and listens to nothing outside the host', async () => {
    expect(downloadFailedText(undefined)).toBe('文件下载失败：下载未完成。未保存任何文件，请处理后重新下载。')
    await expect(watchDownloadFailures(() => {})).resolves.toBeUndefined()
  })
})

describe('a sign-in that will not be kept', () => {
  it.each([
    ['the profile cannot be written', { writable: false }, [NOT_KEPT_TEXT]],
    ['the profile is written', { writable: true }, []],
    ['the host does not answer', new Error('宿主通道不可用'), []]
  ])('%s', async (name, profile, expected) => {
    fakeBridge({ profile })
    const shown = []
    await tellIfSignInNotKept((text) => shown.push(text))
    await tellIfSignInNotKept((text) => shown.push(text)) // the sign-in page shown again: said once
    expect(shown).toEqual(expected)
  })
})
