// The test-user details view inside the real desktop host, under Xvfb, against the development
// service: from sign-in through an assessment on the host's own terminals to its PDF report in the
// report window, a second report replacing it, the EEG download into the download folder, and the
// training result sheet printed through the host's print path. Screenshots of the view, the terminal
// picker, the report window and the printed sheet go to tests/output/ for a person to look at.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync } from 'node:fs'
import { join, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import { listTargets, PageSession } from '../lib/devtools.mjs'
import {
  missingHost, startDevService, startHost, waitForTarget, cdpSession, stopProcess, tempHome, removeDir
} from './host-harness.mjs'
import { api, DEMO_ACCOUNT, DEMO_PASSWORD } from './harness.mjs'
import { operatorInput } from './host-input.mjs'

const output = join(dirname(fileURLToPath(import.meta.url)), '..', 'output')
const q = (selector) => JSON.stringify(selector)
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
const OVER = '测评结束，报告生成中...'

async function until (what, condition, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs
  while (Date.now() < deadline) {
    const value = await condition()
    if (value) return value
    await sleep(100)
  }
  throw new Error('timed out waiting for ' + what)
}

// Width and height of a PNG file, from its header.
function pngSize (file) {
  const data = readFileSync(file)
  return { width: data.readUInt32BE(16), height: data.readUInt32BE(20) }
}

describe('test-user details in the desktop host', { skip: missingHost || false }, () => {
  let temp
  let service
  let host
  let session
  let token
  let consoleId
  let user
  const printed = () => join(temp, 'printed.pdf')

  let frames, click

  const row = (table, text) => `[...document.querySelectorAll('${table} .ivu-table-body .ivu-table-row')].find((tr) => tr.textContent.includes(${q(text)}))`

  async function picture (name) {
    await session.waitFor("document.querySelectorAll('.ivu-message-notice').length === 0", 10000)
    await session.waitFor('[...document.images].every((img) => img.complete && img.naturalWidth > 0)')
    await frames()
    await session.screenshot(join(output, name))
  }

  const call = (path, options) => api(service.origin, path, { token, ...options })
  const terminals = async (body) => {
    const answer = await call('simulator/terminals', { method: 'PUT', body: { deviceId: consoleId, ...body } })
    assert.equal(answer.code, 0, answer.msg)
    return answer.data
  }

  // The host's top-level windows titled "报表预览", with their size, as the X server sees them.
  function reportWindows () {
    const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8', env: { ...process.env, ...host.display() } })
    return [...tree.matchAll(/"报表预览": \([^)]*\)\s+(\d+)x(\d+)/g)].map(([, w, h]) => `${w}x${h}`)
  }

  // The report page shown in the report window, once the built-in viewer has loaded it.
  async function reportShown (url) {
    const target = await until('report page ' + url, async () => (await listTargets(host.cdpPort)).find((t) => t.type === 'page' && t.url === url))
      .catch(async (error) => {
        const shown = (await listTargets(host.cdpPort)).map((t) => t.type + ' ' + t.url).join('\n')
        const toasts = await session.evaluate("[...document.querySelectorAll('.ivu-message-notice')].map((n) => n.textContent).join(' | ')")
        throw new Error(`${error.message}\ntargets:\n${shown}\ntoasts: ${toasts}\nhost:\n${host.output.text.slice(-2000)}`)
      })
    const viewerTarget = await until('PDF viewer', async () => (await listTargets(host.cdpPort)).find((t) => t.url.startsWith('chrome-extension://')))
    const viewer = await PageSession.open(viewerTarget)
    await viewer.waitFor("document.querySelector('pdf-viewer')?.loadState_ === 'success'", 60000)
    viewer.close()
    return target
  }

  before(async () => {
    temp = tempHome('corvani-host-details-')
    // Assessments end only when the test ends them.
    service = await startDevService(join(temp, 'service'), ['--assessment-seconds', '3600', '--report-delay-ms', '200'])
    const login = await api(service.origin, 'admin/login', { method: 'POST', body: { loginName: DEMO_ACCOUNT, password: DEMO_PASSWORD } })
    assert.equal(login.code, 0, login.msg)
    token = login.data.jwtToken
    const found = await call(`test/user/list?page=1&pageSize=10&status=&name=${encodeURIComponent('王浩然')}&phone=`)
    user = found.data.rows[0]
    host = await startHost(join(temp, 'home'), service, { env: { CORVANI_TEST_PRINT_PDF: printed() }, commands: true })
    const target = await waitForTarget(host.cdpPort, 'app://localhost/index.html', 90000, host)
    session = await cdpSession(target.webSocketDebuggerUrl)
    ;({ frames, click } = operatorInput(session))
    await session.send('Runtime.enable')
    await session.send('Page.enable')
    mkdirSync(output, { recursive: true })
  })

  after(async () => {
    if (session) session.close()
    if (host) await host.stop()
    await stopProcess(service)
    if (temp) removeDir(temp)
  })

  it('signs in, runs an assessment on a terminal and shows its PDF report in the report window', async () => {
    try {
      await mainRoad()
    } catch (error) {
      await session.screenshot(join(output, 'host-details-failure.png')).catch(() => {})
      throw error
    }
  })

  async function mainRoad () {
    await session.waitFor("document.querySelector('.login-name input') !== null", 30000)
    await session.evaluate("document.querySelector('.login-name input').focus()")
    await session.send('Input.insertText', { text: DEMO_ACCOUNT })
    await click('.login-submit')
    await session.waitFor("location.hash === '#/' && document.querySelector('.header') !== null", 15000)

    await click('.header-entry:nth-child(2)')
    await session.waitFor("location.hash === '#/user' && document.querySelectorAll('.user-table .ivu-table-body .ivu-table-row').length > 0", 15000)
    await session.evaluate("document.querySelector('.user-search-name input').focus()")
    await session.send('Input.insertText', { text: '王浩然' })
    await click('.user-search')
    await session.waitFor(`(${row('.user-table', '王浩然')}) && document.querySelectorAll('.user-table .ivu-table-body .ivu-table-row').length === 1`)
    await click(null, `${row('.user-table', '王浩然')}.querySelector('.user-details')`)
    await session.waitFor("performance.getEntriesByName('details-shown').length > 0", 15000)
    assert.equal(await session.evaluate('document.title'), '用户详情')
    assert.equal(await session.evaluate("document.querySelector('.details-user-line').textContent"), '姓名：王浩然')
    await picture('host-details-view.png')

    // The host's own terminals: two, so that the picker shows.
    consoleId = await session.evaluate("corvaniHost.invoke('get_auth_state').then((r) => (typeof r === 'string' ? JSON.parse(r) : r).device_id)")
    assert.match(consoleId, /^[A-Za-z0-9._-]+$/)
    const list = await terminals({ count: 2 })
    const before = await session.evaluate("document.querySelectorAll('.records-exams .ivu-table-body .ivu-table-row').length")
    await click('.details-scale-5')
    await session.waitFor("(() => { const m = document.querySelector('.device-picker .ivu-modal'); return m && m.getBoundingClientRect().height > 0 && document.querySelectorAll('.device-tile').length === 2 })()")
    await sleep(400) // the dialog's opening animation
    await picture('host-details-picker.png')
    await click(null, "document.querySelectorAll('.device-tile')[0]")
    await session.waitFor("document.querySelector('.details-scale-running.details-scale-5') !== null", 15000)
    assert.equal((await call(`device/subdevices/${consoleId}`)).data[0].used, 1)

    // The terminal finishes: the toast, then the new record with its report 5000 ms later.
    const finished = await call('simulator/terminals', { method: 'PUT', body: { deviceId: consoleId, finish: [1] } })
    assert.equal(finished.code, 0, finished.msg)
    await session.waitFor(`[...document.querySelectorAll('.ivu-message-notice')].some((n) => n.textContent.includes(${q(OVER)}))`, 15000)
    await session.waitFor("document.querySelector('.details-scale-running') === null")
    await session.waitFor(`document.querySelectorAll('.records-exams .ivu-table-body .ivu-table-row').length === ${before + 1}`, 15000)
    const records = (await call(`task/user/tasks?testUserId=${user.id}`)).data
    const fresh = records[0]
    assert.ok(fresh.reportPath, 'the new record has its report')
    assert.equal(list.length, 2)

    await click(null, "document.querySelector('.records-exams .ivu-table-body .ivu-table-row .records-report')")
    const url = service.origin + fresh.reportPath
    await reportShown(url)
    const picturePath = join(output, 'host-details-report.png')
    await host.command(`grab report-pdf ${picturePath}`)
    assert.deepEqual(pngSize(picturePath), { width: 1000, height: 700 })
    assert.deepEqual(reportWindows(), ['1000x700'])
    assert.equal(await session.evaluate("document.querySelectorAll('.ivu-message-error').length"), 0)
    assert.equal(await session.evaluate('location.hash'), `#/user/details?uid=${user.id}`)
  }

  it('opening a second report replaces the report window', async () => {
    const records = (await call(`task/user/tasks?testUserId=${user.id}`)).data
    const second = records.find((r, i) => i > 0 && r.reportPath && JSON.parse(r.testResult).generated === 1)
    assert.ok(second, 'a second released report of 王浩然')
    await click(null, `document.querySelectorAll('.records-exams .ivu-table-body .ivu-table-row')[${records.indexOf(second)}].querySelector('.records-report')`)
    const url = service.origin + second.reportPath
    await reportShown(url)
    const pages = (await listTargets(host.cdpPort)).filter((t) => t.type === 'page' && !t.url.startsWith('app://'))
    assert.deepEqual(pages.map((t) => t.url), [url])
    assert.deepEqual(reportWindows(), ['1000x700'])
    await host.command(`grab report-pdf ${join(output, 'host-details-report-second.png')}`)
  })

  it('the EEG download lands in the download folder', async () => {
    const records = (await call(`task/user/tasks?testUserId=${user.id}`)).data
    const eeg = records.find((r) => r.brainFilePath)
    assert.ok(eeg, 'a record of 王浩然 with its EEG recording')
    const bytes = Buffer.from(await (await fetch(service.origin + '/' + eeg.brainFilePath.replace(/^\/+/, ''))).arrayBuffer())
    const downloads = join(host.home, 'Downloads')
    await click(null, `document.querySelectorAll('.records-exams .ivu-table-body .ivu-table-row')[${records.indexOf(eeg)}].querySelector('.records-eeg')`)
    const name = eeg.brainFilePath.split('/').pop()
    await until('downloaded ' + name, () => existsSync(join(downloads, name)) && statSync(join(downloads, name)).size === bytes.length)
    assert.ok(readFileSync(join(downloads, name)).equals(bytes))
    assert.deepEqual(readdirSync(downloads), [name])
    assert.equal(await session.evaluate('location.hash'), `#/user/details?uid=${user.id}`)
  })

  it('prints the training result sheet through the host, without the main layout', async () => {
    const runs = (await call(`exercise/list/${user.id}`)).data
    assert.ok(runs.length > 0)
    await click('.records-tab-4')
    await session.waitFor(`document.querySelectorAll('.records-trainings .ivu-table-body .ivu-table-row').length === ${runs.length}`, 15000)
    await click(null, "document.querySelector('.records-trainings .ivu-table-body .ivu-table-row .records-training')")
    await session.waitFor("(() => { const m = document.querySelector('.training-dialog .ivu-modal'); return m && m.getBoundingClientRect().height > 0 })()")
    await sleep(400) // the dialog's opening animation
    await picture('host-details-training.png')
    await click('.training-print')
    await until('printed sheet', () => {
      try { return execFileSync('pdftotext', [printed(), '-'], { encoding: 'utf8' }).includes('训练维度') } catch { return false }
    })
    const text = execFileSync('pdftotext', ['-layout', printed(), '-'], { encoding: 'utf8' })
    for (const words of ['训练报告', '姓名：王浩然', '训练时长：', '维度得分', runs[0].trains[0].dimensionName]) assert.ok(text.includes(words), words)
    for (const layout of ['被试档案', '基础信息', '测评记录', '打印']) assert.ok(!text.includes(layout), layout)
    const info = execFileSync('pdfinfo', [printed()], { encoding: 'utf8' })
    const [, width, height] = info.match(/Page size:\s+([\d.]+) x ([\d.]+) pts/)
    assert.ok(Math.abs(Number(width) - 595) < 2 && Math.abs(Number(height) - 842) < 2, info)
    execFileSync('pdftoppm', ['-png', '-r', '60', '-singlefile', printed(), join(output, 'host-training-sheet')])
  })
})
