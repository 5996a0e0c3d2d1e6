// The print centre's pure rules, as tables: age bands, developmental-quotient bands, the CARS
// verdict, the clicks of the forms, the form head's values and what opening and saving do to the
// form data.
import { describe, it, expect } from 'vitest'
import { ageBand, screeningTitle, referralClick, referralLocked, referralRefusal } from '../src/pages/prints/rules/screening.js'
import {
  dqBand, mChatApplied, abcApplied, positiveText, symptomClick, withSymptomList, firstScreeningFailed
} from '../src/pages/prints/rules/rescreening.js'
import { carsVerdict, carsText, adviceClick, comorbidityClick } from '../src/pages/prints/rules/diagnosis.js'
import { serialChars, sexLabel, splitDate, firstParent } from '../src/pages/prints/rules/identity.js'
import { noneSet, setNames, isSaved } from '../src/pages/prints/rules/ticks.js'
import { formOf, prepareForm, dialogTitle, jobTitle, saveBody } from '../src/pages/prints/rules/centre.js'

describe('screening age band', () => {
  it.each([
    [0, '婴儿期（0～1岁）'], [12, '婴儿期（0～1岁）'], [12.5, '幼儿期（1～3岁）'], [13, '幼儿期（1～3岁）'],
    [36, '幼儿期（1～3岁）'], [37, '学龄前期（4～6岁）'], [72, '学龄前期（4～6岁）'], [undefined, ''], ['', '']
  ])('%s months → %s', (month, band) => {
    expect(ageBand(month)).toBe(band)
  })

  it('the heading ends in one space before the band', () => {
    expect(screeningTitle(18)).toBe('0～6岁儿童心理行为发育初筛记录表 幼儿期（1～3岁）')
  })
})

describe('developmental-quotient bands at their bounds', () => {
  it.each([
    [150, '优秀'], [130, '优秀'], [129.9, '良好'], [129, '良好'], [110, '良好'], [109, '中等'], [80, '中等'],
    [79, '发育偏离'], [75, '发育偏离'], [70, '发育偏离'], [69.9, '发育障碍'], [69, '发育障碍'], [0, '发育障碍'],
    [undefined, ''], [null, ''], ['', '']
  ])('%s → %s', (score, band) => {
    expect(dqBand(score)).toBe(band)
  })
})

describe('CARS verdict', () => {
  it.each([
    [29, '非孤独症', 'CARS量表：29分（非孤独症）'],
    [29.5, '非孤独症', 'CARS量表：29.5分（非孤独症）'],
    [30, '孤独症', 'CARS量表：30分（孤独症）'],
    [undefined, '', 'CARS量表：'],
    ['', '', 'CARS量表：']
  ])('%s → %s', (score, verdict, text) => {
    expect(carsVerdict(score)).toBe(verdict)
    expect(carsText(score)).toBe(text)
  })
})

describe('checklists applied', () => {
  it.each([
    [{ result: 0, itemPositive: 2 }, true, '2'],
    [{ result: 1, itemPositive: 0 }, true, ''],
    [{ result: '', itemPositive: 3 }, false, '3'],
    [{}, false, ''],
    [undefined, false, '']
  ])('M-CHAT %j → applied %s, positive "%s"', (mChat, applied, positive) => {
    expect(mChatApplied(mChat)).toBe(applied)
    expect(positiveText(mChat)).toBe(positive)
  })

  it.each([
    [{ totalScore: 45, result: 1 }, true], [{ totalScore: 0, result: 1 }, false], [{ result: 0 }, false], [undefined, false]
  ])('ABC %j → %s', (abc, applied) => {
    expect(abcApplied(abc)).toBe(applied)
  })

  it('the first screening failed unless it says exactly "未见异常"', () => {
    expect([firstScreeningFailed('未见异常'), firstScreeningFailed('与人没有目光对视'), firstScreeningFailed('')])
      .toEqual([false, true, true])
  })
})

