// The print centre dialog and its place in the main layout: opening, the save of the diagnosis
// entry (accepted, refused, unanswered), closing, printing and a second request while open.
import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest'
import { fakeTransport, heldTransport } from './helpers.js'
import { mountWith, settle } from './mount.js'
import { http, resetUnreachableState, UNREACHABLE_TEXT } from '../src/api/index.js'

vi.mock('../src/assets/js/print.js', () => ({ printElement: vi.fn(() => Promise.resolve()) }))
const { printElement } = await import('../src/assets/js/print.js')
const { default: PrintCentre } = await import('../src/pages/prints/PrintCentre.vue')
const { default: Prints } = await import('../src/pages/prints/index.vue')

const USER = { id: 5, name: '张小明', sex: 1, birthday: new Date(2024, 0, 2).getTime(), serialNumber: '20260101000005', parents: [] }
const screening = () => ({
  month: 18.7, warningSigns: [{ name: '不会独自走路', value: 0 }], langSocials: [], result: 0, referralStatus: 0, referral: '',
  testUserId: 5, testRecordId: 31, taskName: '张小明-初筛', reportTime: 1767225600000, saveTime: 1767229200000
})

let wrapper
let saveAnswer
let calls
beforeEach(() => {
  resetUnreachableState()
  saveAnswer = { data: { code: 0, msg: '成功' } }
  calls = fakeTransport((config) => config.url.includes('test/user/parents') ? { data: { code: 0, data: USER } } : saveAnswer)
  printElement.mockClear()
})
afterEach(() => {
  if (wrapper) wrapper.destroy()
  wrapper = null
})

async function openCentre (data = screening(), type = 1, kind = 1) {
  const mounted = mountWith(PrintCentre)
  wrapper = mounted.wrapper
  const closes = []
  mounted.bus.on('initPrintsSaveSuccess', (saved) => closes.push(saved))
  await wrapper.vm.open(data, type, kind)
  await settle()
  return { ...mounted, closes, data }
}

const buttons = () => wrapper.findAll('.print-footer button').wrappers.map((b) => b.text())

describe('opening', () => {
  it('looks the test user up first, then shows the form with its titles and shares the record', async () => {
    const { store, data } = await openCentre()
    expect(calls[0].url).toMatch(/test\/user\/parents\?testUserId=5$/)
    expect(wrapper.vm.fullTitle).toBe('张小明 -- 张小明-初筛 -- 初筛记录表')
    expect(wrapper.find('.screening-form h2').text()).toBe('0～6岁儿童心理行为发育初筛记录表 幼儿期（1～3岁）')
    expect(data.month).toBe(18)
    expect(store.state.printFormData).toBe(data)
    expect(wrapper.vm.data).toBe(data)
    expect(buttons()).toEqual(['保存', '打印'])
  })

  it('a referral form and a saved record form offer only "打印"; another pair shows an empty body', async () => {
    await openCentre(screening(), 2, 1)
    expect(wrapper.find('.referral-form').exists()).toBe(true)
    expect(buttons()).toEqual(['打印'])
    await wrapper.vm.open({ ...screening(), edited: 1 }, 1, 1)
    await settle()
    expect(buttons()).toEqual(['打印'])
    await wrapper.vm.open(screening(), 2, 3)
    await settle()
    expect(wrapper.find('.print-form').text()).toBe('')
  })

  it('a second request while open replaces the form; a late answer for the first one changes nothing', async () => {
    // The first lookup is answered only after the second request has shown its form.
    let answerFirst
    const firstAnswered = new Promise((resolve) => { answerFirst = resolve })
    fakeTransport((config) => config.url.endsWith('testUserId=6') ? { data: { code: 0, data: { ...USER, id: 6, name: '李思琪' } } } : null)
    const plain = http.defaults.adapter
    http.defaults.adapter = (config) => config.url.endsWith('testUserId=5') ? firstAnswered.then(() => plain(config)) : plain(config)
    const mounted = mountWith(PrintCentre)
    wrapper = mounted.wrapper
    const first = wrapper.vm.open(screening(), 1, 1)
    await wrapper.vm.open({ ...screening(), testUserId: 6, taskName: '李思琪-诊断', carsScore: 30 }, 1, 3)
    calls = fakeTransport(() => ({ data: { code: 0, data: USER } }))
    answerFirst()
    await first
    await settle()
    expect(wrapper.vm.fullTitle).toBe('李思琪 -- 李思琪-诊断 -- 诊断记录表')
    expect(wrapper.find('.diagnosis-form').exists()).toBe(true)
    expect(wrapper.find('.screening-form').exists()).toBe(false)
    expect(mounted.store.state.printFormData.testUserId).toBe(6)
  })

  it('a lookup without answer reports it once and closes as not saved', async () => {
    calls = fakeTransport(() => ({ network: true }))
    const mounted = mountWith(PrintCentre)
    wrapper = mounted.wrapper
    const closes = []
    mounted.bus.on('initPrintsSaveSuccess', (saved) => closes.push(saved))
    await wrapper.vm.open(screening(), 1, 1)
    expect(mounted.ctx.Message.error).toHaveBeenCalledWith(UNREACHABLE_TEXT)
    expect(wrapper.vm.show).toBe(false)
    expect(closes).toEqual([false])
  })
})

