// Creates that do not happen twice (createOnce.js), the look-ups that recognise a create in its list
// (createChecks.js), and the drafts kept in session storage (drafts.js).
import { describe, it, expect, beforeEach, vi } from 'vitest'
import { fakeContext, fakeTransport } from './helpers.js'
import { postHttp, resetUnreachableState, UNREACHABLE_TEXT } from '../src/api/index.js'
import { createOnce, NOT_SAVED_TEXT } from '../src/assets/js/createOnce.js'
import { ACCOUNT, CHECK_PAGE_SIZE, CLOCK_SLACK_MS, TASK, TEST_USER, keepAndCopies, ofPress, readAll } from '../src/assets/js/createChecks.js'
import { dropDraft, readDraft, saveDraft } from '../src/assets/js/drafts.js'

const ok = (data, msg = '添加成功') => ({ data: { code: 0, msg, data } })

let ctx
beforeEach(() => {
  ctx = fakeContext()
  resetUnreachableState()
})

// A service of test users and accounts: `lists[path]` gives the rows each list call returns (at most
// `cap` a page), a function of whether the create was sent already; `answers` the creates' answers
// in order; every request is logged.
function service ({ lists = {}, answers = [], cap = 100 }) {
  const log = []
  let posted = false
  fakeTransport((config) => {
    const path = config.url.replace(/^.*cognition-api\//, '')
    log.push(config.method.toUpperCase() + ' ' + path)
    const [base, query] = path.split('?')
    if (config.method === 'get') {
      const rows = lists[base]
      if (rows === 'fail') return { network: true }
      const all = typeof rows === 'function' ? rows(posted) : rows || []
      if (all === 'fail') return { network: true }
      const page = Number(new URLSearchParams(query).get('page'))
      return ok({ rows: all.slice((page - 1) * cap, page * cap), total: all.length })
    }
    if (config.method === 'post') {
      posted = true
      return answers.shift()
    }
    return ok(null, '删除成功')
  })
  return log
}

const USER = { name: '王小月', phone: '13900000001', sex: 2, birthday: 1546300800000, idCard: '', hospitalId: '', region: '11,1101,110101,110101001', address: '幸福路1号' }
const ACCOUNT_BODY = { logo: '', userName: '李医生', loginName: '13900000009', password: 'Abcdefg1', status: 1 }
const create = (kind, body, guard = { unsure: false, press: null }) => createOnce(guard, { kind, body, send: () => postHttp(kind === TEST_USER ? 'test/user/add' : 'admin/user/add', body) })
const writes = (log) => log.filter((line) => !line.startsWith('GET'))

describe('createOnce', () => {
  it('answered as done: the copies the same press made go with the screen\'s delete call, a record there before stays', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const earlier = { id: 3, ...USER, createTime: Date.now() }
    // The engine's second sending stored a copy before the answer arrived.
    const stored = (posted) => (posted ? [{ id: 10, ...USER, createTime: Date.now() }, earlier, { id: 11, ...USER, createTime: Date.now() }] : [earlier])
    const log = service({ lists: { 'test/user/list': stored }, answers: [ok({ id: 11 })] })
    expect(await create(TEST_USER, USER)).toMatchObject({ saved: true, body: { code: 0, data: { id: 11 } } })
    expect(writes(log)).toEqual(['POST test/user/add', 'DELETE test/user/batch/delete'])
    expect(warn.mock.calls[0][0]).toMatch(/^\[WARN\] .*10.*保留 11/)
    warn.mockRestore()
  })

  it.each([
    ['the account was not there before the press: the save is done', [], { saved: true, body: null, record: { id: 8 } }, null],
    ['it was there before: the refusal is shown', [{ id: 8, ...ACCOUNT_BODY }], { saved: false }, '该手机号已存在']
  ])('refused as already existing, %s', async (_, before, expected, toast) => {
    service({ lists: { 'admin/user/list': (posted) => (posted ? [{ id: 8, ...ACCOUNT_BODY, password: undefined }] : before) }, answers: [{ data: { code: 1, msg: '该手机号已存在' } }] })
    expect(await create(ACCOUNT, ACCOUNT_BODY)).toMatchObject(expected)
    if (toast) expect(ctx.Message.error).toHaveBeenCalledWith(toast)
    else expect(ctx.Message.error).not.toHaveBeenCalled()
  })

  it('another refusal is shown as it comes, without a look-up', async () => {
    const log = service({ answers: [{ data: { code: 1, msg: '所属区域不正确' } }] })
    expect(await create(TEST_USER, USER)).toEqual({ saved: false })
    expect(log.map((l) => l.split('?')[0])).toEqual(['GET test/user/list', 'POST test/user/add'])
    expect(ctx.Message.error).toHaveBeenCalledWith('所属区域不正确')
  })

  it.each([
    ['the record is there: saved', [{ id: 5, ...USER }], { saved: true, body: null, record: { id: 5 } }, false, NOT_SAVED_TEXT],
    ['no record: nothing was saved', [], { saved: false }, false, NOT_SAVED_TEXT],
    ['the list unanswered too: unknown', 'fail', { saved: false }, true, UNREACHABLE_TEXT]
  ])('no answer, %s', async (_, after, expected, unsure, toast) => {
    service({ lists: { 'test/user/list': (posted) => (posted ? after : []) }, answers: [{ network: true }] })
    const guard = { unsure: false, press: null }
    expect(await create(TEST_USER, USER, guard)).toMatchObject(expected)
    expect(guard.unsure).toBe(unsure)
    if (expected.saved) expect(ctx.Message.error).not.toHaveBeenCalled()
    else expect(ctx.Message.error).toHaveBeenCalledWith(toast)
  })

  it('with the outcome still unknown the next press looks its press up first, and sends only when the record is not there', async () => {
    const press = { body: USER, at: Date.now(), before: [] }
    const found = service({ lists: { 'test/user/list': [{ id: 7, ...USER }] } })
    expect(await create(TEST_USER, USER, { unsure: true, press })).toMatchObject({ saved: true, record: { id: 7 } })
    expect(writes(found)).toEqual([])
    const absent = service({ answers: [ok({ id: 9 })] })
    expect(await create(TEST_USER, USER, { unsure: true, press })).toMatchObject({ saved: true })
    expect(writes(absent)).toEqual(['POST test/user/add'])
  })

  it('marks the guard unsure, with its press, before the request leaves, so a page that dies meanwhile asks first', async () => {
    const guard = { unsure: false, press: null }
    const seen = []
    service({ answers: [] })
    fakeTransport((config) => {
      if (config.method === 'post') seen.push([guard.unsure, guard.press && guard.press.body.name])
      return ok({ rows: [], total: 0 })
    })
    await createOnce(guard, { kind: TEST_USER, body: USER, send: () => postHttp('test/user/add', USER) })
    expect(seen).toEqual([[true, '王小月']])
    expect(guard).toEqual({ unsure: false, press: null })
  })
})

