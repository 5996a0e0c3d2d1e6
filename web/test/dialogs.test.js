// The standard dialogs with the real UI kit: each call its own dialog, which stays until answered,
// and Escape belongs to the topmost dialog only.
import { describe, it, expect, afterEach, vi } from 'vitest'
import ViewUI from 'view-design'
import { mount, createLocalVue } from '@vue/test-utils'
import { createStandardDialogs } from '../src/assets/js/dialogs.js'
import { setContext } from '../src/context.js'
import { alertModel, confirmModel } from '../src/assets/js/common.js'

const localVue = createLocalVue()
localVue.use(ViewUI)

const dialogs = createStandardDialogs(ViewUI.Modal)
setContext({ Modal: dialogs })

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
// The kit closes dialogs in a timer and removes a closed standard dialog 300 ms later.
const settle = () => wait(350)

const shownAlerts = () => [...document.querySelectorAll('.ivu-modal-confirm')]
  .filter((box) => box.closest('.ivu-modal').style.display !== 'none')
  .map((box) => box.querySelector('.ivu-modal-confirm-body').textContent.trim())

const pressEscape = () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', keyCode: 27, bubbles: true }))

// A page's own dialog, closable by Escape, its close icon and its mask.
function pageDialog () {
  const onCancel = vi.fn()
  const wrapper = mount({
    template: '<Modal v-model="shown" title="页面对话框" @on-cancel="closed">内容</Modal>',
    data: () => ({ shown: false }),
    methods: { closed: onCancel }
  }, { localVue, attachTo: document.body })
  return { wrapper, onCancel }
}

const buttonOf = (text, label) => {
  const box = [...document.querySelectorAll('.ivu-modal-confirm')].find((b) => b.textContent.includes(text))
  return [...box.querySelectorAll('button')].find((b) => b.textContent.trim() === label)
}

afterEach(async () => {
  await settle()
  document.body.replaceChildren()
})

describe('standard dialogs', () => {
  it('Escape closes the alert above a page dialog and nothing else', async () => {
    const page = pageDialog()
    page.wrapper.setData({ shown: true })
    await wait(0)
    const answered = vi.fn()
    alertModel('error', '启用被拒绝').then(answered)
    await wait(0)
    pressEscape()
    await settle()
    expect(answered).toHaveBeenCalledTimes(1)
    expect(page.onCancel).not.toHaveBeenCalled()
    expect(page.wrapper.vm.shown).toBe(true)
    expect(shownAlerts()).toEqual([])
    // With the alert gone, Escape is the page dialog's again.
    pressEscape()
    await settle()
    expect(page.onCancel).toHaveBeenCalledTimes(1)
    page.wrapper.destroy()
  })

  it('Escape answers a question with "取消"', async () => {
    const answer = confirmModel('是否确认删除')
    await wait(0)
    pressEscape()
    expect(await answer).toBe(false)
  })

  it('a page dialog opened above an alert keeps Escape for itself', async () => {
    const answered = vi.fn()
    alertModel('warning', '未查询到可用设备').then(answered)
    await wait(0)
    const page = pageDialog()
    page.wrapper.setData({ shown: true })
    await wait(0)
    pressEscape()
    await settle()
    expect(page.onCancel).toHaveBeenCalledTimes(1)
    expect(answered).not.toHaveBeenCalled()
    expect(shownAlerts()).toEqual(['未查询到可用设备'])
    page.wrapper.destroy()
  })

  it('an alert raised as a question closes stays until it is answered', async () => {
    const question = confirmModel('是否确认删除')
    await wait(0)
    buttonOf('是否确认删除', '确定').click()
    expect(await question).toBe(true)
    const answered = vi.fn()
    alertModel('error', '删除被拒绝').then(answered)
    await settle()
    await settle()
    expect(shownAlerts()).toEqual(['删除被拒绝'])
    expect(answered).not.toHaveBeenCalled()
    buttonOf('删除被拒绝', '确定').click()
    await settle()
    expect(answered).toHaveBeenCalledTimes(1)
    expect(shownAlerts()).toEqual([])
  })

  it('two alerts at once are two dialogs, each answered by its own "确定"', async () => {
    const first = vi.fn()
    const second = vi.fn()
    alertModel('error', '第一条').then(first)
    alertModel('warning', '第二条').then(second)
    await wait(0)
    expect(shownAlerts().sort()).toEqual(['第一条', '第二条'])
    pressEscape()
    await settle()
    expect(second).toHaveBeenCalledTimes(1)
    expect(first).not.toHaveBeenCalled()
    buttonOf('第一条', '确定').click()
    await wait(0)
    expect(first).toHaveBeenCalledTimes(1)
  })
})
