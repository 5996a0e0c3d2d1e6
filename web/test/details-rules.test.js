// Pure rules of the test-user details view and its training result sheet, as tables.
import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest'
import { fakeTransport, fakeContext } from './helpers.js'
import { resHttp } from '../src/api/index.js'
import { reportAddress, detailsProblem, openReport, NOT_RELEASED_TEXT, NOT_GENERATED_TEXT, NO_REPORT_TEXT, OPEN_FAILED_TEXT } from '../src/assets/js/report.js'
import { assessConfig, taskName, taskBody, scaleButtons, queryUid, userLines, relativeBlocks, STOP_ICON } from '../src/pages/user/details/rules.js'
import { formatTimeDuration, sheetLines, dimensionRows, NO_DURATION } from '../src/pages/user/details/training.js'
import { examRows, trainingRows, hasEeg, hasReport } from '../src/pages/user/details/records.js'

describe('formatTimeDuration(end, begin)', () => {
  const begin = 1700000000000
  it.each([
    ['1 h 2 min 5 s', begin + 3725000, '01:02:05'],
    ['a fraction of a second', begin + 999, '00:00:00'],
    ['100 hours', begin + 100 * 3600000, '100:00:00'],
    ['59 s 999 ms', begin + 59999, '00:00:59'],
    ['no time at all', begin, '00:00:00'],
    ['no end', undefined, NO_DURATION],
    ['empty end', '', NO_DURATION],
    ['end before begin', begin - 1000, NO_DURATION],
    ['not a number', 'soon', NO_DURATION]
  ])('%s', (label, end, text) => {
    expect(formatTimeDuration(end, begin)).toBe(text)
  })

  it('without a begin shows no duration either', () => {
    expect(formatTimeDuration(1700000000000, null)).toBe(NO_DURATION)
  })
})

describe('assessConfig(scale)', () => {
  it.each([
    [5, true, ''],
    [2, false, 'ABC'],
    [6, true, ''],
    [7, true, '']
  ])('scale %i', (scale, gatherScale, gatherOtherScale) => {
    expect(assessConfig(scale)).toEqual({ gatherType: 2, gatherEeg: false, gatherScale, gatherMonth: '', gatherOtherScale })
  })
})

describe('task', () => {
  const now = new Date(2026, 0, 2, 9, 8, 7).getTime()

  it.each([
    [5, '张小明-AD8量表-2026-01-02 09:08:07'],
    [2, '张小明-ABC量表-2026-01-02 09:08:07'],
    [6, '张小明-语言能力量表-2026-01-02 09:08:07'],
    [7, '张小明-注意力缺陷评定量表-2026-01-02 09:08:07']
  ])('name of scale %i', (scale, name) => {
    expect(taskName({ name: '张小明' }, scale, now)).toBe(name)
  })

  it('body: begin and end are the moment of creation, the test user\'s id as text', () => {
    expect(taskBody({ id: 42, name: '李' }, 2, now)).toEqual({
      scale: 2,
      taskName: '李-ABC量表-2026-01-02 09:08:07',
      beginTime: now,
      endTime: now,
      testUserIds: '42',
      assessConfig: assessConfig(2)
    })
  })

  it('only the running scale shows the stop sign', () => {
    expect(scaleButtons(6).map((b) => [b.scale, b.shown === STOP_ICON])).toEqual([[5, false], [2, false], [6, true], [7, false]])
    expect(scaleButtons(null).some((b) => b.shown === STOP_ICON)).toBe(false)
  })

  it.each([['7', 7], [7, 7], [undefined, null], ['', null], ['abc', null], ['0', null]])('uid %j → %j', (value, uid) => {
    expect(queryUid(value)).toBe(uid)
  })
})

describe('left column', () => {
  const birthday = new Date(2019, 4, 6).getTime()

  it('lines of the record', () => {
    const user = { name: '王', sex: 2, birthday, hospitalId: 'H1', idCard: '1101', phone: '138', regionName: '河北省,衡水市,桃城区', address: '幸福路1号' }
    expect(userLines(user)).toEqual([
      ['姓名：', '王'], ['性别：', '女'], ['出生日期：', '2019年05月06日'], ['用户ID：', 'H1'],
      ['身份证号：', '1101'], ['联系电话：', '138'], ['地址：', '河北省衡水市桃城区幸福路1号']
    ])
    expect(userLines({}).map(([, value]) => value)).toEqual(['', '', '', '', '', '', ''])
  })

  it('relatives: only those with a name, first then second, with their labels', () => {
    const parents = [
      { relation: 2, name: '二', phone: '2', birthday, education: '2', occupation: '1' },
      { relation: 1, name: '', phone: '1' }
    ]
    expect(relativeBlocks({ parents })).toEqual([{
      relation: 2,
      heading: '亲属二信息：',
      lines: [['姓名：', '二'], ['联系电话：', '2'], ['出生日期：', '2019-05-06'], ['文化程度：', '大学本科'], ['职业：', '专业技术人员']]
    }])
    expect(relativeBlocks({ parents: [{ name: 'a' }, { name: 'b' }] }).map((b) => b.heading)).toEqual(['亲属一信息：', '亲属二信息：'])
    expect(relativeBlocks({})).toEqual([])
  })
})

