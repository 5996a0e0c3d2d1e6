// The task life cycle of the details view against a fake service: what is sent, in which order, and
// what the operator is shown.
import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest'
import { fakeTransport, fakeContext, flush, heldTransport } from './helpers.js'
import { resetUnreachableState, UNREACHABLE_TEXT } from '../src/api/index.js'
import { createTaskFlow, RELOAD_AFTER_OVER_MS, NO_TERMINAL_DELAY_MS } from '../src/pages/user/details/tasks.js'
import { OVER_TEXT, NO_TERMINAL_TEXT, BUSY_TERMINAL_TEXT, END_ASSESSMENT_TEXT } from '../src/pages/user/details/rules.js'
import { NOT_SAVED_TEXT } from '../src/assets/js/createOnce.js'

const USER = { id: 42, name: '张小明' }
const ok = (data, msg = 'ok') => ({ data: { code: 0, msg, data } })
const refused = (msg) => ({ data: { code: 1, msg, data: null } })
const free = (id) => ({ id, name: '终端' + id, used: 0 })
const busy = (id) => ({ id, name: '终端' + id, used: 1 })

// A service whose answers the test sets per call; every request is logged as "METHOD path" in
// `all`, and but for the task list's pages (the creates' checks) in `log`.
function service (answers = {}) {
  const log = []
  const all = []
  const bodies = []
  const calls = fakeTransport((config) => {
    const path = config.url.replace(/^.*\/cognition-api\//, '')
    const key = config.method.toUpperCase() + ' ' + path.replace(/\?.*$/, '').replace(/^device\/subdevices\/.*/, 'device/subdevices/')
    all.push(config.method.toUpperCase() + ' ' + path)
    if (key !== 'GET task/list') {
      log.push(config.method.toUpperCase() + ' ' + path)
      bodies.push(config.data ? JSON.parse(config.data) : undefined)
    }
    const answer = answers[key]
    if (typeof answer === 'function') return answer(config)
    if (answer) return answer
    if (key === 'POST task/add') return ok({ id: 9, scale: JSON.parse(config.data).scale }, '任务创建成功')
    return ok(null)
  })
  return { log, all, bodies, calls }
}

function flow ({ confirm = true, remembered = null, unsettled = null } = {}) {
  const ui = {
    alert: vi.fn(),
    confirm: vi.fn(async () => (typeof confirm === 'function' ? confirm() : confirm)),
    toast: vi.fn()
  }
  const deps = {
    user: () => USER,
    deviceId: vi.fn(async () => 'console-1'),
    openChannel: vi.fn(),
    showExams: vi.fn(),
    reloadExams: vi.fn(),
    ui
  }
  let kept = remembered
  deps.remember = { read: () => kept, save: vi.fn((entry) => { kept = JSON.parse(JSON.stringify(entry)) }), drop: vi.fn(() => { kept = null }) }
  deps.kept = () => kept
  let keptAdd = unsettled
  deps.unsettled = { read: () => keptAdd, save: (entry) => { keptAdd = JSON.parse(JSON.stringify(entry)) }, drop: () => { keptAdd = null } }
  deps.keptAdd = () => keptAdd
  return { f: createTaskFlow(deps), deps, ui }
}

let ctx
beforeEach(() => {
  ctx = fakeContext({ path: '/user/details' })
  resetUnreachableState()
})
afterEach(() => {
  vi.useRealTimers()
})

describe('creating a task and offering the terminals', () => {
  it('one free terminal: straight to enable, the scale shows the stop sign', async () => {
    const s = service({ 'GET device/subdevices/': ok([free(3)]), 'PUT task/enable': ok(null, '任务已下发') })
    const { f, deps, ui } = flow()
    await f.addTask(2)
    expect(s.log).toEqual(['POST task/add', 'GET device/subdevices/console-1', 'PUT task/enable'])
    expect(s.bodies[0]).toMatchObject({ scale: 2, testUserIds: '42', assessConfig: { gatherScale: false, gatherOtherScale: 'ABC' } })
    expect(s.bodies[0].beginTime).toBe(s.bodies[0].endTime)
    expect(s.bodies[2]).toEqual({ taskId: 9, deviceId: 3, testUserId: 42 })
    expect(deps.openChannel).toHaveBeenCalledWith({ uuid: 'console-1' })
    expect(ui.toast).toHaveBeenCalledWith('success', '任务已下发')
    expect(f.state).toMatchObject({ runningScale: 2, pickerShown: false, pending: false })
  })

  it('two terminals open the picker; a tile enables; the picker then only hides', async () => {
    const s = service({ 'GET device/subdevices/': ok([free(3), free(4)]) })
    const { f } = flow()
    await f.addTask(5)
    expect(f.state.pickerShown).toBe(true)
    expect(f.state.terminals.map((t) => t.id)).toEqual([3, 4])
    await f.chooseTerminal(f.state.terminals[1])
    expect(s.log.slice(-1)).toEqual(['PUT task/enable'])
    expect(s.bodies.slice(-1)[0].deviceId).toBe(4)
    expect(f.state).toMatchObject({ pickerShown: false, terminals: [], runningScale: 5 })
    await f.closePicker()
    expect(s.log).not.toContain('DELETE task/delete?id=9')
  })

  it('closing the picker without a choice deletes the task and reloads the assessment records', async () => {
    const s = service({ 'GET device/subdevices/': ok([free(3), free(4)]) })
    const { f, deps } = flow()
    await f.addTask(5)
    await f.closePicker()
    expect(s.log.slice(-1)).toEqual(['DELETE task/delete?id=9'])
    expect(f.state).toMatchObject({ task: null, pickerShown: false, runningScale: null })
    expect(deps.showExams).toHaveBeenCalledWith(true)
  })

  it('a busy terminal asks first: cancel leaves the picker open, "结束测评" ends it and offers again', async () => {
    let answer = false
    const lists = [ok([busy(3), free(4)]), ok([free(3), free(4)])]
    const s = service({ 'GET device/subdevices/': () => lists.shift(), 'PUT task/reject': ok(null, '已结束测评') })
    const { f, ui } = flow({ confirm: () => answer })
    await f.addTask(6)
    await f.chooseTerminal(f.state.terminals[0])
    expect(ui.confirm).toHaveBeenCalledWith(BUSY_TERMINAL_TEXT, END_ASSESSMENT_TEXT)
    expect(f.state.pickerShown).toBe(true)
    expect(s.log).not.toContain('PUT task/reject')
    answer = true
    await f.chooseTerminal(f.state.terminals[0])
    expect(s.log.slice(-2)).toEqual(['PUT task/reject', 'GET device/subdevices/console-1'])
    expect(s.bodies[s.bodies.length - 2]).toEqual({ taskId: 9, deviceId: 3, testUserId: 42 })
    expect(ui.toast).toHaveBeenCalledWith('success', '已结束测评')
    expect(f.state.terminals.map((t) => t.used)).toEqual([0, 0])
  })

  it('no terminal: the warning 500 ms later, the task stays; the next press stops it', async () => {
    vi.useFakeTimers()
    const s = service({ 'GET device/subdevices/': ok([]) })
    const { f, ui } = flow()
    await f.addTask(7)
    expect(ui.alert).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(500)
    expect(ui.alert).toHaveBeenCalledWith('warning', NO_TERMINAL_TEXT)
    expect(f.state.task).toMatchObject({ id: 9 })
    await f.addTask(5)
    expect(s.log.slice(-2)).toEqual(['PUT task/reject', 'DELETE task/delete?id=9'])
    // No terminal was ever chosen: the end names the task alone.
    expect(s.bodies[s.bodies.length - 2]).toEqual({ taskId: 9, testUserId: 42 })
    expect(f.state.task).toBe(null)
  })

  it('a double press makes one task', async () => {
    const s = service({ 'GET device/subdevices/': ok([free(3)]) })
    const { f } = flow()
    await Promise.all([f.addTask(5), f.addTask(5), f.addTask(2)])
    expect(s.log.filter((l) => l === 'POST task/add')).toHaveLength(1)
    expect(s.log.filter((l) => l.startsWith('PUT task/enable'))).toHaveLength(1)
  })
})

describe('refusals and requests without answer', () => {
  it.each([
    ['task/add', { 'POST task/add': refused('用户不存在') }, '用户不存在', null],
    ['task/enable', { 'GET device/subdevices/': ok([free(3)]), 'PUT task/enable': refused('设备使用中') }, '设备使用中', 9]
  ])('a refused %s shows the error alert and changes nothing else', async (label, answers, msg, taskId) => {
    service(answers)
    const { f, ui } = flow()
    await f.addTask(5)
    expect(ui.alert).toHaveBeenCalledWith('error', msg)
    expect(f.state.task ? f.state.task.id : null).toBe(taskId)
    expect(f.state.runningScale).toBe(null)
    expect(f.state.pending).toBe(false)
  })

  it('a refused terminal list shows an error toast', async () => {
    service({ 'GET device/subdevices/': refused('设备标识无效') })
    const { f, ui } = flow()
    await f.addTask(5)
    expect(ui.toast).toHaveBeenCalledWith('error', '设备标识无效')
    expect(ui.alert).not.toHaveBeenCalled()
  })

  it('a refused reject during a stop still deletes; a refused delete keeps the task for the next press', async () => {
    const deletes = [refused('删除失败'), ok(null)]
    const lists = [ok([free(3)])]
    const s = service({
      'GET device/subdevices/': () => lists.shift() || ok([busy(3)]),
      'PUT task/reject': refused('设备不存在'),
      'DELETE task/delete': () => deletes.shift()
    })
    const { f, ui } = flow()
    await f.addTask(5)
    await f.addTask(2)
    expect(s.log.slice(-2)).toEqual(['PUT task/reject', 'DELETE task/delete?id=9'])
    expect(ui.alert.mock.calls).toEqual([['error', '设备不存在'], ['error', '删除失败']])
    expect(f.state.runningScale).toBe(5)
    await f.addTask(2)
    expect(s.log.slice(-2)).toEqual(['PUT task/reject', 'DELETE task/delete?id=9'])
    expect(f.state).toMatchObject({ task: null, runningScale: null })
  })

  it('no answer to task/add and the task list unanswered too: the one "cannot reach" toast; the next press asks the list before sending, afresh', async () => {
    const lists = [{ network: true }]
    const s = service({ 'POST task/add': { network: true }, 'GET task/list': () => lists.shift() || ok({ rows: [], total: 0 }) })
    const { f, deps } = flow()
    await f.addTask(5)
    expect(ctx.Message.error).toHaveBeenCalledWith(UNREACHABLE_TEXT)
    expect(deps.openChannel).not.toHaveBeenCalled()
    expect(f.state).toMatchObject({ task: null, pending: false })
    expect(deps.keptAdd()).toMatchObject({ uid: 42, press: { body: s.bodies[0] } })
    await new Promise((resolve) => setTimeout(resolve, 2))
    await f.addTask(5)
    expect(s.all.map((l) => l.replace(/\?.*/, ''))).toEqual(['POST task/add', 'GET task/list', 'GET task/list', 'POST task/add', 'GET task/list'])
    // Not there: the press creates its task with its own name and time.
    expect(s.bodies[1].beginTime).toBeGreaterThan(s.bodies[0].beginTime)
  })

  it('a task/add whose answer was lost: not in the task list, the operator is told nothing was saved', async () => {
    service({ 'POST task/add': { network: true }, 'GET task/list': ok({ rows: [], total: 0 }) })
    const { f, ui, deps } = flow()
    await f.addTask(5)
    expect(ui.toast).toHaveBeenCalledWith('error', NOT_SAVED_TEXT)
    expect(f.state).toMatchObject({ task: null, pending: false })
    expect(deps.keptAdd()).toBe(null)
  })

  // The task list of a busy institution: at most 10 rows a page, in no particular order.
  const busyList = (mine) => (config) => {
    const query = new URLSearchParams(config.url.split('?')[1])
    const others = Array.from({ length: 25 }, (_, i) => ({ id: 100 + i, scale: 5, testUserIds: String(200 + i), taskName: '其他', beginTime: 1 }))
    const rows = [...others.slice(0, 12), ...mine(), ...others.slice(12)]
    const page = Number(query.get('page'))
    return ok({ rows: rows.slice((page - 1) * 10, page * 10), total: rows.length })
  }

  it('a task/add whose outcome stayed unknown: found anywhere in the task list at the next press for its scale, it is the current task and is not sent again', async () => {
    let listed = null
    const s = service({
      'POST task/add': { network: true },
      'GET task/list': (config) => (listed ? busyList(() => listed)(config) : { network: true }),
      'GET device/subdevices/': ok([free(3)])
    })
    const { f, deps } = flow()
    await f.addTask(5)
    const sent = s.bodies[0]
    listed = [{ id: 8, ...sent, beginTime: sent.beginTime - 1 }, { id: 11, ...sent }]
    await f.addTask(5)
    expect(f.state).toMatchObject({ task: { id: 11 }, runningScale: 5 })
    expect(s.log.filter((l) => l === 'POST task/add')).toHaveLength(1)
    expect(s.all.filter((l) => l.startsWith('GET task/list')).length).toBeGreaterThan(3)
    expect(deps.keptAdd()).toBe(null)
  })

  it('an unknown task/add and a press of another scale: the old task is deleted, the pressed scale created afresh', async () => {
    let listed = null
    const s = service({
      'POST task/add': () => (listed ? ok({ id: 12, scale: 6 }, '任务创建成功') : { network: true }),
      'GET task/list': (config) => (listed ? busyList(() => listed)(config) : { network: true }),
      'GET device/subdevices/': ok([free(3)])
    })
    const { f } = flow()
    await f.addTask(5)
    const old = s.bodies[0]
    listed = [{ id: 11, ...old }]
    await f.addTask(6)
    expect(s.log.slice(1, 3)).toEqual(['DELETE task/delete?id=11', 'POST task/add'])
    expect(s.bodies[2]).toMatchObject({ scale: 6, assessConfig: { gatherScale: true } })
    expect(s.bodies[2].taskName).toContain('语言能力量表')
    expect(f.state).toMatchObject({ task: { id: 12 }, runningScale: 6 })
  })

  it('after a reload the kept mark is settled first: its task (never enabled) deleted, even for the same scale; none there, forgotten', async () => {
    for (const there of [true, false]) {
      const press = { body: { scale: 5, taskName: '张小明-AD8量表-2026-01-01 10:00:00', beginTime: 5, endTime: 5, testUserIds: '42' }, at: 5, before: null }
      const s = service({ 'GET task/list': ok({ rows: there ? [{ id: 7, ...press.body }] : [], total: there ? 1 : 0 }), 'GET device/subdevices/': ok([free(3)]) })
      const { f, deps } = flow({ unsettled: { uid: 42, press, taskId: null } })
      await f.restore(42)
      await f.addTask(5)
      expect(s.log.slice(0, 2)).toEqual(there ? ['DELETE task/delete?id=7', 'POST task/add'] : ['POST task/add', 'GET device/subdevices/console-1'])
      expect(s.bodies[there ? 1 : 0].beginTime).not.toBe(5)
      expect(f.state.runningScale).toBe(5)
      expect(deps.keptAdd()).toBe(null)
    }
  })

  it('an enable cut off by a reload: the next press ends the task on that terminal before deleting it', async () => {
    const press = { body: { scale: 5, taskName: '张小明-AD8量表-2026-01-01 10:00:00', beginTime: 5, endTime: 5, testUserIds: '42' }, at: 5, before: null }
    const s = service({ 'GET task/list': ok({ rows: [{ id: 7, ...press.body }], total: 1 }), 'GET device/subdevices/': ok([free(3)]) })
    const { f } = flow({ unsettled: { uid: 42, press, taskId: 7, chosen: free(3) } })
    await f.restore(42)
    await f.addTask(6)
    expect(s.log.slice(0, 3)).toEqual(['PUT task/reject', 'DELETE task/delete?id=7', 'POST task/add'])
    expect(s.bodies[0]).toEqual({ taskId: 7, deviceId: 3, testUserId: 42 })
  })

  it('answered as done: copies the same press made are deleted before the terminals are offered, and the log names them', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    let sent = null
    let markedBefore = null
    const s = service({
      'POST task/add': (config) => {
        sent = JSON.parse(config.data)
        markedBefore = deps.keptAdd()
        return ok({ id: 21, scale: 5 }, '任务创建成功')
      },
      'GET task/list': (config) => busyList(() => [{ id: 20, ...sent }, { id: 21, ...sent }])(config),
      'GET device/subdevices/': ok([free(3), free(4)])
    })
    const { f, deps } = flow()
    await f.addTask(5)
    expect(markedBefore).toMatchObject({ uid: 42, press: { body: sent }, taskId: null })
    expect(s.log).toEqual(['POST task/add', 'DELETE task/delete?id=20', 'GET device/subdevices/console-1'])
    expect(warn.mock.calls.some(([line]) => line.startsWith('[WARN]') && line.includes('20'))).toBe(true)
    expect(deps.keptAdd()).toMatchObject({ taskId: 21 })
    await f.chooseTerminal(free(3))
    expect(deps.keptAdd()).toBe(null)
    warn.mockRestore()
  })

  it('a device identity the host refuses ends the operation with its words', async () => {
    const s = service()
    const { f, deps, ui } = flow()
    deps.deviceId.mockRejectedValueOnce(new Error('设备标识不可用'))
    await f.addTask(5)
    expect(ui.toast).toHaveBeenCalledWith('error', '设备标识不可用')
    expect(s.log).toEqual(['POST task/add'])
    expect(f.state.pending).toBe(false)
  })
})