describe('saving', () => {
  it('sends the whole form data marked edited, says "保存" with the service text and closes as saved', async () => {
    const { ctx, closes, store } = await openCentre()
    await wrapper.find('.print-save').trigger('click')
    await settle()
    const put = calls.find((c) => c.method === 'put')
    expect(put.url).toMatch(/task\/scale\/result$/)
    const body = JSON.parse(put.data)
    expect(body.testRecordId).toBe(31)
    const stored = JSON.parse(body.testResult)
    expect(stored).toMatchObject({
      edited: 1, month: 18, title: '0～6岁儿童心理行为发育初筛记录表 幼儿期（1～3岁）', testUserId: 5, testRecordId: 31,
      taskName: '张小明-初筛', reportTime: 1767225600000, saveTime: 1767229200000, referralStatus: 0, referral: ''
    })
    expect(ctx.Message.success).toHaveBeenCalledWith('保存成功')
    expect(closes).toEqual([true])
    expect(wrapper.vm.show).toBe(false)
    expect(store.state.printFormData).toEqual({})
  })

  it('refuses to save an upward referral without an institution, which could never be printed afterwards', async () => {
    const { ctx, closes, data } = await openCentre()
    await wrapper.findAll('.referral .tick').at(1).trigger('click')
    await wrapper.find('.print-save').trigger('click')
    await settle()
    expect(ctx.dialogs[0]).toMatchObject({ kind: 'warning', content: '上转接诊医疗机构名称不能为空' })
    expect(calls.filter((c) => c.method === 'put')).toEqual([])
    expect(data.edited).toBeUndefined()
    expect(closes).toEqual([])
    expect(buttons()).toEqual(['保存', '打印'])
  })

  it.each([
    ['refused', { data: { code: 1, msg: '测评记录不存在' } }],
    ['unanswered', { network: true }]
  ])('a %s save keeps the dialog and what was typed, and can be tried again', async (how, answer) => {
    saveAnswer = answer
    const { ctx, closes, data } = await openCentre({ ...screening(), referralStatus: 1 })
    wrapper.find('.referral input').setValue('市医院')
    await wrapper.find('.print-save').trigger('click')
    await settle()
    if (how === 'refused') expect(ctx.dialogs[0]).toMatchObject({ kind: 'error', content: '测评记录不存在' })
    else expect(ctx.Message.error).toHaveBeenCalledWith(UNREACHABLE_TEXT)
    expect(Object.prototype.hasOwnProperty.call(data, 'edited')).toBe(false)
    expect(data.referral).toBe('市医院')
    expect(wrapper.vm.show).toBe(true)
    expect(closes).toEqual([])
    expect(buttons()).toEqual(['保存', '打印'])

    saveAnswer = { data: { code: 0, msg: '成功' } }
    await wrapper.find('.print-save').trigger('click')
    await settle()
    expect(JSON.parse(JSON.parse(calls.filter((c) => c.method === 'put')[1].data).testResult).referral).toBe('市医院')
    expect(closes).toEqual([true])
  })
})

