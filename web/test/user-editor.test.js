import process from 'node:process'
import { describe, it, expect, afterEach, vi } from 'vitest'
import { resetUnreachableState, UNREACHABLE_TEXT } from '../src/api/index.js'
import { fakeTransport, heldTransport } from './helpers.js'
import { mountWith, settle } from './mount.js'
import ChangeUser from '../src/components/ChangeUser.vue'
import Region from '../src/components/Region.vue'

const ok = (data, msg = '成功') => ({ code: 0, msg, data })
const PROVINCES = [{ code: '130000', name: '河北省' }, { code: '110000', name: '北京市' }]
const children = (parent) => [{ code: parent + '01', name: parent + '甲' }, { code: parent + '02', name: parent + '乙' }]
const parentOf = (path) => decodeURIComponent(path.split('parentCode=')[1] || '')

let wrapper
afterEach(() => {
  if (wrapper) wrapper.destroy()
  wrapper = null
  vi.useRealTimers()
  resetUnreachableState()
})

describe('region picker', { timeout: 30000 }, () => {
  it('starts 100 ms after it is shown and loads an edited record\'s levels one after another', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] })
    const transport = heldTransport()
    const codes = ['13', '1301', '130101', '13010101', '1301010101']
    const mounted = mountWith(Region, { propsData: { data: codes, name: ['a', 'b', 'c', 'd', 'e'] } })
    wrapper = mounted.wrapper
    vi.advanceTimersByTime(99)
    expect(transport.pending).toHaveLength(0)
    vi.advanceTimersByTime(1)
    vi.useRealTimers()
    for (let level = 0; level < 5; level++) {
      await settle()
      expect(transport.pending).toHaveLength(level + 1)
      transport.answer(level, ok(children(parentOf(transport.paths()[level]) || 'p')))
    }
    await settle()
    expect(transport.paths().map(parentOf)).toEqual(['', '13', '1301', '130101', '13010101'])
    expect(wrapper.vm.options.map((list) => list.length)).toEqual([2, 2, 2, 2, 2])
    expect(wrapper.vm.selection.codes).toEqual(codes)
    // Opening publishes nothing: the editor has already published the record's region.
    expect(mounted.store.state.regionValue).toEqual([])
  })

  it('a new choice drops the choices below and their lists; an answer to an earlier choice never lands', async () => {
    const transport = heldTransport()
    const mounted = mountWith(Region, { propsData: { data: ['13', '1301', '130101', '13010101'], name: ['a', 'b', 'c', 'd'] } })
    wrapper = mounted.wrapper
    const vm = wrapper.vm
    clearTimeout(vm.timer)
    vm.options = [PROVINCES, children('13'), children('1301'), children('130101'), children('13010101')]
    vm.selection = { codes: ['13', '1301', '130101', '13010101'], names: ['a', 'b', 'c', 'd'] }
    mounted.store.commit('initRegionValue', vm.selection.codes.slice())

    vm.onChoose(1, { value: '1302', label: '13乙' })
    await settle()
    expect(vm.selection.codes).toEqual(['13', '1302'])
    expect(vm.options.map((list) => list.length)).toEqual([2, 2, 0, 0, 0])
    // Until the level below has loaded, the store holds only the path above the choice.
    expect(mounted.store.state.regionValue).toEqual(['13'])

    vm.onChoose(0, { value: '110000', label: '北京市' })
    await settle()
    const [first, second] = transport.paths().map(parentOf)
    expect([first, second]).toEqual(['1302', '110000'])
    transport.answer(1, ok(children('110000')))
    await settle()
    transport.answer(0, ok(children('1302')))
    await settle()
    expect(vm.options[1].map((item) => item.code)).toEqual(['11000001', '11000002'])
    expect(vm.options[2]).toEqual([])
    expect(mounted.store.state.regionValue).toEqual(['110000'])
    expect(mounted.store.state.regionName).toEqual(['北京市'])

    vm.onClear(0)
    expect(mounted.store.state.regionValue).toEqual([])
    expect(vm.options.map((list) => list.length)).toEqual([2, 0, 0, 0, 0])
  })

  it('a refused level shows the service\'s text, one without answer the common text; the choice is still recorded', async () => {
    const transport = heldTransport()
    const mounted = mountWith(Region, {})
    wrapper = mounted.wrapper
    const vm = wrapper.vm
    clearTimeout(vm.timer)
    vm.options = [PROVINCES, [], [], [], []]
    vm.onChoose(0, { value: '130000', label: '河北省' })
    await settle()
    transport.answer(0, { code: 1, msg: '区域查询失败', data: null })
    await settle()
    expect(mounted.ctx.Message.error).toHaveBeenCalledWith('区域查询失败')
    expect(mounted.store.state.regionValue).toEqual(['130000'])
    vm.onChoose(0, { value: '110000', label: '北京市' })
    await settle()
    transport.fail(1)
    await settle()
    expect(mounted.ctx.Message.error).toHaveBeenLastCalledWith(UNREACHABLE_TEXT)
    expect(mounted.store.state.regionValue).toEqual(['110000'])

    // The same choice again retries the failed level once; after it has loaded, the same choice is
    // nothing new.
    vm.onChoose(0, { value: '110000', label: '北京市' })
    vm.onChoose(0, { value: '110000', label: '北京市' })
    await settle()
    expect(transport.paths().map(parentOf)).toEqual(['130000', '110000', '110000'])
    transport.answer(2, ok(children('110000')))
    await settle()
    expect(vm.options[1].map((item) => item.code)).toEqual(['11000001', '11000002'])
    vm.onChoose(0, { value: '110000', label: '北京市' })
    await settle()
    expect(transport.paths()).toHaveLength(3)
    expect(mounted.store.state.regionValue).toEqual(['110000'])
  })
})

