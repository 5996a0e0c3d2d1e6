// Drafts: whose they are (kept across an expired sign-in for the same account, dropped unseen for
// another, gone on sign-out), where they live (the host's memory inside the host, session storage
// outside it, never the old per-draft keys), and that a value comes back exactly as it was kept.
import process from 'node:process'
import { describe, it, expect, afterEach } from 'vitest'
import {
  SESSION_KEY, HOST_COMMAND, loadDrafts, draftsSignedIn, dropAllDrafts, saveDraft, readDraft, dropDraft, whenDraftsKept
} from '../src/assets/js/drafts.js'
import { draftText, draftValue } from '../src/assets/js/draftValue.js'
import { TEST_ACCOUNT } from './setup.js'

const A = TEST_ACCOUNT
const B = { userId: 2, loginName: '13900000000', jwtToken: 'u' }
const sessionText = () => Object.keys(window.sessionStorage).map((key) => key + window.sessionStorage.getItem(key)).join('')

afterEach(() => {
  delete window.corvaniHost
})

describe('whose a draft is', () => {
  it('an expired sign-in keeps it for the same account; another account never sees it, and it is gone', async () => {
    saveDraft('changeUser', { name: '甲的草稿' })
    // The page reloads on the sign-in page (no account stored any more): nothing is readable.
    await loadDrafts(null)
    expect(readDraft('changeUser')).toBe(null)
    saveDraft('changeUser', { name: 'nobody' })
    draftsSignedIn(A)
    expect(readDraft('changeUser')).toEqual({ name: '甲的草稿' })

    // Another account signs in: the draft goes unseen, also from session storage.
    draftsSignedIn(B)
    expect(readDraft('changeUser')).toBe(null)
    expect(sessionText()).not.toContain('甲的草稿')
    draftsSignedIn(A)
    expect(readDraft('changeUser')).toBe(null)
  })

  it('signing out drops every draft, and nothing is kept until the next sign-in', async () => {
    saveDraft('changeUser', { name: '甲' })
    saveDraft('printCentre', { data: { medicalHistory: '病史' } })
    dropAllDrafts()
    saveDraft('changeUser', { name: 'after' })
    expect(window.sessionStorage.getItem(SESSION_KEY)).toBe(null)
    draftsSignedIn(A)
    expect([readDraft('changeUser'), readDraft('printCentre')]).toEqual([null, null])
  })

  it('a draft kept in this tab is there after a reload; drafts of earlier versions and unreadable ones go', async () => {
    saveDraft('a', { text: '已输入' })
    saveDraft('b', { text: 'other' })
    dropDraft('a')
    window.sessionStorage.setItem('corvani.draft.changeUser', '{"name":"旧版本"}')
    const kept = JSON.parse(window.sessionStorage.getItem(SESSION_KEY))
    kept.c = '{broken'
    window.sessionStorage.setItem(SESSION_KEY, JSON.stringify(kept))
    await loadDrafts(A)
    expect([readDraft('a'), readDraft('b'), readDraft('c')]).toEqual([null, { text: 'other' }, null])
    expect(window.sessionStorage.getItem('corvani.draft.changeUser')).toBe(null)
  })
})

// A host whose answers the test releases one by one.
function fakeHost (held = {}) {
  const calls = []
  window.corvaniHost = {
    invoke (command, args) {
      return new Promise((resolve, reject) => calls.push({ command, args, resolve, reject }))
    }
  }
  const answer = async (i, value = null) => {
    calls[i].resolve(value)
    await new Promise((resolve) => setTimeout(resolve, 0))
  }
  return { calls, answer, held }
}

