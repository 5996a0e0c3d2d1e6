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
//
// The push channel and the page come and go. A running task is remembered for the page (session
// storage, `deps.remember`), so that a reload shows it running again; after a reload, after the
// channel is back from a drop and before a stop, the view asks the service whether the task still
// runs: the terminal list (`device/subdevices/`) says whether the terminal it runs on is still in
// use. A free (or vanished) terminal means the task has ended, or the service no longer runs it:
// the view then acts as on "over" and deletes nothing.
//
// A `task/add` is marked from its press until its task is enabled or deleted (`deps.unsettled`,
// kept for the page like the running task): its body carries the name and time stamped at the
// press, so the task list recognises it exactly (createOnce.js). An add whose outcome is unknown is
// settled by the next press before anything is created: pressed again for the same scale in the
// same page, the task found is taken as created; after a reload, or for another scale, a task found
// (never enabled) is deleted, and the press creates its own scale afresh.
import Vue from 'vue'
import { deleteHttp, envelope, getHttp, postHttp, putHttp, reportUnreachable, withQuery } from '../../../api/index.js'
import { createOnce, lookUp, NOT_SAVED_TEXT } from '../../../assets/js/createOnce.js'
import { removeAll, TASK } from '../../../assets/js/createChecks.js'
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
//   remember               optional: { read(), save(entry), drop() } keeps the running task
//                          ({ task, chosen, scale }) for the page across a reload
//   unsettled              optional: the same for the mark of a `task/add` not yet enabled
//                          ({ uid, press, taskId })
export function createTaskFlow (deps) {
  const nowhere = { read: () => null, save: () => {}, drop: () => {} }
  const remember = deps.remember || nowhere
  const kept = deps.unsettled || nowhere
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
  // The mark of the last `task/add` whose task was not yet enabled: { uid, press, taskId, chosen,
  // here } (`chosen`: the terminal an enable was sent to; `here`: pressed in this page, not brought
  // back from before a reload).
  let mark = null
  function setMark (entry) {
    mark = entry
    if (disposed) return
    if (entry) kept.save({ uid: entry.uid, press: entry.press, taskId: entry.taskId, chosen: entry.chosen || null })
    else kept.drop()
  }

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
    remember.drop()
    setMark(null)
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
    // An enable whose answer a reload cuts off may have started the terminal: the mark says which.
    if (mark) setMark({ ...mark, chosen: state.chosen })
    const body = await call(putHttp('task/enable', { taskId: task.id, deviceId: state.chosen.id, testUserId: deps.user().id }))
    if (!body || state.task !== task) return
    ui.toast('success', message(body))
    state.runningScale = Number(task.scale)
    state.pickerShown = false
    state.terminals = []
    remember.save({ task, chosen: state.chosen, scale: state.runningScale })
    setMark(null)
  }

  // Whether the running task still runs, by the terminal it was enabled on: true, false, or null
  // when the service could not be asked (nothing is shown for that here).
  async function stillRunning () {
    const task = state.task
    if (!task || state.runningScale === null || !state.chosen) return true
    const id = await identity()
    if (id === null) return null
    const body = await envelope(getHttp('device/subdevices/' + encodeURIComponent(id)), () => {}, () => {})
    if (disposed || state.task !== task) return null
    if (!body) return null
    const list = Array.isArray(body.data) ? body.data : []
    const terminal = list.find((t) => t && typeof t === 'object' && String(t.id) === String(state.chosen.id))
    return Boolean(terminal) && Number(terminal.used) === 1
  }

  // The task ended while the view could not hear it: as on "over".
  function ended () {
    deps.showExams(false)
    forget()
    ui.toast('success', OVER_TEXT)
    later(RELOAD_AFTER_OVER_MS, () => deps.reloadExams())
  }

  // Asks the service whether the running task still runs, and acts as on "over" when it does not.
  function verify () {
    if (state.task === null || state.runningScale === null) return Promise.resolve()
    return exclusive(async () => {
      if ((await stillRunning()) === false) ended()
    })
  }

  // After a reload: the task this page had running for the test user `uid` is running again on
  // screen, its channel opens, and the service is asked whether it still runs.
  async function restore (uid) {
    const add = kept.read()
    if (!disposed && !mark && add && add.press && add.press.body && String(add.uid) === String(uid)) {
      mark = { uid: add.uid, press: add.press, taskId: add.taskId == null ? null : add.taskId, chosen: add.chosen || null, here: false }
    }
    const entry = remember.read()
    if (disposed || state.task || !entry || !entry.task || !entry.chosen) return
    if (uid === null || uid === undefined || String(entry.task.testUserIds) !== String(uid)) return
    state.task = entry.task
    state.chosen = entry.chosen
    state.runningScale = Number(entry.scale)
    const id = await identity()
    if (id === null) return
    deps.openChannel({ uuid: id })
    await verify()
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

  // A stop ends the task on its terminal and deletes it, whether or not the end was accepted. A
  // running task is first checked: one that has already ended is not deleted (its record stays).
  async function stop () {
    if (state.runningScale !== null) {
      const running = await stillRunning()
      if (running === null) {
        if (!disposed) reportUnreachable()
        return
      }
      if (!running) {
        ended()
        return
      }
    }
    await endTask({ toast: false, reoffer: false })
    await delTask()
  }

  const tell = {
    refusal: (msg) => ui.alert('error', msg),
    unreachable: () => { if (!disposed) reportUnreachable() },
    notSaved: () => ui.toast('error', NOT_SAVED_TEXT)
  }

  // The mark left by an earlier press, settled before this press creates anything. Resolves with
  // the task to take as created (pressed again for its scale in this page), null when the press
  // goes on to create, or false when it must stop (the service could not be asked, a delete was
  // refused).
  async function settleMark (scale) {
    const earlier = mark
    if (!earlier) return null
    if (earlier.here && Number(earlier.press.body.scale) === Number(scale)) {
      const check = await lookUp(TASK, earlier.press)
      if (check.result === 'unknown') {
        tell.unreachable()
        return false
      }
      if (check.result === 'found') return check.record
      setMark(null)
      return null
    }
    // Enabled, perhaps, before a reload cut the answer off: ended on its terminal first, as a stop
    // does (a refusal does not keep it from being deleted).
    if (earlier.chosen && earlier.taskId != null) {
      await envelope(putHttp('task/reject', { taskId: earlier.taskId, deviceId: earlier.chosen.id, testUserId: earlier.uid }), () => {}, () => {})
      if (disposed) return false
    }
    let removed
    try {
      removed = await removeAll(TASK, earlier.press, tell.refusal, tell.unreachable)
    } catch (e) {
      tell.unreachable()
      return false
    }
    if (removed === null || disposed) return false
    if (removed.length) console.warn('[WARN] 删除了未启用的任务: ' + removed.join(', '))
    setMark(null)
    return null
  }

  // `task/add`, sent once: a fresh name and time for every press; its outcome made certain by the
  // task list when the answer is lost or the engine sent it twice.
  async function create (user, scale) {
    const settled = await settleMark(scale)
    if (settled === false || disposed) return null
    if (settled) {
      setMark({ ...mark, taskId: settled.id })
      return settled
    }
    const body = taskBody(user, scale, Date.now())
    const guard = { unsure: false, press: null }
    const uid = user.id
    const outcome = await createOnce(guard, {
      kind: TASK,
      body,
      send: () => postHttp('task/add', body),
      tell,
      still: () => !disposed,
      // Marked (and kept for the page) before the request leaves.
      changed: () => { if (guard.press) setMark({ uid, press: guard.press, taskId: null, here: true }) }
    })
    if (disposed) return null
    if (!outcome.saved) {
      // Refused or not there: nothing to settle; unknown: the mark stays for the next press.
      if (!guard.unsure) setMark(null)
      return null
    }
    const record = outcome.body ? outcome.body.data : outcome.record
    if (!record || typeof record !== 'object') {
      setMark(null)
      return null
    }
    if (mark) setMark({ ...mark, taskId: record.id })
    return record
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
      const task = await create(user, scale)
      if (!task) return
      state.task = task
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
    ended()
  }

  // The push channel is back after a drop: an "over" may have been missed.
  function onReopen () {
    if (!disposed) verify()
  }

  // The view is gone: nothing scheduled runs any more, and no answer still on its way goes further.
  // A task left running is no longer this page's to show again (as when the view is left).
  function dispose () {
    if (!disposed) {
      remember.drop()
      kept.drop()
    }
    disposed = true
    for (const timer of timers) clearTimeout(timer)
    timers.clear()
  }

  return { state, addTask, chooseTerminal, closePicker, back, onSocket, onReopen, restore, dispose }
}