describe('symptom history clicks', () => {
  // Each case: the clicks in order, then the list and text after them.
  const run = (start, clicks) => {
    const history = { array: start.slice(), text: '刻板' }
    for (const index of clicks) Object.assign(history, symptomClick(history, index))
    return history
  }
  it.each([
    [[0, 0, 0, 0, 0], [1, 3], [0, 1, 0, 1, 0], '刻板'],
    [[0, 0, 0, 0, 0], [1, 3, 0], [1, 0, 0, 0, 0], ''],
    [[1, 0, 0, 0, 0], [4], [0, 0, 0, 0, 1], '刻板'],
    [[0, 1, 0, 0, 0], [1, 1], [0, 1, 0, 0, 0], '刻板'],
    [[0, 0, 0, 0, 0], [2, 0, 2], [0, 0, 1, 0, 0], '']
  ])('from %j clicking %j gives %j', (start, clicks, array, text) => {
    const history = run(start, clicks)
    expect(history.array).toEqual(array)
    expect(history.text).toBe(text)
  })

  it('a missing or empty list opens as five zeros; a given one is kept', () => {
    expect(withSymptomList(undefined)).toEqual({ array: [0, 0, 0, 0, 0] })
    expect(withSymptomList({ array: [], text: 'x' })).toEqual({ array: [0, 0, 0, 0, 0], text: 'x' })
    const given = { array: [0, 1, 0, 0, 0], text: '' }
    expect(withSymptomList(given)).toBe(given)
  })
})

describe('referral and advice toggles', () => {
  it('screening referral: "无" clears the institution, the other entry keeps it', () => {
    expect(referralClick(0)).toEqual({ referralStatus: 0, referral: '' })
    expect(referralClick(1)).toEqual({ referralStatus: 1 })
  })

  it.each([
    [{ referral: '' }, false], [{ referral: '市医院' }, true], [{}, true]
  ])('screening referral cell of %j locked: %s', (data, locked) => {
    expect(referralLocked(data)).toBe(locked)
  })

  it.each([
    [{ referralStatus: 1, referral: '' }, '上转接诊医疗机构名称不能为空'],
    [{ referralStatus: 1, referral: '市医院' }, ''],
    [{ referralStatus: 0, referral: '' }, ''],
    [{ result: 2 }, '']
  ])('saving or printing %j: "%s"', (data, refusal) => {
    expect(referralRefusal(data)).toBe(refusal)
  })

  it('advice flips one flag at a time; turning "其他" off empties its text', () => {
    const data = { recoveryAdvice4: 1, recoveryAdvice5: '音乐治疗' }
    const clicks = [1, 3, 1]
    for (const n of clicks) Object.assign(data, adviceClick(data, n))
    expect([data.recoveryAdvice1, data.recoveryAdvice2, data.recoveryAdvice3]).toEqual([0, undefined, 1])
    Object.assign(data, adviceClick(data, 4))
    expect([data.recoveryAdvice4, data.recoveryAdvice5]).toEqual([0, ''])
    Object.assign(data, adviceClick(data, 4))
    expect([data.recoveryAdvice4, data.recoveryAdvice5]).toEqual([1, ''])
  })

  it('comorbidities take the code of the entry clicked', () => {
    expect([comorbidityClick('1'), comorbidityClick('2')]).toEqual([{ comorbidities: '1' }, { comorbidities: '2' }])
  })
})

