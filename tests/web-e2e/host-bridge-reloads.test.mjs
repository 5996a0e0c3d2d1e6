// The bridge survives the main window's renderer, however often it ends: inside the real desktop
// host, under Xvfb, the main renderer of a signed-in console with a draft open is killed again and
// again, at different moments of the reload (once the web client is back, as soon as the page
// has loaded, as soon as the page has a new renderer and is still loading). Every page the host
// ends up showing has `corvaniHost`, linked to the host, and the draft comes back through it.
// The engine sometimes starts the reloaded page without the host's scripts; the host notices,
// sends them again and loads the page once more (recorded as "bridge-missing main"). A page that
// keeps coming up without its bridge gives, after three more loads, the host's own page saying
// the drafts cannot be reached (a picture goes to tests/output/); its button brings the console
// back with the draft.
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
const NAME = '桥接草稿丁酉'
const KILLS = 18
// Every end is a crash loop of its own: the host never gives up during this test.
const CRASH_LOOP_WINDOW_MS = 1
const editorShows = `(() => { const f = document.querySelector('.change-user .change-user-name input'); return Boolean(f) && f.value === ${JSON.stringify(NAME)} })()`

describe('the bridge after the main renderer ended again and again', { skip: missingHost || false }, () => {
  let temp
  let service
  let host

  const pids = () => rendererPids(host.events(), 'main')
  const count = (kind) => host.events().filter((e) => e.startsWith(kind)).length
  const loads = () => count('loaded ok app://localhost/index.html')

  // A session on the page the host settled on, once its bridge answers and the draft is back.
  async function settledSession (what) {
    const target = await waitForTarget(host.cdpPort, 'app://localhost/index.html', 30000, host)
    const session = await cdpSession(target.webSocketDebuggerUrl)
    await bridgeAnswers(session, what)
    await session.waitFor(editorShows, 30000)
    session.close()
  }

  before(async () => {
    temp = tempHome('corvani-host-bridge-')
    service = await startDevService(join(temp, 'service'))
    host = await startHost(join(temp, 'home'), service, { commands: true, env: { CORVANI_TEST_CRASH_LOOP_WINDOW_MS: String(CRASH_LOOP_WINDOW_MS) } })
    const target = await waitForTarget(host.cdpPort, 'app://localhost/index.html', 90000, host)
    const session = await cdpSession(target.webSocketDebuggerUrl)
    await signIn(session, DEMO_ACCOUNT)
    await session.evaluate("(window.corvaniTest.bus.emit('initChangeUser', true, {}, 1), true)")
    await session.waitFor("document.querySelector('.change-user .change-user-name input') !== null", 20000)
    await session.evaluate(`(() => {
      const field = document.querySelector('.change-user .change-user-name input')
      field.value = ${JSON.stringify(NAME)}
      field.dispatchEvent(new Event('input'))
      return true
    })()`)
    await until('the draft handed to the host', () => session.evaluate(`corvaniHost.invoke('keep_drafts', {}).then((d) => JSON.stringify(d).includes(${JSON.stringify(NAME)}))`))
    session.close()
    mkdirSync(output, { recursive: true })
  })

  after(async () => {
    if (host) await host.stop()
    await stopProcess(service)
    if (temp) removeDir(temp)
  })

  it(`${KILLS} kills at different moments of the reload: every page the host settles on has its bridge, and the draft comes back`, async () => {
    const moments = ['web client back', 'page loaded', 'new renderer']
    for (let kill = 0; kill < KILLS; kill++) {
      const moment = moments[kill % moments.length]
      const loaded = loads()
      const ends = count('renderer-ended main')
      const pid = pids().at(-1)
      killRenderer(host.child.pid, pid)
      await until('the end noticed', () => count('renderer-ended main') > ends)
      if (moment === 'new renderer') {
        await until('a new renderer', () => pids().at(-1) !== pid, 60000)
      } else {
        await until('the web client loaded again', () => loads() > loaded, 60000)
        if (moment === 'web client back') await settledSession(`the page after kill ${kill + 1}`)
      }
    }
    // The last kill was mid-load or just after a load: the page the host settles on has it all.
    await until('the web client loaded after the last end', () => {
      const events = host.events()
      const lastEnd = events.findLastIndex((e) => e.startsWith('renderer-ended main'))
      return events.slice(lastEnd).some((e) => e.startsWith('loaded ok app://localhost/index.html'))
    }, 60000)
    await settledSession('the page after the last kill')
    assert.equal(count('renderer-gave-up main'), 0)
    console.log(`bridge sent again ${count('bridge-missing main')} times in ${KILLS} kills`)
  })

  it('a page that keeps coming up without its bridge gives the host\'s own page, whose button brings the console back with the draft', async () => {
    // The debugging protocol's own script (with its page domain on) runs before the host's as each
    // document is created; a `corvaniHost` that is no bridge keeps the host's script from defining its own.
    const target = await waitForTarget(host.cdpPort, 'app://localhost/index.html', 30000, host)
    const session = await cdpSession(target.webSocketDebuggerUrl)
    await session.send('Page.enable')
    const { identifier } = await session.send('Page.addScriptToEvaluateOnNewDocument', {
      source: "Object.defineProperty(window, 'corvaniHost', { value: 'withheld' })"
    })
    const missing = count('bridge-missing main')
    await session.evaluate('(location.reload(), true)')
    await until('the host gives up', () => count('bridge-gave-up main') === 1, 60000)
    assert.equal(count('bridge-missing main') - missing, 4, 'three more loads, then the host\'s own page')
    assert.match(host.output.text, /\[ERROR\] 主窗口页面多次重新加载后仍缺少宿主通道，草稿暂时无法取回/)
    await host.command(`grab main ${join(output, 'host-bridge-failure.png')}`)

    await session.send('Page.removeScriptToEvaluateOnNewDocument', { identifier })
    await host.command('click main 重新加载')
    await bridgeAnswers(session, 'the page after "重新加载"')
    await session.waitFor(editorShows, 30000)
    session.close()
  })
})
