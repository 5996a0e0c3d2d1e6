// What fits the window in Chromium against the development service: the home charts' axis labels
// stay whole at the chart's edges, and on the about page only the document panels scroll.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, signIn, missing, DEMO_ACCOUNT, DEMO_PASSWORD } from './harness.mjs'
import { goTo } from './screens.mjs'

let stack

// The chart's x-axis labels as drawn: text and horizontal extent in the chart's own pixels.
const xLabels = (page, selector) => page.evaluate((sel) => {
  const chart = document.querySelector(sel).__vue__.chart
  const categories = chart.getOption().xAxis[0].data.map(String)
  const drawn = chart.getZr().storage.getDisplayList(true)
    .filter((el) => el.type === 'tspan' && !el.ignore && !el.invisible && categories.includes(el.style.text))
    .map((el) => {
      const rect = el.getBoundingRect().clone()
      if (el.transform) rect.applyTransform(el.transform)
      return { text: el.style.text, left: rect.x, right: rect.x + rect.width }
    })
  return { width: chart.getWidth(), first: categories[0], last: categories[categories.length - 1], drawn }
}, selector)

describe('screens fit their window', { skip: missing || false }, () => {
  before(async () => {
    stack = await startStack()
  })
  after(async () => {
    if (stack) await stack.stop()
  })

  it('every x-axis label of both home charts is whole, the first and last included', async () => {
    // 1366 px gives charts 519 px wide.
    for (const width of [1000, 1366, 1600]) {
      const context = await stack.browser.newContext({ viewport: { width, height: 800 } })
      try {
        const page = await context.newPage()
        await signIn(page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
        await page.waitForFunction(() => ['.home-age-chart', '.home-assess-chart']
          .every((sel) => document.querySelector(sel).__vue__.chart))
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

  it('on the about page only the document panels scroll, not the page', async () => {
    for (const [width, height] of [[1000, 700], [1440, 900]]) {
      const context = await stack.browser.newContext({ viewport: { width, height } })
      try {
        const page = await context.newPage()
        await signIn(page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
        await goTo(page, stack, '/about')
        for (const [tab, panel] of [['用户协议', '.about-agreement'], ['说明书', '.about-instructions']]) {
          const active = page.locator('.about-tabs .ivu-tabs-tab-active', { hasText: tab })
          // The kit's tabs ignore a click while they are still switching.
          for (let i = 0; i < 20 && !(await active.count()); i++) {
            await page.locator('.about-tabs .ivu-tabs-tab', { hasText: tab }).click()
            await active.waitFor({ timeout: 500 }).catch(() => {})
          }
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
