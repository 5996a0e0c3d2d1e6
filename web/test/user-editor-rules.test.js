import { describe, it, expect } from 'vitest'
import {
  ADD, EDIT, PHONE_RULE, prepareRecord, checkRecord, requestBody, relativeState, titleWord, relativeLabel
} from '../src/components/change-user/rules.js'

const NOW = new Date(2026, 4, 20, 15, 30).getTime()
const daysBefore = (days) => new Date(2026, 4, 20 - days)
const REGION = ['130000', '131100', '131102', '131102001000']

const relative = (relation, fields = {}) => ({ relation, name: '', phone: '', birthdayText: '', education: '', occupation: '', ...fields })
const COMPLETE = { name: '李四', phone: 'any text', birthdayText: daysBefore(10000), education: '2', occupation: '1' }

function valid (overrides = {}) {
  return {
    name: '张三',
    sex: 1,
    birthdayText: daysBefore(400),
    phone: '13912345678',
    address: '人民路1号',
    parents: [relative(1), relative(2)],
    ...overrides
  }
}

describe('editor checks, in their fixed order', () => {
  it.each([
    ['everything empty', { name: '', sex: '', birthdayText: '', phone: '', address: '' }, [], '姓名不能为空'],
    ['no sex, no birthday', { sex: '', birthdayText: '' }, [], '性别不能为空'],
    ['no birthday, bad phone', { birthdayText: null, phone: '123' }, REGION, '出生日期不能为空'],
    ['too young, bad phone', { birthdayText: daysBefore(30), phone: '123' }, REGION, '出生日期应大于3个月'],
    ['no phone, no region', { phone: '' }, [], '联系电话不能为空/格式不正确'],
    ['no region, no address', { address: '' }, [], '所属区域不能为空'],
    ['three levels, no address', { address: '' }, REGION.slice(0, 3), '所属区域填写不完整'],
    ['no address, partial relative', { address: '', parents: [relative(1, { name: 'x' }), relative(2)] }, REGION, '详细地址不能为空'],
    ['first relative partial', { parents: [relative(1, { name: 'x' }), relative(2, { phone: 'y' })] }, REGION, '亲属一信息填写不完整'],
    ['second relative partial', { parents: [relative(1, COMPLETE), relative(2, { ...COMPLETE, occupation: '' })] }, REGION, '亲属二信息填写不完整'],
    ['four levels, empty relatives', {}, REGION, ''],
    ['five levels, one complete relative', { parents: [relative(1, COMPLETE), relative(2)] }, [...REGION, '131102001001'], '']
  ])('%s', (_, overrides, region, message) => {
    expect(checkRecord(valid(overrides), region, NOW)).toBe(message)
  })

  it.each([
    [89, '出生日期应大于3个月'],
    [90, ''],
    [91, '']
  ])('a date of birth %i days before today gives %j', (days, message) => {
    const record = valid({ birthdayText: daysBefore(days) })
    expect(checkRecord(record, REGION, NOW)).toBe(message)
    // The date travels as milliseconds of the chosen day's local midnight, kept even when refused.
    expect(record.birthday).toBe(daysBefore(days).getTime())
  })

  it.each([
    ['13912345678', true], ['19900000000', true], ['14000000000', true],
    ['12912345678', false], ['10912345678', false], ['23912345678', false],
    ['1391234567', false], ['139123456789', false], ['1391234567a', false], [' 13912345678', false]
  ])('mobile number %j matches: %s', (phone, ok) => {
    expect(PHONE_RULE.test(phone)).toBe(ok)
    expect(checkRecord(valid({ phone }), REGION, NOW) === '').toBe(ok)
  })

  it('an accepted save writes the region, empties an empty relative and dates a complete one', () => {
    const record = valid({ parents: [relative(1, COMPLETE), relative(2, { birthday: 123, birthdayText: null })], idCard: '' })
    expect(checkRecord(record, REGION, NOW)).toBe('')
    expect(record.region).toBe('130000,131100,131102,131102001000')
    expect(record.parents[0].birthday).toBe(COMPLETE.birthdayText.getTime())
    expect(record.parents[1]).toEqual({ relation: 2, name: '', phone: '', birthday: '', birthdayText: '', education: '', occupation: '' })
  })

  it.each([
    [relative(1), 'empty'],
    [relative(1, { birthdayText: null }), 'empty'],
    [relative(1, { name: 'x' }), 'partial'],
    [relative(1, { ...COMPLETE, birthdayText: null }), 'partial'],
    [relative(1, COMPLETE), 'complete']
  ])('relative %j is %s', (value, state) => {
    expect(relativeState(value)).toBe(state)
  })
})

