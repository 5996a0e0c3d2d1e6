// The main window's renderer dies while the operator works, inside the real desktop host under Xvfb
// against the development service: after the reload the details view shows its running task again
// and the task's "over" still arrives; the print centre opens again on the same form with what was
// typed into it.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { join } from 'node:path'
import {
  missingHost, startDevService, startHost, waitForTarget, cdpSession, signIn, stopProcess, tempHome, removeDir, bridgeAnswers, killMainRendererAndReload
} from './host-harness.mjs'
import { api, DEMO_ACCOUNT, DEMO_PASSWORD } from './harness.mjs'
import { formData, seededRow } from './prints-ui.mjs'

const OVER = '测评结束，报告生成中...'
const q = (text) => JSON.stringify(text)

describe('typed text and a running task survive the main renderer', { skip: missingHost || false }, () => {
  let temp
  let service
  let host
  let token
  let session

  const call = (path, options) => api(service.origin, path, { token, ...options })

  // Kills the main window's renderer and resolves with a session on the page loaded again.
  async function killAndReload () {
    session.close()
    await killMainRendererAndReload(host)
    const target = await waitForTarget(host.cdpPort, 'app://localhost/index.html', 30000, host)
    session = await cdpSession(target.webSocketDebuggerUrl)
    await bridgeAnswers(session)
    await session.waitFor("document.querySelector('.header') !== null", 30000)
  }

  before(async () => {
    temp = tempHome('corvani-host-comebacks-')
    // Assessments end only when the test ends them.
    service = await startDevService(join(temp, 'service'), ['--assessment-seconds', '3600', '--report-delay-ms', '200'])
    host = await startHost(join(temp, 'home'), service, { commands: true })
    const target = await waitForTarget(host.cdpPort, 'app://localhost/index.html', 90000, host)
    session = await cdpSession(target.webSocketDebuggerUrl)
    await signIn(session, DEMO_ACCOUNT)
    const login = await api(service.origin, 'admin/login', { method: 'POST', body: { loginName: DEMO_ACCOUNT, password: DEMO_PASSWORD } })
    token = login.data.jwtToken
  })

  after(async () => {
    if (session) session.close()
    if (host) await host.stop()
    await stopProcess(service)
    if (temp) removeDir(temp)
  })

  it('a task running when the renderer dies is shown running after the reload, and its "over" arrives', async () => {
    const users = await call(`test/user/list?page=1&pageSize=10&status=&name=${encodeURIComponent('王浩然')}&phone=`)
    const user = users.data.rows.find((u) => u.name === '王浩然')
    const consoleId = await session.evaluate("corvaniHost.invoke('get_auth_state').then((r) => (typeof r === 'string' ? JSON.parse(r) : r).device_id)")
    assert.equal((await call('simulator/terminals', { method: 'PUT', body: { deviceId: consoleId, count: 1 } })).code, 0)
    await session.evaluate(`location.hash = ${q('#/user/details?uid=' + user.id)}`)
    await session.waitFor("performance.getEntriesByName('details-shown').length > 0", 20000)
    await session.evaluate("document.querySelector('.details-scale-5').click(); true")
    await session.waitFor("document.querySelector('.details-scale-running.details-scale-5') !== null", 20000)

    await killAndReload()
    assert.equal(await session.evaluate('location.hash'), `#/user/details?uid=${user.id}`)
    await session.waitFor("document.querySelector('.details-scale-running.details-scale-5') !== null", 20000)
    assert.equal((await call(`device/subdevices/${consoleId}`)).data[0].used, 1, 'still running on the service')
    // The channel is open again (a frame of the running assessment has reached the page's bus).
    await session.evaluate(`(() => { window.__frames = 0; window.corvaniTest.bus.on('socket', () => { window.__frames++ }); return true })()`)
    await session.waitFor('window.__frames > 0', 20000)
    assert.equal((await call('simulator/terminals', { method: 'PUT', body: { deviceId: consoleId, finish: [1] } })).code, 0)
    await session.waitFor(`[...document.querySelectorAll('.ivu-message-notice')].some((n) => n.textContent.includes(${q(OVER)}))`, 20000)
    await session.waitFor("document.querySelector('.details-scale-running') === null")
  })

  it('text typed into the print centre is there again after the renderer dies, in the same form', async () => {
    const row = await seededRow({ api: (path, options) => api(service.origin, path, options) }, token, '冯一鸣', 3, (r) => r.carsScore === 29)
    const typed = '足月顺产，2岁时语言落后；断电前输入的文字。'
    await session.evaluate("location.hash = '#/report'")
    await session.waitFor("document.querySelector('.header') !== null && location.hash === '#/report'", 20000)
    await session.evaluate(`(async () => {
      window.corvaniTest.bus.emit('initPrints', true, ${JSON.stringify(formData(row))}, 1, 3)
      return true
    })()`)
    await session.waitFor("document.querySelector('.print-form .medical-history textarea') !== null && !document.querySelector('.print-print').disabled", 20000)
    const title = await session.evaluate("document.querySelector('.print-centre .ivu-modal-header-inner').textContent")
    await session.evaluate(`(() => {
      const field = document.querySelector('.print-form .medical-history textarea')
      field.value = ${q(typed)}
      field.dispatchEvent(new Event('input'))
      return true
    })()`)

    await killAndReload()
    await session.waitFor(`(() => { const t = document.querySelector('.print-form .medical-history textarea'); return t && t.value === ${q(typed)} })()`, 30000)
    assert.equal(await session.evaluate("document.querySelector('.print-centre .ivu-modal-header-inner').textContent"), title)
    assert.equal(await session.evaluate('location.hash'), '#/report')
    // Closed by the operator, the draft goes: the next reload opens nothing.
    await session.evaluate("document.querySelector('.print-centre .ivu-modal-close').click(); true")
    await session.waitFor("!document.querySelector('.print-centre .ivu-modal') || document.querySelector('.print-centre .ivu-modal').offsetParent === null")
    assert.equal(await session.evaluate("corvaniHost.invoke('keep_drafts', {}).then((d) => Object.keys(d).length)"), 0)
  })
})
