// The test-user register inside the real desktop host, under Xvfb, against the development service:
// add a test user with a five-level region and a relative, find it, edit it. Screenshots of the list
// and of the editor go to tests/output/ for a person to look at.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { join, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import {
  missingHost, startDevService, startHost, waitForTarget, cdpSession, stopProcess, tempHome, removeDir
} from './host-harness.mjs'
import { api, DEMO_ACCOUNT, DEMO_PASSWORD } from './harness.mjs'
import { regionPath } from './users-ui.mjs'
import { operatorInput } from './host-input.mjs'

const output = join(dirname(fileURLToPath(import.meta.url)), '..', 'output')
const q = (selector) => JSON.stringify(selector)

describe('test-user register in the desktop host', { skip: missingHost || false }, () => {
  let temp
  let service
  let host
  let session
  let token
  let region
  let click, key, type

  async function pick (selectSelector, dropdownSelector, label) {
    const item = `[...document.querySelectorAll(${q(dropdownSelector + ' .ivu-select-item')})].find((e) => e.textContent.trim() === ${q(label)})`
    await session.waitFor(`Boolean(${item})`)
    await click(selectSelector + ' .ivu-select-selection')
    await session.waitFor(`(() => { const e = ${item}; return e && e.getBoundingClientRect().height > 0 })()`)
    await session.evaluate(`${item}.setAttribute('data-pick', '1')`)
    await click(dropdownSelector + ' .ivu-select-item[data-pick="1"]')
    await session.evaluate(`${item}.removeAttribute('data-pick')`)
    await session.waitFor(`getComputedStyle(document.querySelector(${q(dropdownSelector)})).display === 'none'`)
  }

  // The picker takes typed text on "change" (Enter would pick the calendar's focused day); a click
  // on the dialog's title closes the calendar.
  async function typeDate (selector, text) {
    await type(selector, text)
    await session.evaluate(`document.querySelector(${q(selector)}).dispatchEvent(new Event('change'))`)
    await click('.change-user .ivu-modal-header')
  }

  async function shownNames () {
    return session.evaluate("[...document.querySelectorAll('.user-table .ivu-table-body .ivu-table-row td:nth-child(3)')].map((td) => td.textContent.trim())")
  }

  const noSpinner = "!document.querySelector('.ivu-spin-fullscreen .ivu-spin') || getComputedStyle(document.querySelector('.ivu-spin-fullscreen .ivu-spin')).display === 'none'"
  const dialogShown = "(() => { const m = document.querySelector('.change-user .ivu-modal'); return m && getComputedStyle(m.closest('.ivu-modal-wrap')).display !== 'none' && m.getBoundingClientRect().height > 0 })()"
  const dialogGone = "(() => { const w = document.querySelector('.change-user .ivu-modal-wrap'); return !w || getComputedStyle(w).display === 'none' })()"

  async function settledPicture (name) {
    // Toasts fade within 1.5 s; the picture is taken once they have gone.
    await session.waitFor("document.querySelectorAll('.ivu-message-notice').length === 0", 10000)
    await session.screenshot(join(output, name))
  }

  before(async () => {
    temp = tempHome('corvani-host-users-')
    service = await startDevService(join(temp, 'service'))
    const login = await api(service.origin, 'admin/login', { method: 'POST', body: { loginName: DEMO_ACCOUNT, password: DEMO_PASSWORD } })
    assert.equal(login.code, 0, login.msg)
    token = login.data.jwtToken
    region = await regionPath({ api: (path, options) => api(service.origin, path, options) }, token)
    host = await startHost(join(temp, 'home'))
    const target = await waitForTarget(host.cdpPort, 'app://localhost/index.html', 90000, host)
    session = await cdpSession(target.webSocketDebuggerUrl)
    ;({ click, key, type } = operatorInput(session))
    await session.send('Runtime.enable')
    await session.send('Page.enable')
  })

  after(async () => {
    if (session) session.close()
    if (host) await host.stop()
    await stopProcess(service)
    if (temp) removeDir(temp)
  })

  it('adds a test user with a five-level region and a relative, finds it and edits it', async () => {
    try {
      await addAndEdit()
    } catch (error) {
      // What the window showed when the road broke off.
      await session.screenshot(join(output, 'host-users-failure.png')).catch(() => {})
      throw error
    }
  })

  async function addAndEdit () {
    await session.waitFor("document.querySelector('.login-name input') !== null", 30000)
    await type('.login-name input', DEMO_ACCOUNT)
    await key('Enter', 13)
    await session.waitFor("location.hash === '#/' && document.querySelector('.header') !== null", 15000)

    await click('.header-entry:nth-child(2)')
    await session.waitFor("location.hash === '#/user' && document.querySelectorAll('.user-table .ivu-table-body .ivu-table-row').length > 0")
    await session.waitFor(noSpinner)
    assert.equal(await session.evaluate('document.title'), '用户管理')
    await session.waitFor("[...document.images].every((img) => img.complete && img.naturalWidth > 0)")
    await settledPicture('host-user-list.png')

    await click('.user-add')
    await session.waitFor(dialogShown)
    await type('.change-user .change-user-name input', '宿主用户')
    await pick('.change-user .change-user-sex', '.change-user-sex-drop', '女')
    await typeDate('.change-user .change-user-birthday input', '2019-05-06')
    await type('.change-user .change-user-phone input', '13598765432')
    for (let level = 1; level <= 5; level++) {
      await pick(`.change-user .region-level-${level}`, `.region-dropdown-${level}`, region.names[level - 1])
    }
    await type('.change-user .change-user-address input', '宿主路9号')
    await type('.change-user .relative-1 .relative-name input', '宿主家属')
    await type('.change-user .relative-1 .relative-phone input', '0311-1234567')
    await typeDate('.change-user .relative-1 .relative-birthday input', '1988-08-08')
    await pick('.change-user .relative-1 .relative-occupation', '.relative-occupation-drop-1', '专业技术人员')
    await pick('.change-user .relative-1 .relative-education', '.relative-education-drop-1', '大学本科')
    await settledPicture('host-user-editor.png')

    await click('.change-user-ok')
    await session.waitFor("[...document.querySelectorAll('.ivu-message-success')].some((e) => e.textContent.includes('添加成功'))")
    await session.waitFor(dialogGone)
    const found = await api(service.origin, `test/user/list?page=1&pageSize=10&status=&name=${encodeURIComponent('宿主用户')}&phone=`, { token })
    assert.equal(found.data.total, 1)
    const [saved] = found.data.rows
    assert.equal(saved.region, region.codes.join(','))
    assert.deepEqual(saved.parents.map((p) => [p.name, p.education, p.occupation]), [['宿主家属', '2', '1']])

    await type('.user-search-name input', '宿主用户')
    await click('.user-search')
    await session.waitFor(`JSON.stringify(${'[...document.querySelectorAll(\'.user-table .ivu-table-body .ivu-table-row td:nth-child(3)\')].map((td) => td.textContent.trim())'}) === ${q(JSON.stringify(['宿主用户']))}`)
    await session.waitFor(noSpinner)

    await click('.user-table .ivu-table-body .ivu-table-row .user-edit')
    await session.waitFor(dialogShown)
    await session.waitFor(`[1, 2, 3, 4, 5].every((level) => {
      const value = document.querySelector('.change-user .region-level-' + level + ' .ivu-select-selected-value')
      return value && value.textContent.trim() === ${q(region.names)}[level - 1] &&
        document.querySelectorAll('.region-dropdown-' + level + ' .ivu-select-item').length > 0
    })`)
    assert.equal(await session.evaluate("document.querySelector('.change-user .ivu-modal-header-inner').textContent"), '编辑被试档案')
    await settledPicture('host-user-editor-edit.png')
    await type('.change-user .change-user-name input', '宿主用户改')
    await click('.change-user-ok')
    await session.waitFor("[...document.querySelectorAll('.ivu-message-success')].some((e) => e.textContent.includes('修改成功'))")
    await session.waitFor(dialogGone)
    // The reload keeps the typed filter, which the new name still matches.
    await session.waitFor(`JSON.stringify(${'[...document.querySelectorAll(\'.user-table .ivu-table-body .ivu-table-row td:nth-child(3)\')].map((td) => td.textContent.trim())'}) === ${q(JSON.stringify(['宿主用户改']))}`)
    assert.deepEqual(await shownNames(), ['宿主用户改'])
  }
})
