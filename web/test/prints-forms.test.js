// The five printed forms, mounted with a record and a test user: what their tick boxes show, which
// cells are covered, and what their clicks and lines write into the form data.
import { describe, it, expect, afterEach } from 'vitest'
import { mount, createLocalVue } from '@vue/test-utils'
import Vue from 'vue'
import { createStore } from '../src/store/index.js'
import ScreeningForm from '../src/pages/prints/forms/ScreeningForm.vue'
import RescreeningForm from '../src/pages/prints/forms/RescreeningForm.vue'
import DiagnosisForm from '../src/pages/prints/forms/DiagnosisForm.vue'
import ScreeningReferral from '../src/pages/prints/forms/ScreeningReferral.vue'
import RescreeningReferral from '../src/pages/prints/forms/RescreeningReferral.vue'

const localVue = createLocalVue()
const USER = { name: '张小明', sex: 2, birthday: new Date(2023, 6, 9).getTime(), serialNumber: '20260101000017ABC', hospitalId: 'H1001', idCard: '130102202001010011', parents: [{ name: '张建华', phone: '13512340001' }] }

let wrapper
afterEach(() => {
  if (wrapper) wrapper.destroy()
  wrapper = null
})

function mountForm (component, data, user = USER) {
  const store = createStore()
  const record = Vue.observable(data)
  store.commit('initPrintFormData', record)
  wrapper = mount(component, { localVue, store, propsData: { data: record, user }, attachTo: document.body })
  return { record, store }
}

// The texts of a cell's tick boxes, each marked with "√" when checked.
const ticks = (selector) => wrapper.findAll(selector + ' .tick').wrappers.map((t) => {
  expect(t.find('.box').text()).toBe(t.classes('checked') ? '√' : '')
  return (t.classes('checked') ? '√' : '') + t.text().replace(/^√/, '').trim()
})
const covered = (selector) => wrapper.find(selector).find('.mask').exists()
const line = (selector) => wrapper.find(selector + ' input')

describe('form head', () => {
  it('serial boxes, sex label and split birth date; blank for a test user without data', () => {
    mountForm(ScreeningForm, { title: 't' })
    expect(wrapper.findAll('.serial-line .squ')).toHaveLength(17)
    expect(wrapper.findAll('.identity-line input').wrappers.map((i) => i.element.value)).toEqual(['张小明', '女', '2023', '07', '09'])
    wrapper.destroy()
    mountForm(ScreeningForm, { title: 't' }, {})
    expect(wrapper.findAll('.serial-line .squ')).toHaveLength(0)
    expect(wrapper.findAll('.identity-line input').wrappers.map((i) => i.element.value)).toEqual(['', '', '', '', ''])
  })
})

describe('screening form', () => {
  it.each([
    [[], ['√未见异常']],
    [[{ name: 'a', value: 0 }, { name: 'b', value: 1 }], ['未见异常', 'a', '√b']],
    [[{ name: 'a', value: 0 }], ['√未见异常', 'a']]
  ])('warning signs %j show %j', (warningSigns, shown) => {
    mountForm(ScreeningForm, { title: 't', warningSigns, referral: '' })
    expect(ticks('.warning-signs')).toEqual(shown)
    expect(covered('.warning-signs') && covered('.lang-socials') && covered('.result')).toBe(true)
  })

  it('a saved upward referral opens checked, named and locked', () => {
    mountForm(ScreeningForm, { title: 't', result: 1, referralStatus: 1, referral: '市妇幼保健院', edited: 1 })
    expect(ticks('.result')).toEqual(['未见异常', '√异常'])
    expect(ticks('.referral')).toEqual(['无', '√有，上转接诊医疗机构名称'])
    expect(line('.referral').element.value).toBe('市妇幼保健院')
    expect(covered('.referral')).toBe(true)
  })

  it('choosing the referral, typing a name, and "无" again; the cell locks once a name is typed', async () => {
    const { record, store } = mountForm(ScreeningForm, { title: 't', referralStatus: 0, referral: '' })
    expect(covered('.referral')).toBe(false)
    expect(line('.referral').attributes('readonly')).toBe('readonly')
    await wrapper.findAll('.referral .tick').at(1).trigger('click')
    expect(record.referralStatus).toBe(1)
    expect(line('.referral').attributes('readonly')).toBeUndefined()
    await line('.referral').setValue('市医院')
    expect(record.referral).toBe('市医院')
    expect(store.state.printFormData).toBe(record)
    expect(covered('.referral')).toBe(true)
    // The clicks that the cover takes are those of the operator; the rule itself still clears.
    await wrapper.findAll('.referral .tick').at(0).trigger('click')
    expect([record.referralStatus, record.referral]).toEqual([0, ''])
    expect(line('.referral').attributes('readonly')).toBe('readonly')
    expect(covered('.referral')).toBe(false)
  })

  it('a record without the field referral opens with the referral cell locked', () => {
    mountForm(ScreeningForm, { title: 't', referralStatus: 0 })
    expect(covered('.referral')).toBe(true)
  })
})

