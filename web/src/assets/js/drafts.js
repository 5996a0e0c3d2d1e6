// Drafts of open dialogs. A dialog writes its draft as the operator types, opens again from it after
// a reload of the page (also the one after its renderer died), and drops it when it is saved or
// closed by the operator.
//
// Each draft belongs to the account that was signed in when it was written: it is read back only
// while that account is signed in, kept across an expired sign-in until the same account signs in
// again, dropped unseen when another account signs in, and gone with every other draft when the
// operator signs out.
//
// Inside the desktop host the drafts live in the host's memory (command `keep_drafts`) and never in
// the page's storage: the engine writes session storage to the profile on disk. They outlive the
// renderer and end with the program. `loadDrafts()` takes them from the host once when the client
// starts; from then on reads are answered from the page's own copy and every change is handed to
// the host (one hand-over at a time, the newest whole). In an ordinary browser (development, tests)
// the page's session storage keeps them instead.
import { draftText, draftValue } from './draftValue.js'
import { inHost, invoke } from './host.js'

export const HOST_COMMAND = 'keep_drafts'
// The one session-storage key of the browser fallback.
export const SESSION_KEY = 'corvani.drafts'
// Earlier versions kept each draft in session storage under this prefix.
const OLD_PREFIX = 'corvani.draft.'

// name -> { owner, text }: `text` is the draft's value as draftText() wrote it.
let drafts = new Map()
// The signed-in account's identity; '' while nobody is.
let owner = ''
let hostBacked = false
// Kept nowhere but in this page (a page of the host without its bridge).
let pageOnly = false
let handing = null
let handAgain = false
let settledWaiters = []

function session () {
  try {
    return window.sessionStorage
  } catch {
    return null
  }
}

// What identifies an account record of the sign-in: its id, else its login name; '' for none.
export function accountIdentity (account) {
  if (!account || typeof account !== 'object') return ''
  if (account.userId != null && String(account.userId) !== '') return 'id:' + String(account.userId)
  if (account.loginName != null && String(account.loginName) !== '') return 'login:' + String(account.loginName)
  return ''
}

function entriesText () {
  const all = {}
  for (const [name, entry] of drafts) all[name] = JSON.stringify(entry)
  return all
}

function readEntries (all) {
  const read = new Map()
  if (!all || typeof all !== 'object') return read
  for (const name of Object.keys(all)) {
    try {
      const entry = JSON.parse(all[name])
      if (entry && typeof entry.owner === 'string' && entry.owner && typeof entry.text === 'string') {
        read.set(name, { owner: entry.owner, text: entry.text })
      }
    } catch { /* unreadable: counts as none */ }
  }
  return read
}

function settle () {
  const waiters = settledWaiters
  settledWaiters = []
  waiters.forEach((resolve) => resolve())
}

function handToHost () {
  handAgain = false
  handing = invoke(HOST_COMMAND, { drafts: entriesText() }).catch((error) => {
    // Only the host's words: a draft holds what was typed about a patient.
    console.error('[ERROR] 草稿未能交给宿主程序: ' + (error && error.message ? error.message : error))
  }).then(() => {
    handing = null
    if (handAgain) handToHost()
    else settle()
  })
}

// The host serves the console on its own scheme; a plain browser never does.
function onHostScheme () {
  return typeof location !== 'undefined' && location.protocol === 'app:'
}

function persist () {
  if (pageOnly) return
  if (hostBacked) {
    if (handing) handAgain = true
    else handToHost()
    return
  }
  const store = session()
  if (!store) return
  try {
    if (drafts.size === 0) store.removeItem(SESSION_KEY)
    else store.setItem(SESSION_KEY, JSON.stringify(entriesText()))
  } catch { /* full or unavailable: the dialogs work on without drafts */ }
}

function removeOldDrafts () {
  const store = session()
  if (!store) return
  try {
    const old = []
    for (let i = 0; i < store.length; i++) {
      const key = store.key(i)
      if (key && key.startsWith(OLD_PREFIX)) old.push(key)
    }
    old.forEach((key) => store.removeItem(key))
    // Inside the host nothing of a draft stays in the page's storage.
    if (inHost() || onHostScheme()) store.removeItem(SESSION_KEY)
  } catch { /* unavailable: nothing stored */ }
}

// The start's load of the drafts while it is under way (null once it has ended).
let loading = null

// Once, when the client starts and before any dialog reads its draft: takes the drafts kept for this
// program (or this browser tab) and the signed-in account's identity. Resolves in every case; a host
// that cannot answer leaves the drafts of this page only.
export function loadDrafts (account) {
  const load = takeDrafts(account)
  loading = load
  load.then(() => { if (loading === load) loading = null })
  return load
}

async function takeDrafts (account) {
  owner = accountIdentity(account)
  removeOldDrafts()
  hostBacked = inHost()
  if (!hostBacked && onHostScheme()) {
    // A page of the host whose bridge is missing: its session storage would reach the disk, so
    // drafts live in this page only.
    console.error('[ERROR] 宿主通道不可用，草稿只保留到页面重新加载')
    drafts = new Map()
    pageOnly = true
    return
  }
  pageOnly = false
  if (!hostBacked) {
    const store = session()
    let all = null
    try {
      all = store ? JSON.parse(store.getItem(SESSION_KEY) || 'null') : null
    } catch { /* unreadable: none */ }
    drafts = readEntries(all)
    return
  }
  try {
    drafts = readEntries(await invoke(HOST_COMMAND, {}))
  } catch (error) {
    console.error('[ERROR] 读取草稿失败: ' + (error && error.message ? error.message : error))
    drafts = new Map()
  }
}

// An account signed in: drafts of any other account go unseen, the account's own stay for it. The
// sign-in page does not wait for the start's load of the drafts (it reads none), so a sign-in made
// while that load is under way is applied once it has ended. Resolves once applied.
export function draftsSignedIn (account) {
  if (loading) return loading.then(() => draftsSignedIn(account))
  owner = accountIdentity(account)
  let dropped = false
  for (const [name, entry] of drafts) {
    if (entry.owner !== owner) {
      drafts.delete(name)
      dropped = true
    }
  }
  if (dropped) persist()
  return Promise.resolve()
}

// The operator signed out: every draft goes, and none is written until the next sign-in.
export function dropAllDrafts () {
  owner = ''
  drafts = new Map()
  persist()
}

// Resolves once every change made so far is kept where a reload finds it (at once outside the host).
// A caller that must not lose a mark to a renderer's death waits for it before acting on the mark.
export function whenDraftsKept () {
  if (!hostBacked || !handing) return Promise.resolve()
  return new Promise((resolve) => settledWaiters.push(resolve))
}

export function saveDraft (name, value) {
  if (!owner) return
  let text
  try {
    text = draftText(value)
  } catch {
    return
  }
  const old = drafts.get(name)
  if (old && old.owner === owner && old.text === text) return
  drafts.set(name, { owner, text })
  persist()
}

// The draft kept under `name` for the signed-in account, or null.
export function readDraft (name) {
  const entry = drafts.get(name)
  if (!entry || !owner || entry.owner !== owner) return null
  try {
    const value = draftValue(entry.text)
    return value && typeof value === 'object' ? value : null
  } catch {
    return null
  }
}

export function dropDraft (name) {
  if (!drafts.has(name)) return
  drafts.delete(name)
  persist()
}

// Keeps `snapshot()` of a component as the draft `name` on every change (deep), from now until the
// returned function is called.
export function keepDraft (vm, name, snapshot) {
  return vm.$watch(snapshot, (value) => { if (value) saveDraft(name, value) }, { deep: true, immediate: true })
}
