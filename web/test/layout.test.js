import { describe, it, expect, beforeEach, afterEach } from 'vitest'
import { fakeTransport } from './helpers.js'
import { mountWith, settle } from './mount.js'
import Header, { navEntries, activeEntry } from '../src/components/Header.vue'
import Password, { passwordProblem, WEAK_PASSWORD } from '../src/components/Password.vue'

const ADMIN = { jwtToken: 't', userId: 9, userName: 'admin', loginName: '13800000000', roleName: '机构管理员' }
const DOCTOR = { ...ADMIN, userId: 10, roleName: '医生' }

let wrapper
beforeEach(() => {
  window.localStorage.clear()
})
afterEach(() => {
  if (wrapper) wrapper.destroy()
  wrapper = null
})

describe('header entries', () => {
  it.each([
    [ADMIN, ['首页', '被试档案', '报告中心', '设置', '关于我们']],
    [DOCTOR, ['首页', '被试档案', '报告中心', '关于我们']],
    [null, ['首页', '被试档案', '报告中心', '关于我们']]
  ])('for %j', (account, labels) => {
    expect(navEntries(account).map((e) => e.label)).toEqual(labels)
  })

  it.each([
    ['/', '首页'],
    ['/user', '被试档案'],
    ['/user/details', '被试档案'],
    ['/report', '报告中心'],
    ['/setting', '设置'],
    ['/about', '关于我们'],
    ['/userx', null],
    ['/task/details', null]
  ])('active on %s: %s', (path, label) => {
    const entry = activeEntry(navEntries(ADMIN), path)
    expect(entry ? entry.label : null).toBe(label)
  })

  it('shows the active icon on the active entry only', () => {
    ({ wrapper } = mountWith(Header, { path: '/user/details', account: ADMIN }))
    const active = wrapper.findAll('.header-entry.active')
    expect(active).toHaveLength(1)
    expect(active.at(0).text()).toBe('被试档案')
    expect(active.at(0).find('img').attributes('src')).toBe('static/icon-nav/user-hover@24px.png')
    expect(wrapper.findAll('.header-entry')).toHaveLength(5)
  })
})

describe('header actions', () => {
  it('the logo leads to sign-in without touching storage; an entry pushes its path', async () => {
    window.localStorage.setItem('account', JSON.stringify(ADMIN))
    let ctx
    ({ wrapper, ctx } = mountWith(Header, { path: '/', account: ADMIN }))
    await wrapper.find('.header-logo').trigger('click')
    expect(ctx.router.replace).toHaveBeenCalledWith('/login')
    expect(window.localStorage.getItem('account')).toBe(JSON.stringify(ADMIN))
    await wrapper.findAll('.header-entry').at(2).trigger('click')
    expect(ctx.router.push).toHaveBeenCalledWith('/report')
  })

  it('sign-out asks first: "取消" leaves everything, "确定" clears storage and goes to sign-in', async () => {
    window.localStorage.setItem('account', JSON.stringify(ADMIN))
    window.localStorage.setItem('task', '{}')
    let ctx, store
    ({ wrapper, ctx, store } = mountWith(Header, { path: '/', account: ADMIN }))
    wrapper.vm.onMenu('logout')
    expect(ctx.dialogs[0]).toMatchObject({ kind: 'confirm', content: '确认退出登录', title: '系统提示', okText: '确定' })
    ctx.dialogs[0].onCancel()
    await settle()
    expect(window.localStorage.length).toBe(2)
    expect(ctx.router.replace).not.toHaveBeenCalled()

    wrapper.vm.onMenu('logout')
    ctx.dialogs[1].onOk()
    await settle()
    expect(window.localStorage.length).toBe(0)
    expect(ctx.router.replace).toHaveBeenCalledWith('/login')
    expect(store.state.account).toEqual(ADMIN)
  })

  it('"修改密码" asks the password dialog to open', () => {
    let bus
    ({ wrapper, bus } = mountWith(Header, { account: ADMIN }))
    const seen = []
    bus.on('changePassword', (show) => seen.push(show))
    wrapper.vm.onMenu('password')
    bus.off('changePassword')
    expect(seen).toEqual([true])
  })
})

describe('password change', () => {
  it.each([
    [['', '', ''], '原密码不能为空'],
    [['old', '', 'x'], '新密码不能为空'],
    [['old', 'abcdefg1', ''], '确认密码不能为空'],
    [['old', 'abcdefg1', 'abcdefg2'], '新密码和确认密码不一致'],
    [['old', 'abcdefgh', 'abcdefgh'], WEAK_PASSWORD],
    [['old', 'aB1#xyz', 'aB1#xyz'], WEAK_PASSWORD],
    [['old', 'abcdefg1', 'abcdefg1'], '']
  ])('%j → %s', ([oldPassword, newPassword, confirmPassword], message) => {
    expect(passwordProblem({ oldPassword, newPassword, confirmPassword })).toBe(message)
  })

  async function openDialog (answer) {
    const calls = fakeTransport(() => answer)
    const mounted = mountWith(Password, { path: '/', account: ADMIN })
    wrapper = mounted.wrapper
    mounted.bus.emit('changePassword', false)
    expect(wrapper.vm.visible).toBe(false)
    mounted.bus.emit('changePassword', true)
    expect(wrapper.vm.visible).toBe(true)
    wrapper.setData({ form: { oldPassword: 'Corvani@2026', newPassword: 'abcdefg1', confirmPassword: 'abcdefg1' } })
    return { ...mounted, calls }
  }

  it('an accepted change sends the own id with both passwords, clears storage and goes to sign-in', async () => {
    window.localStorage.setItem('account', JSON.stringify(ADMIN))
    const { ctx, calls } = await openDialog({ data: { code: 0, msg: '修改成功' } })
    await wrapper.vm.submit()
    expect(calls[0].method).toBe('put')
    expect(calls[0].url).toMatch(/\/cognition-api\/admin\/user\/modify$/)
    expect(JSON.parse(calls[0].data)).toEqual({ id: 9, oldPwd: 'Corvani@2026', newPwd: 'abcdefg1' })
    expect(wrapper.vm.visible).toBe(false)
    expect(ctx.Message.success).toHaveBeenCalledWith('修改密码成功')
    expect(window.localStorage.length).toBe(0)
    expect(ctx.router.replace).toHaveBeenCalledWith('/login')
  })

  it('a refusal shows the service text and keeps the dialog, its fields and storage', async () => {
    window.localStorage.setItem('account', JSON.stringify(ADMIN))
    const { ctx } = await openDialog({ data: { code: 1, msg: '原密码错误' } })
    await wrapper.vm.submit()
    expect(ctx.Message.error).toHaveBeenCalledWith('原密码错误')
    expect(wrapper.vm.visible).toBe(true)
    expect(wrapper.vm.form.newPassword).toBe('abcdefg1')
    expect(window.localStorage.getItem('account')).not.toBeNull()
    expect(ctx.router.replace).not.toHaveBeenCalled()
  })

  it('a failed check sends nothing; hiding keeps what was typed', async () => {
    const { ctx, calls } = await openDialog({ data: { code: 0 } })
    wrapper.setData({ form: { confirmPassword: 'different1' } })
    await wrapper.vm.submit()
    expect(ctx.Message.error).toHaveBeenCalledWith('新密码和确认密码不一致')
    expect(calls).toHaveLength(0)
    await wrapper.find('.password-cancel').trigger('click')
    expect(wrapper.vm.visible).toBe(false)
    expect(wrapper.vm.form.oldPassword).toBe('Corvani@2026')
  })
})