describe('training result sheet', () => {
  it('heading lines', () => {
    const begin = new Date(2026, 2, 4, 15, 6, 7).getTime()
    expect(sheetLines({ name: '周', birthday: new Date(2018, 0, 9).getTime() }, { beginTime: begin, endTime: begin + 3725000 })).toEqual({
      person: [['姓名：', '周'], ['性别：', ''], ['出生日期：', '2018年01月09日']],
      run: [['开始时间：', '2026年03月04日 15时06分07秒'], ['训练时长：', '01:02:05']]
    })
  })

  it('one row per dimension, in order; none without dimensions', () => {
    expect(dimensionRows({ trains: [{ dimensionName: '记忆力', score: 80 }, { dimensionName: '注意力', score: 0 }] }))
      .toEqual([{ dimensionName: '记忆力', score: 80 }, { dimensionName: '注意力', score: 0 }])
    expect(dimensionRows({ trains: [] })).toEqual([])
    expect(dimensionRows({})).toEqual([])
  })
})

describe('records', () => {
  it('assessment records largest id first; training records as received', () => {
    expect(examRows([{ id: 3 }, { id: 10 }, { id: 7 }]).map((r) => r.id)).toEqual([10, 7, 3])
    expect(trainingRows([{ beginTime: 1 }, { beginTime: 3 }, { beginTime: 2 }]).map((r) => r.beginTime)).toEqual([1, 3, 2])
    expect(examRows(null)).toEqual([])
  })

  it.each([
    [{ brainFilePath: 'files/eeg/1.edf', reportPath: '/files/reports/1.pdf' }, true, true],
    [{ brainFilePath: '', reportPath: '/files/reports/1.pdf' }, false, true],
    [{ brainFilePath: 'files/eeg/1.edf', reportPath: '' }, true, false],
    [{}, false, false]
  ])('%j: download %s, report %s', (record, eeg, report) => {
    expect([hasEeg(record), hasReport(record)]).toEqual([eeg, report])
  })
})

describe('report address', () => {
  const base = resHttp().download
  it.each([
    ['/files/reports/2026/01/7.pdf'],
    ['files/reports/2026/01/7.pdf'],
    ['//files/reports/2026/01/7.pdf']
  ])('%s joins the download base with exactly one "/"', (path) => {
    expect(base.endsWith('/')).toBe(true)
    expect(reportAddress(path)).toBe(base + 'files/reports/2026/01/7.pdf')
  })
})

describe('report button of an assessment record', () => {
  let ctx
  beforeEach(() => {
    ctx = fakeContext({ path: '/user/details' })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    vi.spyOn(window, 'open').mockImplementation(() => null)
  })
  afterEach(() => { delete window.corvaniHost })

  const released = '{"generated":1}'
  // [case, record, HEAD status, outcome, HEAD sent, dialog shown, toast shown]
  it.each([
    ['not released', { testResult: '{"generated":0}', reportPath: '/r.pdf' }, 200, 'refused', false, ['warning', NOT_RELEASED_TEXT], null],
    ['no report path', { testResult: released, reportPath: '' }, 200, 'refused', false, ['error', NOT_GENERATED_TEXT], null],
    ['no result ("None")', { testResult: 'None', reportPath: '/r.pdf' }, 200, 'refused', false, ['error', NO_REPORT_TEXT], null],
    ['result not JSON', { testResult: '{oops', reportPath: '/r.pdf' }, 200, 'refused', false, ['error', NO_REPORT_TEXT], null],
    ['HEAD 404', { testResult: released, reportPath: '/r.pdf' }, 404, 'unreachable', true, null, OPEN_FAILED_TEXT],
    ['success', { testResult: released, reportPath: '/r.pdf' }, 200, 'opened', true, null, null]
  ])('%s', async (label, record, status, outcome, headSent, dialog, toast) => {
    const calls = fakeTransport(() => ({ status }))
    expect(await openReport(record, detailsProblem)).toBe(outcome)
    expect(calls.some((c) => c.method === 'head')).toBe(headSent)
    expect(ctx.dialogs.map((d) => [d.kind, d.content])).toEqual(dialog ? [dialog] : [])
    if (toast) expect(ctx.Message.error).toHaveBeenCalledWith(toast)
    else expect(ctx.Message.error).not.toHaveBeenCalled()
    if (outcome === 'opened') expect(window.open).toHaveBeenCalledWith(reportAddress('/r.pdf'), '_blank', 'noopener')
  })
})
