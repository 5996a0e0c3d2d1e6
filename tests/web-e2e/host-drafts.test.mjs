// Drafts inside the real desktop host under Xvfb: the host keeps them in its memory, so the dialogs
// come back after the main renderer died, a diagnosis entry whose renderer died while its save was
// on its way (its answer held back) is stored once, and nothing typed reaches the disk: after a
// normal close or a SIGKILL no file under the home folder holds the typed text, and the next start
// shows no draft.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { createServer, request as httpRequest } from 'node:http'
import { connect } from 'node:net'
import { readdirSync, readFileSync, lstatSync } from 'node:fs'
import { join } from 'node:path'
import {
  missingHost, startHost, waitForTarget, cdpSession, signIn, stopProcess, tempHome, removeDir, until, killMainRendererAndReload
} from './host-harness.mjs'
import { api, buildBundle, freePort, startService, DEMO_ACCOUNT, DEMO_PASSWORD } from './harness.mjs'
import { formData } from './prints-ui.mjs'

const q = (text) => JSON.stringify(text)
const NAME = '草稿姓名乙未'
const PHONE = '13876543219'
const HISTORY = '未保存的病史：三岁时语言落后丙申'
const SAVE_PATH = '/cognition-api/task/scale/result'

// Between the host and the service: passes everything on, except that the answers of the saves of
// a diagnosis entry are held (the request reaches the service, its answer never comes back).
async function startHoldingProxy (target) {
  const port = await freePort()
  const held = []
  const saves = []
  const server = createServer((req, res) => {
    const chunks = []
    req.on('data', (chunk) => chunks.push(chunk))
    req.on('end', () => {
      const body = Buffer.concat(chunks)
      if (req.method === 'PUT' && req.url === SAVE_PATH) saves.push(body.toString('utf8'))
      const upstream = httpRequest({ host: '127.0.0.1', port: target, method: req.method, path: req.url, headers: req.headers }, (answer) => {
        if (req.method === 'PUT' && req.url === SAVE_PATH) {
          held.push({ res, answer })
          answer.resume()
          return
        }
        res.writeHead(answer.statusCode, answer.headers)
        answer.pipe(res)
      })
      upstream.on('error', () => res.destroy())
      upstream.end(body)
    })
  })
  // The push channel passes through unchanged.
  server.on('upgrade', (req, socket, head) => {
    const upstream = connect(target, '127.0.0.1', () => {
      upstream.write(`${req.method} ${req.url} HTTP/1.1\r\n` + Object.entries(req.headers).map(([k, v]) => `${k}: ${v}`).join('\r\n') + '\r\n\r\n')
      upstream.write(head)
      socket.pipe(upstream).pipe(socket)
    })
    upstream.on('error', () => socket.destroy())
    socket.on('error', () => upstream.destroy())
  })
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve))
  return {
    port,
    saves,
    held,
    stop: () => new Promise((resolve) => {
      held.forEach((h) => h.res.destroy())
      server.closeAllConnections()
      server.close(resolve)
    })
  }
}

// Every file below `dir` that holds one of `texts` in UTF-8 or UTF-16LE.
function filesHolding (dir, texts) {
  const needles = texts.flatMap((text) => [Buffer.from(text, 'utf8'), Buffer.from(text, 'utf16le')])
  const found = []
  const walk = (folder) => {
    for (const name of readdirSync(folder)) {
      const path = join(folder, name)
      let stat
      try { stat = lstatSync(path) } catch { continue }
      if (stat.isDirectory()) walk(path)
      else if (stat.isFile()) {
        let bytes
        try { bytes = readFileSync(path) } catch { continue }
        if (needles.some((needle) => bytes.includes(needle))) found.push(path)
      }
    }
  }
  walk(dir)
  return found
}

