// The console's log file inside the real desktop host, under Xvfb, against the development service:
// the about page names its folder; a start, a failed download and the main renderer's death leave their lines in the file, each with
// its time, and nothing the operator typed (a test user's name and phone, typed into the editor and
// the list's search) and nothing of a file's name from the service reaches it, although the streams
// name the file.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import {
  missingHost, startDevService, startHost, waitForTarget, cdpSession, signIn, stopProcess, tempHome, removeDir, until
} from './host-harness.mjs'
import { DEMO_ACCOUNT } from './harness.mjs'
import { operatorInput } from './host-input.mjs'
import { killRenderer, rendererPids } from '../lib/renderers.mjs'

const NAME = '日志测试员'
const PHONE = '13566667777'
const TIME = String.raw`\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d\d:\d\d`
const dialogShown = "(() => { const m = document.querySelector('.change-user .ivu-modal'); return m && getComputedStyle(m.closest('.ivu-modal-wrap')).display !== 'none' && m.getBoundingClientRect().height > 0 })()"

describe('the log file', { skip: missingHost || false }, () => {
  let temp
  let service
  let host
  let session

  before(async () => {
    temp = tempHome('corvani-host-log-')
    service = await startDevService(join(temp, 'service'))
    host = await startHost(join(temp, 'home'), service, { commands: true })
    const target = await waitForTarget(host.cdpPort, 'app://localhost/index.html', 90000, host)
    session = await cdpSession(target.webSocketDebuggerUrl)
  })

  after(async () => {
    if (session) session.close()
    if (host) await host.stop()
    await stopProcess(service)
    if (temp) removeDir(temp)
  })

  function logFolder () {
    const data = join(host.home, 'data')
    const folder = readdirSync(data).map((name) => join(data, name, 'logs')).find((dir) => existsSync(dir))
    assert.ok(folder, 'the log folder in the data folder')
    return folder
  }
  // The lines of every log file of the console, oldest first.
  function logLines () {
    const folder = logFolder()
    return readdirSync(folder).sort().reverse().flatMap((name) => readFileSync(join(folder, name), 'utf8').split('\n').filter(Boolean))
  }
  const logged = (pattern) => logLines().some((line) => new RegExp(`^${TIME} ${pattern}`).test(line))

  it('holds the start, a failed download and a renderer death with their times, and nothing the operator typed', async () => {
    const { click, type } = operatorInput(session)
    await signIn(session, DEMO_ACCOUNT)
    // The about page names the folder, for the clinic's IT.
    await session.evaluate("location.hash = '#/about'")
    const shown = await until('the log folder on the about page', () => session.evaluate("document.querySelector('.about-log-folder')?.textContent"))
    assert.equal(shown, `日志文件夹：${logFolder()}`)
    await session.evaluate("location.hash = '#/user'")
    await session.waitFor("document.querySelectorAll('.user-table .ivu-table-body .ivu-table-row').length > 0", 30000)
    await type('.user-search-name input', NAME)
    await type('.user-search-phone input', PHONE)
    await click('.user-search')
    await click('.user-add')
    await session.waitFor(dialogShown)
    await type('.change-user .change-user-name input', NAME)
    await type('.change-user .change-user-phone input', PHONE)

    // A file of the service named after the test user, which is not there: the download fails.
    const file = `${NAME}_${PHONE}.edf`
    await session.evaluate(`(() => { const link = document.createElement('a'); link.href = ${JSON.stringify(`${service.origin}/files/eeg/${encodeURIComponent(file)}`)};
      document.body.appendChild(link); link.click(); link.remove(); return true })()`)
    await until('the failed download told', () => host.output.text.includes(`[ERROR] 文件下载失败: ${file}: `), 30000)

    const ends = host.events().filter((e) => e.startsWith('renderer-ended main')).length
    session.close()
    session = null
    killRenderer(host.child.pid, rendererPids(host.events(), 'main').at(-1))
    await until('the end noticed', () => host.events().filter((e) => e.startsWith('renderer-ended main')).length > ends)
    await until('the renderer death logged', () => logged(String.raw`\[ERROR\] 主窗口页面进程已结束: `))

    assert.ok(logged(String.raw`\[DEBUG\] 控制台启动: 版本 `), logLines().join('\n'))
    assert.ok(logged(String.raw`\[DEBUG\] 目标跳转 URL: app://localhost/index\.html`))
    assert.ok(logged(String.raw`\[ERROR\] 文件下载失败: \*\*\*\.edf: \S`), logLines().join('\n'))
    assert.deepEqual(logLines().filter((line) => !new RegExp(`^${TIME} `).test(line)), [], 'every line has its time')
    assert.deepEqual(logLines().filter((line) => line.includes(NAME) || line.includes(PHONE)), [])
  })
})
