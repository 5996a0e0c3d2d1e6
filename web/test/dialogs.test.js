// The standard dialogs with the real UI kit: each call its own dialog, which stays until answered,
// shows its body as text, and Escape belongs to the topmost dialog only. (Where the focus goes needs
// a page with layout: the browser tests show it.)
import { describe, it, expect, afterEach, vi } from 'vitest'
import Vue from 'vue'
import ViewUI from 'view-design'
import { mount, createLocalVue } from '@vue/test-utils'
import { createStandardDialogs } from '../src/assets/js/dialogs.js'
import { dialogFocus, heldDialogs } from '../src/assets/js/dialogFocus.js'
import { setContext } from '../src/context.js'
import { alertModel, confirmModel } from '../src/assets/js/common.js'
import { textToasts } from '../src/assets/js/toasts.js'

const localVue = createLocalVue()
localVue.use(ViewUI)

const dialogs = createStandardDialogs()
setContext({ Modal: dialogs })

// Runs the page's queued work (renders, the kit's timers of 0 ms) until `done()` holds.
async function until (done) {
  for (let i = 0; i < 50 && !done(); i++) {
    await Vue.nextTick()
    await new Promise((resolve) => setTimeout(resolve, 0))
  }
  expect(done()).toBe(true)
}

const boxes = () => [...document.querySelectorAll('.standard-dialog .ivu-modal-confirm')]
const shownTexts = () => boxes()
  .filter((box) => box.closest('.ivu-modal').style.display !== 'none')
  .map((box) => box.querySelector('.ivu-modal-confirm-body').textContent.trim())
// Every standard dialog has been answered, has faded out and is gone from the page.
const allGone = () => until(() => dialogs.openCount() === 0 && boxes().length === 0)

const pressEscape = () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', keyCode: 27, bubbles: true }))

// A page's own dialog, closable by Escape, holding the focus as every dialog of the console does.
function pageDialog () {
  const onCancel = vi.fn()
  const wrapper = mount({
    template: '<Modal v-model="shown" v-dialog-focus="shown" title="页面对话框" @on-cancel="closed"><input class="page-field"></Modal>',
    directives: { dialogFocus },
    data: () => ({ shown: false }),
    methods: { closed: onCancel }
  }, { localVue, attachTo: document.body })
  return { wrapper, onCancel }
}

const buttonOf = (text, label) => {
  const box = boxes().find((b) => b.textContent.includes(text))
  return [...box.querySelectorAll('button')].find((b) => b.textContent.trim() === label)
}

afterEach(async () => {
  dialogs.closeAll()
  await allGone()
  await until(() => heldDialogs() === 0)
  document.body.replaceChildren()
})

describe('standard dialogs', () => {
  it('Escape closes the alert above a page dialog and nothing else; then Escape is the page dialog\'s', async () => {
    const page = pageDialog()
    page.wrapper.setData({ shown: true })
    await until(() => heldDialogs() === 1)
    const answered = vi.fn()
    alertModel('error', '启用被拒绝').then(answered)
    await until(() => heldDialogs() === 2)
    pressEscape()
    // The kit closes its topmost dialog on Escape in a timer of 0 ms set during the key press: a
    // timer set after the press runs after it, so the page dialog has had its chance to close.
    const kitsTurn = new Promise((resolve) => setTimeout(resolve, 0))
    await allGone()
    expect(answered).toHaveBeenCalledTimes(1)
    await kitsTurn
    expect(page.onCancel).not.toHaveBeenCalled()
    expect(page.wrapper.vm.shown).toBe(true)
    pressEscape()
    await until(() => page.onCancel.mock.calls.length === 1)
    page.wrapper.destroy()
  })

  it('Escape answers a question with "取消", its primary button with true, once', async () => {
    const answer = confirmModel('是否确认删除')
    await until(() => heldDialogs() === 1)
    pressEscape()
    expect(await answer).toBe(false)
    const second = confirmModel('确认退出登录')
    await until(() => shownTexts().includes('确认退出登录'))
    const ok = buttonOf('确认退出登录', '确定')
    ok.click()
    ok.click()
    expect(await second).toBe(true)
  })

  it('a page dialog opened above an alert keeps Escape for itself', async () => {
    const answered = vi.fn()
    alertModel('warning', '未查询到可用设备').then(answered)
    await until(() => heldDialogs() === 1)
    const page = pageDialog()
    page.wrapper.setData({ shown: true })
    await until(() => heldDialogs() === 2)
    pressEscape()
    await until(() => page.onCancel.mock.calls.length === 1)
    expect(answered).not.toHaveBeenCalled()
    expect(shownTexts()).toEqual(['未查询到可用设备'])
    page.wrapper.destroy()
  })

  it('an alert raised as a question closes stays until it is answered', async () => {
    const question = confirmModel('是否确认删除')
    await until(() => shownTexts().length === 1)
    buttonOf('是否确认删除', '确定').click()
    expect(await question).toBe(true)
    const answered = vi.fn()
    alertModel('error', '删除被拒绝').then(answered)
    await until(() => dialogs.openCount() === 1 && boxes().length === 1)
    expect(shownTexts()).toEqual(['删除被拒绝'])
    expect(answered).not.toHaveBeenCalled()
    buttonOf('删除被拒绝', '确定').click()
    await allGone()
    expect(answered).toHaveBeenCalledTimes(1)
  })

  it('two alerts at once are two dialogs; Escape answers the newer one', async () => {
    const first = vi.fn()
    const second = vi.fn()
    alertModel('error', '第一条').then(first)
    alertModel('warning', '第二条').then(second)
    await until(() => heldDialogs() === 2)
    expect(shownTexts().sort()).toEqual(['第一条', '第二条'])
    pressEscape()
    await until(() => second.mock.calls.length === 1)
    expect(first).not.toHaveBeenCalled()
    buttonOf('第一条', '确定').click()
    await until(() => first.mock.calls.length === 1)
  })

  it('shows the service\'s words and what was typed as text, never as markup', async () => {
    const text = '拒绝<img src=x onerror="window.__ran=1"><b>粗</b>'
    alertModel('error', text)
    confirmModel(text)
    await until(() => shownTexts().length === 2)
    expect(shownTexts()).toEqual([text, text])
    expect(document.querySelectorAll('.standard-dialog img, .standard-dialog b')).toHaveLength(0)
  })

  it('closing them all answers each: an alert as read, a question as "取消"', async () => {
    const read = vi.fn()
    alertModel('error', '会话已过期').then(read)
    const question = confirmModel('是否确认删除')
    await until(() => heldDialogs() === 2)
    dialogs.closeAll()
    expect(await question).toBe(false)
    expect(read).toHaveBeenCalledTimes(1)
    await allGone()
    expect(heldDialogs()).toBe(0)
  })
})

describe('toasts', () => {
  it('hand the kit their text with markup written as entities, whether given as text or as options', () => {
    const Message = { error: vi.fn(), success: vi.fn(), config: vi.fn() }
    const toasts = textToasts(Message)
    toasts.error('拒绝<img src=x onerror="window.__ran=1">&\'')
    toasts.success({ content: '<b>保存</b>成功', duration: 3 })
    toasts.error(null)
    expect(Message.error.mock.calls.map(([c]) => c.content)).toEqual([
      '拒绝&lt;img src=x onerror=&quot;window.__ran=1&quot;&gt;&amp;&#39;', ''
    ])
    expect(Message.success).toHaveBeenCalledWith({ content: '&lt;b&gt;保存&lt;/b&gt;成功', duration: 3 })
  })
})