const rescreening = (extra = {}) => ({
  title: '0～6岁儿童心理行为发育复筛记录表',
  preliminaryScreeningResult: { warningSigns: '未见异常', langSocials: [{ value: 1 }, { value: 0 }] },
  medicalHistory: { array: [0, 0, 0, 0, 0], text: '' },
  dsa: { dqScore: 75 },
  mChat: { result: '', itemPositive: 0 },
  abc: { totalScore: 0, result: 1 },
  result: 0,
  referral: '0',
  referralText: '',
  saveTime: new Date(2026, 0, 5).getTime(),
  ...extra
})

describe('re-screening form', () => {
  it('shows what the record brings, with empty checklist rows when they were not applied', () => {
    mountForm(RescreeningForm, rescreening())
    expect(ticks('.first-signs')).toEqual(['√未见异常', '有，未通过项'])
    expect(ticks('.first-lang')).toEqual(['√语言功能障碍或倒退', '社会交往功能障碍或倒退'])
    expect(ticks('.dq-bands')).toEqual(['优秀', '良好', '中等', '√发育偏离', '发育障碍'])
    expect(wrapper.find('.mchat-count').text()).toBe('')
    expect(ticks('.mchat-result')).toEqual([])
    expect(ticks('.abc-result')).toEqual([])
    expect(wrapper.find('.abc-scores').text()).toBe('')
    expect(wrapper.findAll('.split-date input').wrappers.map((i) => i.element.value)).toEqual(['2026', '01', '05'])
  })

  it('applied checklists and a failed first screening', () => {
    mountForm(RescreeningForm, rescreening({
      preliminaryScreeningResult: { warningSigns: '与人没有目光对视', langSocials: [{ value: 0 }, { value: 1 }] },
      mChat: { result: 0, itemPositive: 2 },
      abc: { totalScore: 45, score1: 8, score2: 12, score3: 9, score4: 10, score5: 6, result: 1 }
    }))
    expect(ticks('.first-signs')).toEqual(['未见异常', '√有，未通过项'])
    expect(line('.first-signs').element.value).toBe('与人没有目光对视')
    expect(wrapper.find('.mchat-count').text()).toBe('项目阳性个数')
    expect(line('.mchat-count').element.value).toBe('2')
    expect(ticks('.mchat-result')).toEqual(['√未见明显异常', '未通过（存在孤独）'])
    expect(wrapper.findAll('.abc-scores div').wrappers.map((d) => d.text()))
      .toEqual(['感觉得分：8 社会交往得分：12 躯体运动得分：9', '语言得分：10 生活自理得分：6'])
    expect(ticks('.abc-result')).toEqual(['未见明显异常', '√未通过（存在可疑孤独症症状）'])
  })

  it('symptoms, conclusion and referral take clicks until saved', async () => {
    const { record, store } = mountForm(RescreeningForm, rescreening({ medicalHistory: { array: [0, 0, 0, 0, 0], text: '' } }))
    const symptom = (i) => wrapper.findAll('.symptoms .tick').at(i).trigger('click')
    await symptom(1)
    await symptom(3)
    await line('.other-symptoms').setValue('排列玩具')
    expect(record.medicalHistory).toEqual({ array: [0, 1, 0, 1, 0], text: '排列玩具' })
    await symptom(0)
    expect(record.medicalHistory).toEqual({ array: [1, 0, 0, 0, 0], text: '' })
    expect(line('.other-symptoms').attributes('readonly')).toBe('readonly')

    await wrapper.findAll('.conclusion .tick').at(2).trigger('click')
    expect(ticks('.conclusion').filter((t) => t.startsWith('√'))).toHaveLength(1)
    expect(record.result).toBe(2)
    expect(line('.referral').attributes('readonly')).toBe('readonly')
    await wrapper.findAll('.referral .tick').at(1).trigger('click')
    await line('.referral').setValue('市儿童医院')
    expect([record.referral, record.referralText]).toEqual(['1', '市儿童医院'])
    await wrapper.findAll('.referral .tick').at(0).trigger('click')
    expect([record.referral, record.referralText]).toEqual(['0', '市儿童医院'])
    expect(store.state.printFormData).toBe(record)
    expect(['.symptoms', '.other-symptoms', '.conclusion', '.referral'].map(covered)).toEqual([false, false, false, false])
  })

  it('a saved record opens with rows 5, 6, 16 and 17 locked', () => {
    mountForm(RescreeningForm, rescreening({ edited: 1 }))
    expect(['.symptoms', '.other-symptoms', '.conclusion', '.referral'].map(covered)).toEqual([true, true, true, true])
    expect(line('.other-symptoms').attributes('readonly')).toBe('readonly')
  })
})

