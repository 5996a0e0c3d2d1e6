// Creates that happen once. The page cannot tell whether its create reached the service more than
// once: the engine sends a POST again by itself when a kept-alive connection closes before any
// answer, and the page never learns of it. So the outcome is made the same afterwards, with the
// list the screen already loads (createChecks.js):
// - answered as done: the records the same press made besides the one answered are deleted;
// - refused as already existing: a record with the press's values that was not there before the
//   press is the press's own (the engine's second sending was refused), and the save is done;
// - no answer at all: the outcome is unknown; the list says whether the record now exists (saved)
//   or not (the operator is told nothing was saved and may press again). When the list is not
//   answered either, the next press asks it before anything is sent.
// No call and no header the central service does not know is added.
import context from '../../context.js'
import { reportUnreachable } from '../../api/index.js'
import { idsBefore, reconcile } from './createChecks.js'

export const NOT_SAVED_TEXT = '未能保存，请重试'
export const SAVED_TEXT = '保存成功'
// The service's refusals of a record that is already there ("该手机号已存在").
export const EXISTS_MARK = '已存在'

function toastError (text) {
  if (context.Message) context.Message.error(text)
}

// 'found' (with the record), 'absent', or 'unknown' when the list itself gave no usable answer.
export async function lookUp (kind, press, answeredId) {
  try {
    const record = kind.find ? await kind.find(press) : await reconcile(kind, press, answeredId)
    return record ? { result: 'found', record } : { result: 'absent' }
  } catch (e) {
    return { result: 'unknown' }
  }
}

// The press of a create: what is sent, when, and what the list held before (see createChecks.js).
export async function newPress (kind, body) {
  const at = Date.now()
  return { body, at, before: await idsBefore(kind, body) }
}

// guard    { unsure: false, press: null } for one opening of a dialog; `unsure` stays set (with the
//          `press` it is about) while the outcome of its last create is unknown; a caller may keep
//          the guard with its draft
// kind     TEST_USER, ACCOUNT or TASK of createChecks.js, or for a save that changes a record in
//          place { what, exact: true, find(press) } resolving with the stored record when it holds
//          what was sent (null when not; rejects when the service could not be asked)
// body     what this press sends
// send()   starts the create request (an axios promise of the envelope)
// tell     { refusal(msg), unreachable(), notSaved() }: how the operator is told (toasts by default)
// changed  called whenever the guard changes
// still()  false once the screen is gone: an answer arriving then is taken as it is, unchecked
// Resolves with { saved: true, body } (the create's envelope), { saved: true, body: null, record }
// (found by the check), or { saved: false }.
export async function createOnce (guard, { kind, body, send, tell = {}, changed = () => {}, still = () => true }) {
  const refusal = tell.refusal || toastError
  const unreachable = tell.unreachable || reportUnreachable
  const notSaved = tell.notSaved || (() => toastError(NOT_SAVED_TEXT))
  const settle = (unsure, press) => {
    guard.unsure = unsure
    guard.press = press
    changed()
  }
  const found = (check) => ({ saved: true, body: null, record: check.record })

  // A save in place is looked up by what is sent now, so its mark needs no press kept with it.
  if (guard.unsure && (guard.press || kind.find)) {
    const check = await lookUp(kind, guard.press)
    if (check.result === 'unknown') {
      unreachable()
      return { saved: false }
    }
    settle(false, null)
    if (check.result === 'found') return found(check)
  }

  const press = await newPress(kind, body)
  // Marked before sending: a page that dies while the request is on its way keeps the mark with
  // its draft, so the next press asks first.
  settle(true, press)
  let response
  try {
    response = await send()
  } catch (e) {
    if (!still()) return { saved: false }
    const check = await lookUp(kind, press)
    if (check.result === 'unknown') {
      unreachable()
      return { saved: false }
    }
    settle(false, null)
    if (check.result === 'found') return found(check)
    notSaved()
    return { saved: false }
  }
  settle(false, null)
  if (!response) return { saved: false }  // 401: handled centrally, nothing more to say
  const answer = response.data
  if (!still()) return { saved: Boolean(answer && answer.code === 0), body: answer }
  if (!answer || typeof answer !== 'object' || answer.code !== 0) {
    const msg = answer && typeof answer === 'object' && answer.msg != null ? String(answer.msg) : ''
    if (msg.includes(EXISTS_MARK)) {
      const check = await lookUp(kind, press)
      if (check.result === 'found') {
        console.warn('[WARN] ' + kind.what + '“' + msg + '”：它正是这次保存的 ' + check.record.id + '，保存已完成')
        return found(check)
      }
    }
    refusal(msg)
    return { saved: false }
  }
  // A save that changes a record in place (`kind.find`) leaves no copies to look for.
  if (kind.find) return { saved: true, body: answer }
  // Done: copies the engine's second sending made go before the screen shows its list.
  const data = answer.data
  const answeredId = data && typeof data === 'object' && data.id != null ? data.id : null
  if ((await lookUp(kind, press, answeredId)).result === 'unknown') {
    console.warn('[WARN] 未能核对' + kind.what + '是否重复保存')
  }
  return { saved: true, body: answer }
}