describe('drafts live in the host\'s memory only', { skip: missingHost || false }, () => {
  let temp
  let service
  let proxy
  let served
  let host
  let session
  let token

  const call = (path, options) => api(`http://127.0.0.1:${service.port}`, path, { token, ...options })

  async function attach () {
    const target = await waitForTarget(host.cdpPort, 'app://localhost/index.html', 90000, host)
    session = await cdpSession(target.webSocketDebuggerUrl)
  }

  async function start () {
    host = await startHost(join(temp, 'home'), served, { commands: true })
    await attach()
    await session.waitFor("document.querySelector('.header, .login-name') !== null", 30000)
    if (await session.evaluate("document.querySelector('.header') === null")) await signIn(session, DEMO_ACCOUNT)
  }

  async function killAndReload () {
    session.close()
    await killMainRendererAndReload(host)
    await attach()
    await session.waitFor("document.querySelector('.header') !== null", 30000)
    // Drafts come from the host through the bridge the host injects into every page it loads.
    await session.waitFor("typeof corvaniHost === 'object'", 30000).catch(() => { throw new Error('the page loaded again has no host bridge') })
  }

  // An unsaved diagnosis record, opened in the print centre from the report centre's hand-over.
  async function openDiagnosis (skip = 0) {
    let found = []
    for (let page = 1; found.length <= skip && page < 50; page++) {
      const list = await call(`task/report/center?page=${page}&pageSize=50&dataType=history&name=&phone=`)
      if (list.data.rows.length === 0) break
      found = found.concat(list.data.rows.filter((r) => r.scale === 3 && r.testResult !== 'None' && JSON.parse(r.testResult).edited !== 1))
    }
    const row = found[skip]
    assert.ok(row, 'an unsaved diagnosis record')
    const data = formData({ ...row, result: JSON.parse(row.testResult) })
    await session.evaluate("location.hash = '#/report'")
    await session.waitFor("document.querySelector('.report-table') !== null", 20000)
    await session.evaluate(`(window.corvaniTest.bus.emit('initPrints', true, ${q(data)}, 1, 3), true)`)
    await session.waitFor("document.querySelector('.print-form .medical-history textarea') !== null && !document.querySelector('.print-print').disabled", 20000)
    await session.evaluate(`(() => {
      const field = document.querySelector('.print-form .medical-history textarea')
      field.value = ${q(HISTORY)}
      field.dispatchEvent(new Event('input'))
      return true
    })()`)
    return row
  }

  async function typeInEditor () {
    await session.evaluate("(window.corvaniTest.bus.emit('initChangeUser', true, {}, 1), true)")
    await session.waitFor("document.querySelector('.change-user .change-user-name input') !== null", 20000)
    await session.evaluate(`(() => {
      for (const [selector, text] of [['.change-user-name input', ${q(NAME)}], ['.change-user-phone input', ${q(PHONE)}]]) {
        const field = document.querySelector('.change-user ' + selector)
        field.value = text
        field.dispatchEvent(new Event('input'))
      }
      return true
    })()`)
  }

  const editorShows = (text) => `(() => { const f = document.querySelector('.change-user .change-user-name input'); return Boolean(f) && f.value === ${q(text)} })()`
  const historyShows = (text) => `(() => { const f = document.querySelector('.print-form .medical-history textarea'); return Boolean(f) && f.value === ${q(text)} })()`
  const dialogsShown = "['.change-user', '.print-centre'].filter((s) => { const m = document.querySelector(s + ' .ivu-modal'); return m && m.offsetParent !== null })"

  before(async () => {
    temp = tempHome('corvani-host-drafts-')
    const servicePort = await freePort()
    proxy = await startHoldingProxy(servicePort)
    const webRoot = join(temp, 'web')
    buildBundle(proxy.port, webRoot)
    service = await startService(process.env.CORVANI_DEVSERVICE, servicePort, join(temp, 'service'), ['--web-root', webRoot])
    Object.assign(service, { port: servicePort })
    served = { origin: `http://127.0.0.1:${proxy.port}`, webRoot }
    const login = await api(`http://127.0.0.1:${servicePort}`, 'admin/login', { method: 'POST', body: { loginName: DEMO_ACCOUNT, password: DEMO_PASSWORD } })
    token = login.data.jwtToken
    await start()
  })

  after(async () => {
    if (session) session.close()
    if (host) await host.stop()
    if (proxy) await proxy.stop()
    await stopProcess(service)
    if (temp) removeDir(temp)
  })

  it('the main renderer dies: both dialogs come back with the text, from the host and not from the page\'s storage', async () => {
    await openDiagnosis(0)
    await typeInEditor()
    await until('the drafts handed to the host', () => session.evaluate(`corvaniHost.invoke('keep_drafts', {}).then((d) => JSON.stringify(d).includes(${q(NAME)}) && JSON.stringify(d).includes(${q(HISTORY)}))`))
    assert.equal(await session.evaluate('JSON.stringify(Object.entries(sessionStorage))').then((s) => s.includes(NAME) || s.includes(HISTORY)), false)
    await killAndReload()
    await session.waitFor(editorShows(NAME), 30000)
    await session.waitFor(historyShows(HISTORY), 30000)
    assert.equal(await session.evaluate("document.querySelector('.change-user .change-user-phone input').value"), PHONE)
  })

  it('the renderer dies while a "保存" is on its way: the form is back as typed and not saved, and one "保存" after it stores the entry once', async () => {
    // The dialogs of the case before are closed by the operator.
    await session.evaluate("document.querySelector('.change-user .change-user-cancel').click(); true")
    await session.evaluate("document.querySelector('.print-centre .ivu-modal-close').click(); true")
    await session.waitFor(`${dialogsShown}.length === 0`)
    const row = await openDiagnosis(1)
    await session.evaluate("document.querySelector('.print-save').click(); true")
    await until('the save held on its way back', () => proxy.held.length === 1)
    await killAndReload()
    await session.waitFor(historyShows(HISTORY), 30000)
    assert.equal(await session.evaluate("document.querySelector('.print-form .medical-history textarea').readOnly"), false)
    assert.equal(await session.evaluate("Boolean(document.querySelector('.print-save'))"), true)
    await session.evaluate("document.querySelector('.print-save').click(); true")
    await session.waitFor(`${dialogsShown}.length === 0`, 30000)
    await session.waitFor("[...document.querySelectorAll('.ivu-message-notice')].some((n) => n.textContent.includes('保存成功'))")
    assert.equal(proxy.saves.length, 1, 'stored once')
    const list = await call(`task/report/center?page=1&pageSize=50&dataType=history&name=${encodeURIComponent(row.name)}&phone=`)
    const stored = JSON.parse(list.data.rows.find((r) => r.testRecordId === row.testRecordId).testResult)
    assert.equal(stored.edited, 1)
    assert.equal(stored.medicalHistory, HISTORY)
  })

  for (const ending of ['closed normally', 'killed with SIGKILL']) {
    it(`typed and not saved, then the console ${ending}: no file under the home folder holds the text, and the next start shows no draft`, async () => {
      if (!(await session.evaluate("document.querySelector('.header') !== null"))) await signIn(session, DEMO_ACCOUNT)
      await openDiagnosis(0)
      await typeInEditor()
      await until('the drafts handed to the host', () => session.evaluate(`corvaniHost.invoke('keep_drafts', {}).then((d) => JSON.stringify(d).includes(${q(NAME)}))`))
      // The engine has written the page's session storage to disk since the typing: what the old
      // drafts kept there would be on disk by now.
      const marker = 'session-storage-written-' + Date.now()
      await session.evaluate(`(sessionStorage.setItem('corvani.test.marker', ${q(marker)}), true)`)
      await until('session storage on disk', () => filesHolding(join(temp, 'home'), [marker]).length > 0, 120000)
      session.close()
      session = null
      if (ending === 'closed normally') {
        await host.stop()
      } else {
        process.kill(-host.child.pid, 'SIGKILL')
        await until('the host gone', () => host.child.exitCode !== null || host.child.signalCode !== null)
      }
      assert.deepEqual(filesHolding(join(temp, 'home'), [NAME, PHONE, HISTORY]), [])

      await start()
      await session.evaluate("location.hash = '#/report'")
      await session.waitFor("document.querySelector('.report-table') !== null", 20000)
      assert.deepEqual(await session.evaluate(dialogsShown), [])
      assert.equal(await session.evaluate(`corvaniHost.invoke('keep_drafts', {}).then((d) => Object.keys(d).length)`), 0)
    })
  }
})
