// The dashboard, the report centre and the about page inside the real desktop host, under Xvfb,
// against the development service: each screen drawn with the service's data, a released report
// opened in the host's report window, and screenshots in tests/output/ for a person to look at.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import {
  missingHost, startDevService, startHost, waitForTarget, cdpSession, stopProcess, tempHome, removeDir
} from './host-harness.mjs'
import { DEMO_ACCOUNT } from './harness.mjs'
import { operatorInput } from './host-input.mjs'

const output = join(dirname(fileURLToPath(import.meta.url)), '..', 'output')
const IMAGES_LOADED = "[...document.images].every((img) => img.complete && img.naturalWidth > 0)"
const NO_TOAST = "document.querySelectorAll('.ivu-message-notice').length === 0"

async function screenshot (session, name) {
  const { data } = await session.send('Page.captureScreenshot', { format: 'png' })
  mkdirSync(output, { recursive: true })
  writeFileSync(join(output, name), Buffer.from(data, 'base64'))
}

// Clicks an element of the page as the operator would, at its centre, once it has come to rest on
// top (the report table settles its column widths after its rows arrive).
const click = (session, expression) => operatorInput(session).click(null, expression)

describe('screens in the desktop host', { skip: missingHost || false }, () => {
  let temp
  let service
  let host
  let session

  before(async () => {
    temp = tempHome('corvani-host-screens-')
    service = await startDevService(join(temp, 'service'))
    host = await startHost(join(temp, 'home'))
    const target = await waitForTarget(host.cdpPort, 'app://localhost/index.html', 90000, host)
    session = await cdpSession(target.webSocketDebuggerUrl)
    await session.send('Runtime.enable')
    await session.send('Page.enable')
    await session.waitFor("document.querySelector('.login-name input') !== null", 30000)
    await session.evaluate("document.querySelector('.login-name input').focus()")
    await session.send('Input.insertText', { text: DEMO_ACCOUNT })
    await click(session, "document.querySelector('.login-submit')")
    await session.waitFor("location.hash === '#/' && document.querySelector('.header') !== null", 15000)
  })

  after(async () => {
    if (session) session.close()
    if (host) await host.stop()
    await stopProcess(service)
    if (temp) removeDir(temp)
  })

  it('draws the dashboard: counters, rings, both charts and the task board', async () => {
    await session.waitFor("document.querySelectorAll('.home-ring').length === 2", 15000)
    await session.waitFor("document.querySelector('.home-age-chart canvas') && document.querySelector('.home-assess-chart canvas')", 15000)
    await session.waitFor("document.querySelectorAll('.home-task-table .ivu-table-row').length > 0", 15000)
    const numbers = await session.evaluate("[...document.querySelectorAll('.home-counter-number')].map((e) => e.textContent.trim())")
    assert.equal(numbers.length, 4)
    assert.ok(numbers.every((n) => /^\d+ [人次]$/.test(n)), numbers.join(','))
    assert.ok(await session.evaluate("document.querySelectorAll('.home-task-details').length") > 0)
    await session.waitFor(IMAGES_LOADED)
    await session.waitFor(NO_TOAST, 10000)
    // The line charts draw themselves in over a second.
    await new Promise((resolve) => setTimeout(resolve, 1500))
    await screenshot(session, 'host-dashboard.png')
  })

  it('lists today\'s reports and opens a released one in the report window', async () => {
    await session.evaluate("location.hash = '#/report'")
    await session.waitFor("document.querySelectorAll('.report-table .ivu-table-row').length > 0", 15000)
    assert.equal(await session.evaluate('document.title'), '报告中心')
    await session.waitFor(NO_TOAST, 10000)
    await screenshot(session, 'host-report.png')
    const released = "[...document.querySelectorAll('.report-table .ivu-table-row')].find((r) => r.textContent.includes('李思琪')).querySelector('.report-open')"
    await click(session, released)
    await session.waitFor("window.corvaniHost.getWindow('report-pdf').then((w) => w !== null)", 15000)
    assert.equal(await session.evaluate("document.querySelectorAll('.ivu-message-error').length"), 0)
    await session.evaluate("window.corvaniHost.getWindow('report-pdf').then((w) => w && w.close())")
  })

  it('shows the regulatory lines and the rendered user agreement', async () => {
    await session.evaluate("location.hash = '#/about'")
    await session.waitFor("document.querySelectorAll('.about-line').length === 16", 15000)
    await screenshot(session, 'host-about.png')
    await session.waitFor("document.querySelector('.about-agreement table') !== null", 15000)
    await click(session, "[...document.querySelectorAll('.about-tabs .ivu-tabs-tab')].find((t) => t.textContent.includes('用户协议'))")
    await session.waitFor("document.querySelector('.about-tabs .ivu-tabs-tab-active').textContent.includes('用户协议')")
    await session.waitFor("[...document.querySelectorAll('.about-agreement img')].some((img) => img.complete && img.naturalWidth > 0)", 15000)
    await screenshot(session, 'host-about-agreement.png')
  })
})