describe('a save on its way', () => {
  it('keeps "保存" in view and busy until the answer', async () => {
    const { closes } = await openCentre()
    const held = heldTransport()
    await wrapper.find('.print-save').trigger('click')
    await settle()
    expect(held.paths()).toEqual(['task/scale/result'])
    expect(buttons()).toEqual(['保存', '打印'])
    expect(wrapper.find('.print-save').classes()).toContain('ivu-btn-loading')
    held.answer(0, { code: 0, msg: '成功' })
    await settle()
    expect(closes).toEqual([true])
  })
})

describe('closing and printing', () => {
  it('closing without saving raises false, clears the dialog and resets the shared form data', async () => {
    const { closes, store } = await openCentre()
    wrapper.findComponent({ name: 'Modal' }).vm.close()
    await settle()
    expect(closes).toEqual([false])
    expect([wrapper.vm.data, wrapper.vm.user, wrapper.vm.type, wrapper.vm.kind]).toEqual([null, null, '', ''])
    expect(store.state.printFormData).toEqual({})
    expect(wrapper.find('.print-form').exists()).toBe(false)
  })

  it('refuses to print an upward referral without an institution; prints the form container otherwise', async () => {
    const { ctx, data } = await openCentre()
    await wrapper.findAll('.referral .tick').at(1).trigger('click')
    await wrapper.find('.print-print').trigger('click')
    expect(ctx.dialogs[0]).toMatchObject({ kind: 'warning', content: '上转接诊医疗机构名称不能为空' })
    expect(printElement).not.toHaveBeenCalled()

    wrapper.find('.referral input').setValue('市妇幼保健院')
    await wrapper.find('.print-print').trigger('click')
    expect(printElement).toHaveBeenCalledTimes(1)
    expect(printElement.mock.calls[0][0]).toBe(wrapper.find('.print-form').element)
    // The print queue names the job after the form and its number, not the child.
    expect(printElement.mock.calls[0][1].title).toBe('初筛记录表 编号' + wrapper.vm.user.serialNumber)
    expect(printElement.mock.calls[0][1].title).not.toContain(wrapper.vm.user.name)
    expect(wrapper.vm.show).toBe(true)
    expect(data.edited).toBeUndefined()
  })

  it('a print the host says failed shows the host\'s text; a cancelled one no error', async () => {
    const { ctx } = await openCentre()
    printElement.mockReturnValueOnce(Promise.resolve(false))
    await wrapper.find('.print-print').trigger('click')
    await settle()
    expect(ctx.Message.error).not.toHaveBeenCalled()
    printElement.mockReturnValueOnce(Promise.reject(new Error('打印失败：无法连接打印服务（Connection refused）')))
    await wrapper.find('.print-print').trigger('click')
    await settle()
    expect(ctx.Message.error.mock.calls).toEqual([['打印失败：无法连接打印服务（Connection refused）']])
    // The host's word on a print that did not fail reaches the operator as the toast it names.
    printElement.mockImplementationOnce((element, { tell }) => { tell('success', '已发送到打印机'); return Promise.resolve(true) })
    await wrapper.find('.print-print').trigger('click')
    await settle()
    expect(ctx.Message.success.mock.calls).toContainEqual(['已发送到打印机'])
    expect(wrapper.vm.show).toBe(true)
  })
})

describe('place in the main layout', () => {
  it('loads the dialog on the first request without losing it, ignores show false and stops listening when left', async () => {
    const mounted = mountWith(Prints)
    wrapper = mounted.wrapper
    mounted.bus.emit('initPrints', false, screening(), 1, 1)
    await settle()
    expect(wrapper.findComponent(PrintCentre).exists()).toBe(false)
    mounted.bus.emit('initPrints', true, screening(), 1, 1)
    await vi.waitFor(() => expect(wrapper.find('.screening-form').exists()).toBe(true))
    mounted.bus.emit('initPrints', true, screening(), 2, 1)
    await vi.waitFor(() => expect(wrapper.find('.referral-form').exists()).toBe(true))

    wrapper.destroy()
    wrapper = null
    const seen = []
    mounted.bus.on('initPrintsSaveSuccess', (saved) => seen.push(saved))
    mounted.bus.emit('initPrints', true, screening(), 1, 1)
    await settle()
    expect(seen).toEqual([])
    mounted.bus.off('initPrintsSaveSuccess')
  })
})