describe('form head', () => {
  it.each([
    ['20260101000017ABC', 17], ['', 0], [undefined, 0], [12345, 5]
  ])('serial %j gives %i boxes', (serial, count) => {
    expect(serialChars(serial)).toHaveLength(count)
  })

  it.each([[1, '男'], [2, '女'], [3, '未说明'], ['2', '女'], [4, ''], [undefined, ''], ['', '']])('sex %j → "%s"', (code, label) => {
    expect(sexLabel(code)).toBe(label)
  })

  it('splits a time into local year, month and day with leading zeros; nothing for no time', () => {
    expect(splitDate(new Date(2024, 2, 5, 23, 59).getTime())).toEqual({ year: '2024', month: '03', day: '05' })
    expect(splitDate(undefined)).toEqual({ year: '', month: '', day: '' })
    expect(splitDate('x')).toEqual({ year: '', month: '', day: '' })
  })

  it('the first relative, or empty texts', () => {
    expect(firstParent({ parents: [{ name: '张建华', phone: '13512340001' }, { name: '林美玲' }] })).toEqual({ name: '张建华', phone: '13512340001' })
    expect(firstParent({ parents: [] })).toEqual({ name: '', phone: '' })
    expect(firstParent({})).toEqual({ name: '', phone: '' })
  })

  it('tick lists: clear when nothing is set; the set names in order', () => {
    const items = [{ name: 'a', value: 1 }, { name: 'b', value: 0 }, { name: 'c', value: 1 }]
    expect([noneSet(items), noneSet([]), noneSet(undefined)]).toEqual([false, true, true])
    expect(setNames(items)).toEqual(['a', 'c'])
  })
})

describe('opening and saving', () => {
  it.each([
    [1, 1, '初筛记录表', 'screening'], [1, 2, '复筛记录表', 'rescreening'], [1, 3, '诊断记录表', 'diagnosis'],
    [2, 1, '初筛转诊单', 'screeningReferral'], [2, 2, '复筛转诊单', 'rescreeningReferral']
  ])('type %i kind %i is the %s', (type, kind, name, form) => {
    expect(formOf(type, kind)).toMatchObject({ name, form })
  })

  it.each([[2, 3], [1, 4], [3, 1], ['', '']])('type %j kind %j has no form', (type, kind) => {
    expect(formOf(type, kind)).toBeNull()
  })

  it('cuts the month, sets the heading of a record form and gives the dialog title', () => {
    const data = { month: 18.7, taskName: '张小明-初筛' }
    expect(prepareForm(data, 1, 1)).toBe('张小明-初筛 -- 初筛记录表')
    expect(data).toEqual({ month: 18, taskName: '张小明-初筛', title: '0～6岁儿童心理行为发育初筛记录表 幼儿期（1～3岁）' })

    const referral = { month: 40.2, taskName: 't' }
    expect(prepareForm(referral, 2, 1)).toBe('t -- 初筛转诊单')
    expect(referral).toEqual({ month: 40, taskName: 't' })

    const noMonth = { taskName: 't' }
    prepareForm(noMonth, 1, 3)
    expect(noMonth).toEqual({ taskName: 't', title: '0～6岁儿童心理行为发育异常诊断记录表' })
    expect(prepareForm({}, 2, 3)).toBe('')
  })

  it('a re-screening record form without a symptom list opens and saves with five zeros', () => {
    const data = { month: 20, testRecordId: 7 }
    prepareForm(data, 1, 2)
    data.edited = 1
    const body = saveBody(data)
    expect(body.testRecordId).toBe(7)
    expect(JSON.parse(body.testResult)).toEqual({
      month: 20, testRecordId: 7, edited: 1, title: '0～6岁儿童心理行为发育复筛记录表', medicalHistory: { array: [0, 0, 0, 0, 0] }
    })
    // Its referral form leaves the record as it is.
    const referral = { month: 20 }
    prepareForm(referral, 2, 2)
    expect(referral).toEqual({ month: 20 })
  })

  it('dialog title and saved mark', () => {
    expect(dialogTitle({ name: '张小明' }, 't -- 初筛记录表')).toBe('张小明 -- t -- 初筛记录表')
    expect(dialogTitle({}, 'x')).toBe(' -- x')
    // A print queue's job name: the form and its number, never the child's name.
    expect(jobTitle({ name: '张小明', serialNumber: 'SN0012' }, 1, 3)).toBe('诊断记录表 编号SN0012')
    expect(jobTitle({ name: '张小明', serialNumber: '' }, 2, 1)).toBe('初筛转诊单')
    expect(jobTitle(null, 9, 9)).toBe('打印')
    expect([isSaved({ edited: 1 }), isSaved({ edited: 0 }), isSaved({}), isSaved(null)]).toEqual([true, false, false, false])
  })
})
