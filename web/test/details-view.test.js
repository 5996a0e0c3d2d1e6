// The details view mounted with the real UI kit against a fake service: the left column, the records
// card, the editor round trip, the training report and its print, and leaving the view.
import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest'
import { fakeTransport } from './helpers.js'
import { mountWith, settle } from './mount.js'
import { resetUnreachableState, UNREACHABLE_TEXT } from '../src/api/index.js'
import { NO_EEG_TEXT } from '../src/pages/user/details/records.js'

const { default: UserDetails } = await import('../src/pages/user/details.vue')

const USER = {
  id: 7, name: '张小明', sex: 1, birthday: new Date(2024, 5, 1).getTime(), phone: '13800001001',
  regionName: '河北省,衡水市', address: '幸福路12号',
  parents: [{ relation: 1, name: '张父', phone: '13900000000', birthday: new Date(1990, 0, 2).getTime(), education: '2', occupation: '1' }]
}
const EXAMS = [
  { id: 3, name: 'AD8-旧', reportTime: null, brainFilePath: '', reportPath: '' },
  { id: 12, name: 'AD8-新', reportTime: new Date(2026, 0, 2, 3, 4, 5).getTime(), brainFilePath: 'files/eeg/12.edf', reportPath: '/files/reports/12.pdf', testResult: '{"generated":1}' }
]
const TRAININGS = [{ id: 1, beginTime: 1000, endTime: 3726000, score: 80, trains: [{ dimensionName: '注意力', score: 80 }] }]