const diagnosis = (extra = {}) => ({
  title: '0～6岁儿童心理行为发育异常诊断记录表', carsScore: 29, result: 2, comorbidities: '1', comorbiditiesText: '', ...extra
})

describe('diagnosis form', () => {
  it.each([[29, 'CARS量表：29分（非孤独症）'], [30, 'CARS量表：30分（孤独症）']])('CARS %i reads %s', (carsScore, text) => {
    mountForm(DiagnosisForm, diagnosis({ carsScore }))
    expect(wrapper.find('.cars').text()).toBe(text)
  })

  it('advice toggles, "其他" with its text, comorbidities and text areas write into the form data', async () => {
    const { record } = mountForm(DiagnosisForm, diagnosis())
    const advice = (i) => wrapper.findAll('.advice .tick').at(i).trigger('click')
    await advice(0)
    await advice(2)
    expect([1, 2, 3, 4].map((n) => record['recoveryAdvice' + n] || 0)).toEqual([1, 0, 1, 0])
    await advice(0)
    expect(record.recoveryAdvice1).toBe(0)
    expect(line('.advice').attributes('readonly')).toBe('readonly')
    await advice(3)
    await line('.advice').setValue('音乐治疗')
    expect(record.recoveryAdvice5).toBe('音乐治疗')
    await advice(3)
    expect([record.recoveryAdvice4, record.recoveryAdvice5]).toEqual([0, ''])
    expect(line('.advice').attributes('readonly')).toBe('readonly')

    expect(line('.comorbidities').attributes('readonly')).toBe('readonly')
    await wrapper.findAll('.comorbidities .tick').at(1).trigger('click')
    await line('.comorbidities').setValue('抽动障碍')
    await wrapper.findAll('.comorbidities .tick').at(0).trigger('click')
    expect([record.comorbidities, record.comorbiditiesText]).toEqual(['1', '抽动障碍'])

    await wrapper.find('.medical-history textarea').setValue('足月顺产')
    expect(record.medicalHistory).toBe('足月顺产')
    expect(ticks('.result')).toEqual(['排除孤独症', '确诊孤独症', '√未确诊，2个月后复查'])
    expect(covered('.result')).toBe(true)
  })

  it('the fill date is today; a saved record locks every entry but the signature lines', () => {
    mountForm(DiagnosisForm, diagnosis({ edited: 1, saveTime: new Date(2020, 0, 1).getTime() }))
    const today = new Date()
    expect(wrapper.findAll('.split-date input').wrappers.map((i) => i.element.value))
      .toEqual([String(today.getFullYear()), String(today.getMonth() + 1).padStart(2, '0'), String(today.getDate()).padStart(2, '0')])
    for (const cell of ['.medical-history', '.behavioral-observation', '.physical-neuro-check', '.other-scale', '.examinations', '.comorbidities', '.advice']) {
      expect(covered(cell), cell).toBe(true)
    }
    const free = wrapper.findAll('input').wrappers.filter((i) => i.attributes('readonly') === undefined)
    expect(free).toHaveLength(2)
  })
})