describe('opening the editor', () => {
  const SERVICE_RECORD = {
    id: 7,
    name: '王五',
    sex: 2,
    birthday: daysBefore(1000).getTime(),
    phone: '13800001111',
    idCard: '',
    hospitalId: 'H-1',
    region: REGION.join(','),
    regionName: '河北省,衡水市,桃城区,河西街道',
    address: '人民路1号',
    createTime: 1,
    parents: [{ id: 3, relation: 1, name: '王父', phone: '1', birthday: daysBefore(20000).getTime(), education: '2', occupation: '1' }]
  }

  it('an edit works on a copy with the working fields and publishes the record\'s region', () => {
    const { record, regionValue, regionName } = prepareRecord(SERVICE_RECORD, EDIT)
    expect(record).not.toBe(SERVICE_RECORD)
    expect(record.birthdayText.getTime()).toBe(SERVICE_RECORD.birthday)
    expect(record.regionText).toEqual(REGION)
    expect(record.regionNameText).toEqual(['河北省', '衡水市', '桃城区', '河西街道'])
    expect(regionValue).toEqual(REGION)
    expect(regionName).toEqual(record.regionNameText)
    expect(record.parents.map((p) => p.relation)).toEqual([1, 2])
    expect(record.parents[0].birthdayText.getTime()).toBe(SERVICE_RECORD.parents[0].birthday)
    expect(record.parents[1].birthdayText).toBe('')
    record.name = 'changed'
    record.parents[0].name = 'changed'
    expect(SERVICE_RECORD.name).toBe('王五')
    expect(SERVICE_RECORD.parents[0].name).toBe('王父')
  })

  it.each([
    ['an add', {}, ADD],
    ['an add given a full record', SERVICE_RECORD, ADD],
    ['an edit of a record without region or relatives', { id: 1, name: 'x', region: '', parents: [] }, EDIT]
  ])('%s starts with no region and two empty relatives', (_, source, kind) => {
    const { record, regionValue, regionName } = prepareRecord(source, kind)
    expect(regionValue).toEqual([])
    expect(regionName).toEqual([])
    expect(record.parents.map(relativeLabel)).toEqual(['家属一', '家属二'])
    expect(record.parents.map(relativeState)).toEqual(['empty', 'empty'])
  })

  it('titles', () => {
    expect(titleWord(ADD)).toBe('添加')
    expect(titleWord(EDIT)).toBe('编辑')
  })
})

describe('request bodies', () => {
  it('an add carries neither the region\'s working fields nor the service\'s region names', () => {
    const { record } = prepareRecord({ regionName: 'x', regionText: ['1'], regionNameText: ['y'] }, ADD)
    Object.assign(record, valid())
    expect(checkRecord(record, REGION, NOW)).toBe('')
    const body = JSON.parse(JSON.stringify(requestBody(record, ADD)))
    expect(body).not.toHaveProperty('regionText')
    expect(body).not.toHaveProperty('regionNameText')
    expect(body).not.toHaveProperty('regionName')
    expect(body.region).toBe(REGION.join(','))
    expect(body.birthday).toBe(daysBefore(400).getTime())
    expect(body.parents).toEqual([
      { relation: 1, name: '', phone: '', birthday: '', birthdayText: '', education: '', occupation: '' },
      { relation: 2, name: '', phone: '', birthday: '', birthdayText: '', education: '', occupation: '' }
    ])
  })

  it('an edit keeps the id, every received field and the received region names, also with a new region', () => {
    const received = { id: 9, name: 'a', sex: 1, birthday: daysBefore(400).getTime(), phone: '13912345678', address: 'x', region: REGION.join(','), regionName: 'A,B,C,D', serialNumber: 'S-1', createTime: 5 }
    const { record } = prepareRecord(received, EDIT)
    const newRegion = ['110000', '110100', '110101', '110101001000', '110101001001']
    expect(checkRecord(record, newRegion, NOW)).toBe('')
    const body = JSON.parse(JSON.stringify(requestBody(record, EDIT)))
    expect(body).toMatchObject({ id: 9, serialNumber: 'S-1', createTime: 5, regionName: 'A,B,C,D', region: newRegion.join(',') })
    expect(body.regionText).toEqual(REGION)
    expect(typeof body.birthdayText).toBe('string')
    expect(new Date(body.birthdayText).getTime()).toBe(received.birthday)
  })

  it('an edit of a table row sends the record\'s own fields and the editor\'s, not the table\'s', () => {
    const received = { id: 9, name: 'a', sex: 1, birthday: daysBefore(400).getTime(), phone: '13912345678', idCard: '', hospitalId: '', address: 'x', region: REGION.join(','), regionName: 'A,B,C,D', parents: [] }
    const { record } = prepareRecord({ ...received, _index: 0, _rowKey: 7 }, EDIT)
    expect(checkRecord(record, REGION, NOW)).toBe('')
    const keys = Object.keys(JSON.parse(JSON.stringify(requestBody(record, EDIT)))).sort()
    expect(keys).toEqual([...Object.keys(received), 'birthdayText', 'regionText', 'regionNameText'].sort())
  })
})
