// The web client inside the real desktop host, under Xvfb, against the development service: the
// sign-in page after start-up, the host's device identity, and signing in to the main layout.
// Screenshots go to tests/output/ for a person to look at.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import {
  missingHost, startDevService, startHost, waitForTarget, cdpSession, stopProcess, tempHome, removeDir
} from './host-harness.mjs'
import { createServer } from 'node:http'
import { DEMO_ACCOUNT, DEMO_PASSWORD } from './harness.mjs'

// Plays a console's service already running on the configured port: it refuses everything, so a
// test that reached it instead of its own service would fail. When the port is taken already (a
// real console is running), that one plays the part.
async function occupyDefaultPort () {
  const port = Number(process.env.CORVANI_DEV_PORT || 47300)
  const server = createServer((req, res) => { res.statusCode = 503; res.end('a console already runs here') })
  return new Promise((resolve) => {
    server.once('error', () => resolve(null))
    server.listen(port, '127.0.0.1', () => resolve(server))
  })
}

const output = join(dirname(fileURLToPath(import.meta.url)), '..', 'output')

async function screenshot (session, name) {
  const { data } = await session.send('Page.captureScreenshot', { format: 'png' })
  mkdirSync(output, { recursive: true })
  writeFileSync(join(output, name), Buffer.from(data, 'base64'))
}

describe('web client in the desktop host', { skip: missingHost || false }, () => {
  let temp
  let service
  let host
  let session
  let occupied
  const consoleLines = []

  before(async () => {
    occupied = await occupyDefaultPort()
    temp = tempHome('corvani-host-e2e-')
    service = await startDevService(join(temp, 'service'))
    host = await startHost(join(temp, 'home'))
    const target = await waitForTarget(host.cdpPort, 'app://localhost/index.html', 90000, host)
    session = await cdpSession(target.webSocketDebuggerUrl)
    session.on('Runtime.consoleAPICalled', (event) => {
      consoleLines.push(event.args.map((arg) => arg.value !== undefined ? String(arg.value) : arg.description).join(' '))
    })
    // Enabling the runtime also reports the console lines written before this session.
    await session.send('Runtime.enable')
    await session.send('Page.enable')
  })

  after(async () => {
    if (session) session.close()
    if (host) await host.stop()
    await stopProcess(service)
    if (temp) removeDir(temp)
    if (occupied) {
      occupied.closeAllConnections()
      await new Promise((resolve) => occupied.close(resolve))
    }
  })

  it('shows the sign-in page after start-up and logs the host\'s device identity', async () => {
    await session.waitFor("document.querySelector('.login-name input') !== null", 30000)
    assert.equal(await session.evaluate('location.hash'), '#/login')
    assert.equal(await session.evaluate('document.title'), '登陆')
    assert.equal(await session.evaluate("typeof window.corvaniHost === 'object'"), true)
    await session.waitFor("performance.getEntriesByName('sign-in-interactive').length > 0")
    const deadline = Date.now() + 10000
    while (!consoleLines.some((l) => l.startsWith('[INFO]device_id=')) && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 50))
    }
    const line = consoleLines.find((l) => l.startsWith('[INFO]device_id='))
    assert.ok(line, 'device id line among: ' + consoleLines.join(' | '))
    const id = line.slice('[INFO]device_id='.length)
    assert.ok(id.length > 0)
    assert.notEqual(id, 'dev-fallback-id')
    const fromHost = await session.evaluate("window.corvaniHost.invoke('get_auth_state').then((r) => r.device_id)")
    assert.equal(id, fromHost)
    await screenshot(session, 'host-sign-in.png')
  })

  it('signs in with the demonstration account and shows the main layout', async () => {
    await session.evaluate("document.querySelector('.login-name input').focus()")
    await session.send('Input.insertText', { text: DEMO_ACCOUNT })
    assert.equal(await session.evaluate("document.querySelector('.login-password input').value"), DEMO_PASSWORD)
    const enter = { key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13 }
    await session.send('Input.dispatchKeyEvent', { type: 'keyDown', text: '\r', ...enter })
    await session.send('Input.dispatchKeyEvent', { type: 'keyUp', ...enter })
    await session.waitFor("location.hash === '#/' && document.querySelector('.header') !== null", 15000)
    const labels = await session.evaluate("[...document.querySelectorAll('.header-entry span')].map((e) => e.textContent)")
    assert.deepEqual(labels, ['首页', '被试档案', '报告中心', '设置', '关于我们'])
    const account = JSON.parse(await session.evaluate("localStorage.getItem('account')"))
    assert.equal(account.loginName, DEMO_ACCOUNT)
    // Let the success toast go and the pictures load before the picture is taken.
    await session.waitFor("document.querySelector('.ivu-message-notice') === null", 10000)
    await session.waitFor("[...document.images].every((img) => img.complete && img.naturalWidth > 0)")
    await screenshot(session, 'host-main-layout.png')
  })
})
