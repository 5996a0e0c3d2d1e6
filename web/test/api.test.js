import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest'
import { fakeTransport, heldTransport, fakeContext, header, flush } from './helpers.js'
import {
  getHttp, postHttp, putHttp, deleteHttp, headHttp, blobHttp, resHttp, withQuery, envelope,
  askService, resetUnreachableState, UNREACHABLE_TEXT, endSession
} from '../src/api/index.js'
import { baseAddresses } from '../config/proxy.js'

const TARGET = resHttp().target

beforeEach(() => {
  window.localStorage.clear()
})

afterEach(() => {
  vi.useRealTimers()
})

describe('base addresses', () => {
  it.each([
    ['http://127.0.0.1:47300', 'http://127.0.0.1:47300/cognition-api/', 'ws://127.0.0.1:47300/cognition-api/ws/', 'http://127.0.0.1:47300/'],
    ['https://api.example.org/', 'https://api.example.org/cognition-api/', 'wss://api.example.org/cognition-api/ws/', 'https://api.example.org/']
  ])('%s', (origin, target, socket, download) => {
    expect(baseAddresses(origin)).toEqual({ target, socket, download })
  })
})

describe('requests', () => {
  it('sends the stored token, afresh at every call, and an empty one when nothing is stored', async () => {
    fakeContext()
    const calls = fakeTransport(() => ({ data: { code: 0, msg: '', data: null } }))
    await getHttp('statistics/overview')
    window.localStorage.setItem('account', JSON.stringify({ jwtToken: 'tok-1' }))
    await getHttp('statistics/overview')
    window.localStorage.setItem('account', JSON.stringify({ jwtToken: 'tok-2' }))
    await putHttp('admin/user/edit', { id: 1 })
    expect(calls.map((c) => header(c, 'jwtToken'))).toEqual(['', 'tok-1', 'tok-2'])
    expect(calls[0].url).toBe(TARGET + 'statistics/overview')
    expect(header(calls[0], 'Accept')).toBe('application/json, text/plain, */*')
    expect(calls.every((c) => !c.withCredentials)).toBe(true)
    expect(calls.every((c) => c.timeout === 120000)).toBe(true)
  })

  it('shapes bodies and content types per operation', async () => {
    fakeContext()
    const calls = fakeTransport(() => ({ data: { code: 0 } }))
    await postHttp('admin/login')
    await postHttp('admin/login', { loginName: '13800000000', password: 'x' })
    await deleteHttp('admin/user/delete?id=3')
    await deleteHttp('test/user/batch/delete', [4, 5])
    const [emptyPost, post, bareDelete, batchDelete] = calls
    expect(emptyPost.data).toBe('{}')
    expect(header(emptyPost, 'Content-Type')).toBe('application/json;charset=utf-8')
    expect(JSON.parse(post.data)).toEqual({ loginName: '13800000000', password: 'x' })
    expect(bareDelete.method).toBe('delete')
    expect(bareDelete.data).toBeUndefined()
    expect(header(bareDelete, 'Content-Type')).toBeUndefined()
    expect(batchDelete.data).toBe('[4,5]')
    expect(header(batchDelete, 'Content-Type')).toBe('application/json;charset=utf-8')
  })

  it('HEAD goes to the absolute address without token, uncached, and fails outside 2xx', async () => {
    fakeContext()
    const calls = fakeTransport((config) => ({ status: config.url.endsWith('missing.pdf') ? 404 : 200 }))
    const ok = await headHttp('http://files.test/report.pdf')
    expect(ok.status).toBe(200)
    await expect(headHttp('http://files.test/missing.pdf')).rejects.toMatchObject({ response: { status: 404 } })
    expect(calls[0].url).toBe('http://files.test/report.pdf')
    expect(calls[0].method).toBe('head')
    expect(calls[0].timeout).toBe(10000)
    expect(header(calls[0], 'Cache-Control')).toBe('no-cache')
    expect(header(calls[0], 'Pragma')).toBe('no-cache')
    expect(header(calls[0], 'jwtToken')).toBeUndefined()
  })

  it('reads files below the download base as binary without token', async () => {
    fakeContext()
    window.localStorage.setItem('account', JSON.stringify({ jwtToken: 'tok' }))
    const calls = fakeTransport(() => ({ data: 'PK...' }))
    await blobHttp('files/manuals/doctor.docx')
    expect(calls[0].url).toBe(resHttp().download + 'files/manuals/doctor.docx')
    expect(calls[0].responseType).toBe('blob')
    expect(header(calls[0], 'jwtToken')).toBeUndefined()
  })

  it('encodes query values, keeping key order and empty values', () => {
    expect(withQuery('test/user/list', { page: 1, pageSize: 10, status: '', name: 'A&B=#1 张', phone: null }))
      .toBe('test/user/list?page=1&pageSize=10&status=&name=A%26B%3D%231%20%E5%BC%A0&phone=')
  })
})

