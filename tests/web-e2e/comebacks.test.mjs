// The service and the push channel come and go, in Chromium against the development service
// (started with --test-faults): the channel is opened again and the "over" sent afterwards arrives;
// an "over" missed while the service was away is made up for by asking the terminal list; the stop
// sign of a task that has ended deletes nothing; a create whose answer is lost after the service
// stored it is saved once, one whose request never arrived says nothing was saved and keeps the text.
import { describe, it, before, after, afterEach } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, openPage, signIn, missing, DEMO_ACCOUNT, DEMO_PASSWORD } from './harness.mjs'
import { goTo } from './screens.mjs'
import { waitFor } from '../host/lib/harness.mjs'
import { openAdd, fillUser, chooseRegion, pressSave, regionPath } from './users-ui.mjs'

const CONSOLE = 'dev-fallback-id'
const OVER = '测评结束，报告生成中...'
const NOT_SAVED = '未能保存，请重试'
let stack
let token
let region

const api = (path, options) => stack.api(path, { token, ...options })

// Chromium sends a request again by itself when a kept-alive connection ends before any answer,
// once for each such connection it holds (up to six). A lost answer is played as the service gone
// for those retries too: the answer dropped after storing, then each retry dropped before.
const lostAnswer = (path) => [{ method: 'POST', path, stage: 'answer' }, ...neverArrived(path)]
const neverArrived = (path) => Array.from({ length: 7 }, () => ({ method: 'POST', path, stage: 'request' }))
const faults = async (body) => {
  const answer = await api('simulator/faults', { method: 'PUT', body })
  assert.equal(answer.code, 0, answer.msg)
  return answer.data
}

async function userNamed (name) {
  const found = await api(`test/user/list?page=1&pageSize=10&status=&name=${encodeURIComponent(name)}&phone=`)
  return found.data.rows.filter((u) => u.name === name)
}

async function terminals (count) {
  const answer = await api('simulator/terminals', { method: 'PUT', body: { deviceId: CONSOLE, count } })
  assert.equal(answer.code, 0, answer.msg)
  return answer.data
}

// Every API request of the page, and each push connection it opens.
function watch (page) {
  const requests = []
  const sockets = []
  page.on('request', (request) => {
    const url = new URL(request.url())
    const at = url.pathname.indexOf('/cognition-api/')
    if (at >= 0) requests.push({ method: request.method(), path: url.pathname.slice(at + 15) })
  })
  page.on('websocket', (socket) => sockets.push({ url: socket.url(), closed: false, socket }))
  page.on('websocket', (socket) => socket.on('close', () => { sockets.find((s) => s.socket === socket).closed = true }))
  return { requests, sockets, calls: (method, path) => requests.filter((r) => r.method === method && r.path.startsWith(path)) }
}

// Presses `button`, then presses it again while the create is on its way: the list check that
// follows the lost answer (the list of `listPath` asked for `value`) is held until the second press
// has been made.
async function pressTwice (page, button, listPath, value) {
  let checking
  const checked = new Promise((resolve) => { checking = resolve })
  let letGo
  const pressedAgain = new Promise((resolve) => { letGo = resolve })
  const isCheck = (url) => url.pathname.endsWith('/cognition-api/' + listPath) && [...url.searchParams.values()].includes(value)
  await page.route(isCheck, async (route) => {
    checking()
    await pressedAgain
    await route.continue()
  }, { times: 1 })
  await button.click()
  await checked
  await button.dispatchEvent('click')
  letGo()
}

const toast = (page, text, timeout = 10000) => page.locator('.ivu-message-notice', { hasText: text }).first().waitFor({ timeout })
const running = (page) => page.evaluate(() => Boolean(document.querySelector('.details-scale-running')))