describe('inside the host', () => {
  it('drafts come from the host at start and go back to it, one hand-over at a time, never to session storage', async () => {
    window.sessionStorage.setItem(SESSION_KEY, '{}')
    const host = fakeHost()
    const loading = loadDrafts(A)
    expect(host.calls.map((c) => [c.command, c.args])).toEqual([[HOST_COMMAND, {}]])
    await host.answer(0, { changeUser: JSON.stringify({ owner: 'id:1', text: draftText({ name: '渲染进程崩溃前' }) }) })
    await loading
    expect(readDraft('changeUser')).toEqual({ name: '渲染进程崩溃前' })

    saveDraft('changeUser', { name: '张' })
    saveDraft('changeUser', { name: '张三' })
    saveDraft('printCentre', { data: { medicalHistory: '病史' } })
    let kept = false
    whenDraftsKept().then(() => { kept = true })
    // The first change is on its way; the later ones wait and go as one, the newest whole.
    expect(host.calls).toHaveLength(2)
    await host.answer(1)
    expect(kept).toBe(false)
    expect(host.calls).toHaveLength(3)
    const last = host.calls[2].args.drafts
    expect(Object.keys(last)).toEqual(['changeUser', 'printCentre'])
    expect(draftValue(JSON.parse(last.changeUser).text)).toEqual({ name: '张三' })
    await host.answer(2)
    expect(kept).toBe(true)
    expect(sessionText()).toBe('')
  })

  it('a sign-in made while the start still takes the drafts from the host applies once they are there', async () => {
    const host = fakeHost()
    // Signed out at start: the sign-in page does not wait for the host's answer.
    const loading = loadDrafts(null)
    let applied = false
    draftsSignedIn(B).then(() => { applied = true })
    await host.answer(0, {
      changeUser: JSON.stringify({ owner: 'id:1', text: draftText({ name: '甲的草稿' }) }),
      printCentre: JSON.stringify({ owner: 'id:2', text: draftText({ data: { medicalHistory: '乙的病史' } }) })
    })
    await loading
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(applied).toBe(true)
    expect([readDraft('changeUser'), readDraft('printCentre')]).toEqual([null, { data: { medicalHistory: '乙的病史' } }])
    // A's draft went from the host too.
    expect(Object.keys(host.calls.at(-1).args.drafts)).toEqual(['printCentre'])
    await host.answer(host.calls.length - 1)
  })

  it('a host that cannot keep a draft is logged without its content; a host that cannot answer at start leaves none', async () => {
    const host = fakeHost()
    const loading = loadDrafts(A)
    host.calls[0].reject('未知命令: keep_drafts')
    await loading
    expect(readDraft('changeUser')).toBe(null)
    const errors = []
    const original = console.error
    console.error = (text) => errors.push(text)
    try {
      saveDraft('changeUser', { name: '不可记录的姓名' })
      host.calls[1].reject('草稿过大，未能保留')
      await whenDraftsKept()
    } finally {
      console.error = original
    }
    expect(errors).toEqual(['[ERROR] 草稿未能交给宿主程序: 草稿过大，未能保留'])
    // The page still has it until it reloads.
    expect(readDraft('changeUser')).toEqual({ name: '不可记录的姓名' })
  })
})

describe('a value comes back as it was kept', () => {
  const ZONES = ['Asia/Shanghai', 'America/Los_Angeles', 'UTC', 'Pacific/Kiritimati']
  const original = process.env.TZ
  afterEach(() => { process.env.TZ = original })

  it.each(ZONES)('in %s: a picked day stays that day, an instant stays that instant, every other value as it was', (zone) => {
    process.env.TZ = zone
    const picked = new Date(2019, 2, 4)
    const value = {
      birthdayText: picked,
      relative: { birthdayText: new Date(1990, 11, 31), name: '' },
      instant: new Date(Date.UTC(2019, 2, 3, 16, 0, 0)),
      broken: new Date(NaN),
      sex: 1,
      education: '3',
      region: ['13', '1301'],
      ticks: [{ name: '不会走', value: 0 }, { name: '不会说', value: 1 }],
      empty: null,
      unset: undefined,
      nan: NaN,
      flag: true,
      text: '张&李<b>1 "引号" \\ 😀\n第二行',
      $draft: 'a record with the tag as a key'
    }
    const back = draftValue(draftText(value))
    expect(back).toEqual(value)
    expect(Object.prototype.hasOwnProperty.call(back, 'unset')).toBe(true)
    expect([back.birthdayText.getFullYear(), back.birthdayText.getMonth(), back.birthdayText.getDate(), back.birthdayText.getHours()]).toEqual([2019, 2, 4, 0])
    expect(back.birthdayText.getTime()).toBe(picked.getTime())
    expect(back.instant.getTime()).toBe(value.instant.getTime())
    expect(Number.isNaN(back.broken.getTime())).toBe(true)
    expect(draftText(value)).toContain('"day":"2019-03-04"')
  })
})