describe('test-user editor', { timeout: 30000 }, () => {
  const ROW = {
    id: 7, name: '王五', sex: 2, birthday: new Date(2000, 1, 2).getTime(), phone: '13800001111', idCard: '', hospitalId: '',
    region: '13,1301,130101,13010101', regionName: 'a,b,c,d', address: '人民路1号', createTime: 1, parents: []
  }

  function openEditor (record, kind) {
    const transport = heldTransport()
    const mounted = mountWith(ChangeUser, { path: '/user' })
    wrapper = mounted.wrapper
    const closes = []
    mounted.bus.on('initChangeUserSuccess', (saved) => closes.push(saved))
    mounted.bus.emit('initChangeUser', true, record, kind)
    return { ...mounted, transport, closes }
  }

  it('ignores an opening without show or record', () => {
    const { bus } = openEditor(ROW, 2)
    wrapper.vm.onCancel()
    bus.emit('initChangeUser', false, ROW, 2)
    bus.emit('initChangeUser', true, undefined, 1)
    expect(wrapper.vm.visible).toBe(false)
    bus.off('initChangeUserSuccess')
  })

  it('a double press on "确定" sends one request; success closes with true', async () => {
    const { transport, closes, store, ctx, bus } = openEditor(ROW, 2)
    expect(wrapper.vm.title).toBe('编辑')
    expect(store.state.regionValue).toEqual(['13', '1301', '130101', '13010101'])
    await settle()
    wrapper.vm.onConfirm()
    wrapper.vm.onConfirm()
    await settle()
    const saves = transport.pending.filter((p) => p.config.url.endsWith('test/user/edit'))
    expect(saves).toHaveLength(1)
    expect(saves[0].config.method).toBe('put')
    transport.answer(transport.pending.indexOf(saves[0]), ok({ id: 7 }, '修改成功'))
    await settle()
    expect(ctx.Message.success).toHaveBeenCalledWith('修改成功')
    expect(wrapper.vm.visible).toBe(false)
    expect(closes).toEqual([true])
    bus.off('initChangeUserSuccess')
  })

  it('a refused or unanswered save keeps the dialog open with everything typed and emits nothing', async () => {
    const { transport, closes, ctx, bus } = openEditor(ROW, 2)
    wrapper.vm.record.address = '新地址'
    wrapper.vm.onConfirm()
    await settle()
    const index = transport.paths().indexOf('test/user/edit')
    transport.answer(index, { code: 1, msg: '手机号已存在', data: null })
    await settle()
    expect(ctx.Message.error).toHaveBeenCalledWith('手机号已存在')
    wrapper.vm.onConfirm()
    await settle()
    transport.fail(transport.paths().lastIndexOf('test/user/edit'))
    await settle()
    expect(ctx.Message.error).toHaveBeenLastCalledWith(UNREACHABLE_TEXT)
    expect(wrapper.vm.visible).toBe(true)
    expect(wrapper.vm.saving).toBe(false)
    expect(wrapper.vm.record.address).toBe('新地址')
    expect(closes).toEqual([])
    bus.off('initChangeUserSuccess')
  })

  it('a check failure shows its message and sends nothing; "取消" closes with false and leaves the opener\'s record', async () => {
    const { transport, closes, ctx, bus, store } = openEditor(ROW, 2)
    wrapper.vm.record.name = ''
    wrapper.vm.onConfirm()
    await settle()
    expect(ctx.dialogs.map((d) => [d.kind, d.content])).toEqual([['error', '姓名不能为空']])
    expect(transport.paths().filter((p) => p.startsWith('test/user'))).toEqual([])
    wrapper.vm.onCancel()
    expect(closes).toEqual([false])
    expect(ROW.name).toBe('王五')
    // An add opened next starts with no region at all.
    bus.emit('initChangeUser', true, {}, 1)
    expect(wrapper.vm.title).toBe('添加')
    expect(store.state.regionValue).toEqual([])
    expect(wrapper.vm.record.parents.map((p) => p.relation)).toEqual([1, 2])
    bus.off('initChangeUserSuccess')
  })
})

