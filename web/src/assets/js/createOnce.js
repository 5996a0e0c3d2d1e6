// Creates that do not happen twice. A create whose request may have reached the service but got no
// answer (no connection, a reset, a time-out) has an unknown outcome: it is not sent again blindly.
// The service is asked first, through the list it already offers, whether the record now exists;
// if it does, the save is done, otherwise the operator is told that nothing was saved and may press
// again. The check adds no call and no header the central service does not know.
import context from '../../context.js'
import { reportUnreachable } from '../../api/index.js'

export const NOT_SAVED_TEXT = '未能保存，请重试'
export const SAVED_TEXT = '保存成功'

function toastError (text) {
  if (context.Message) context.Message.error(text)
}

// 'found' (with the record), 'absent', or 'unknown' when the check itself got no usable answer.
async function lookUp (find) {
  try {
    const record = await find()
    return record ? { result: 'found', record } : { result: 'absent' }
  } catch {
    return { result: 'unknown' }
  }
}

// guard    { unsure: false } for one opening of a dialog; `unsure` stays set while the outcome of
//          its last create is unknown (a caller may keep the guard with its draft)
// send()   starts the create request (an axios promise of the envelope)
// find()   resolves with the record the create would have made, null when there is none; rejects
//          when the service could not be asked
// tell     { refusal(msg), unreachable(), notSaved() }: how the operator is told (toasts by default)
// changed  called whenever `guard.unsure` changes
// Resolves with { saved: true, body } (the create's envelope), { saved: true, body: null, record }
// (found by the check), or { saved: false }.
export async function createOnce (guard, { send, find, tell = {}, changed = () => {} }) {
  const refusal = tell.refusal || toastError
  const unreachable = tell.unreachable || reportUnreachable
  const notSaved = tell.notSaved || (() => toastError(NOT_SAVED_TEXT))
  const settle = (unsure) => {
    if (guard.unsure !== unsure) {
      guard.unsure = unsure
      changed()
    }
  }

  // The outcome when the service's list settles it (the record is there, or the list got no answer
  // either); null when the record is not there.
  const settledByList = async () => {
    const check = await lookUp(find)
    if (check.result === 'unknown') {
      unreachable()
      return { saved: false }
    }
    settle(false)
    return check.result === 'found' ? { saved: true, body: null, record: check.record } : null
  }

  if (guard.unsure) {
    const settled = await settledByList()
    if (settled) return settled
  }

  // Marked before sending: a page that dies while the request is on its way keeps the mark with
  // its draft, so the next press asks first.
  settle(true)
  let response
  try {
    response = await send()
  } catch {
    const settled = await settledByList()
    if (settled) return settled
    notSaved()
    return { saved: false }
  }
  settle(false)
  if (!response) return { saved: false }  // 401: handled centrally, nothing more to say
  const body = response.data
  if (!body || typeof body !== 'object' || body.code !== 0) {
    refusal(body && typeof body === 'object' && body.msg != null ? String(body.msg) : '')
    return { saved: false }
  }
  return { saved: true, body }
}
