import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest'
import { fakeTransport, fakeContext } from './helpers.js'
import { createStore } from '../src/store/index.js'
import { resHttp } from '../src/api/index.js'
import {
  isValidPassword, sorting, getDeviceFingerprint, checkPDFValid, alertModel, confirmModel,
  getUser, download, sex, education, occupation
} from '../src/assets/js/common.js'

beforeEach(() => {
  window.localStorage.clear()
})

afterEach(() => {
  delete window.corvaniHost
})

describe('isValidPassword', () => {
  it.each([
    ['', false],
    ['12345678', false], // eight digits: one class
    ['abcdefgh', false], // eight small letters: one class
    ['abcdefg1', true], // seven small letters and a digit
    ['aB1#xyz', false], // seven characters with all four classes
    ['ABCDEFG!', true],
    ['密码密码密码密码', false], // eight "other" characters: one class
    ['密码密码密码密1', true]
  ])('%j → %s', (password, valid) => {
    expect(isValidPassword(password)).toBe(valid)
  })
})

describe('sorting', () => {
  it('orders numerically in place, newest first with "down"', () => {
    const rows = [{ t: 1700000000000 }, { t: 1800000000000 }, { t: 999 }]
    expect(sorting(rows, 't', 'down')).toBe(rows)
    expect(rows.map((r) => r.t)).toEqual([1800000000000, 1700000000000, 999])
    sorting(rows, 't', 'upon')
    expect(rows.map((r) => r.t)).toEqual([999, 1700000000000, 1800000000000])
    sorting(rows, 't', 'sideways')
    expect(rows.map((r) => r.t)).toEqual([999, 1700000000000, 1800000000000])
  })
})

describe('code tables', () => {
  it('label the codes the way the records carry them', () => {
    expect(sex.find((e) => e.value === 3).text).toBe('未说明')
    expect(education.find((e) => e.value === '10').name).toBe('不详')
    expect(occupation.find((e) => e.value === '0').name).toBe('国家机关、党群组织、企业、事业单位负责人')
  })
})

describe('getDeviceFingerprint', () => {
  it('asks the host once and then answers from the cache', async () => {
    const store = createStore()
    const invoke = vi.fn(async () => ({ device_id: 'abc123' }))
    window.corvaniHost = { invoke }
    expect(await getDeviceFingerprint(store)).toBe('abc123')
    expect(await getDeviceFingerprint(store)).toBe('abc123')
    expect(invoke).toHaveBeenCalledTimes(1)
    expect(invoke).toHaveBeenCalledWith('get_auth_state', undefined)
    expect(store.state.deviceFingerprint).toEqual({ device_id: 'abc123' })
  })

  it('falls back to the development record without the host', async () => {
    const store = createStore()
    expect(await getDeviceFingerprint(store)).toBe('dev-fallback-id')
    expect(store.state.deviceFingerprint).toEqual({ device_id: 'dev-fallback-id' })
  })

  it('fails and caches nothing when the host refuses', async () => {
    const store = createStore()
    window.corvaniHost = { invoke: vi.fn(async () => { throw new Error('设备标识尚未就绪') }) }
    await expect(getDeviceFingerprint(store)).rejects.toThrow('设备标识尚未就绪')
    expect(store.state.deviceFingerprint).toEqual({})
  })
})

describe('checkPDFValid', () => {
  it.each([
    ['200', { status: 200 }, true, null],
    ['404', { status: 404 }, false, '[ERROR] 链接无效，状态码: 404 - http://files.test/r.pdf'],
    ['no answer', { network: true }, false, '[ERROR] 网络错误或跨域问题: http://files.test/r.pdf Network Error']
  ])('%s', async (label, reply, valid, line) => {
    fakeContext()
    fakeTransport(() => reply)
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    expect(await checkPDFValid('http://files.test/r.pdf')).toBe(valid)
    if (line) expect(log).toHaveBeenCalledWith(line)
    else expect(log).not.toHaveBeenCalled()
  })

  it('logs a request that cannot be formed', async () => {
    fakeContext()
    fakeTransport(() => { throw new Error('bad address') })
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    expect(await checkPDFValid('::')).toBe(false)
    expect(log.mock.calls[0][0]).toMatch(/^\[ERROR\] 请求配置错误: :: /)
  })
})

describe('dialogs', () => {
  it('alertModel completes when "确定" is pressed and confirmModel reports the choice', async () => {
    const ctx = fakeContext()
    const alerted = alertModel('error', '手机号<b>错误</b>')
    const [alert] = ctx.dialogs
    expect(alert).toMatchObject({ kind: 'error', title: '系统提示', content: '手机号<b>错误</b>', width: 416, okText: '确定', closable: false, maskClosable: false })
    alert.onOk()
    await expect(alerted).resolves.toBeUndefined()

    const confirmed = confirmModel('确认退出登录')
    const cancelled = confirmModel('是否确认删除', { okText: '删除' })
    expect(ctx.dialogs[1]).toMatchObject({ kind: 'confirm', okText: '确定', cancelText: '取消', title: '系统提示' })
    expect(ctx.dialogs[2].okText).toBe('删除')
    ctx.dialogs[1].onOk()
    ctx.dialogs[2].onCancel()
    expect(await confirmed).toBe(true)
    expect(await cancelled).toBe(false)
  })
})

describe('getUser and download', () => {
  it('getUser sends nothing without an identifier and gives an empty record on refusal', async () => {
    fakeContext()
    const calls = fakeTransport((config) => config.url.includes('testUserId=7')
      ? { data: { code: 0, data: { id: 7, name: '张三' } } }
      : { data: { code: 500, msg: '不存在' } })
    expect(await getUser('')).toBeUndefined()
    expect(calls).toHaveLength(0)
    expect(await getUser(7)).toEqual({ id: 7, name: '张三' })
    expect(calls[0].url).toBe(resHttp().target + 'test/user/parents?testUserId=7')
    expect(await getUser(8)).toEqual({})
  })

  it('download follows the file address as a link and leaves nothing behind', () => {
    const clicked = []
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function () {
      clicked.push({ href: this.href, target: this.target, attached: document.body.contains(this) })
    })
    download({ eegPath: 'files/eeg/1.edf' }, 'eegPath')
    download(null, 'eegPath')
    download({ eegPath: 'x' }, '')
    expect(click).toHaveBeenCalledTimes(1)
    expect(clicked[0]).toEqual({ href: resHttp().download + 'files/eeg/1.edf', target: '', attached: true })
    expect(document.querySelectorAll('a')).toHaveLength(0)
  })
})
