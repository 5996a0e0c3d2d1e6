// The test-user details view in Chromium against the development service: the task life cycle on the
// simulated terminals (one, two, busy, none), "over" with its toast and the reload 5000 ms later,
// stopping, leaving and coming back, the editor, and the records card (reports, EEG, training sheet).
// The browser's console identity is the development one, "dev-fallback-id"; its terminals are set
// for each case, and an assessment is ended when the case says so, through the simulator's control.
import { describe, it, before, after, afterEach } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, openPage, signIn, missing, DEMO_ACCOUNT, DEMO_PASSWORD, hashPath } from './harness.mjs'
import { dialogWith, goTo, countToasts, toastCount } from './screens.mjs'

const CONSOLE = 'dev-fallback-id'
const OVER = '测评结束，报告生成中...'
let stack
let token

const api = (path, options) => stack.api(path, { token, ...options })

async function userNamed (name) {
  const found = await api(`test/user/list?page=1&pageSize=10&status=&name=${encodeURIComponent(name)}&phone=`)
  const user = found.data.rows.find((u) => u.name === name)
  assert.ok(user, name)
  return user
}

async function terminals (count, busy = []) {
  const answer = await api('simulator/terminals', { method: 'PUT', body: { deviceId: CONSOLE, count, busy } })
  assert.equal(answer.code, 0, answer.msg)
  return answer.data
}

// The assessment on a terminal (1 = the first) ends now, as if its time were up.
async function finish (seq) {
  const answer = await api('simulator/terminals', { method: 'PUT', body: { deviceId: CONSOLE, finish: [seq] } })
  assert.equal(answer.code, 0, answer.msg)
}

// Ends whatever runs on the console's terminals, so that no "over" reaches the next case.
async function quiet () {
  const list = await terminals(2)
  for (const t of list) await api('task/reject', { method: 'PUT', body: { taskId: 1, deviceId: t.id } })
}

// Every API request and push frame of the page, with the moment it happened.
function watch (page) {
  const requests = []
  const frames = []
  page.on('request', (request) => {
    const url = new URL(request.url())
    const at = url.pathname.indexOf('/cognition-api/')
    if (at < 0) return
    let body
    try { body = request.postDataJSON() } catch { body = undefined }
    requests.push({ method: request.method(), path: url.pathname.slice(at + 15), query: Object.fromEntries(url.searchParams), body, at: Date.now() })
  })
  page.on('websocket', (socket) => {
    socket.on('framereceived', ({ payload }) => {
      try { frames.push({ message: JSON.parse(payload), at: Date.now() }) } catch { /* not JSON */ }
    })
  })
  const calls = (method, path) => requests.filter((r) => r.method === method && r.path.startsWith(path))
  return { requests, frames, calls }
}

// Resolves with the first request of `path` (method and path prefix) sent after `action`.
async function requestAfter (page, method, path, action) {
  const [request] = await Promise.all([
    page.waitForRequest((r) => r.method() === method && new URL(r.url()).pathname.includes('/cognition-api/' + path)),
    action()
  ])
  return request
}

async function openDetails (page, user) {
  await Promise.all([
    page.waitForResponse((r) => r.url().includes('/cognition-api/task/user/tasks')),
    goTo(page, stack, `/user/details?uid=${user.id}`)
  ])
  await page.locator('.details-user-line', { hasText: '姓名：' + user.name }).waitFor()
}

const toasts = toastCount
const toast = (page, text) => page.locator('.ivu-message-notice', { hasText: text }).first().waitFor()

const button = (page, scale) => page.locator(`.details-scale-${scale}`)
const runningScale = (page) => page.evaluate(() => {
  const running = document.querySelector('.details-scale-running')
  return running ? Number(running.className.match(/details-scale-(\d+)/)[1]) : null
})
const examNames = (page) => page.$$eval('.records-exams .ivu-table-body .ivu-table-row td:first-child', (tds) => tds.map((td) => td.textContent.trim()))
const picker = (page) => page.locator('.device-picker .ivu-modal')

