// The home dashboard and the task screen in Chromium against the development service: counters,
// rings and charts match the service's figures, a refused overview still leaves the charts, and
// the task board's details action opens the task screen.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, openPage, signIn, hashPath, missing, DEMO_ACCOUNT, DEMO_PASSWORD } from './harness.mjs'
import { goTo } from './screens.mjs'

let stack
let token

const chartOption = (page, selector) => page.evaluate((sel) => {
  const chart = window.corvaniTest.chartOf && window.corvaniTest.chartOf(document.querySelector(sel))
  if (!chart) return null
  const option = chart.getOption()
  return { x: option.xAxis[0].data, y: option.series[0].data, title: option.title[0].text }
}, selector)

describe('home dashboard in a browser', { skip: missing || false }, () => {
  before(async () => {
    stack = await startStack()
    token = await stack.demoToken()
  })
  after(async () => {
    if (stack) await stack.stop()
  })

  it('shows the service\'s counters, rings and charts', async () => {
    const { page, context, lines } = await openPage(stack)
    try {
      await signIn(page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
      await page.locator('.home-ring').first().waitFor()
      await page.waitForFunction(() => document.querySelector('.home-assess-chart canvas') !== null)
      const overview = (await stack.api('statistics/overview', { token })).data
      const numbers = await page.locator('.home-counter-number').allTextContents()
      assert.deepEqual(numbers.map((t) => t.trim()), [
        `${overview.totalUserCount} 人`, `${overview.todayUserCount} 人`, `${overview.totalAssessCount} 次`, `${overview.todayAssessCount} 次`
      ])
      const percent = (part) => Math.round(100 / overview.totalUserCount * part) + '%'
      assert.deepEqual((await page.locator('.home-ring-percent').allTextContents()).map((t) => t.trim()),
        [percent(overview.totalManCount), percent(overview.totalWomanCount)])
      assert.deepEqual((await page.locator('.home-ring-label').allTextContents()).map((t) => t.trim()), ['男性用户', '女性用户'])

      const age = (await stack.api('statistics/age/distribution', { token })).data
      assert.deepEqual(await chartOption(page, '.home-age-chart'), { x: age.name, y: age.value, title: '年龄统计' })
      const assess = (await stack.api('statistics/assess/exercise', { token })).data.assess
      assert.deepEqual(await chartOption(page, '.home-assess-chart'),
        { x: assess.map((a) => a.dateTime), y: assess.map((a) => a.value), title: '测评统计' })
      assert.ok(await page.locator('.home-age-chart canvas').count() > 0)
      assert.deepEqual(lines.filter((line) => line.startsWith('[pageerror]')), [])
    } finally {
      await context.close()
    }
  })

  it('a refused overview leaves counters and rings empty with the service\'s words, and the charts still load', async () => {
    const { page, context } = await openPage(stack)
    try {
      await signIn(page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
      await goTo(page, stack, '/about')
      await page.route('**/cognition-api/statistics/overview', (route) =>
        route.fulfill({ contentType: 'application/json', body: JSON.stringify({ code: 1, msg: '统计服务暂不可用', data: null }) }))
      await goTo(page, stack, '/')
      await page.locator('.ivu-message-error', { hasText: '统计服务暂不可用' }).waitFor()
      // The dashboard's charts are kept between visits, so their canvases exist before this visit's
      // figures: wait until both charts hold a series again.
      await page.waitForFunction(() => ['.home-age-chart', '.home-assess-chart'].every((sel) => {
        const chart = window.corvaniTest.chartOf && window.corvaniTest.chartOf(document.querySelector(sel))
        const series = chart && chart.getOption() && chart.getOption().series
        return Array.isArray(series) && series.length > 0
      }))
      assert.deepEqual((await page.locator('.home-counter-number').allTextContents()).map((t) => t.trim()), ['', '', '', ''])
      assert.equal(await page.locator('.home-ring').count(), 0)
      const age = await chartOption(page, '.home-age-chart')
      assert.ok(age && age.y.length > 0)
    } finally {
      await context.close()
    }
  })

  it('the task board\'s details action opens the task screen with links to its test users', async () => {
    const { page, context } = await openPage(stack)
    try {
      await signIn(page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
      const board = (await stack.api('task/list?page=1&pageSize=5', { token })).data.rows
      const running = board.find((t) => t.progress < 100 && t.endTime > Date.now())
      assert.ok(running, 'the service seeds a task still running')
      const action = page.locator('.home-task-table .ivu-table-row', { hasText: running.taskName }).locator('.home-task-details')
      await action.click()
      await page.waitForFunction(() => window.location.hash.startsWith('#/task/details'))
      assert.equal(hashPath(page), `/task/details?id=${running.id}`)
      assert.deepEqual(JSON.parse(await page.evaluate(() => window.localStorage.getItem('task'))), running)
      await page.locator('.task-page', { hasText: running.taskName }).waitFor()
      assert.equal((await page.locator('.task-state').textContent()).trim(), '执行中')
      assert.equal((await page.locator('.task-count').textContent()).trim(), String(running.testCount))
      const ids = running.testUserIds.split(',')
      const links = page.locator('.task-user')
      assert.equal(await links.count(), ids.length)
      const user = (await stack.api(`test/user/parents?testUserId=${ids[0]}`, { token })).data
      await page.locator('.task-user', { hasText: user.name }).waitFor()
      await links.first().click()
      await page.waitForFunction(() => window.location.hash.startsWith('#/user/details'))
      assert.equal(hashPath(page), `/user/details?uid=${ids[0]}`)

      // An address whose task is not the stored one says so.
      await goTo(page, stack, '/task/details?id=999999')
      await page.locator('.task-missing', { hasText: '未找到该任务' }).waitFor()
    } finally {
      await context.close()
    }
  })
})