describe('"over" and leaving', () => {
  it('every "over" resets the view, toasts and reloads the assessment records 5000 ms later', async () => {
    vi.useFakeTimers()
    service({ 'GET device/subdevices/': ok([free(3)]) })
    const { f, deps, ui } = flow()
    await f.addTask(5)
    f.onSocket(true, { dataType: 'timeDomain', data: {} })
    f.onSocket(true, null)
    f.onSocket(false, { dataType: 'over' })
    expect(f.state.runningScale).toBe(5)
    f.onSocket(true, { dataType: 'over', data: {} })
    expect(f.state).toMatchObject({ task: null, runningScale: null })
    expect(deps.showExams).toHaveBeenCalledWith(false)
    expect(ui.toast).toHaveBeenLastCalledWith('success', OVER_TEXT)
    await vi.advanceTimersByTimeAsync(RELOAD_AFTER_OVER_MS - 1)
    expect(deps.reloadExams).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(deps.reloadExams).toHaveBeenCalledTimes(1)
    // A second "over" while idle repeats both.
    f.onSocket(true, { dataType: 'over' })
    await vi.advanceTimersByTimeAsync(RELOAD_AFTER_OVER_MS)
    expect(ui.toast.mock.calls.filter(([, text]) => text === OVER_TEXT)).toHaveLength(2)
    expect(deps.reloadExams).toHaveBeenCalledTimes(2)
  })

  it('an "over" while the busy question is open: the answer ends nothing', async () => {
    let answer
    const s = service({ 'GET device/subdevices/': ok([busy(3), free(4)]) })
    const { f } = flow({ confirm: () => new Promise((resolve) => { answer = resolve }) })
    await f.addTask(5)
    const choosing = f.chooseTerminal(f.state.terminals[0])
    await flush()
    f.onSocket(true, { dataType: 'over' })
    answer(true)
    await choosing
    expect(s.log).toEqual(['POST task/add', 'GET device/subdevices/console-1'])
    expect(f.state).toMatchObject({ task: null, pending: false, pickerShown: false })
  })

  it('the view gone: a scheduled reload never runs', async () => {
    vi.useFakeTimers()
    service()
    const { f, deps } = flow()
    f.onSocket(true, { dataType: 'over' })
    f.dispose()
    await vi.advanceTimersByTimeAsync(RELOAD_AFTER_OVER_MS)
    expect(deps.reloadExams).not.toHaveBeenCalled()
  })

  it('back with a current task ends and deletes it, then goes back; without one goes back at once', async () => {
    const lists = [ok([free(3)])]
    const s = service({ 'GET device/subdevices/': () => lists.shift() || ok([busy(3)]) })
    const { f } = flow()
    await f.addTask(5)
    const goBack = vi.fn()
    await f.back(goBack)
    expect(s.log.slice(-2)).toEqual(['PUT task/reject', 'DELETE task/delete?id=9'])
    expect(s.bodies[s.bodies.length - 2]).toEqual({ taskId: 9, deviceId: 3, testUserId: 42 })
    expect(goBack).toHaveBeenCalledTimes(1)
    const before = s.log.length
    await f.back(goBack)
    await flush()
    expect(s.log).toHaveLength(before)
    expect(goBack).toHaveBeenCalledTimes(2)
  })
})

