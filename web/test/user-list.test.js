import { describe, it, expect, afterEach, vi } from 'vitest'
import { resetUnreachableState } from '../src/api/index.js'
import { heldTransport } from './helpers.js'
import { mountWith, settle } from './mount.js'
import UserList from '../src/pages/user/index.vue'

const page = (ids, total = ids.length) => ({
  code: 0,
  msg: '查询成功',
  data: { rows: ids.map((id) => ({ id, name: 'n' + id, sex: 1, phone: '', birthday: 0, createTime: id })), total }
})
const query = (path) => Object.fromEntries(new URLSearchParams(path.split('?')[1]))

let wrapper
afterEach(() => {
  if (wrapper) wrapper.destroy()
  wrapper = null
  resetUnreachableState()
})

function mountList () {
  const transport = heldTransport()
  const spin = { show: vi.fn(), hide: vi.fn() }
  const mounted = mountWith(UserList, { path: '/user', mocks: { $Spin: spin } })
  wrapper = mounted.wrapper
  return { ...mounted, transport, spin }
}

describe('test-user list', { timeout: 30000 }, () => {
  it('shows only the newest request\'s answer, newest first, and takes the spinner down once', async () => {
    const { transport, spin } = mountList()
    wrapper.vm.searchName = 'x'
    wrapper.vm.search()
    await settle()
    expect(transport.paths()).toHaveLength(2)
    expect(query(transport.paths()[1])).toEqual({ page: '1', pageSize: '10', status: '', name: 'x', phone: '' })
    transport.answer(1, page([3, 9, 5]))
    await settle()
    transport.answer(0, page([1, 2]))
    await settle()
    expect(wrapper.vm.rows.map((row) => row.id)).toEqual([9, 5, 3])
    expect(spin.show).toHaveBeenCalledTimes(1)
    expect(spin.hide).toHaveBeenCalledTimes(1)
  })

  it('a saved edit reloads the page shown, a cancelled one nothing; leaving stops listening', async () => {
    const { transport, bus } = mountList()
    await settle()
    transport.answer(0, page([1], 25))
    await settle()
    wrapper.vm.getUser(3)
    await settle()
    transport.answer(1, page([21], 25))
    await settle()
    bus.emit('initChangeUserSuccess', false)
    await settle()
    expect(transport.pending).toHaveLength(2)
    bus.emit('initChangeUserSuccess', true)
    await settle()
    expect(query(transport.paths()[2]).page).toBe('3')
    transport.answer(2, page([21], 25))
    await settle()
    wrapper.destroy()
    wrapper = null
    bus.emit('initChangeUserSuccess', true)
    await settle()
    expect(transport.pending).toHaveLength(3)
  })

  it('a page past the end (its last rows deleted) gives way to the last page', async () => {
    const { transport } = mountList()
    await settle()
    transport.answer(0, page([1], 25))
    await settle()
    wrapper.vm.getUser(3)
    await settle()
    transport.answer(1, page([], 20))
    await settle()
    expect(query(transport.paths()[2]).page).toBe('2')
    transport.answer(2, page([11, 12], 20))
    await settle()
    expect(wrapper.vm.page).toBe(2)
    expect(wrapper.vm.rows.map((row) => row.id)).toEqual([12, 11])
  })

  it('the first page fills the table made with the screen; every later page gets a table of its own', async () => {
    const { transport } = mountList()
    const table = () => wrapper.findComponent({ name: 'UserTable' }).vm
    await settle()
    const first = table()
    transport.answer(0, page([1, 2]))
    await settle()
    expect(table()).toBe(first)
    expect(wrapper.findAll('.user-table .ivu-table-body .ivu-table-row')).toHaveLength(2)
    wrapper.vm.getUser(1)
    await settle()
    transport.answer(1, page([3]))
    await settle()
    expect(table()).not.toBe(first)
    expect(wrapper.findAll('.user-table .ivu-table-body .ivu-table-row')).toHaveLength(1)
  })

  it('an unanswered load keeps the rows and ticks nothing away; a refusal shows the error dialog', async () => {
    const { transport, ctx, spin } = mountList()
    await settle()
    transport.answer(0, page([4, 5]))
    await settle()
    wrapper.vm.setUser([{ id: 5 }])
    wrapper.vm.search()
    await settle()
    transport.fail(1)
    await settle()
    expect(ctx.Message.error).toHaveBeenCalledWith('无法连接服务器，请检查网络后重试')
    expect(wrapper.vm.rows.map((row) => row.id)).toEqual([5, 4])
    expect(wrapper.vm.selectedIds).toEqual([5])
    expect(spin.hide).toHaveBeenCalledTimes(2)
    wrapper.vm.search()
    await settle()
    transport.answer(2, { code: 1, msg: '查询失败', data: null })
    await settle()
    expect(ctx.dialogs.map((d) => [d.kind, d.content])).toEqual([['error', '查询失败']])
    expect(wrapper.vm.rows.map((row) => row.id)).toEqual([5, 4])
  })
})
