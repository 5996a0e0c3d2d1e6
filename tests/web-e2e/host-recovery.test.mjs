// The main window survives its renderer: inside the real desktop host, under Xvfb, against the
// development service, the renderer of a signed-in console on the test-user list is killed as the
// kernel's out-of-memory killer would; the list comes back, still signed in, with an "[ERROR]" line.
// Ending again and again, three times within the crash-loop window, gives the host's own page instead
// of a loop, and its button brings the console back. A picture of that page goes to tests/output/.
// The window is a minute in the shipped program; the test variant is given ten, so that three reloads
// on a loaded machine still count as one loop.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { join, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import {
  missingHost, startDevService, startHost, waitForTarget, cdpSession, signIn, stopProcess, tempHome, removeDir, until, bridgeAnswers
} from './host-harness.mjs'
import { DEMO_ACCOUNT } from './harness.mjs'
import { killRenderer, rendererPids } from '../lib/renderers.mjs'

const output = join(dirname(fileURLToPath(import.meta.url)), '..', 'output')
const ENDED = /\[ERROR\] 主窗口页面进程已结束: 被强制结束 \(退出码 9\)/g
const CRASH_LOOP_WINDOW_MS = 600000
const listShown = "location.hash === '#/user' && document.querySelector('.header') !== null && document.querySelectorAll('.user-table .ivu-table-body .ivu-table-row').length > 0"


describe('the main window after its renderer ended', { skip: missingHost || false }, () => {
  let temp
  let service
  let host

  const pids = () => rendererPids(host.events(), 'main')
  const count = (kind) => host.events().filter((e) => e.startsWith(kind)).length

  // Kills the main window's current renderer and resolves once the host has noticed.
  async function killMain () {
    const ends = count('renderer-ended main')
    const pid = await until('a renderer of the main window', () => pids().at(-1))
    killRenderer(host.child.pid, pid)
    await until('the end noticed', () => count('renderer-ended main') > ends)
    return pid
  }

  // A session on the web client once it shows the test-user list (the old session died with the
  // renderer); `since` is the number of page loads before the kill.
  async function listBack (since) {
    await until('the web client loaded again', () => host.events().filter((e) => e.startsWith('loaded ok app://localhost/index.html')).length > since)
    const target = await waitForTarget(host.cdpPort, 'app://localhost/index.html', 30000, host)
    const session = await cdpSession(target.webSocketDebuggerUrl)
    await bridgeAnswers(session)
    await session.waitFor(listShown, 30000)
    return session
  }
  const loads = () => host.events().filter((e) => e.startsWith('loaded ok app://localhost/index.html')).length

  before(async () => {
    temp = tempHome('corvani-host-recovery-')
    service = await startDevService(join(temp, 'service'))
    host = await startHost(join(temp, 'home'), service, { commands: true, env: { CORVANI_TEST_CRASH_LOOP_WINDOW_MS: String(CRASH_LOOP_WINDOW_MS) } })
    const target = await waitForTarget(host.cdpPort, 'app://localhost/index.html', 90000, host)
    const session = await cdpSession(target.webSocketDebuggerUrl)
    await signIn(session, DEMO_ACCOUNT)
    await session.evaluate("location.hash = '#/user'")
    await session.waitFor(listShown, 30000)
    session.close()
    mkdirSync(output, { recursive: true })
  })

  after(async () => {
    if (host) await host.stop()
    await stopProcess(service)
    if (temp) removeDir(temp)
  })

  it('a killed renderer brings the test-user list back, signed in, with an "[ERROR]" line', async () => {
    const loaded = loads()
    const killed = await killMain()
    const session = await listBack(loaded)
    assert.notEqual(pids().at(-1), killed)
    assert.ok(await session.evaluate("JSON.parse(localStorage.getItem('account')).jwtToken.length > 0"))
    assert.equal(await session.evaluate('document.title'), '用户管理')
    assert.equal(host.output.text.match(ENDED)?.length, 1, host.output.text)
    session.close()
  })

  it('three ends within the crash-loop window give the host\'s own page, whose button brings the console back', async () => {
    // Each kill as soon as the page has a new renderer, until the host gives up: the end of the
    // test before counts too, being within the window.
    let ended
    for (let kills = 0; kills < 3 && count('renderer-gave-up main') === 0; kills++) {
      if (ended) await until('a new renderer', () => pids().at(-1) !== ended)
      ended = await killMain()
    }
    await until('the host gives up', () => count('renderer-gave-up main') === 1)
    assert.equal(count('renderer-ended main'), 3, 'it gave up at the third end, not before')
    await host.command(`grab main ${join(output, 'host-renderer-failure.png')}`)
    // Not reloaded after giving up: the page still has its dead renderer.
    assert.equal(pids().at(-1), ended)
    assert.ok(host.output.text.match(ENDED).length >= 3)

    const loaded = loads()
    await host.command('click main 重新加载')
    const session = await listBack(loaded)
    assert.equal(await session.evaluate("document.querySelector('.header') !== null"), true)
    session.close()
  })
})