describe('referral forms', () => {
  it('the screening referral lists the failed signs in order and shows the first relative', () => {
    mountForm(ScreeningReferral, {
      warningSigns: [{ name: '叫名字没有反应', value: 1 }, { name: '不会独自走路', value: 0 }, { name: '与人没有目光对视', value: 1 }],
      langSocials: [{ name: '语言发育迟缓或出现倒退', value: 0 }, { name: '社会交往能力异常或出现倒退', value: 1 }]
    })
    expect(wrapper.find('h2').text()).toBe('0～6岁儿童心理行为发育初筛转诊单')
    expect(ticks('.warning-signs')).toEqual(['未见异常', '√异常，具体未通过项目'])
    expect(wrapper.findAll('.failed span').wrappers.map((s) => s.text())).toEqual(['叫名字没有反应', '与人没有目光对视'])
    expect(ticks('.lang-socials')).toEqual(['未见异常', '语言发育迟缓或出现倒退', '√社会交往能力异常或出现倒退'])
    expect(['.hospital-id', '.id-card', '.parent-name', '.parent-phone'].map((c) => line(c).element.value))
      .toEqual(['H1001', '130102202001010011', '张建华', '13512340001'])
    // The test user's values are changed in the register; the numbers never break on paper.
    expect(['.hospital-id', '.id-card', '.parent-name', '.parent-phone'].map((c) => [line(c).attributes('data-profile'), line(c).classes('whole')]))
      .toEqual([['', true], ['', true], ['', false], ['', true]])
    expect(wrapper.find('.identity-line .name').attributes('data-profile')).toBe('')
    expect(wrapper.text()).toContain('儿童存在以上情况，建议转诊到')
    expect(wrapper.text()).toMatch(/医疗机构进一步接受复筛\s*医生签字/)
  })

  it('clear signs and a test user without relatives', () => {
    mountForm(ScreeningReferral, { warningSigns: [{ name: 'a', value: 0 }], langSocials: [] }, { ...USER, parents: [] })
    expect(ticks('.warning-signs')).toEqual(['√未见异常', '异常，具体未通过项目'])
    expect(wrapper.find('.failed').exists()).toBe(false)
    expect(['.parent-name', '.parent-phone'].map((c) => line(c).element.value)).toEqual(['', ''])
    expect(wrapper.findAll('input').wrappers.every((i) => i.attributes('readonly') === 'readonly')).toBe(true)
  })

  it.each([
    [{ result: 1, itemPositive: 5 }, '项目阳性个数', '5'],
    [{ result: 0, itemPositive: 2 }, '', ''],
    [{ result: '', itemPositive: 0 }, '', '']
  ])('the re-screening referral with M-CHAT %j', (mChat, label, count) => {
    mountForm(RescreeningReferral, {
      medicalHistory: { array: [0, 1, 0, 0, 0], text: '' }, dsa: { dqScore: 75 }, mChat, abc: { totalScore: 45, result: 1 }
    })
    expect(wrapper.find('h2').text()).toBe('0～6岁儿童心理行为发育复筛转诊单')
    expect(ticks('.history')).toEqual(['√未见明显异常', '存在疑似孤独症症状，具体为'])
    expect(ticks('.dq-bands')).toEqual(['优秀', '良好', '中等', '√发育偏离', '发育障碍'])
    expect(wrapper.find('.count').exists() ? wrapper.find('.count').text() : '').toBe(label)
    expect(line('.autism').element.value).toBe(count)
    expect(ticks('.abc')).toEqual(['未见明显异常', '√未通过（存在可疑孤独症症状）'])
    expect(wrapper.find('.abc li').text()).toBe('ABC结果分')
    expect(wrapper.text()).toContain('医疗机构进一步接受复筛')
  })
})
