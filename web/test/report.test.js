import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest'
import { fakeTransport } from './helpers.js'
import { mountWith, settle } from './mount.js'
import { resetUnreachableState, UNREACHABLE_TEXT } from '../src/api/index.js'
import Report from '../src/pages/report/index.vue'
import {
  prepareRow, addressText, reportQuery, recordFormData, showRecordForm, showReferralForm, scaleName,
  NO_RESULT_TEXT, INCOMPLETE_TEXT, TODAY, HISTORY
} from '../src/pages/report/rows.js'

const SCREENING = { warningSigns: [{ name: 'a', value: 0 }], generated: 1, month: 18 }
const RESCREENING = { preliminaryScreeningResult: { warningSigns: '未见异常', langSocials: [{ value: 0 }, { value: 1 }] }, generated: 0 }

describe('row preparation', () => {
  it.each([
    ['"None" stays as it is, without generated', { scale: 1, testResult: 'None' }, { testResult: 'None', scaleName: '初筛' }, false],
    ['generated 0 is copied', { scale: 2, testResult: JSON.stringify(RESCREENING) }, { testResult: RESCREENING, generated: 0, scaleName: '复筛' }, true],
    ['generated 1 is copied', { scale: 3, testResult: '{"generated":1}' }, { testResult: { generated: 1 }, generated: 1, scaleName: '诊断' }, true],
    ['absent result', { scale: 4 }, { scaleName: '复诊' }, false],
    ['unreadable result', { scale: 9, testResult: '{oops' }, { testResult: '{oops', scaleName: '' }, false]
  ])('%s', (label, row, expected, hasGenerated) => {
    const prepared = prepareRow(row)
    expect(prepared).toMatchObject(expected)
    expect('generated' in prepared).toBe(hasGenerated)
  })

  it.each([
    [{ regionName: 'A,B,C', address: 'D' }, 'ABCD'],
    [{ address: 'D' }, 'D'],
    [{ regionName: '河北省,衡水市' }, '河北省衡水市'],
    [{}, '']
  ])('address of %j is %j', (row, text) => {
    expect(addressText(row)).toBe(text)
  })

  it('names the scales and offers the forms that exist', () => {
    expect([1, 2, 3, 4, 5].map(scaleName)).toEqual(['初筛', '复筛', '诊断', '复诊', ''])
    expect([1, 2, 3, 4, 5].map((scale) => showRecordForm({ scale }))).toEqual([true, true, true, false, false])
    expect([1, 2, 3, 4, 5].map((scale) => showReferralForm({ scale }))).toEqual([true, true, false, false, false])
  })

  it('asks for the page with the toggle and the typed filters, in order', () => {
    expect(reportQuery(3, TODAY, { name: '张', phone: '' }))
      .toBe('task/report/center?page=3&pageSize=10&dataType=today&name=%E5%BC%A0&phone=')
    expect(reportQuery(1, HISTORY, {})).toBe('task/report/center?page=1&pageSize=10&dataType=history&name=&phone=')
  })
})

describe('record operation', () => {
  const base = { testUserId: 5, testRecordId: 9, taskName: 't', reportTime: 100 }

  it.each([
    ['"None"', { ...base, scale: 1, testResult: 'None' }, NO_RESULT_TEXT],
    ['no result', { ...base, scale: 1 }, NO_RESULT_TEXT],
    ['re-screening without language answers', { ...base, scale: 2, testResult: { preliminaryScreeningResult: { warningSigns: '未见异常', langSocials: [] } } }, INCOMPLETE_TEXT],
    ['re-screening without warning signs', { ...base, scale: 2, testResult: { preliminaryScreeningResult: { warningSigns: '', langSocials: [{ value: 0 }] } } }, INCOMPLETE_TEXT],
    ['re-screening without the first result', { ...base, scale: 2, testResult: { generated: 0 } }, INCOMPLETE_TEXT]
  ])('refuses %s', (label, row, text) => {
    expect(recordFormData(row)).toEqual({ error: text })
  })

  it('deep-copies the result and adds the record keys; saveTime falls back to now', () => {
    const row = prepareRow({ ...base, scale: 2, saveTime: 0, testResult: JSON.stringify(RESCREENING) })
    const { data } = recordFormData(row, 4242)
    expect(data).toMatchObject({ testUserId: 5, testRecordId: 9, taskName: 't', reportTime: 100, saveTime: 4242 })
    data.preliminaryScreeningResult.langSocials[0].value = 7
    expect(row.testResult.preliminaryScreeningResult.langSocials[0].value).toBe(0)
    expect(recordFormData({ ...row, saveTime: 77 }, 4242).data.saveTime).toBe(77)
  })
})