let wrapper
let answers
let log
beforeEach(() => {
  resetUnreachableState()
  answers = {
    'test/user/parents': () => ({ data: { code: 0, data: USER } }),
    'task/user/tasks': () => ({ data: { code: 0, data: EXAMS } }),
    'exercise/list/7': () => ({ data: { code: 0, data: TRAININGS } })
  }
  log = []
  fakeTransport((config) => {
    const path = config.url.replace(/^.*\/cognition-api\//, '').replace(/\?.*$/, '')
    log.push(path)
    return answers[path] ? answers[path]() : { data: { code: 0, data: null } }
  })
})
afterEach(() => {
  if (wrapper) wrapper.destroy()
  wrapper = null
  document.body.innerHTML = ''
})

async function mountView (query = { uid: '7' }) {
  const go = vi.fn()
  const mounted = mountWith(UserDetails, { path: '/user/details', mocks: { $route: { path: '/user/details', query }, $router: { go, push: vi.fn() } } })
  wrapper = mounted.wrapper
  await settle()
  return { ...mounted, go }
}

const lines = () => wrapper.findAll('.details-user-list p').wrappers.map((p) => p.text())
const examNames = () => wrapper.findAll('.records-exams .ivu-table-body .ivu-table-row td:first-child').wrappers.map((td) => td.text())

describe('test-user details view', { timeout: 30000 }, () => {
  it('shows the record, its relative and the assessment records largest id first', async () => {
    await mountView()
    expect(lines()).toEqual(['姓名：张小明', '性别：男', '出生日期：2024年06月01日', '用户ID：', '身份证号：', '联系电话：13800001001',
      '地址：河北省衡水市幸福路12号', '亲属一信息：', '姓名：张父', '联系电话：13900000000', '出生日期：1990-01-02', '文化程度：大学本科', '职业：专业技术人员'])
    expect(examNames()).toEqual(['AD8-新', 'AD8-旧'])
    // The old record has neither file: its action cell is empty.
    const rows = wrapper.findAll('.records-exams .ivu-table-body .ivu-table-row').wrappers
    expect(rows.map((r) => [r.findAll('.records-eeg').length, r.findAll('.records-report').length])).toEqual([[1, 1], [0, 0]])
    expect(wrapper.find('.records-empty').exists()).toBe(false)
  })

  it('without a uid loads nothing and shows nothing', async () => {
    await mountView({})
    expect(log).toEqual([])
    expect(lines()).toEqual([])
  })

  it('a saved edit reloads the left column; a dismissed one does not; leaving stops listening', async () => {
    const { bus } = await mountView()
    const opened = vi.fn()
    bus.on('initChangeUser', opened)
    await wrapper.find('.details-edit').trigger('click')
    expect(opened).toHaveBeenCalledWith(true, wrapper.vm.user, 2)
    answers['test/user/parents'] = () => ({ data: { code: 0, data: { ...USER, name: '张大明' } } })
    bus.emit('initChangeUserSuccess', false)
    await settle()
    expect(lines()[0]).toBe('姓名：张小明')
    bus.emit('initChangeUserSuccess', true)
    await settle()
    expect(lines()[0]).toBe('姓名：张大明')
    wrapper.destroy()
    wrapper = null
    const before = log.length
    bus.emit('initChangeUserSuccess', true)
    bus.emit('socket', true, { dataType: 'over' })
    await settle()
    expect(log).toHaveLength(before)
    bus.off('initChangeUser')
  })

  it('training records: the empty overlay, then the sheet in the dialog printed through the host, each outcome told', async () => {
    answers['exercise/list/7'] = () => ({ data: { code: 0, data: [] } })
    const { ctx } = await mountView()
    await wrapper.find('.records-tab-4').trigger('click')
    await settle()
    expect(wrapper.find('.records-empty').text()).toBe('暂无数据')
    answers['exercise/list/7'] = () => ({ data: { code: 0, data: TRAININGS } })
    await wrapper.find('.records-tab-1').trigger('click')
    await wrapper.find('.records-tab-4').trigger('click')
    await settle()
    await wrapper.find('.records-training').trigger('click')
    await settle()
    const sheet = wrapper.find('.training-sheet')
    expect(sheet.find('h2').text()).toBe('训练报告')
    expect(sheet.findAll('h4').wrappers.map((h) => h.text())).toEqual([
      '姓名：张小明', '性别：男', '出生日期：2024年06月01日', expect.stringMatching(/^开始时间：1970年01月01日 \d\d时00分01秒$/), '训练时长：01:02:05'])

    // Inside the host: the sheet's document goes to the host's print, named without the child's
    // name; the host's word is told, a failure with its reason.
    const hostAnswers = [() => Promise.resolve({ state: 'sent', message: '已发送到打印机' }), () => Promise.reject('打印失败：打印机已停止')]
    window.corvaniHost = { print: vi.fn(() => hostAnswers.shift()()) }
    try {
      await wrapper.find('.training-print').trigger('click')
      await settle()
      const [html, title] = window.corvaniHost.print.mock.calls[0]
      expect(html).toMatch(/^<!DOCTYPE html>/)
      expect(html).toContain('size: 210mm 297mm')
      expect(html).toContain('训练时长：')
      expect(title).toMatch(/^训练报告 1970-01-01 \d\d:00$/)
      expect(ctx.Message.success.mock.calls).toEqual([['已发送到打印机']])
      await wrapper.find('.training-print').trigger('click')
      await settle()
      expect(ctx.Message.error.mock.calls).toEqual([['打印失败：打印机已停止']])
    } finally {
      delete window.corvaniHost
    }
  })

  it('a refused record load keeps the rows and shows the alert; no answer shows the one toast', async () => {
    const { ctx } = await mountView()
    answers['task/user/tasks'] = () => ({ data: { code: 1, msg: '查询失败', data: null } })
    await wrapper.vm.$refs.records.showExams(true)
    await settle()
    expect(ctx.dialogs.map((d) => [d.kind, d.content])).toEqual([['error', '查询失败']])
    expect(examNames()).toEqual(['AD8-新', 'AD8-旧'])
    answers['task/user/tasks'] = () => ({ network: true })
    await wrapper.vm.$refs.records.showExams(true)
    expect(ctx.Message.error).toHaveBeenCalledWith(UNREACHABLE_TEXT)
    expect(examNames()).toEqual(['AD8-新', 'AD8-旧'])
    expect(wrapper.vm.$refs.records.examLoading).toBe(false)
  })

  it('the EEG download follows the file address; a record without one says so', async () => {
    const { ctx } = await mountView()
    const clicked = []
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function () { clicked.push(this.href) })
    await wrapper.find('.records-eeg').trigger('click')
    expect(clicked).toEqual([expect.stringMatching(/\/files\/eeg\/12\.edf$/)])
    click.mockRestore()
    await wrapper.vm.$refs.records.onExamData(EXAMS[0], 1)
    expect(ctx.dialogs.map((d) => [d.kind, d.content])).toEqual([['error', NO_EEG_TEXT]])
  })
})
