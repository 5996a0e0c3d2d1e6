// Creates that do not happen twice (createOnce.js), the look-ups that recognise a create in its list
// (createChecks.js), and the drafts kept in session storage (drafts.js).
import { describe, it, expect, beforeEach, vi } from 'vitest'
import { fakeContext, fakeTransport } from './helpers.js'
import { postHttp, resetUnreachableState, UNREACHABLE_TEXT } from '../src/api/index.js'
import { createOnce, NOT_SAVED_TEXT } from '../src/assets/js/createOnce.js'
import { CLOCK_SLACK_MS, findAccount, findTestUser, matchAccount, matchTask, matchTestUser } from '../src/assets/js/createChecks.js'
import { dropDraft, readDraft, saveDraft } from '../src/assets/js/drafts.js'

const ok = (data, msg = '添加成功') => ({ data: { code: 0, msg, data } })

let ctx
beforeEach(() => {
  ctx = fakeContext()
  resetUnreachableState()
})

describe('createOnce', () => {
  // send: answers of the create, in order; found: answers of the look-up (a record, null, or 'fail').
  function run ({ sends, founds, guard = { unsure: false } }) {
    const log = []
    fakeTransport(() => {
      log.push('send')
      return sends.shift()
    })
    const find = vi.fn(async () => {
      log.push('find')
      const found = founds.shift()
      if (found === 'fail') throw new Error('no answer')
      return found
    })
    return { log, guard, find, outcome: createOnce(guard, { send: () => postHttp('test/user/add', {}), find }) }
  }

  it.each([
    ['answered: saved, nothing looked up', [ok(null)], [], { saved: true }, ['send'], false, null],
    ['refused: its msg, nothing looked up', [{ data: { code: 1, msg: '手机号已存在' } }], [], { saved: false }, ['send'], false, '手机号已存在'],
    ['answer lost, the record is there: saved', [{ network: true }], [{ id: 5 }], { saved: true, body: null, record: { id: 5 } }, ['send', 'find'], false, null],
    ['answer lost, no record: nothing was saved', [{ network: true }], [null], { saved: false }, ['send', 'find'], false, NOT_SAVED_TEXT],
    ['answer lost and the list unanswered: unknown', [{ network: true }], ['fail'], { saved: false }, ['send', 'find'], true, UNREACHABLE_TEXT]
  ])('%s', async (_, sends, founds, expected, order, unsure, toast) => {
    const r = run({ sends, founds })
    expect(await r.outcome).toMatchObject(expected)
    expect(r.log).toEqual(order)
    expect(r.guard.unsure).toBe(unsure)
    if (toast) expect(ctx.Message.error).toHaveBeenCalledWith(toast)
    else expect(ctx.Message.error).not.toHaveBeenCalled()
  })

  it('with the outcome still unknown the next press looks up first, and sends only when the record is not there', async () => {
    const found = run({ sends: [], founds: [{ id: 7 }], guard: { unsure: true } })
    expect(await found.outcome).toMatchObject({ saved: true, record: { id: 7 } })
    expect(found.log).toEqual(['find'])
    const absent = run({ sends: [ok(null)], founds: [null], guard: { unsure: true } })
    expect(await absent.outcome).toMatchObject({ saved: true })
    expect(absent.log).toEqual(['find', 'send'])
    const unknown = run({ sends: [], founds: ['fail'], guard: { unsure: true } })
    expect(await unknown.outcome).toEqual({ saved: false })
    expect(unknown.log).toEqual(['find'])
    expect(unknown.guard.unsure).toBe(true)
  })

  it('marks the guard unsure before the request leaves, so a page that dies meanwhile asks first', async () => {
    const guard = { unsure: false }
    const seen = []
    fakeTransport(() => ok(null))
    await createOnce(guard, { send: () => { seen.push(guard.unsure); return postHttp('x', {}) }, find: async () => null, changed: () => seen.push('changed') })
    expect(seen).toEqual(['changed', true, 'changed'])
    expect(guard.unsure).toBe(false)
  })
})

describe('recognising a create in its list', () => {
  const since = 1_700_000_000_000
  it.each([
    ['same name and phone, made since', [{ id: 1, name: '王小月', phone: '13900000001', createTime: since + 5 }], 1],
    ['made before the opening (beyond the clock slack)', [{ id: 1, name: '王小月', phone: '13900000001', createTime: since - CLOCK_SLACK_MS - 1 }], null],
    ['another phone, or a longer name', [{ id: 1, name: '王小月', phone: '13900000002', createTime: since }, { id: 2, name: '王小月月', phone: '13900000001', createTime: since }], null]
  ])('test user: %s', (_, rows, id) => {
    const found = matchTestUser(rows, { name: ' 王小月', phone: '13900000001' }, since)
    expect(found ? found.id : null).toBe(id)
  })

  it('account by its login name; task by its test user, scale and the name and time stamped at the press', () => {
    expect(matchAccount([{ id: 3, loginName: '13900000009', createTime: since }], { loginName: '13900000009' }, since)).toMatchObject({ id: 3 })
    expect(matchAccount([{ id: 3, loginName: '139000000091', createTime: since }], { loginName: '13900000009' }, since)).toBe(null)
    const body = { testUserIds: '42', scale: 5, beginTime: since, taskName: '王小月-AD8量表-2026-01-01 10:00:00' }
    expect(matchTask([{ id: 8, ...body, beginTime: since - 1000 }, { id: 9, ...body }], body)).toMatchObject({ id: 9 })
    expect(matchTask([{ id: 9, ...body, testUserIds: '43' }], body)).toBe(null)
  })

  it('asks the lists the screens already use, and a refused list leaves the outcome unknown', async () => {
    const calls = fakeTransport((config) => (config.url.includes('admin/user/list')
      ? { data: { code: 1, msg: '查询失败' } }
      : ok({ rows: [{ id: 4, name: '李 雷', phone: '', createTime: since }], total: 1 })))
    expect(await findTestUser({ name: '李 雷', phone: '' }, since)).toMatchObject({ id: 4 })
    await expect(findAccount({ loginName: '13900000009' }, since)).rejects.toThrow()
    expect(calls.map((c) => c.url.replace(/^.*cognition-api\//, ''))).toEqual([
      'test/user/list?page=1&pageSize=10&status=&name=%E6%9D%8E%20%E9%9B%B7&phone=',
      'admin/user/list?page=1&pageSize=10&status=&userName=13900000009'
    ])
  })
})

describe('drafts', () => {
  it('keeps a draft per name in session storage until it is dropped; unreadable ones count as none', () => {
    saveDraft('a', { text: '已输入' })
    saveDraft('b', { text: 'other' })
    expect(readDraft('a')).toEqual({ text: '已输入' })
    dropDraft('a')
    expect(readDraft('a')).toBe(null)
    expect(readDraft('b')).toEqual({ text: 'other' })
    window.sessionStorage.setItem('corvani.draft.c', '{broken')
    expect(readDraft('c')).toBe(null)
  })
})