describe('report centre screen', { timeout: 30000 }, () => {
  let wrapper
  const rows = [
    { serialNumber: 'S1', name: '张三', scale: 1, testResult: JSON.stringify(SCREENING), testUserId: 1, testRecordId: 11, reportPath: '/r1.pdf' },
    { serialNumber: 'S2', name: '李四', scale: 5, testResult: 'None', testUserId: 2, testRecordId: 12, reportPath: '/r2.pdf' }
  ]
  let answer
  let calls

  beforeEach(() => {
    resetUnreachableState()
    answer = () => ({ data: { code: 0, msg: 'ok', data: { rows, total: 35 } } })
    calls = fakeTransport((config) => answer(config))
  })
  afterEach(() => {
    if (wrapper) wrapper.destroy()
    wrapper = null
  })

  const pages = () => calls.map((c) => new URL(c.url).searchParams).map((q) => [q.get('page'), q.get('dataType')])

  async function show () {
    const mounted = mountWith(Report, { path: '/report' })
    wrapper = mounted.wrapper
    await settle()
    return mounted
  }

  it('loads today\'s page 1; the toggle asks for page 1, search and a save reload the page shown', async () => {
    const { bus } = await show()
    expect(pages()).toEqual([['1', 'today']])
    expect(wrapper.findAll('.report-table .ivu-table-row')).toHaveLength(2)
    await wrapper.vm.getReports(3)
    await wrapper.find('.report-search').trigger('click')
    await settle()
    expect(pages().slice(-1)).toEqual([['3', 'today']])
    wrapper.vm.kinds = 0
    wrapper.vm.onKinds()
    await settle()
    expect(pages().slice(-1)).toEqual([['1', 'history']])
    await wrapper.vm.getReports(2)
    const before = calls.length
    bus.emit('initPrintsSaveSuccess', false)
    await settle()
    expect(calls).toHaveLength(before)
    bus.emit('initPrintsSaveSuccess', true)
    await settle()
    expect(pages().slice(-1)).toEqual([['2', 'history']])
  })

  it('a refusal shows the error dialog and keeps the rows; no answer shows one toast; the spinner goes either way', async () => {
    const { ctx } = await show()
    const spin = { show: vi.spyOn(wrapper.vm.$Spin, 'show'), hide: vi.spyOn(wrapper.vm.$Spin, 'hide') }
    answer = () => ({ data: { code: 1, msg: '查询失败' } })
    await wrapper.vm.getReports(2)
    expect(ctx.dialogs.pop()).toMatchObject({ kind: 'error', content: '查询失败' })
    answer = () => ({ network: true })
    await wrapper.vm.getReports(2)
    expect(ctx.Message.error).toHaveBeenCalledWith(UNREACHABLE_TEXT)
    expect(wrapper.vm.tableData).toHaveLength(2)
    expect(spin.show).toHaveBeenCalledTimes(2)
    expect(spin.hide).toHaveBeenCalledTimes(2)
  })

  it('the record buttons raise initPrints, or refuse a row without a result', async () => {
    const { bus, ctx } = await show()
    const raised = []
    bus.on('initPrints', (...args) => raised.push(args))
    const buttons = wrapper.findAll('.report-record')
    expect(buttons).toHaveLength(1) // scale 5 has no record form
    await buttons.at(0).trigger('click')
    expect(raised).toHaveLength(1)
    const [shown, data, type, kind] = raised[0]
    expect([shown, type, kind]).toEqual([true, 1, 1])
    expect(data).toMatchObject({ ...SCREENING, testUserId: 1, testRecordId: 11 })
    expect(data).not.toBe(wrapper.vm.tableData[0].testResult)
    await wrapper.find('.report-referral').trigger('click')
    expect(raised[1][2]).toBe(2)
    wrapper.vm.initPrints(wrapper.vm.tableData[1], 1, 1)
    expect(ctx.dialogs.pop()).toMatchObject({ kind: 'error', content: NO_RESULT_TEXT })
    expect(raised).toHaveLength(2)
    bus.off('initPrints')
  })

  it('leaving removes its save listener', async () => {
    const { bus } = await show()
    wrapper.destroy()
    wrapper = null
    const before = calls.length
    bus.emit('initPrintsSaveSuccess', true)
    await settle()
    expect(calls).toHaveLength(before)
  })
})
