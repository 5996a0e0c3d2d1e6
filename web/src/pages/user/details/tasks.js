// The task life cycle of the details view: create a task for the test user and one scale, offer the
// console's terminals, enable the task on the one chosen, follow it until the service reports "over",
// and stop it on request. Plain logic with reactive state; the view only draws `state` and forwards
// the operator's presses and the push messages.
//
// States: idle (no task) → created (`task/add` succeeded) → running (`task/enable` succeeded, the
// scale's button shows the stop sign) → idle again on "over", on a stop or when the picker is closed.
//
// The steps end with the view: once it is disposed (the operator has gone to another screen) no
// answer that arrives afterwards sends anything further, shows anything or leaves the screen, so
// the current task stays on the service as it was.
import Vue from 'vue'
import { deleteHttp, envelope, getHttp, postHttp, putHttp, reportUnreachable, withQuery } from '../../../api/index.js'
import { BUSY_TERMINAL_TEXT, END_ASSESSMENT_TEXT, NO_TERMINAL_TEXT, OVER_TEXT, taskBody } from './rules.js'

export const NO_TERMINAL_DELAY_MS = 500
export const RELOAD_AFTER_OVER_MS = 5000

// deps:
//   user()                 the test-user record shown (with `id`)
//   deviceId()             the console's device identity (may reject)
//   openChannel(data)      opens the push channel for { uuid }
//   showExams(reload)      switches the records card to the assessment records, reloading them when asked
//   reloadExams()          reloads the assessment records
//   ui.alert(type, text)   the standard alert; ui.confirm(text, okText) → true/false; ui.toast(kind, text)
export function createTaskFlow (deps) {
  let disposed = false
  // What the operator is shown or asked goes through here: nothing once the view is gone, and an
  // answer to a question asked before counts as "no".
  const ui = {
    alert: (type, text) => (disposed ? Promise.resolve() : deps.ui.alert(type, text)),
    confirm: async (text, okText) => !disposed && (await deps.ui.confirm(text, okText)) === true && !disposed,
    toast: (kind, text) => { if (!disposed) deps.ui.toast(kind, text) }
  }
  const state = Vue.observable({
    task: null,          // the task record of `task/add`
    runningScale: null,  // the scale whose button shows the stop sign
    terminals: [],       // offered in the picker
    chosen: null,        // the terminal last chosen for the current task
    pickerShown: false,
    pending: false       // an operation is under way: presses are refused meanwhile
  })
  let current = null
  let leaving = false
  const timers = new Set()

  function later (ms, action) {
    if (disposed) return
    const timer = setTimeout(() => {
      timers.delete(timer)
      action()
    }, ms)
    timers.add(timer)
  }

  // One operation at a time: a press while another is under way is refused, so a double press never
  // creates two tasks. Resolves when the operation has ended.
  function exclusive (operation) {
    if (state.pending) return Promise.resolve()
    state.pending = true
    current = (async () => {
      try {
        await operation()
      } finally {
        state.pending = false
        current = null
      }
    })()
    return current
  }

  // Refusals in the error alert (or as `onRefusal` says), no answer in the common "cannot reach the
  // service" toast. An answer that arrives after the view has gone counts as none, silently.
  async function call (request, onRefusal = (msg) => ui.alert('error', msg)) {
    const body = await envelope(request, onRefusal, () => { if (!disposed) reportUnreachable() })
    return disposed ? null : body
  }
  const message = (body) => (body.msg == null ? '' : String(body.msg))

  async function identity () {
    try {
      const id = await deps.deviceId()
      return disposed ? null : id
    } catch (error) {
      ui.toast('error', error && error.message ? error.message : String(error))
      return null
    }
  }

  function forget () {
    state.task = null
    state.runningScale = null
    state.chosen = null
    state.pickerShown = false
    state.terminals = []
  }

  // `getDevice`: no terminal, one (chosen at once) or several (the picker).
  async function offerTerminals (id) {
    if (disposed) return
    const body = await call(getHttp('device/subdevices/' + encodeURIComponent(id)), (msg) => ui.toast('error', msg))
    if (!body || !state.task) return
    const list = Array.isArray(body.data) ? body.data.filter((t) => t && typeof t === 'object') : []
    if (list.length === 0) {
      later(NO_TERMINAL_DELAY_MS, () => ui.alert('warning', NO_TERMINAL_TEXT))
      return
    }
    if (list.length === 1) {
      await choose(list[0])
      return
    }
    state.terminals = list
    state.pickerShown = true
  }

  // `onDevice`: a busy terminal is offered to be ended first.
  async function choose (terminal) {
    if (!state.task) return
    state.chosen = terminal
    if (Number(terminal.used) === 1) {
      if (!(await ui.confirm(BUSY_TERMINAL_TEXT, END_ASSESSMENT_TEXT))) return
      await endTask({ toast: true, reoffer: true })
      return
    }
    await runTask()
  }

  // `runTask`. Each step below first checks that the task is still current: an "over" may have
  // reset the view while the operator was answering a question or a request was under way.
  async function runTask () {
    const task = state.task
    if (!task || disposed) return
    const body = await call(putHttp('task/enable', { taskId: task.id, deviceId: state.chosen.id, testUserId: deps.user().id }))
    if (!body || state.task !== task) return
    ui.toast('success', message(body))
    state.runningScale = Number(task.scale)
    state.pickerShown = false
    state.terminals = []
  }

  // `endTask`: ends whatever the chosen terminal runs (this task when none has been chosen yet).
  async function endTask ({ toast, reoffer }) {
    if (!state.task || disposed) return
    const data = { taskId: state.task.id, testUserId: deps.user().id }
    if (state.chosen) data.deviceId = state.chosen.id
    const body = await call(putHttp('task/reject', data))
    if (!body) return
    if (toast) ui.toast('success', message(body))
    if (reoffer) {
      const id = await identity()
      if (id !== null) await offerTerminals(id)
    }
  }

  // `delTask`: a refused delete keeps the task current, so the next press tries the stop again.
  async function delTask () {
    if (!state.task || disposed) return
    const body = await call(deleteHttp(withQuery('task/delete', { id: state.task.id })))
    if (!body) return
    forget()
    deps.showExams(true)
  }

  // A stop ends the task on its terminal and deletes it, whether or not the end was accepted.
  async function stop () {
    await endTask({ toast: false, reoffer: false })
    await delTask()
  }

  // `addTask`: a scale button. With a task current, any of the four buttons stops it.
  function addTask (scale) {
    return exclusive(async () => {
      if (leaving || disposed) return
      if (state.task) {
        await stop()
        return
      }
      const user = deps.user()
      if (!user || user.id === undefined || user.id === null || user.id === '') return
      const body = await call(postHttp('task/add', taskBody(user, scale, Date.now())))
      if (!body || !body.data || typeof body.data !== 'object') return
      state.task = body.data
      state.chosen = null
      const id = await identity()
      if (id === null) return
      deps.openChannel({ uuid: id })
      await offerTerminals(id)
    })
  }

  // A tile of the picker.
  function chooseTerminal (terminal) {
    return exclusive(() => choose(terminal))
  }

  // `celDevice`: the operator closed the picker. A choice under way finishes first: after a
  // successful enable the picker only hides; otherwise the task just created is deleted.
  async function closePicker () {
    state.pickerShown = false
    if (current) await current
    if (disposed) return
    if (!state.task || state.runningScale !== null) {
      state.terminals = []
      return
    }
    await exclusive(async () => {
      if (state.task && state.runningScale === null) await delTask()
      state.terminals = []
    })
  }

  // `onBack`: a current task is stopped first; `goBack` leaves the view, unless the operator has
  // meanwhile gone elsewhere.
  async function back (goBack) {
    if (leaving || disposed) return
    leaving = true
    if (current) await current
    state.pending = true
    try {
      if (state.task) await stop()
    } finally {
      state.pending = false
    }
    if (!disposed) goBack()
    leaving = false
  }

  // A push message. Any "over" resets the view, whichever task or test user it concerns.
  function onSocket (flag, msg) {
    if (disposed || !flag || !msg || msg.dataType !== 'over') return
    deps.showExams(false)
    forget()
    ui.toast('success', OVER_TEXT)
    later(RELOAD_AFTER_OVER_MS, () => deps.reloadExams())
  }

  // The view is gone: nothing scheduled runs any more, and no answer still on its way goes further.
  function dispose () {
    disposed = true
    for (const timer of timers) clearTimeout(timer)
    timers.clear()
  }

  return { state, addTask, chooseTerminal, closePicker, back, onSocket, dispose }
}