describe('leaving the view while a step waits', () => {
  const envelopeOf = (data, msg = 'ok') => ({ code: 0, msg, data })
  const ADDED = envelopeOf({ id: 9, scale: 5 }, '任务创建成功')
  const ONE = envelopeOf([free(3)])
  const CHECKED = envelopeOf({ rows: [], total: 0 })

  async function requests (transport, count) {
    for (let i = 0; i < 200 && transport.pending.length < count; i++) await vi.advanceTimersByTimeAsync(0)
    expect(transport.pending).toHaveLength(count)
  }
  const shown = (ui) => ui.alert.mock.calls.length + ui.confirm.mock.calls.length + ui.toast.mock.calls.length

  // The operator leaves while the last request of each case is on its way; its answer then ends
  // everything: no further request, nothing shown, no step back in the history.
  const addThen = async (f) => { await f.addTask(5) }
  const backAfterStart = async (f, goBack) => { await f.addTask(5); await f.back(goBack) }
  it.each([
    ['task/add answered', addThen, [], ADDED],
    ['task/add refused', addThen, [], { code: 1, msg: '创建失败', data: null }],
    ['the terminal list with one terminal', addThen, [ADDED, CHECKED], ONE],
    ['the terminal list with two terminals', addThen, [ADDED, CHECKED], envelopeOf([free(3), free(4)])],
    ['the terminal list with none', addThen, [ADDED, CHECKED], envelopeOf([])],
    ['the terminal list refused', addThen, [ADDED, CHECKED], { code: 1, msg: '设备标识无效', data: null }],
    ['task/enable', addThen, [ADDED, CHECKED, ONE], envelopeOf(null, '任务已下发')],
    ['the back button\'s stop', backAfterStart, [ADDED, CHECKED, ONE, envelopeOf(null, '任务已下发')], envelopeOf(null)]
  ])('%s', async (_, act, before, last) => {
    vi.useFakeTimers()
    const transport = heldTransport()
    const { f, deps, ui } = flow()
    const goBack = vi.fn()
    const done = act(f, goBack)
    for (let i = 0; i < before.length; i++) {
      await requests(transport, i + 1)
      transport.answer(i, before[i])
    }
    await requests(transport, before.length + 1)
    const channels = deps.openChannel.mock.calls.length
    const shownBefore = shown(ui)
    f.dispose()
    transport.answer(before.length, last)
    await done
    // Nothing is scheduled either (the "no terminal" warning comes NO_TERMINAL_DELAY_MS later).
    await vi.advanceTimersByTimeAsync(NO_TERMINAL_DELAY_MS)
    expect(transport.pending).toHaveLength(before.length + 1)
    expect(shown(ui)).toBe(shownBefore)
    expect(ctx.Message.error).not.toHaveBeenCalled()
    expect(deps.openChannel).toHaveBeenCalledTimes(channels)
    expect(deps.showExams).not.toHaveBeenCalled()
    expect(goBack).not.toHaveBeenCalled()
    expect(f.state.pickerShown).toBe(false)
  })

  it('the busy question answered after leaving ends nothing on the terminal', async () => {
    let answer
    const s = service({ 'GET device/subdevices/': ok([busy(3)]) })
    const { f } = flow({ confirm: () => new Promise((resolve) => { answer = resolve }) })
    const adding = f.addTask(5)
    for (let i = 0; i < 200 && !answer; i++) await flush()
    f.dispose()
    answer(true)
    await adding
    expect(s.log).toEqual(['POST task/add', 'GET device/subdevices/console-1'])
  })
})

