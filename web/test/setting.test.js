import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest'
import { fakeTransport } from './helpers.js'
import { UNREACHABLE_TEXT, resetUnreachableState } from '../src/api/index.js'
import { mountWith, settle } from './mount.js'
import { NOT_SAVED_TEXT, SAVED_TEXT } from '../src/assets/js/createOnce.js'
import Setting from '../src/pages/setting/index.vue'
import { adminProblem, adminQuery, displayName, editAdminBody, ADD, EDIT, WEAK_PASSWORD } from '../src/pages/setting/rules.js'

describe('administrator dialog checks, in order', () => {
  const good = { userName: '王医生', loginName: '13900000001', password: 'Good2026', status: 1 }
  it.each([
    [ADD, {}, '姓名不能为空'],
    [ADD, { ...good, userName: '' }, '姓名不能为空'],
    [ADD, { ...good, loginName: '' }, '手机号不能为空'],
    [ADD, { ...good, loginName: '12' }, ''], // no mobile-number rule here
    [ADD, { ...good, password: '' }, '密码不能为空'],
    [ADD, { ...good, password: '00000000' }, '密码不能以0开头'], // before the strength rule
    [ADD, { ...good, password: '0' }, '密码不能以0开头'],
    [ADD, { ...good, password: 'abcdefgh' }, WEAK_PASSWORD],
    [ADD, { ...good, password: 'abcdefgh', status: undefined }, WEAK_PASSWORD],
    [ADD, { ...good, status: undefined }, '状态不能为空'],
    [ADD, good, ''],
    [EDIT, { ...good, password: undefined }, ''], // no password typed: no password rule
    [EDIT, { ...good, password: '00000000' }, WEAK_PASSWORD],
    [EDIT, { ...good, password: 'abcdefgh' }, WEAK_PASSWORD],
    [EDIT, { ...good, status: '' }, '状态不能为空']
  ])('mode %i, %j → %j', (mode, record, message) => {
    expect(adminProblem(record, mode)).toBe(message)
  })

  it('names a row by its person or else its department; edits send a password only when typed', () => {
    expect(displayName({ userName: '', deptName: '筛查门诊' })).toBe('筛查门诊')
    expect(displayName({ userName: '王医生', deptName: '筛查门诊' })).toBe('王医生')
    expect(editAdminBody({ id: 3, userName: 'a', password: '' })).toEqual({ id: 3, userName: 'a' })
    expect(adminQuery(3, { status: 2, userName: '王' })).toBe('admin/user/list?page=3&pageSize=10&status=2&userName=%E7%8E%8B')
  })
})

