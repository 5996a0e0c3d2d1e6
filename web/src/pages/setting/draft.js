// The accounts dialog's draft: the opening (add or edit), the record as typed and, for an add, the
// mark of a save whose outcome is unknown with its press. A password is never kept, neither the one
// typed nor the one in the press's body: after a reload it is typed again.
import { ADD, EDIT } from './rules.js'

export const ADMIN_DRAFT = 'adminDialog'
const SECRETS = ['password']

function withoutSecrets (record) {
  const copy = { ...record }
  for (const key of SECRETS) delete copy[key]
  return copy
}

// What the draft keeps of an opening in `mode` on `record`, with the guard of its create.
export function adminDraft (mode, record, guard) {
  const press = guard && guard.press ? { ...guard.press, body: withoutSecrets(guard.press.body) } : null
  return { mode, record: withoutSecrets(record), unsure: Boolean(guard && guard.unsure && press), press }
}

// The opening a draft brings back ({ mode, record, guard }), or null when the draft is none.
export function reopenedAdmin (draft) {
  if (!draft || (draft.mode !== ADD && draft.mode !== EDIT)) return null
  if (!draft.record || typeof draft.record !== 'object' || Array.isArray(draft.record)) return null
  const press = draft.press && typeof draft.press === 'object' && draft.press.body && typeof draft.press.body === 'object'
    ? draft.press
    : null
  return {
    mode: draft.mode,
    record: withoutSecrets(draft.record),
    guard: { unsure: draft.unsure === true && press !== null, press }
  }
}