describe('expired session', () => {
  const expired = { data: { code: 401, msg: '登录已过期，请重新登录' } }

  it('a burst of 401 answers gives one toast, one redirect and one removal of the account', async () => {
    vi.useFakeTimers()
    const ctx = fakeContext({ path: '/user' })
    window.localStorage.setItem('account', '{"jwtToken":"old"}')
    window.localStorage.setItem('task', '{"id":1}')
    const removeItem = vi.spyOn(Storage.prototype, 'removeItem')
    fakeTransport(() => expired)
    const second = vi.fn()
    const first = getHttp('test/user/list')
    postHttp('task/add', {}).then(second, second)
    expect(await first).toBeUndefined()
    // Sent before the move to sign-in, the second answer says and settles nothing.
    await vi.advanceTimersByTimeAsync(0)
    expect(second).not.toHaveBeenCalled()
    expect(ctx.Message.warning).toHaveBeenCalledTimes(1)
    expect(ctx.Message.warning).toHaveBeenCalledWith('登录已过期，请重新登录')
    expect(ctx.router.replace).toHaveBeenCalledTimes(1)
    expect(ctx.router.replace).toHaveBeenCalledWith('/login')
    expect(removeItem).toHaveBeenCalledTimes(1)
    expect(window.localStorage.getItem('account')).toBeNull()
    expect(window.localStorage.getItem('task')).toBe('{"id":1}')

    // Within the quiet period further 401 answers are swallowed, even on another screen.
    ctx.router.currentRoute = { path: '/report' }
    vi.advanceTimersByTime(4000)
    expect(await getHttp('task/report/center')).toBeUndefined()
    expect(ctx.router.replace).toHaveBeenCalledTimes(1)

    // Six seconds after the first redirect, a 401 redirects again.
    vi.advanceTimersByTime(2000)
    expect(await getHttp('task/report/center')).toBeUndefined()
    expect(ctx.Message.warning).toHaveBeenCalledTimes(2)
    expect(ctx.router.replace).toHaveBeenCalledTimes(2)
  })

  it('a 401 while the sign-in page is shown is swallowed without touching anything', async () => {
    const ctx = fakeContext({ path: '/login' })
    window.localStorage.setItem('account', '{"jwtToken":"old"}')
    fakeTransport(() => expired)
    expect(await postHttp('admin/login', {})).toBeUndefined()
    expect(ctx.Message.warning).not.toHaveBeenCalled()
    expect(ctx.router.replace).not.toHaveBeenCalled()
    expect(window.localStorage.getItem('account')).toBe('{"jwtToken":"old"}')
  })

  it('an HTTP-level 401 is a transport failure, not a session expiry', async () => {
    const ctx = fakeContext({ path: '/user' })
    fakeTransport(() => ({ status: 401, data: { code: 401, msg: 'x' } }))
    await expect(getHttp('test/user/list')).rejects.toBeTruthy()
    expect(ctx.router.replace).not.toHaveBeenCalled()
  })
})

