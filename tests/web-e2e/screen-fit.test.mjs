// What fits the window in Chromium against the development service: the home charts' axis labels
// stay whole at the chart's edges and the charts as wide as their cards on every visit and after a
// change of width, every dialog's footer buttons are inside the window from 1024 × 600 to
// 2560 × 1440, on the about page only the document panels scroll, and the records' empty overlay
// covers its area.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, signIn, missing, DEMO_ACCOUNT, DEMO_PASSWORD } from './harness.mjs'
import { goTo, xLabels, dialogWith } from './screens.mjs'
import { seededRow, raiseInitPrints } from './prints-ui.mjs'

let stack
let token

const CHARTS = ['.home-age-chart', '.home-assess-chart']

// Both charts hold this visit's series.
const chartsDrawn = (page) => page.waitForFunction((sels) => sels.every((sel) => {
  const chart = window.corvaniTest.chartOf && window.corvaniTest.chartOf(document.querySelector(sel))
  const series = chart && chart.getOption() && chart.getOption().series
  return Array.isArray(series) && series.length > 0
}), CHARTS)

// Each chart's canvas against its card, in page pixels.
const chartFit = (page) => page.evaluate((sels) => sels.map((sel) => {
  const card = document.querySelector(sel).closest('.home-chart-card').getBoundingClientRect()
  const canvas = document.querySelector(sel + ' canvas').getBoundingClientRect()
  return { sel, card: [card.left, card.right], canvas: [canvas.left, canvas.right] }
}), CHARTS)

async function assertChartsFit (page, label) {
  for (const fit of await chartFit(page)) {
    assert.ok(fit.canvas[0] >= fit.card[0] && fit.canvas[1] <= fit.card[1] + 0.5, `${label} ${JSON.stringify(fit)}`)
  }
  for (const selector of CHARTS) {
    const labels = await xLabels(page, selector)
    const last = labels.drawn.find((l) => l.text === labels.last)
    assert.ok(last && last.right <= labels.width, `${label} ${selector}: ${JSON.stringify(labels)}`)
  }
}

// The box of `selector` lies wholly inside the window, once every opening animation has ended.
async function wholeInWindow (page, selector) {
  const target = page.locator(selector).first()
  await target.waitFor()
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'))
  const box = await target.evaluate((el) => {
    const r = el.getBoundingClientRect()
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: window.innerWidth, height: window.innerHeight }
  })
  assert.ok(box.left >= 0 && box.top >= 0 && box.right <= box.width && box.bottom <= box.height && box.bottom > box.top,
    `${selector}: ${JSON.stringify(box)}`)
}

// Escape closes the topmost dialog; resolves once `selector` is hidden.
async function escapeFrom (page, selector) {
  await page.keyboard.press('Escape')
  await page.locator(selector).waitFor({ state: 'hidden' })
}

