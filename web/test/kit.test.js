import { describe, it, expect, beforeEach, vi } from 'vitest'
import { createKit, KIT_FAILED_TEXT, RETRY_TEXT } from '../src/assets/js/kit.js'
import { flush } from './helpers.js'

// A kit chunk whose loads the test answers: `fail()` makes the next ones fail, `work()` succeeds.
function fakeChunk () {
  const shown = []
  const record = (what) => vi.fn((options) => { shown.push([what, options]) })
  const parts = {
    Message: { info: record('info'), success: record('success'), warning: record('warning'), error: record('error'), loading: record('loading'), config: vi.fn(), destroy: vi.fn() },
    Modal: { info: record('alert'), success: record('alert'), warning: record('alert'), error: record('alert'), confirm: record('confirm'), closeAll: vi.fn(), openCount: () => 0 },
    Spin: { show: record('spin'), hide: record('spin-hide') }
  }
  let failing = false
  // A failure's text names no address: the loader knows the chunk's address itself.
  const answer = () => failing
    ? Promise.reject(new TypeError('the chunk did not load'))
    : Promise.resolve({
      installKit (vue) {
        // As the kit's install does: its raw toasts on every component.
        vue.prototype.$Message = 'raw toasts'
        return parts
      }
    })
  const importParts = vi.fn(() => answer())
  const importAt = vi.fn(answer)
  const loads = () => importParts.mock.calls.length + importAt.mock.calls.length
  return { shown, parts, importParts, importAt, loads, fail: () => { failing = true }, work: () => { failing = false } }
}

const ADDRESS = 'app://localhost/static/js/kit.Ab-1_c.js'

let chunk
let vue
let kit
beforeEach(() => {
  document.body.innerHTML = ''
  chunk = fakeChunk()
  vue = { prototype: {} }
  kit = createKit(chunk.importParts, { vue, importAt: chunk.importAt, address: ADDRESS })
  vue.prototype.$Message = kit.Message
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

const notice = () => document.querySelector('.kit-failure')

describe('the kit is loaded once, when first needed', () => {
  it('nothing is loaded until asked; toasts, dialogs and the spinner asked meanwhile show in order once it is there', async () => {
    expect(chunk.importParts).not.toHaveBeenCalled()
    kit.Message.error('手机号不能为空')
    kit.Modal.warning({ content: '本机的配置文件夹无法写入' })
    kit.Spin.show()
    expect(kit.loaded()).toBe(false)
    await kit.load()
    expect(chunk.importParts).toHaveBeenCalledTimes(1)
    expect(chunk.shown).toEqual([['error', '手机号不能为空'], ['alert', { content: '本机的配置文件夹无法写入' }], ['spin', undefined]])
    // Installed, screens keep the stand-in that shows text as text.
    expect(vue.prototype.$Message).toBe(kit.Message)
    // Later calls go straight to the kit and answer what it answers.
    chunk.parts.Message.success.mockReturnValue('close')
    expect(kit.Message.success('登录成功')).toBe('close')
    await kit.load()
    expect(chunk.importParts).toHaveBeenCalledTimes(1)
  })

  it('calls at the same time share one load', async () => {
    const loads = [kit.load(), kit.load()]
    kit.Message.info('a')
    await Promise.all(loads)
    expect(chunk.importParts).toHaveBeenCalledTimes(1)
    expect(chunk.shown).toEqual([['info', 'a']])
  })

  it('whenLoaded waits for a load without starting one', async () => {
    const action = vi.fn()
    kit.whenLoaded(action)
    await flush()
    expect(chunk.importParts).not.toHaveBeenCalled()
    await kit.load()
    expect(action).toHaveBeenCalledWith(chunk.parts)
    kit.whenLoaded(action)
    expect(action).toHaveBeenCalledTimes(2)
  })
})

describe('a load that fails', () => {
  it('is told on the page with a retry, keeps what was asked for, and the retry shows it', async () => {
    chunk.fail()
    kit.Message.error('密码不能为空')
    await expect(kit.load()).rejects.toThrow()
    expect(notice().textContent).toContain(KIT_FAILED_TEXT)
    expect(console.error).toHaveBeenCalledWith(expect.stringMatching(/^\[ERROR\] 界面组件加载失败: /))
    expect(chunk.shown).toEqual([])

    // Tried again by the button: still failing, one notice stays.
    notice().querySelector('button').click()
    await flush()
    expect(chunk.loads()).toBe(2)
    expect(document.querySelectorAll('.kit-failure')).toHaveLength(1)

    chunk.work()
    const button = notice().querySelector('button')
    expect(button.textContent).toBe(RETRY_TEXT)
    button.click()
    await flush()
    expect(chunk.shown).toEqual([['error', '密码不能为空']])
    expect(notice()).toBe(null)
  })

  it('is tried again by the next call, whatever it is', async () => {
    chunk.fail()
    await expect(kit.load()).rejects.toThrow()
    chunk.work()
    kit.Modal.error({ content: '账号或密码错误' })
    await flush()
    expect(chunk.loads()).toBe(2)
    expect(chunk.shown).toEqual([['alert', { content: '账号或密码错误' }]])
    expect(notice()).toBe(null)
  })

  it('is tried again under a fresh address, since an engine may keep the failed fetch for the page\'s life', async () => {
    chunk.fail()
    await expect(kit.load()).rejects.toThrow()
    await expect(kit.load()).rejects.toThrow()
    chunk.work()
    await kit.load()
    expect(chunk.importParts).toHaveBeenCalledTimes(1)
    expect(chunk.importAt.mock.calls).toEqual([[ADDRESS + '?retry=1'], [ADDRESS + '?retry=2']])
  })

  it('Enter on the retry button does not reach the page', async () => {
    chunk.fail()
    await expect(kit.load()).rejects.toThrow()
    const heard = vi.fn()
    document.addEventListener('keydown', heard)
    notice().querySelector('button').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))
    document.removeEventListener('keydown', heard)
    expect(heard).not.toHaveBeenCalled()
  })
})

describe('closing every dialog before the kit is there', () => {
  it('settles the dialogs asked for as closing settles shown ones, and never shows them', async () => {
    chunk.fail()
    const read = vi.fn()
    const answered = { onOk: vi.fn(), onCancel: vi.fn() }
    kit.Modal.error({ content: 'x', onOk: read })
    kit.Modal.confirm({ content: 'y', ...answered })
    await flush()
    expect(kit.Modal.openCount()).toBe(2)
    kit.Modal.closeAll()
    expect(read).toHaveBeenCalledTimes(1)
    expect(answered.onCancel).toHaveBeenCalledTimes(1)
    expect(answered.onOk).not.toHaveBeenCalled()
    expect(kit.Modal.openCount()).toBe(0)
    chunk.work()
    await kit.load()
    expect(chunk.shown).toEqual([])
    kit.Modal.closeAll()
    expect(chunk.parts.Modal.closeAll).toHaveBeenCalledTimes(1)
  })
})