describe('answers that arrive after the move to sign-in', () => {
  const refusal = { code: 500, msg: '查询失败：服务繁忙', data: null }
  const expired = { code: 401, msg: '登录已过期，请重新登录', data: null }

  // The test user and its records asked for at once, as the details view does; `move` sends the
  // console to sign-in while the records are on their way, `late` answers them afterwards.
  it.each([
    ['the other call answered 401, then the refusal', (held) => held.answer(0, expired), (held) => held.answer(1, refusal)],
    ['the other call answered 401, then no answer', (held) => held.answer(0, expired), (held) => held.fail(1)],
    ['a sign-out, then the refusal', () => endSession(), (held) => held.answer(1, refusal)]
  ])('%s: nothing is said and the screen is not resumed', async (label, move, late) => {
    resetUnreachableState()
    const ctx = fakeContext({ path: '/user/details' })
    const held = heldTransport()
    const resumed = vi.fn()
    getHttp('test/user/parents?testUserId=7')
    askService(getHttp('task/user/tasks?testUserId=7')).then(resumed, resumed)
    move(held)
    await flush()
    ctx.router.currentRoute = { path: '/login' }
    late(held)
    await flush()
    expect(ctx.Message.error).not.toHaveBeenCalled()
    expect(resumed).not.toHaveBeenCalled()
    // What the sign-in page sends afterwards is answered as ever.
    const shown = askService(getHttp('statistics/overview'))
    held.answer(2, refusal)
    expect(await shown).toBeNull()
    expect(ctx.Message.error.mock.calls).toEqual([['查询失败：服务繁忙']])
  })
})

describe('caller convention helper', () => {
  it.each([
    ['success', { data: { code: 0, msg: 'ok', data: [1] } }, { code: 0, msg: 'ok', data: [1] }, null],
    ['refusal', { data: { code: 500, msg: '失败了' } }, null, '失败了'],
    ['text that is not JSON', { data: '<html>oops</html>' }, null, ''],
    ['401', { data: { code: 401, msg: 'expired' } }, null, undefined],
    ['no answer', { network: true }, null, undefined]
  ])('%s', async (label, reply, expected, shown) => {
    fakeContext({ path: '/user' })
    fakeTransport(() => reply)
    const onRefusal = vi.fn()
    expect(await envelope(getHttp('x'), onRefusal)).toEqual(expected)
    if (shown === null || shown === undefined) expect(onRefusal).not.toHaveBeenCalled()
    else expect(onRefusal).toHaveBeenCalledWith(shown)
  })
})

describe('screens that report an unanswered request', () => {
  it.each([
    ['refusal', { data: { code: 500, msg: '失败了' } }, ['失败了']],
    ['not an envelope', { data: '<html>oops</html>' }, ['']],
    ['no answer', { network: true }, [UNREACHABLE_TEXT]],
    ['HTTP error', { status: 502, data: 'bad gateway' }, [UNREACHABLE_TEXT]],
    ['401', { data: { code: 401, msg: 'expired' } }, []]
  ])('%s', async (label, reply, errors) => {
    resetUnreachableState()
    const ctx = fakeContext({ path: '/user' })
    fakeTransport(() => reply)
    expect(await askService(getHttp('x'))).toBeNull()
    expect(ctx.Message.error.mock.calls.map((c) => c[0])).toEqual(errors)
  })

  it('a burst of unanswered requests shows the toast once', async () => {
    resetUnreachableState()
    const ctx = fakeContext({ path: '/user' })
    fakeTransport(() => ({ network: true }))
    await Promise.all([askService(getHttp('a')), askService(getHttp('b')), askService(getHttp('c'))])
    expect(ctx.Message.error).toHaveBeenCalledTimes(1)
  })
})