describe('a task that ends while the view cannot hear it', () => {
  const RUNNING = { task: { id: 9, scale: 5, testUserIds: '42' }, chosen: free(3), scale: 5 }

  it('a running task is remembered for the page and forgotten when it ends, is stopped or the view is left', async () => {
    service({ 'GET device/subdevices/': ok([free(3)]) })
    const { f, deps } = flow()
    await f.addTask(5)
    expect(deps.kept()).toMatchObject({ task: { id: 9 }, chosen: { id: 3 }, scale: 5 })
    f.onSocket(true, { dataType: 'over' })
    expect(deps.kept()).toBe(null)
    const other = flow({ remembered: RUNNING })
    other.f.dispose()
    expect(other.deps.kept()).toBe(null)
  })

  it.each([
    ['its terminal still busy: shown running', [busy(3)], 5, 0],
    ['its terminal free: ended as on "over"', [free(3)], null, 1],
    ['its terminal gone: ended as on "over"', [], null, 1]
  ])('after a reload, %s', async (_, terminals, runningScale, overs) => {
    vi.useFakeTimers()
    const s = service({ 'GET device/subdevices/': ok(terminals) })
    const { f, deps, ui } = flow({ remembered: RUNNING })
    await f.restore(42)
    expect(deps.openChannel).toHaveBeenCalledWith({ uuid: 'console-1' })
    expect(s.log).toEqual(['GET device/subdevices/console-1'])
    expect(f.state.runningScale).toBe(runningScale)
    expect(ui.toast.mock.calls.filter(([, text]) => text === OVER_TEXT)).toHaveLength(overs)
    await vi.advanceTimersByTimeAsync(RELOAD_AFTER_OVER_MS)
    expect(deps.reloadExams).toHaveBeenCalledTimes(overs)
  })

  it('after a reload for another test user, or with nothing remembered, nothing is restored or asked', async () => {
    const s = service()
    const { f } = flow({ remembered: RUNNING })
    await f.restore(43)
    await flow().f.restore(42)
    expect(s.log).toEqual([])
    expect(f.state.task).toBe(null)
  })

  it('the channel back after a drop: the service is asked, and an ended task is shown ended', async () => {
    const lists = [ok([free(3)]), ok([busy(3)]), ok([free(3)])]
    const s = service({ 'GET device/subdevices/': () => lists.shift() })
    const { f, ui } = flow()
    await f.addTask(5)
    f.onReopen()
    await flush()
    await flush()
    expect(s.log.slice(-1)).toEqual(['GET device/subdevices/console-1'])
    expect(f.state.runningScale).toBe(5)
    await (f.onReopen(), flush())
    for (let i = 0; i < 5 && f.state.runningScale !== null; i++) await flush()
    expect(f.state.runningScale).toBe(null)
    expect(ui.toast).toHaveBeenCalledWith('success', OVER_TEXT)
  })

  it('the stop sign of a task that has ended deletes nothing; unasked, it ends nothing either', async () => {
    const lists = [ok([free(3)]), ok([free(3)])]
    const s = service({ 'GET device/subdevices/': () => lists.shift() || { network: true } })
    const { f, ui } = flow()
    await f.addTask(5)
    await f.addTask(5)
    expect(s.log.slice(-1)).toEqual(['GET device/subdevices/console-1'])
    expect(s.log.some((l) => l.startsWith('PUT task/reject') || l.startsWith('DELETE'))).toBe(false)
    expect(ui.toast).toHaveBeenCalledWith('success', OVER_TEXT)
    expect(f.state.task).toBe(null)
    const again = flow({ remembered: RUNNING })
    again.f.state.task = RUNNING.task
    again.f.state.chosen = RUNNING.chosen
    again.f.state.runningScale = 5
    await again.f.addTask(5)
    expect(ctx.Message.error).toHaveBeenCalledWith(UNREACHABLE_TEXT)
    expect(s.log.some((l) => l.startsWith('DELETE'))).toBe(false)
    expect(again.f.state.runningScale).toBe(5)
  })
})