describe('recognising a create in its list', () => {
  const at = 1_700_000_000_000
  it.each([
    ['same values, made since the press', { createTime: at + 5 }, [], 1],
    ['there before the press', { createTime: at + 5 }, ['1'], null],
    ['list before unknown: made since, within the clock slack', { createTime: at - CLOCK_SLACK_MS + 1 }, null, 1],
    ['list before unknown: made before the press', { createTime: at - CLOCK_SLACK_MS - 1 }, null, null],
    ['another phone', { phone: '13900000002' }, [], null],
    ['a longer name', { name: '王小月月' }, [], null],
    ['another sex', { sex: 1 }, [], null],
    ['the birthday on the same day', { birthday: USER.birthday + 3600000 }, [], 1]
  ])('test user: %s', (_, change, before, id) => {
    const found = ofPress(TEST_USER, [{ id: 1, ...USER, createTime: at, ...change }], { body: { ...USER, name: ' 王小月' }, at, before })
    expect(found.length ? found[0].id : null).toBe(id)
  })

  it('an account by its login name, name and status; a task by its test user, scale and the name and time stamped at the press', () => {
    const press = (body) => ({ body, at, before: [] })
    expect(ofPress(ACCOUNT, [{ id: 3, ...ACCOUNT_BODY }, { id: 4, ...ACCOUNT_BODY, loginName: '139000000091' }], press(ACCOUNT_BODY)).map((r) => r.id)).toEqual([3])
    const body = { testUserIds: '42', scale: 5, beginTime: at, taskName: '王小月-AD8量表-2026-01-01 10:00:00' }
    const rows = [{ id: 8, ...body, beginTime: at - 1000 }, { id: 9, ...body }, { id: 10, ...body, testUserIds: '43' }, { id: 11, ...body }]
    expect(ofPress(TASK, rows, { body, at: 0, before: null }).map((r) => r.id)).toEqual([9, 11])
  })

  it('reads every page the filtered list returns, whatever the service\'s page size and order; a refused page leaves it unknown', async () => {
    const rows = Array.from({ length: 26 }, (_, i) => ({ id: (i * 7) % 26 }))
    const log = service({ lists: { 'test/user/list': rows }, cap: 10 })
    const read = await readAll(TEST_USER.list(USER))
    expect(read.map((r) => r.id).sort((a, b) => a - b)).toEqual(rows.map((r) => r.id).sort((a, b) => a - b))
    expect(log).toEqual([1, 2, 3].map((page) => `GET test/user/list?page=${page}&pageSize=${CHECK_PAGE_SIZE}&status=&name=%E7%8E%8B%E5%B0%8F%E6%9C%88&phone=13900000001`))
    fakeTransport(() => ({ data: { code: 1, msg: '查询失败' } }))
    await expect(readAll(ACCOUNT.list(ACCOUNT_BODY))).rejects.toThrow()
  })

  it('the copies of a done create: all but the one answered, else all but the first made', () => {
    const mine = [{ id: 5, createTime: 2 }, { id: 4, createTime: 2 }, { id: 6, createTime: 1 }]
    expect(keepAndCopies(mine, 5)).toMatchObject({ keep: { id: 5 }, copies: [{ id: 4 }, { id: 6 }] })
    expect(keepAndCopies(mine, null)).toMatchObject({ keep: { id: 6 }, copies: [{ id: 5 }, { id: 4 }] })
    expect(keepAndCopies([], null)).toEqual({ keep: null, copies: [] })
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
