// The print centre dialog and its place in the main layout: opening, the save of the diagnosis
// entry (accepted, refused, unanswered), closing, printing and a second request while open.
import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest'
import { fakeTransport, heldTransport } from './helpers.js'
import { mountWith, settle } from './mount.js'
import { http, resetUnreachableState, UNREACHABLE_TEXT } from '../src/api/index.js'
import { readDraft } from '../src/assets/js/drafts.js'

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

describe('what was typed here', () => {
  // Its text can still be changed here however the form covers it later, so the paper check takes
  // it for an entry of the form: named, also after a reload that opened the form from its draft.
  it('keeps the names of the fields typed into since the opening, also in the draft a reload opens again', async () => {
    await openCentre({ ...screening(), referralStatus: 1 })
    wrapper.find('.referral input').setValue('市妇幼保健院')
    // As a script would type it: an input event that does not bubble.
    const line = wrapper.find('.referral input').element
    line.value = '市妇幼保健院儿保科'
    line.dispatchEvent(new Event('input'))
    await settle()
    expect(wrapper.vm.typed).toEqual(['上转接诊医疗机构名称'])
    const draft = readDraft('printCentre')
    expect(draft).toMatchObject({ type: 1, kind: 1, typed: ['上转接诊医疗机构名称'], data: { referral: '市妇幼保健院儿保科' } })
    wrapper.destroy()

    const mounted = mountWith(Prints)
    wrapper = mounted.wrapper
    await vi.waitFor(() => expect(wrapper.find('.screening-form').exists()).toBe(true))
    expect(wrapper.findComponent(PrintCentre).vm.typed).toEqual(['上转接诊医疗机构名称'])
    wrapper.findComponent({ name: 'Modal' }).vm.close()
    await settle()
    expect(readDraft('printCentre')).toBe(null)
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

describe('draft', () => {
  const rescreening = () => ({
    preliminaryScreeningResult: { warningSigns: '未见异常', langSocials: [{ value: 1 }, { value: 0 }] },
    medicalHistory: { array: [0, 1, 0, 0, 0], text: '' }, dsa: { dqScore: 75, dqScore1: 70.5 }, mChat: { result: '', itemPositive: 0 },
    abc: { totalScore: 0, result: 1 }, result: 0, referral: '0', referralText: '',
    testUserId: 5, testRecordId: 32, taskName: '张小明-复筛', reportTime: 1767225600000, saveTime: 1767229200000
  })
  const diagnosis = () => ({
    carsScore: 29, result: 2, comorbidities: '1', comorbiditiesText: '',
    testUserId: 5, testRecordId: 33, taskName: '张小明-诊断', reportTime: 1767225600000, saveTime: 1767229200000
  })
  const layout = async () => {
    const mounted = mountWith(Prints)
    wrapper = mounted.wrapper
    await settle()
    return mounted
  }
  const centre = () => wrapper.findComponent(PrintCentre)
  const shown = () => vi.waitFor(() => expect(centre().exists() && centre().vm.ready && wrapper.find('.print-form > *').exists()).toBe(true))
  // The page reloads (its renderer died): the layout is built again and opens what its draft holds.
  const reload = async () => {
    wrapper.destroy()
    const mounted = await layout()
    await shown()
    return mounted
  }

  it.each([
    ['screening form', screening, 1, 1],
    ['re-screening form', rescreening, 1, 2],
    ['diagnosis form', diagnosis, 1, 3],
    ['screening referral', screening, 2, 1],
    ['re-screening referral', rescreening, 2, 2]
  ])('the %s comes back with every field as typed and ticked', async (_, make, type, kind) => {
    const mounted = await layout()
    mounted.bus.emit('initPrints', true, make(), type, kind)
    await shown()
    for (const tick of wrapper.findAll('.print-form .tick').wrappers) await tick.trigger('click')
    await settle()
    const fields = wrapper.findAll('.print-form input:not([readonly]), .print-form textarea:not([readonly])').wrappers
    fields.forEach((field, i) => field.setValue('第' + i + '项 "输入" <b>'))
    await settle()
    const values = () => wrapper.findAll('.print-form input, .print-form textarea').wrappers.map((f) => f.element.value)
    const typed = JSON.parse(JSON.stringify(centre().vm.data))
    const title = centre().vm.fullTitle
    const shownBefore = values()
    expect(shownBefore.filter((v) => v.includes('输入')).length).toBe(fields.length)
    await reload()
    expect(centre().vm.data).toEqual(typed)
    expect([centre().vm.type, centre().vm.kind, centre().vm.fullTitle]).toEqual([type, kind, title])
    expect(values()).toEqual(shownBefore)
  })

  it('a save answered 401 leaves the entry not saved and open as typed; one "保存" after signing in again stores it', async () => {
    const mounted = await layout()
    mounted.bus.emit('initPrints', true, diagnosis(), 1, 3)
    await shown()
    wrapper.find('.print-form .medical-history textarea').setValue('足月顺产')
    saveAnswer = { data: { code: 401, msg: '登录已过期' } }
    await wrapper.find('.print-save').trigger('click')
    await settle()
    expect(mounted.ctx.router.replace).toHaveBeenCalledWith('/login')
    expect(centre().vm.data.edited).toBeUndefined()
    await reload()
    expect(centre().vm.data.medicalHistory).toBe('足月顺产')
    expect(buttons()).toEqual(['保存', '打印'])
    expect(wrapper.find('.print-form .medical-history .mask').exists()).toBe(false)
    saveAnswer = { data: { code: 0, msg: '成功' } }
    const before = calls.length
    await wrapper.find('.print-save').trigger('click')
    await settle()
    // Nothing could have arrived: it is sent at once, without asking first.
    expect(calls.slice(before).map((c) => c.method + ' ' + c.url.replace(/^.*cognition-api\//, ''))).toEqual(['put task/scale/result'])
    expect(wrapper.find('.print-centre .ivu-modal').isVisible()).toBe(false)
  })

  it.each([
    ['reached the service', true],
    ['never reached it', false]
  ])('a save whose page died on its way asks the report list first and is stored once: it %s', async (_, arrived) => {
    const mounted = await layout()
    mounted.bus.emit('initPrints', true, diagnosis(), 1, 3)
    await shown()
    wrapper.find('.print-form .medical-history textarea').setValue('断电前的病史')
    const held = heldTransport()
    await wrapper.find('.print-save').trigger('click')
    await settle()
    expect(held.paths()).toEqual(['task/scale/result'])
    const sent = JSON.parse(JSON.parse(held.pending[0].config.data).testResult)
    expect(sent).toMatchObject({ edited: 1, medicalHistory: '断电前的病史' })
    expect(centre().vm.data.edited).toBeUndefined()

    const stored = arrived ? { ...sent, generated: 1 } : { ...diagnosis(), generated: 0 }
    const row = { testRecordId: 33, testUserId: 5, testResult: JSON.stringify(stored) }
    calls = fakeTransport((config) => {
      if (config.url.includes('test/user/parents')) return { data: { code: 0, data: { ...USER, phone: '13800001111' } } }
      if (config.url.includes('task/report/center')) {
        return { data: { code: 0, data: config.url.includes('dataType=history') ? { rows: [row], total: 1 } : { rows: [], total: 0 } } }
      }
      return { data: { code: 0, msg: '成功' } }
    })
    const again = await reload()
    expect(centre().vm.data.medicalHistory).toBe('断电前的病史')
    expect(buttons()).toEqual(['保存', '打印'])
    await wrapper.find('.print-save').trigger('click')
    await settle()
    const asked = calls.map((c) => c.method + ' ' + c.url.replace(/^.*cognition-api\//, '').replace(/\?.*$/, ''))
    expect(asked.filter((a) => a.includes('report/center'))).toEqual(['get task/report/center', 'get task/report/center'])
    expect(calls.find((c) => c.url.includes('report/center')).url).toContain('name=%E5%BC%A0%E5%B0%8F%E6%98%8E&phone=13800001111')
    expect(asked.filter((a) => a.startsWith('put'))).toEqual(arrived ? [] : ['put task/scale/result'])
    expect(again.ctx.Message.success).toHaveBeenCalledWith('保存成功')
    expect(wrapper.find('.print-centre .ivu-modal').isVisible()).toBe(false)
  })
})