describe('screens fit their window', { skip: missing || false }, () => {
  before(async () => {
    stack = await startStack()
    token = await stack.demoToken()
  })
  after(async () => {
    if (stack) await stack.stop()
  })

  it('the first and last x-axis labels of both home charts are shown whole', async () => {
    // 1366 px gives charts 519 px wide.
    for (const width of [1000, 1366, 1600]) {
      const context = await stack.browser.newContext({ viewport: { width, height: 800 } })
      try {
        const page = await context.newPage()
        await signIn(page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
        await page.waitForFunction(() => ['.home-age-chart', '.home-assess-chart']
          .every((sel) => window.corvaniTest.chartOf && window.corvaniTest.chartOf(document.querySelector(sel))))
        for (const selector of ['.home-age-chart', '.home-assess-chart']) {
          const labels = await xLabels(page, selector)
          const texts = labels.drawn.map((l) => l.text)
          assert.ok(texts.includes(labels.first) && texts.includes(labels.last), `${width} ${selector}: ${texts}`)
          for (const label of labels.drawn) {
            assert.ok(label.left >= 0 && label.right <= labels.width,
              `${width} ${selector}: "${label.text}" ${label.left}..${label.right} of ${labels.width}`)
          }
        }
      } finally {
        await context.close()
      }
    }
  })

  it('home → another screen → home, and a narrower window: each chart as wide as its card, the last labels inside', async () => {
    const context = await stack.browser.newContext({ viewport: { width: 1366, height: 800 } })
    try {
      const page = await context.newPage()
      await signIn(page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
      await chartsDrawn(page)
      await assertChartsFit(page, 'first visit')
      for (const round of [1, 2]) {
        await goTo(page, stack, '/user')
        await page.locator('.user-table').waitFor()
        await goTo(page, stack, '/')
        await chartsDrawn(page)
        await assertChartsFit(page, 'return ' + round)
      }
      await page.setViewportSize({ width: 1100, height: 800 })
      await page.waitForFunction((sels) => sels.every((sel) => {
        const card = document.querySelector(sel).closest('.home-chart-card').getBoundingClientRect()
        return document.querySelector(sel + ' canvas').getBoundingClientRect().right <= card.right + 0.5
      }), CHARTS)
      await assertChartsFit(page, 'narrower')
    } finally {
      await context.close()
    }
  })

  it('every dialog keeps its footer buttons inside the window at 1024 × 600 and 2560 × 1440', async () => {
    const set = await stack.api('simulator/terminals', { method: 'PUT', token, body: { deviceId: 'dev-fallback-id', count: 2, busy: [] } })
    assert.equal(set.code, 0, set.msg)
    const users = (await stack.api('test/user/list?page=1&pageSize=50&status=&name=&phone=', { token })).data.rows
    const trained = users.find((u) => u.name === '陈雨桐')
    const row = await seededRow(stack, token, '郑可欣', 1, (r) => r.month === 12)
    for (const [width, height] of [[1024, 600], [2560, 1440]]) {
      const context = await stack.browser.newContext({ viewport: { width, height } })
      try {
        const page = await context.newPage()
        await signIn(page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
        const at = `${width}×${height}`

        await page.locator('.header-account-trigger').click()
        await page.locator('.header-logout').click()
        await dialogWith(page, '确认退出登录')
        await wholeInWindow(page, '.standard-dialog-ok')
        await wholeInWindow(page, '.standard-dialog-cancel')
        await escapeFrom(page, '.standard-dialog')

        await page.locator('.header-account-trigger').click()
        await page.locator('.ivu-dropdown-item', { hasText: '修改密码' }).click()
        await wholeInWindow(page, '.password-dialog .password-ok')
        await escapeFrom(page, '.password-dialog .ivu-modal')

        await goTo(page, stack, '/user')
        await page.locator('.user-table').waitFor()
        await page.locator('.user-add').click()
        await wholeInWindow(page, '.change-user .change-user-ok')
        await escapeFrom(page, '.change-user .ivu-modal')
        await page.locator('.user-batch-delete').click()
        await dialogWith(page, '请至少选择')
        await wholeInWindow(page, '.standard-dialog-ok')
        await escapeFrom(page, '.standard-dialog')

        await goTo(page, stack, '/setting')
        await page.locator('.setting-add').click()
        await wholeInWindow(page, '.admin-dialog .admin-ok')
        await escapeFrom(page, '.admin-dialog .ivu-modal')

        await raiseInitPrints(page, row, 1)
        await wholeInWindow(page, '.print-centre .print-save')
        await wholeInWindow(page, '.print-centre .print-print')
        await page.locator('.print-centre .ivu-modal-close').click()
        await page.locator('.print-centre .ivu-modal').waitFor({ state: 'hidden' })

        await goTo(page, stack, `/user/details?uid=${trained.id}`)
        await page.locator('.details-user-line', { hasText: '姓名：' + trained.name }).waitFor()
        await page.locator('.details-scale-5').click()
        await wholeInWindow(page, '.device-picker .ivu-modal-content')
        await Promise.all([
          page.waitForRequest((r) => r.url().includes('/cognition-api/task/delete')),
          escapeFrom(page, '.device-picker .ivu-modal')
        ])
        await page.locator('.records-tab-4').click()
        await page.locator('.records-trainings .ivu-table-body .ivu-table-row').first().locator('.records-training').click()
        await wholeInWindow(page, '.training-dialog .training-print')
        await escapeFrom(page, '.training-dialog .ivu-modal')
        assert.ok(true, at)
      } finally {
        await context.close()
      }
    }
  })

  it('the empty overlay of the training records covers its whole area, no line of the table across it', async () => {
    const users = (await stack.api('test/user/list?page=1&pageSize=50&status=&name=&phone=', { token })).data.rows
    const user = users.find((u) => u.name === '孙建国')
    const context = await stack.browser.newContext({ viewport: { width: 1440, height: 900 } })
    try {
      const page = await context.newPage()
      await signIn(page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
      await goTo(page, stack, `/user/details?uid=${user.id}`)
      await page.locator('.details-user-line', { hasText: '姓名：' + user.name }).waitFor()
      await page.locator('.records-tab-4').click()
      await page.locator('.records-empty', { hasText: '暂无数据' }).waitFor()
      await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'))
      // Every pixel row and column along the overlay's edges and through its middle is the overlay's.
      const strays = await page.evaluate(() => {
        const overlay = document.querySelector('.records-empty')
        const r = overlay.getBoundingClientRect()
        const xs = []
        const ys = []
        for (let x = Math.ceil(r.left); x < r.right; x += 3) xs.push(x)
        for (let y = Math.ceil(r.top); y < r.bottom; y += 3) ys.push(y)
        const lines = [Math.ceil(r.left), Math.floor(r.right - 1), Math.round((r.left + r.right) / 2)]
        const rows = [Math.ceil(r.top), Math.floor(r.bottom - 1), Math.round((r.top + r.bottom) / 2)]
        const points = [...xs.flatMap((x) => rows.map((y) => [x, y])), ...ys.flatMap((y) => lines.map((x) => [x, y]))]
        return points.filter(([x, y]) => {
          const el = document.elementFromPoint(x, y)
          return !(el && overlay.contains(el))
        }).slice(0, 5).map(([x, y]) => [x, y, document.elementFromPoint(x, y) && document.elementFromPoint(x, y).className])
      })
      assert.deepEqual(strays, [])
    } finally {
      await context.close()
    }
  })

  it('on the about page only the document panels scroll, not the page', async () => {
    for (const [width, height] of [[1000, 700], [1440, 900]]) {
      const context = await stack.browser.newContext({ viewport: { width, height } })
      try {
        const page = await context.newPage()
        await signIn(page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
        await goTo(page, stack, '/about')
        for (const [tab, panel] of [['用户协议', '.about-agreement'], ['说明书', '.about-instructions']]) {
          // The kit's tabs ignore a click while they are still switching (and tell nothing of it):
          // click the tab until it is the active one.
          await page.waitForFunction((name) => {
            const active = document.querySelector('.about-tabs .ivu-tabs-tab-active')
            if (active && active.textContent.includes(name)) return true
            const target = [...document.querySelectorAll('.about-tabs .ivu-tabs-tab')].find((t) => t.textContent.includes(name))
            if (target) target.click()
            return false
          }, tab, { polling: 100 })
          await page.locator(panel + ' table').first().waitFor()
          const sizes = await page.evaluate((sel) => {
            const content = document.querySelector('.layout-content')
            const doc = document.querySelector(sel)
            return { page: content.scrollHeight - content.clientHeight, panel: doc.scrollHeight - doc.clientHeight, height: doc.offsetHeight }
          }, panel)
          assert.ok(sizes.panel > 0, `${width}×${height} ${tab}: the document is longer than its panel`)
          assert.equal(sizes.page, 0, `${width}×${height} ${tab}: ${JSON.stringify(sizes)}`)
          assert.equal(sizes.height, height - 165)
        }
      } finally {
        await context.close()
      }
    }
  })
})