describe('administrator accounts screen', { timeout: 30000 }, () => {
  const ROWS = [
    { id: 1, userName: '系统管理员', deptName: '信息科', loginName: '13800000000', status: 1, source: 1 },
    { id: 3, userName: '王医生', deptName: '儿保科', loginName: '13912345678', status: 1, source: 2 },
    { id: 4, userName: '', deptName: '筛查门诊', loginName: '13698765432', status: 2, source: 2 }
  ]
  let wrapper
  let calls
  let answer

  beforeEach(() => {
    answer = (config) => {
      if (config.method === 'get') return { data: { code: 0, data: { rows: ROWS.map((r) => ({ ...r })), total: 31 } } }
      return { data: { code: 0, msg: '修改成功' } }
    }
    calls = fakeTransport((config) => answer(config))
  })
  afterEach(() => {
    if (wrapper) wrapper.destroy()
    wrapper = null
  })

  async function show () {
    const mounted = mountWith(Setting, { path: '/setting' })
    wrapper = mounted.wrapper
    await settle()
    return mounted
  }
  const lastQuery = () => calls.filter((c) => c.method === 'get').pop().url.replace(/^.*cognition-api\//, '')

  it('lists page 1; search reloads the page shown; only source 2 rows have buttons; names fall back', async () => {
    await show()
    expect(lastQuery()).toBe('admin/user/list?page=1&pageSize=10&status=&userName=')
    const rows = wrapper.findAll('.setting-table .ivu-table-row')
    expect(rows.wrappers.map((r) => r.findAll('.setting-edit').length)).toEqual([0, 1, 1])
    expect(rows.at(2).text()).toContain('筛查门诊')
    expect(rows.at(2).text()).toContain('禁用')
    await wrapper.vm.getList(3)
    wrapper.vm.filters.userName = '王'
    await wrapper.find('.setting-search').trigger('click')
    await settle()
    expect(lastQuery()).toBe('admin/user/list?page=3&pageSize=10&status=&userName=%E7%8E%8B')
  })

  it('edits the row itself; cancel reloads the page (restoring it), a save sends the whole row', async () => {
    const { ctx } = await show()
    await wrapper.findAll('.setting-edit').at(0).trigger('click')
    await settle()
    expect(document.querySelector('.admin-login input').disabled).toBe(true)
    wrapper.vm.rows[1].userName = '王主任'
    await settle()
    expect(wrapper.findAll('.setting-table .ivu-table-row').at(1).text()).toContain('王主任')
    document.querySelector('.admin-cancel').click()
    await settle()
    expect(wrapper.vm.dialog.show).toBe(false)
    expect(wrapper.findAll('.setting-table .ivu-table-row').at(1).text()).toContain('王医生')
    expect(calls.filter((c) => c.method === 'get')).toHaveLength(2)

    await wrapper.findAll('.setting-edit').at(0).trigger('click')
    await settle()
    wrapper.vm.rows[1].userName = '王主任'
    document.querySelector('.admin-ok').click()
    await settle()
    const put = calls.find((c) => c.method === 'put')
    expect(put.url).toMatch(/admin\/user\/edit$/)
    expect(JSON.parse(put.data)).toEqual({ ...ROWS[1], userName: '王主任' })
    expect(ctx.Message.success).toHaveBeenCalledWith('修改成功')
    expect(calls.filter((c) => c.method === 'get')).toHaveLength(3)
  })

  it('a failed check or a refusal keeps the dialog open with the message', async () => {
    const { ctx } = await show()
    await wrapper.find('.setting-add').trigger('click')
    await settle()
    document.querySelector('.admin-ok').click()
    expect(ctx.Message.error).toHaveBeenLastCalledWith('姓名不能为空')
    Object.assign(wrapper.vm.dialog.record, { userName: '新人', loginName: '13900000009', password: 'Good2026', status: 1 })
    answer = (config) => (config.method === 'post' ? { data: { code: 403, msg: '无权限操作，仅机构管理员可管理账号' } } : { data: { code: 0, data: { rows: [], total: 0 } } })
    document.querySelector('.admin-ok').click()
    await settle()
    expect(JSON.parse(calls.find((c) => c.method === 'post').data))
      .toEqual({ logo: '', userName: '新人', loginName: '13900000009', password: 'Good2026', status: 1 })
    expect(ctx.Message.error).toHaveBeenLastCalledWith('无权限操作，仅机构管理员可管理账号')
    expect(wrapper.vm.dialog.show).toBe(true)
  })

  // The engine sent the add twice: the first stored it, the second was refused as existing.
  it.each([
    ['not on the list before the press: this save\'s, the dialog closes as saved', false, SAVED_TEXT, false],
    ['on the list before the press: the refusal is shown, the dialog stays', true, null, true]
  ])('an add refused as already existing, the account %s', async (_, there, saved, open) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { ctx } = await show()
    await wrapper.find('.setting-add').trigger('click')
    await settle()
    const typed = { userName: '新人', loginName: '13900000009', password: 'Good2026', status: 1 }
    Object.assign(wrapper.vm.dialog.record, typed)
    let posted = false
    const account = { id: 9, ...typed, password: undefined, deptName: '', source: 2 }
    answer = (config) => {
      if (config.method === 'post') {
        posted = true
        return { data: { code: 1, msg: '该手机号已存在' } }
      }
      const rows = posted || there ? [account] : []
      return { data: { code: 0, data: { rows, total: rows.length } } }
    }
    const lists = () => calls.filter((c) => c.method === 'get').length
    const before = lists()
    document.querySelector('.admin-ok').click()
    await settle()
    expect(wrapper.vm.dialog.show).toBe(open)
    if (saved) {
      expect(ctx.Message.success).toHaveBeenCalledWith(saved)
      expect(ctx.Message.error).not.toHaveBeenCalled()
      expect(lists()).toBe(before + 3)  // the list before, the check, the page reloaded
    } else {
      expect(ctx.Message.error).toHaveBeenLastCalledWith('该手机号已存在')
    }
    warn.mockRestore()
  })

  // An add without an answer may have been stored: the list is asked before anything is said.
  it.each([
    ['HTTP 500, the list answers: nothing was saved', { status: 500, data: 'Internal Server Error' }, false, NOT_SAVED_TEXT],
    ['no connection, nor for the list', { network: true }, true, UNREACHABLE_TEXT]
  ])('an add that gets no answer (%s) tells the operator and keeps the dialog', async (_, failure, listFails, told) => {
    resetUnreachableState()
    const { ctx } = await show()
    await wrapper.find('.setting-add').trigger('click')
    await settle()
    Object.assign(wrapper.vm.dialog.record, { userName: '新人', loginName: '13900000009', password: 'Good2026', status: 1 })
    answer = (config) => (config.method === 'post' || listFails ? failure : { data: { code: 0, data: { rows: [], total: 0 } } })
    document.querySelector('.admin-ok').click()
    await settle()
    expect(ctx.Message.error).toHaveBeenLastCalledWith(told)
    expect(wrapper.vm.dialog.show).toBe(true)
    expect(wrapper.vm.dialog.record.userName).toBe('新人')
  })

  it('a second delete press while the first is under way asks and sends nothing more', async () => {
    const { ctx } = await show()
    await wrapper.findAll('.setting-delete').at(0).trigger('click')
    await wrapper.findAll('.setting-delete').at(1).trigger('click')
    expect(ctx.dialogs).toHaveLength(1)
    ctx.dialogs[0].onOk()
    await wrapper.findAll('.setting-delete').at(0).trigger('click')
    await settle()
    expect(ctx.dialogs).toHaveLength(1)
    expect(calls.filter((c) => c.method === 'delete')).toHaveLength(1)
  })

  it.each([
    ['the list', (config) => config.method === 'get', async () => {}, 0],
    ['a delete', (config) => config.method === 'delete', async (ctx) => {
      await wrapper.findAll('.setting-delete').at(0).trigger('click')
      ctx.dialogs[0].onOk()
    }, 3]
  ])('%s without an answer tells that the service cannot be reached, and keeps the rows', async (_, unanswered, act, rows) => {
    resetUnreachableState()
    const listed = answer
    answer = (config) => (unanswered(config) ? { network: true } : listed(config))
    const { ctx } = await show()
    await act(ctx)
    await settle()
    expect(ctx.Message.error.mock.calls).toEqual([[UNREACHABLE_TEXT]])
    expect(ctx.Message.success).not.toHaveBeenCalled()
    expect(wrapper.findAll('.setting-table .ivu-table-row')).toHaveLength(rows)
  })

  it('deletes after confirmation and reloads; cancelling sends nothing', async () => {
    const { ctx } = await show()
    await wrapper.findAll('.setting-delete').at(0).trigger('click')
    expect(ctx.dialogs[0]).toMatchObject({ kind: 'confirm', content: '是否确认删除' })
    ctx.dialogs[0].onCancel()
    await settle()
    expect(calls.some((c) => c.method === 'delete')).toBe(false)
    await wrapper.findAll('.setting-delete').at(0).trigger('click')
    ctx.dialogs[1].onOk()
    await settle()
    const del = calls.find((c) => c.method === 'delete')
    expect(del.url).toMatch(/admin\/user\/delete\?id=3$/)
    expect(del.data).toBeUndefined()
    expect(calls.filter((c) => c.method === 'get')).toHaveLength(2)
  })
})