describe('test-user editor draft', { timeout: 30000 }, () => {
  const ROW = {
    id: 7, name: '王五', sex: 2, birthday: new Date(2000, 1, 2).getTime(), phone: '13800001111', idCard: '', hospitalId: '',
    region: '13,1301,130101,13010101', regionName: 'a,b,c,d', address: '人民路1号', createTime: 1, parents: []
  }

  it('what is typed is kept for a reload, the editor opens again with it, and the draft goes when closed', async () => {
    heldTransport()
    let mounted = mountWith(ChangeUser, { path: '/user' })
    mounted.bus.emit('initChangeUser', true, ROW, 2)
    mounted.wrapper.vm.record.address = '新地址'
    await settle()
    mounted.wrapper.destroy()
    // The page comes back: a new editor (and a new shared state) from the session's draft.
    mounted = mountWith(ChangeUser, { path: '/user' })
    wrapper = mounted.wrapper
    expect(wrapper.vm.visible).toBe(true)
    expect(wrapper.vm.kind).toBe(2)
    expect(wrapper.vm.record).toMatchObject({ id: 7, address: '新地址' })
    expect(mounted.store.state.regionValue).toEqual(['13', '1301', '130101', '13010101'])
    wrapper.vm.onCancel()
    wrapper.destroy()
    mounted = mountWith(ChangeUser, { path: '/user' })
    wrapper = mounted.wrapper
    expect(wrapper.vm.visible).toBe(false)
  })
  it.each(['Asia/Shanghai', 'America/Los_Angeles'])('in %s every field comes back as typed and the save sends what it would have sent without the reload', async (zone) => {
    const before = process.env.TZ
    process.env.TZ = zone
    try {
      const typed = {
        name: '赵 六', sex: 3, birthdayText: new Date(2019, 2, 4), phone: '13800002222', idCard: '11010120190304001X',
        hospitalId: 'H-7', address: '人民路 1 号 "东门"'
      }
      const relatives = [
        { name: '赵父', phone: '13900001111', birthdayText: new Date(1988, 0, 31), education: '2', occupation: '1' },
        { name: '', phone: '', birthdayText: '', education: '', occupation: '' }
      ]
      const region = { codes: ['13', '1301', '130101', '13010101'], names: ['河北省', '石家庄市', '长安区', '建北街道'] }
      const fill = (mounted) => {
        Object.assign(mounted.wrapper.vm.record, typed)
        mounted.wrapper.vm.record.parents.forEach((relative, i) => Object.assign(relative, relatives[i]))
        mounted.store.commit('initRegionValue', region.codes.slice())
        mounted.store.commit('initRegionName', region.names.slice())
      }
      const bodyOfSave = async (mounted) => {
        const calls = fakeTransport((config) => config.method === 'post' ? { data: { code: 0, msg: '添加成功' } } : { data: { code: 0, data: { rows: [], total: 0 } } })
        await mounted.wrapper.vm.onConfirm()
        const post = calls.find((c) => c.method === 'post')
        return post && JSON.parse(post.data)
      }
      heldTransport()
      // Without a reload.
      let mounted = mountWith(ChangeUser, { path: '/user' })
      mounted.bus.emit('initChangeUser', true, {}, 1)
      fill(mounted)
      const direct = await bodyOfSave(mounted)
      mounted.wrapper.destroy()

      mounted = mountWith(ChangeUser, { path: '/user' })
      mounted.bus.emit('initChangeUser', true, {}, 1)
      fill(mounted)
      await settle()
      const kept = JSON.parse(JSON.stringify({ record: mounted.wrapper.vm.record }))
      mounted.wrapper.destroy()
      mounted = mountWith(ChangeUser, { path: '/user' })
      wrapper = mounted.wrapper
      const record = wrapper.vm.record
      expect(JSON.parse(JSON.stringify({ record }))).toEqual(kept)
      expect(record.birthdayText).toBeInstanceOf(Date)
      expect([record.birthdayText.getFullYear(), record.birthdayText.getMonth() + 1, record.birthdayText.getDate()]).toEqual([2019, 3, 4])
      expect(record.parents[0].birthdayText.getTime()).toBe(relatives[0].birthdayText.getTime())
      expect([mounted.store.state.regionValue, mounted.store.state.regionName]).toEqual([region.codes, region.names])
      await settle()
      expect(wrapper.find('.change-user-birthday input').element.value).toBe('2019-03-04')
      const restored = await bodyOfSave(mounted)
      expect(direct).toBeTruthy()
      expect(restored).toEqual(direct)
    } finally {
      process.env.TZ = before
    }
  })
})