describe('test-user details in a browser', { skip: missing || false }, () => {
  before(async () => {
    // Assessments end only when a case ends them.
    stack = await startStack({ serviceArgs: ['--assessment-seconds', '3600', '--report-delay-ms', '200'] })
    token = await stack.demoToken()
  })
  after(async () => {
    if (stack) await stack.stop()
  })
  afterEach(async () => {
    if (stack) await quiet()
  })

  async function session () {
    const opened = await openPage(stack)
    await signIn(opened.page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
    return { ...opened, seen: watch(opened.page) }
  }

  it('one free terminal goes straight to enable; "over" toasts and reloads 5000 ms later with the new record, a second "over" again', async () => {
    await terminals(1)
    const user = await userNamed('王浩然')
    const { page, context, lines, seen } = await session()
    try {
      await openDetails(page, user)
      await countToasts(page)
      const before = await examNames(page)
      await requestAfter(page, 'PUT', 'task/enable', () => button(page, 5).click())
      await toast(page, '任务已下发，测评开始')
      assert.deepEqual(seen.calls('POST', 'task/add').length, 1)
      const add = seen.calls('POST', 'task/add')[0].body
      assert.match(add.taskName, /^王浩然-AD8量表-\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/)
      assert.deepEqual(add.assessConfig, { gatherType: 2, gatherEeg: false, gatherScale: true, gatherMonth: '', gatherOtherScale: '' })
      assert.equal(seen.calls('GET', 'device/subdevices/' + CONSOLE).length, 1)
      assert.equal(await picker(page).isVisible(), false, 'one terminal: no picker')
      assert.equal(await runningScale(page), 5)
      assert.match(await button(page, 5).locator('img').getAttribute('src'), /stop\.png$/)

      // The run ends: the toast at once, the buttons back, the records 5000 ms later.
      await finish(1)
      await toast(page, OVER)
      const over = seen.frames.find((f) => f.message.dataType === 'over')
      assert.equal(await runningScale(page), null)
      const reload = await page.waitForRequest((r) => r.url().includes('/cognition-api/task/user/tasks'), { timeout: 15000 })
      const reloadAt = Date.now()
      assert.ok(reloadAt - over.at >= 4900, `reloaded ${reloadAt - over.at} ms after "over"`)
      assert.ok(reload)
      await page.waitForFunction((n) => document.querySelectorAll('.records-exams .ivu-table-body .ivu-table-row').length === n, before.length + 1)
      assert.equal((await examNames(page))[0], add.taskName)

      // A second "over" while idle (a run started elsewhere on this console) repeats both.
      const task = (await api('task/add', { method: 'POST', body: { ...add, taskName: '王浩然-ABC量表-另一次' } })).data
      const list = await terminals(1)
      const reloadsBefore = seen.calls('GET', 'task/user/tasks').length
      assert.equal((await api('task/enable', { method: 'PUT', body: { taskId: task.id, deviceId: list[0].id, testUserId: user.id } })).code, 0)
      await finish(1)
      await page.waitForFunction((t) => (window.__toasts[t] || 0) === 2, OVER, { timeout: 15000 })
      await page.waitForFunction((n) => document.querySelectorAll('.records-exams .ivu-table-body .ivu-table-row').length === n, before.length + 2, { timeout: 15000 })
      assert.equal(seen.calls('GET', 'task/user/tasks').length, reloadsBefore + 1)
      assert.deepEqual(lines.filter((line) => line.startsWith('[pageerror]')), [])
    } finally {
      await context.close()
    }
  })

  it('two terminals open the picker; a tile enables and the picker only hides; the stop icon ends and deletes the task', async () => {
    const list = await terminals(2)
    const user = await userNamed('刘子轩')
    const { page, context, seen } = await session()
    try {
      await openDetails(page, user)
      await requestAfter(page, 'GET', 'device/subdevices/', () => button(page, 2).click())
      await picker(page).waitFor()
      assert.equal(await page.locator('.ivu-modal-header-inner', { hasText: '选择设备' }).count(), 1)
      const tiles = await page.$$eval('.device-tile', (els) => els.map((e) => [e.querySelector('.device-tile-number').textContent.trim(), e.querySelector('.device-tile-name').textContent.trim()]))
      assert.deepEqual(tiles, [['1', list[0].name], ['2', list[1].name]])
      const add = seen.calls('POST', 'task/add')[0].body
      assert.deepEqual([add.assessConfig.gatherScale, add.assessConfig.gatherOtherScale], [false, 'ABC'])

      const enable = await requestAfter(page, 'PUT', 'task/enable', () => page.locator('.device-tile').nth(1).click())
      assert.equal(enable.postDataJSON().deviceId, list[1].id)
      await picker(page).waitFor({ state: 'hidden' })
      assert.equal(await runningScale(page), 2)
      assert.equal(seen.calls('DELETE', 'task/delete').length, 0, 'the picker closed after an enable deletes nothing')

      const taskId = enable.postDataJSON().taskId
      // The stop: end on the terminal, delete, then the assessment records reload.
      await requestAfter(page, 'GET', 'task/user/tasks', () => button(page, 2).click())
      const reject = seen.calls('PUT', 'task/reject')
      assert.deepEqual(reject.map((r) => r.body), [{ taskId, deviceId: list[1].id, testUserId: user.id }])
      assert.deepEqual(seen.calls('DELETE', 'task/delete').map((r) => r.query), [{ id: String(taskId) }])
      await page.waitForFunction(() => !document.querySelector('.details-scale-running'))
      assert.equal((await api(`device/subdevices/${CONSOLE}`)).data[1].used, 0)
    } finally {
      await context.close()
    }
  })

  it('a busy terminal asks with "结束测评": cancel keeps the picker, OK ends it and offers again; closing the picker deletes the task', async () => {
    const list = await terminals(2, [1])
    const user = await userNamed('周欣怡')
    const { page, context, seen } = await session()
    try {
      await openDetails(page, user)
      await button(page, 6).click()
      await picker(page).waitFor()
      assert.equal(await page.locator('.device-tile-busy').count(), 1)
      await page.locator('.device-tile').first().click()
      const question = await dialogWith(page, '设备使用中')
      assert.equal((await question.locator('.ivu-btn-primary').textContent()).trim(), '结束测评')
      await question.locator('button', { hasText: '取消' }).click()
      await question.waitFor({ state: 'hidden' })
      assert.equal(await picker(page).isVisible(), true)
      assert.equal(seen.calls('PUT', 'task/reject').length, 0)

      await page.locator('.device-tile').first().click()
      const offered = seen.calls('GET', 'device/subdevices/').length
      await requestAfter(page, 'GET', 'device/subdevices/', () => dialogWith(page, '设备使用中', '结束测评'))
      assert.equal(seen.calls('PUT', 'task/reject')[0].body.deviceId, list[0].id)
      await toast(page, '已结束测评')
      assert.equal(seen.calls('GET', 'device/subdevices/').length, offered + 1)
      await page.waitForFunction(() => document.querySelectorAll('.device-tile').length === 2 && !document.querySelector('.device-tile-busy'))

      const taskId = seen.calls('PUT', 'task/reject')[0].body.taskId
      await requestAfter(page, 'GET', 'task/user/tasks', () => picker(page).locator('.ivu-modal-close').click())
      assert.deepEqual(seen.calls('DELETE', 'task/delete').map((r) => r.query), [{ id: String(taskId) }])
      assert.equal(seen.calls('PUT', 'task/enable').length, 0)
      assert.equal((await api('task/list?page=1&pageSize=5')).data.rows.some((t) => t.id === taskId), false)
    } finally {
      await context.close()
    }
  })

  it('a double press makes one task; with no terminal the warning shows and the next press stops the task', async () => {
    await terminals(0)
    const user = await userNamed('吴俊杰')
    const { page, context, seen } = await session()
    try {
      await openDetails(page, user)
      await button(page, 7).dblclick()
      await dialogWith(page, '未查询到可用设备', '确定')
      assert.equal(seen.calls('POST', 'task/add').length, 1)
      const taskId = (await api('task/list?page=1&pageSize=1')).data.rows[0].id
      await requestAfter(page, 'DELETE', 'task/delete', () => button(page, 5).click())
      assert.deepEqual(seen.calls('PUT', 'task/reject').map((r) => r.body), [{ taskId, testUserId: user.id }])
      assert.deepEqual(seen.calls('DELETE', 'task/delete').map((r) => r.query), [{ id: String(taskId) }])
      assert.equal(seen.calls('POST', 'task/add').length, 1, 'the stop creates nothing')
    } finally {
      await context.close()
    }
  })

  it('leaving keeps the task; coming back, one "over" gives one toast and one reload; back with a task stops it and goes back', async () => {
    await terminals(1)
    const user = await userNamed('郑可欣')
    const { page, context, seen } = await session()
    try {
      // In through the list's details button, so that "back" has a step to go.
      await goTo(page, stack, '/user')
      await page.locator('.user-search-name input').fill('郑可欣')
      await Promise.all([page.waitForResponse((r) => r.url().includes('/cognition-api/test/user/list')), page.locator('.user-search').click()])
      await page.locator('.user-table .ivu-table-row', { hasText: '郑可欣' }).locator('.user-details').click()
      await page.locator('.details-user-line', { hasText: '姓名：郑可欣' }).waitFor()

      await requestAfter(page, 'PUT', 'task/enable', () => button(page, 6).click())
      await page.locator('.header-entry', { hasText: '被试档案' }).click()
      await page.waitForFunction(() => location.hash === '#/user')
      await page.locator('.user-table .ivu-table-row', { hasText: '郑可欣' }).locator('.user-details').click()
      await page.locator('.details-user-line', { hasText: '姓名：郑可欣' }).waitFor()
      assert.equal(seen.calls('DELETE', 'task/delete').length, 0, 'leaving through the menu keeps the task')
      await countToasts(page)
      const reloads = seen.calls('GET', 'task/user/tasks').length
      await finish(1)
      await toast(page, OVER)
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)))
      assert.equal(await toasts(page, OVER), 1)
      await page.waitForResponse((r) => r.url().includes('/cognition-api/task/user/tasks'), { timeout: 15000 })
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)))
      assert.equal(seen.calls('GET', 'task/user/tasks').length, reloads + 1)

      // A current task again, then back: it is ended and deleted before the view goes back.
      const enable = await requestAfter(page, 'PUT', 'task/enable', () => button(page, 7).click())
      await page.locator('.details-scale-running').waitFor()
      const { taskId, deviceId } = enable.postDataJSON()
      await page.locator('.details-back').click()
      await page.waitForFunction(() => location.hash === '#/user')
      assert.deepEqual(seen.calls('PUT', 'task/reject').map((r) => r.body), [{ taskId, deviceId, testUserId: user.id }])
      assert.deepEqual(seen.calls('DELETE', 'task/delete').map((r) => r.query), [{ id: String(taskId) }])
      assert.equal(hashPath(page), '/user')
    } finally {
      await context.close()
    }
  })

  it('a saved edit reloads the left column', async () => {
    const user = await userNamed('冯一鸣')
    const { page, context } = await session()
    try {
      await openDetails(page, user)
      await page.locator('.details-edit').click()
      await page.locator('.change-user .ivu-modal').waitFor()
      await page.locator('.change-user .change-user-name input').fill('冯一鸣改')
      await Promise.all([
        page.waitForResponse((r) => r.url().includes('/cognition-api/test/user/parents')),
        page.locator('.change-user-ok').click()
      ])
      await page.locator('.details-user-line', { hasText: '姓名：冯一鸣改' }).waitFor()
    } finally {
      await context.close()
    }
  })

  it('records: the buttons each record offers, the report rules, a report in a new window, the EEG download', async () => {
    const user = await userNamed('张小明')
    const records = (await api(`task/user/tasks?testUserId=${user.id}`)).data
    const { page, context } = await session()
    try {
      await openDetails(page, user)
      assert.deepEqual(await examNames(page), records.map((r) => r.name))
      const actions = await page.$$eval('.records-exams .ivu-table-body .ivu-table-row', (rows) => rows.map((tr) =>
        [tr.querySelectorAll('.records-eeg').length, tr.querySelectorAll('.records-report').length]))
      assert.deepEqual(actions, records.map((r) => [r.brainFilePath ? 1 : 0, r.reportPath ? 1 : 0]))
      const row = (record) => page.locator('.records-exams .ivu-table-body .ivu-table-row').nth(records.indexOf(record))

      const waiting = records.find((r) => r.reportPath && JSON.parse(r.testResult).generated === 0)
      await row(waiting).locator('.records-report').click()
      await dialogWith(page, '请先到“报告中心”，完成对该评估的诊断记录填写，之后方可打印评估报告。', '确定')

      const released = records.find((r) => r.reportPath && JSON.parse(r.testResult).generated === 1)
      const [popup] = await Promise.all([context.waitForEvent('page'), row(released).locator('.records-report').click()])
      assert.equal(popup.url(), stack.origin + released.reportPath)
      await popup.close()

      const eeg = records.find((r) => r.brainFilePath)
      const [download] = await Promise.all([page.waitForEvent('download'), row(eeg).locator('.records-eeg').click()])
      assert.match(download.suggestedFilename(), /\.edf$/)
      assert.equal(hashPath(page), `/user/details?uid=${user.id}`)
    } finally {
      await context.close()
    }
  })

  it('training records: the empty overlay, and sheets of every shape printed through print-js', async () => {
    const { page, context } = await session()
    try {
      await openDetails(page, await userNamed('孙建国'))
      await page.locator('.records-tab-4').click()
      await page.locator('.records-empty', { hasText: '暂无数据' }).waitFor()
      assert.equal(await page.locator('.records-tab-4.records-tab-active').count(), 1)

      const user = await userNamed('陈雨桐')
      const runs = (await api(`exercise/list/${user.id}`)).data
      await openDetails(page, user)
      await page.locator('.records-tab-4').click()
      await page.waitForFunction((n) => document.querySelectorAll('.records-trainings .ivu-table-body .ivu-table-row').length === n, runs.length)
      const sheet = async (run) => {
        await page.locator('.records-trainings .ivu-table-body .ivu-table-row').nth(runs.indexOf(run)).locator('.records-training').click()
        await page.locator('.training-dialog .ivu-modal').waitFor()
        const text = await page.$$eval('.training-sheet h4', (hs) => hs.map((h) => h.textContent.trim()))
        const dimensions = await page.locator('.training-sheet .ivu-table-body .ivu-table-row').count()
        return { duration: text.find((t) => t.startsWith('训练时长：')), dimensions }
      }
      const close = async () => {
        await page.locator('.training-dialog .ivu-modal-close').click()
        await page.locator('.training-dialog .ivu-modal').waitFor({ state: 'hidden' })
      }
      assert.deepEqual(await sheet(runs.find((r) => r.endTime === null)), { duration: '训练时长：--:--:--', dimensions: 2 })
      await close()
      assert.deepEqual(await sheet(runs.find((r) => r.endTime !== null && r.endTime < r.beginTime)), { duration: '训练时长：--:--:--', dimensions: 1 })
      await close()
      assert.deepEqual(await sheet(runs.find((r) => r.trains.length === 0)), { duration: '训练时长：00:25:07', dimensions: 0 })
      await close()
      assert.deepEqual(await sheet(runs.find((r) => r.endTime - r.beginTime > 100 * 3600000)), { duration: '训练时长：100:01:01', dimensions: 3 })

      await page.locator('.training-print').click()
      await page.waitForFunction(() => {
        const frame = document.getElementById('printJS')
        const body = frame && frame.contentDocument && frame.contentDocument.body
        return Boolean(body) && body.textContent.includes('训练时长：100:01:01')
      })
      const printed = await page.evaluate(() => {
        const doc = document.getElementById('printJS').contentDocument
        return { style: [...doc.querySelectorAll('style')].map((s) => s.textContent).join(' '), header: doc.body.textContent.includes('训练维度'), layout: !!doc.querySelector('.header, .details-user') }
      })
      assert.match(printed.style, /size: 210mm 297mm/)
      assert.deepEqual([printed.header, printed.layout], [true, false])
    } finally {
      await context.close()
    }
  })
})
