import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest'
import { fakeTransport } from './helpers.js'
import { mountWith, settle } from './mount.js'
import config from '../config/index.js'
import Login, { signInProblem } from '../src/pages/login/index.vue'

let wrapper
beforeEach(() => {
  window.localStorage.clear()
  vi.spyOn(console, 'log').mockImplementation(() => {})
})

afterEach(() => {
  if (wrapper) wrapper.destroy()
  wrapper = null
  vi.useRealTimers()
})

async function showLogin () {
  const mounted = mountWith(Login, { path: '/login' })
  wrapper = mounted.wrapper
  await settle()
  return mounted
}

const pressEnter = () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', keyCode: 13 }))

describe('sign-in checks, in order', () => {
  it.each([
    ['', '', '手机号不能为空'],
    ['', 'secret', '手机号不能为空'],
    ['12800000000', '', '请填写有效的手机号'], // second digit 2
    ['1380000000', 'x', '请填写有效的手机号'], // ten digits
    ['23800000000', 'x', '请填写有效的手机号'],
    ['13800000000', '', '密码不能为空'],
    ['19912345678', 'x', '']
  ])('%j / %j → %j', (loginName, password, message) => {
    expect(signInProblem({ loginName, password })).toBe(message)
  })

  it('a failed check shows its toast and sends nothing', async () => {
    const calls = fakeTransport(() => ({ data: { code: 0 } }))
    const { ctx } = await showLogin()
    await wrapper.find('.login-name input').setValue('13800000001')
    await wrapper.find('.login-submit').trigger('click')
    expect(ctx.Message.error).toHaveBeenCalledWith('密码不能为空')
    expect(calls).toHaveLength(0)
  })
})

describe('sign-in page', () => {
  it('logs the device identity, keeps the name to digits and fills in the demonstration password', async () => {
    fakeTransport(() => ({ data: { code: 0 } }))
    await showLogin()
    expect(console.log).toHaveBeenCalledWith('[INFO]device_id=dev-fallback-id')
    const name = wrapper.find('.login-name input')
    await name.setValue('13a8')
    expect(wrapper.vm.form.loginName).toBe('138')
    expect(wrapper.vm.form.password).toBe('')
    await name.setValue(config.demoAccount)
    expect(wrapper.find('.login-password input').element.value).toBe(config.demoPassword)
  })

  it('stores the account before the route changes, 500 ms after the success toast', async () => {
    const account = { jwtToken: 'tok', userId: 9, userName: 'admin', loginName: '13800000000', roleName: '机构管理员' }
    const calls = fakeTransport(() => ({ data: { code: 0, msg: '登录成功', data: account } }))
    const { ctx, store } = await showLogin()
    vi.useFakeTimers()
    wrapper.setData({ form: { loginName: '13800000000', password: 'Corvani@2026' } })
    await wrapper.find('.login-submit').trigger('click')
    await vi.advanceTimersByTimeAsync(0)
    expect(JSON.parse(calls[0].data)).toEqual({ loginName: '13800000000', password: 'Corvani@2026' })
    expect(ctx.Message.success).toHaveBeenCalledWith('登录成功')
    expect(JSON.parse(window.localStorage.getItem('account'))).toEqual(account)
    expect(store.state.account).toEqual(account)
    await vi.advanceTimersByTimeAsync(499)
    expect(ctx.router.replace).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(ctx.router.replace).toHaveBeenCalledWith('/')
  })

  it('each press of "登录" starts loading the UI kit beside the sign-in request', async () => {
    const calls = fakeTransport(() => ({ data: { code: 1, msg: 'no' } }))
    const { ctx } = await showLogin()
    expect(ctx.kit.load).not.toHaveBeenCalled()
    await wrapper.find('.login-submit').trigger('click')
    expect(ctx.kit.load).toHaveBeenCalledTimes(1)
    wrapper.setData({ form: { loginName: '13800000000', password: 'x' } })
    await wrapper.find('.login-submit').trigger('click')
    expect(ctx.kit.load).toHaveBeenCalledTimes(2)
    await settle()
    expect(calls).toHaveLength(1)
  })

  it('draws the same markup with the kit\'s component sources as with its prebuilt bundle', async () => {
    fakeTransport(() => ({ data: { code: 0 } }))
    const own = mountWith(Login, { path: '/login' }).wrapper
    // Without its own components the page takes the prebuilt bundle's, which the kit registers.
    const prebuilt = mountWith({ ...Login, components: {} }, { path: '/login' }).wrapper
    await settle()
    await own.find('.login-name input').setValue('13800000000')
    await prebuilt.find('.login-name input').setValue('13800000000')
    expect(own.find('.login-name').exists()).toBe(true)
    expect(own.element.outerHTML).toBe(prebuilt.element.outerHTML)
    own.destroy()
    prebuilt.destroy()
  })

  it('shows a refusal in the error dialog and keeps the form', async () => {
    fakeTransport(() => ({ data: { code: 1, msg: '账号或密码错误' } }))
    const { ctx } = await showLogin()
    wrapper.setData({ form: { loginName: '13912345678', password: 'wrong-pass' } })
    await wrapper.find('.login-submit').trigger('click')
    await settle()
    expect(ctx.dialogs).toMatchObject([{ kind: 'error', title: '系统提示', content: '账号或密码错误' }])
    expect(wrapper.vm.form).toEqual({ loginName: '13912345678', password: 'wrong-pass' })
    expect(window.localStorage.getItem('account')).toBeNull()
    expect(ctx.router.replace).not.toHaveBeenCalled()
  })

  it('Enter submits while the page is shown, and does nothing once it has gone', async () => {
    const calls = fakeTransport(() => ({ data: { code: 1, msg: 'no' } }))
    const { ctx } = await showLogin()
    pressEnter()
    expect(ctx.Message.error).toHaveBeenCalledWith('手机号不能为空')
    wrapper.setData({ form: { loginName: '13800000000', password: 'x' } })
    pressEnter()
    await settle()
    expect(calls).toHaveLength(1)
    wrapper.destroy()
    wrapper = null
    pressEnter()
    await settle()
    expect(calls).toHaveLength(1)
    expect(ctx.Message.error).toHaveBeenCalledTimes(1)
  })

  it('leaves Enter unarmed when the device identity cannot be had', async () => {
    window.corvaniHost = { invoke: async () => { throw new Error('设备标识尚未就绪') } }
    vi.spyOn(console, 'error').mockImplementation(() => {})
    try {
      const { ctx } = await showLogin()
      pressEnter()
      expect(ctx.Message.error).not.toHaveBeenCalled()
      await wrapper.find('.login-submit').trigger('click')
      expect(ctx.Message.error).toHaveBeenCalledWith('手机号不能为空')
    } finally {
      delete window.corvaniHost
    }
  })
})