describe('the service and the push channel come and go', { skip: missing || false }, () => {
  before(async () => {
    // Assessments end only when a case ends them.
    stack = await startStack({ serviceArgs: ['--test-faults', '--assessment-seconds', '3600', '--report-delay-ms', '200'] })
    token = await stack.demoToken()
    region = await regionPath(stack, token)
  })
  after(async () => {
    if (stack) await stack.stop()
  })
  afterEach(async () => {
    if (!stack) return
    await faults({ clear: true })
    const list = await terminals(2)
    for (const t of list) await api('task/reject', { method: 'PUT', body: { taskId: 1, deviceId: t.id } })
  })

  async function session () {
    const opened = await openPage(stack)
    await signIn(opened.page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
    return { ...opened, seen: watch(opened.page) }
  }

  // Opens the details of `name` and starts scale 5 on the one terminal.
  async function startTask (page, name) {
    const [user] = await userNamed(name)
    await Promise.all([
      page.waitForResponse((r) => r.url().includes('/cognition-api/task/user/tasks')),
      goTo(page, stack, `/user/details?uid=${user.id}`)
    ])
    await Promise.all([
      page.waitForResponse((r) => r.url().includes('/cognition-api/task/enable')),
      page.locator('.details-scale-5').click()
    ])
    await page.waitForFunction(() => Boolean(document.querySelector('.details-scale-running')))
    return user
  }

  it('the push channel dropped by the service while a task runs is opened again, and the "over" sent afterwards reaches the view', async () => {
    await terminals(1)
    const { page, context, seen } = await session()
    try {
      await startTask(page, '王浩然')
      assert.equal(seen.sockets.length, 1)
      const reopened = page.waitForEvent('websocket', { timeout: 5000 })
      const dropped = Date.now()
      assert.equal((await faults({ closePush: CONSOLE })).closed, 1)
      const socket = await reopened
      assert.ok(Date.now() - dropped <= 2500, `reopened ${Date.now() - dropped} ms after the drop`)
      assert.equal(socket.url(), seen.sockets[0].url, 'the same address')
      // Back: the view asked the terminal list whether its task still runs, and it does.
      await page.waitForResponse((r) => r.url().includes('/cognition-api/device/subdevices/'))
      assert.equal(await running(page), true)
      await socket.waitForEvent('framereceived')
      assert.equal((await api('simulator/terminals', { method: 'PUT', body: { deviceId: CONSOLE, finish: [1] } })).code, 0)
      await toast(page, OVER)
      assert.equal(await running(page), false)
      assert.equal(seen.sockets.filter((s) => !s.closed).length, 1, 'one connection open')
      assert.equal(seen.calls('DELETE', 'task/delete').length, 0)
    } finally {
      await context.close()
    }
  })

  it('an "over" that never reached the view: the stop sign finds the task ended, says so and deletes nothing', async () => {
    await terminals(1)
    const { page, context, seen } = await session()
    // The channel stays up, but its "over" is lost on the way.
    await page.routeWebSocket(/\/cognition-api\/ws\//, (ws) => {
      const server = ws.connectToServer()
      server.onMessage((message) => { if (!String(message).includes('"over"')) ws.send(message) })
    })
    try {
      await startTask(page, '刘子轩')
      assert.equal((await api('simulator/terminals', { method: 'PUT', body: { deviceId: CONSOLE, finish: [1] } })).code, 0)
      // The run has ended on the service: its terminal is free again.
      await waitFor(async () => (await api(`device/subdevices/${CONSOLE}`)).data[0].used === 0, { interval: 100, what: 'the terminal to be free' })
      assert.equal(await running(page), true, 'the view did not hear it')
      await Promise.all([toast(page, OVER), page.locator('.details-scale-5').click()])
      assert.equal(await running(page), false)
      assert.deepEqual([seen.calls('PUT', 'task/reject').length, seen.calls('DELETE', 'task/delete').length], [0, 0])
      await page.waitForResponse((r) => r.url().includes('/cognition-api/task/user/tasks'), { timeout: 10000 })
    } finally {
      await context.close()
    }
  })

  it('the service stopped for 10 s and started again: the task it no longer runs is shown ended within 20 s of its return', async () => {
    await terminals(1)
    const { page, context, seen } = await session()
    try {
      await startTask(page, '周欣怡')
      await stack.stopService()
      // The outage is the subject here: ten seconds without the service.
      await new Promise((resolve) => setTimeout(resolve, 10000))
      await stack.startServiceAgain()
      const back = Date.now()
      await toast(page, OVER, 20000)
      assert.ok(Date.now() - back <= 20000, `shown ended ${Date.now() - back} ms after the return`)
      assert.equal(await running(page), false)
      await page.waitForResponse((r) => r.url().includes('/cognition-api/task/user/tasks'), { timeout: 10000 })
      assert.equal(seen.calls('DELETE', 'task/delete').length, 0)
    } finally {
      await context.close()
    }
  })

  it('a test-user add whose answer is lost after it was stored is saved once and the editor closes as saved, also when pressed again; one whose request never arrived keeps the text', async () => {
    const { page, context, seen } = await session()
    try {
      await goTo(page, stack, '/user')
      await openAdd(page)
      await fillUser(page, { name: '断线用户甲', sex: '女', birthday: '2019-03-04', phone: '13712340001', idCard: '', address: '幸福路9号' })
      await chooseRegion(page, region.names)
      await faults({ drop: lostAnswer('test/user/add') })
      const saved = toast(page, '保存成功')
      await pressTwice(page, page.locator('.change-user-ok'), 'test/user/list', '断线用户甲')
      await saved
      await page.locator('.change-user .ivu-modal').waitFor({ state: 'hidden' })
      assert.equal((await userNamed('断线用户甲')).length, 1)
      assert.equal(seen.calls('POST', 'test/user/add').length, 1, 'the second press sends nothing')

      await faults({ clear: true, drop: neverArrived('test/user/add') })
      await openAdd(page)
      await fillUser(page, { name: '断线用户乙', sex: '男', birthday: '2019-03-04', phone: '13712340002', idCard: '', address: '幸福路10号' })
      await chooseRegion(page, region.names)
      await Promise.all([toast(page, NOT_SAVED), pressSave(page)])
      assert.equal(await page.locator('.change-user .ivu-modal').isVisible(), true)
      assert.equal(await page.locator('.change-user-name input').inputValue(), '断线用户乙')
      assert.equal((await userNamed('断线用户乙')).length, 0)
      await faults({ clear: true })
      await Promise.all([toast(page, '添加成功'), pressSave(page)])
      await page.locator('.change-user .ivu-modal').waitFor({ state: 'hidden' })
      assert.equal((await userNamed('断线用户乙')).length, 1)
    } finally {
      await context.close()
    }
  })

  it('an account add whose answer is lost after it was stored makes one account and closes as saved, also when "确定" is pressed again', async () => {
    const { page, context, seen } = await session()
    const dialog = page.locator('.admin-dialog .ivu-modal')
    try {
      await goTo(page, stack, '/setting')
      await page.locator('.setting-add').click()
      await dialog.waitFor()
      await dialog.locator('.admin-name input').fill('断线医生')
      await dialog.locator('.admin-login input').fill('13600001234')
      await dialog.locator('.admin-password input').fill('Duan2026')
      await dialog.locator('.admin-status .ivu-select-selection').click()
      await page.locator('.ivu-select-dropdown:visible .ivu-select-item', { hasText: '启用' }).click()
      await faults({ drop: lostAnswer('admin/user/add') })
      const saved = toast(page, '保存成功')
      await pressTwice(page, dialog.locator('.admin-ok'), 'admin/user/list', '13600001234')
      await saved
      await dialog.waitFor({ state: 'hidden' })
      const list = await api('admin/user/list?page=1&pageSize=10&status=&userName=13600001234')
      assert.equal(list.data.rows.filter((row) => row.loginName === '13600001234').length, 1)
      assert.equal(seen.calls('POST', 'admin/user/add').length, 1, 'the second press sends nothing')
    } finally {
      await context.close()
    }
  })
})
