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

// Every task of the test user `id` on the service, but those of `known` (ids).
async function tasksOf (id, known = new Set()) {
  const tasks = []
  for (let page = 1; ; page++) {
    const answer = await api(`task/list?page=${page}&pageSize=100`)
    tasks.push(...answer.data.rows.filter((t) => t.testUserIds === String(id) && !known.has(t.id)))
    if (page * 100 >= answer.data.total) return tasks
  }
}
const taskIds = async (id) => new Set((await tasksOf(id)).map((t) => t.id))

// Lets `task/add` reach the service and stores it, but keeps its answer from the page; resolves
// once the service has stored it. `then(route)` decides what the page gets (nothing: held).
function storeAndKeep (page, then = () => {}) {
  return new Promise((resolve) => {
    page.route('**/cognition-api/task/add', async (route) => {
      const stored = await (await route.fetch()).json()
      resolve(stored.data)
      await then(route)
    }, { times: 1 })
  })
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
const warnings = (lines) => lines.filter((line) => line.startsWith('[WARN]'))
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

  // Opens the details of `name`; resolves with the test user and the ids of the tasks it has already.
  async function openDetails (page, name) {
    const [user] = await userNamed(name)
    const known = await taskIds(user.id)
    await Promise.all([
      page.waitForResponse((r) => r.url().includes('/cognition-api/task/user/tasks')),
      goTo(page, stack, `/user/details?uid=${user.id}`)
    ])
    return { user, known }
  }

  // Opens the details of `name` and starts scale 5 on the one terminal.
  async function startTask (page, name) {
    const { user } = await openDetails(page, name)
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

  // The engine's own second sending: the answer to the first is dropped after it was stored, on a
  // kept-alive connection, and the engine sends the request again, which the service answers.
  const resentOnce = (path) => [{ method: 'POST', path, stage: 'answer' }]
  const saidSaved = (page) => page.locator('.ivu-message-notice', { hasText: /添加成功|保存成功/ }).first().waitFor({ timeout: 10000 })

  it('a test-user add and an account add sent twice by the engine leave one record each, and the dialog closes as saved on the list', async () => {
    const { page, context, lines } = await session()
    try {
      await goTo(page, stack, '/user')
      await openAdd(page)
      await fillUser(page, { name: '重发用户', sex: '女', birthday: '2019-03-04', phone: '13712340011', idCard: '', address: '幸福路11号' })
      await chooseRegion(page, region.names)
      await faults({ drop: resentOnce('test/user/add') })
      await Promise.all([saidSaved(page), pressSave(page)])
      await page.locator('.change-user .ivu-modal').waitFor({ state: 'hidden' })
      const [kept] = await userNamed('重发用户')
      assert.equal((await userNamed('重发用户')).length, 1)
      await page.locator('.user-table .ivu-table-row', { hasText: '重发用户' }).waitFor()
      assert.equal(warnings(lines).length, 1, lines.join('\n'))
      assert.ok(warnings(lines)[0].includes(`保留 ${kept.id}`), warnings(lines)[0])

      await goTo(page, stack, '/setting')
      const dialog = page.locator('.admin-dialog .ivu-modal')
      await page.locator('.setting-add').click()
      await dialog.waitFor()
      await dialog.locator('.admin-name input').fill('重发医生')
      await dialog.locator('.admin-login input').fill('13600004321')
      await dialog.locator('.admin-password input').fill('Chong2026')
      await dialog.locator('.admin-status .ivu-select-selection').click()
      await page.locator('.ivu-select-dropdown:visible .ivu-select-item', { hasText: '启用' }).click()
      await faults({ drop: resentOnce('admin/user/add') })
      await Promise.all([saidSaved(page), dialog.locator('.admin-ok').click()])
      await dialog.waitFor({ state: 'hidden' })
      assert.equal(await page.locator('.ivu-message-notice', { hasText: '该手机号已存在' }).count(), 0)
      // The engine's second sending was refused as existing: the record is this save's.
      assert.match(warnings(lines)[1] || '', /该手机号已存在/)
      const list = await api('admin/user/list?page=1&pageSize=10&status=&userName=13600004321')
      assert.equal(list.data.rows.filter((row) => row.loginName === '13600004321').length, 1)
      await page.locator('.ivu-table-row', { hasText: '13600004321' }).waitFor()
    } finally {
      await context.close()
    }
  })

  it('a task/add sent twice by the engine leaves one task, the one enabled on the terminal', async () => {
    await terminals(1)
    const { page, context, lines } = await session()
    try {
      const known = await taskIds((await userNamed('陈雨桐'))[0].id)
      await faults({ drop: resentOnce('task/add') })
      const user = await startTask(page, '陈雨桐')
      const tasks = await tasksOf(user.id, known)
      assert.equal(tasks.length, 1, JSON.stringify(tasks))
      assert.equal(warnings(lines).length, 1, lines.join('\n'))
      assert.equal((await api(`device/subdevices/${CONSOLE}`)).data[0].used, 1)
    } finally {
      await context.close()
    }
  })

  it('a task/add stored while its answer was held, then the page reloaded: the next press settles it first, so one task runs; the picker closed, none is left', async () => {
    await terminals(2)
    for (const end of ['choose', 'close']) {
      const { page, context } = await session()
      try {
        const { user, known } = await openDetails(page, '冯一鸣')
        const stored = storeAndKeep(page)
        await page.locator('.details-scale-5').click()
        const first = await stored
        await Promise.all([
          page.waitForResponse((r) => r.url().includes('/cognition-api/task/user/tasks')),
          page.reload()
        ])
        await Promise.all([
          page.waitForResponse((r) => r.url().includes('/cognition-api/device/subdevices/')),
          page.locator('.details-scale-5').click()
        ])
        await page.locator('.device-picker .ivu-modal').waitFor()
        const left = await tasksOf(user.id, known)
        assert.equal(left.length, 1)
        // (The service may give the new task the id the deleted one had.)
        assert.notEqual(left[0].beginTime, first.beginTime, 'the task of the press before the reload is deleted')
        if (end === 'choose') {
          await Promise.all([
            page.waitForResponse((r) => r.url().includes('/cognition-api/task/enable')),
            page.locator('.device-tile').first().click()
          ])
          await page.waitForFunction(() => Boolean(document.querySelector('.details-scale-running')))
          assert.equal((await tasksOf(user.id, known)).length, 1)
          assert.deepEqual((await api(`device/subdevices/${CONSOLE}`)).data.map((t) => t.used), [1, 0])
          await Promise.all([
            page.waitForResponse((r) => r.url().includes('/cognition-api/task/delete')),
            page.locator('.details-scale-5').click()
          ])
        } else {
          await Promise.all([
            page.waitForResponse((r) => r.url().includes('/cognition-api/task/delete')),
            page.locator('.device-picker .ivu-modal-close').click()
          ])
        }
        assert.deepEqual(await tasksOf(user.id, known), [])
      } finally {
        await context.close()
      }
    }
  })

  it('a task/add whose answer was lost and whose check found no service, then scale 6 pressed with the service back: scale 6 runs and no scale-5 task is left', async () => {
    await terminals(1)
    const { page, context } = await session()
    try {
      const { user, known } = await openDetails(page, '孙建国')
      const checks = Array.from({ length: 14 }, () => ({ method: 'GET', path: 'task/list', stage: 'request' }))
      await faults({ drop: [...lostAnswer('task/add'), ...checks] })
      await Promise.all([toast(page, '无法连接服务器，请检查网络后重试'), page.locator('.details-scale-5').click()])
      await faults({ clear: true })
      assert.deepEqual((await tasksOf(user.id, known)).map((t) => t.scale), [5])
      await Promise.all([
        page.waitForResponse((r) => r.url().includes('/cognition-api/task/enable')),
        page.locator('.details-scale-6').click()
      ])
      await page.waitForFunction(() => Boolean(document.querySelector('.details-scale-running.details-scale-6')))
      const tasks = await tasksOf(user.id, known)
      assert.deepEqual(tasks.map((t) => t.scale), [6])
      assert.ok(tasks[0].taskName.includes('语言能力量表'))
    } finally {
      await context.close()
    }
  })

  it('a lost task/add answer with 125 newer tasks of other test users in the task list: found there, not sent again', async () => {
    await terminals(1)
    const { page, context, seen } = await session()
    try {
      const { user, known } = await openDetails(page, '吴俊杰')
      const others = (await api('test/user/list?page=1&pageSize=10&status=&name=&phone=')).data.rows.filter((u) => u.id !== user.id)
      const stored = storeAndKeep(page, async (route) => {
        for (let i = 0; i < 125; i++) {
          const other = others[i % others.length]
          const now = Date.now()
          await api('task/add', { method: 'POST', body: { scale: 7, taskName: `${other.name}-其他-${i}`, beginTime: now, endTime: now, testUserIds: String(other.id), assessConfig: {} } })
        }
        await route.abort('connectionreset')
      })
      await Promise.all([
        page.waitForResponse((r) => r.url().includes('/cognition-api/task/enable')),
        page.locator('.details-scale-5').click()
      ])
      const first = await stored
      await page.waitForFunction(() => Boolean(document.querySelector('.details-scale-running.details-scale-5')))
      assert.deepEqual((await tasksOf(user.id, known)).map((t) => t.id), [first.id])
      assert.equal(seen.calls('POST', 'task/add').length, 1)
      assert.equal(seen.calls('PUT', 'task/enable').length, 1)
    } finally {
      await context.close()
    }
  })
})
