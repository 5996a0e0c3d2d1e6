// The about page in Chromium against the development service: the regulatory lines, both manuals
// rendered with their headings, tables and pictures, and the lines alone when the service is down.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, openPage, signIn, missing, DEMO_ACCOUNT, DEMO_PASSWORD } from './harness.mjs'
import { goTo } from './screens.mjs'

let stack

// The kit's tabs ignore a click while they are still switching; click until the tab is active.
async function chooseTab (page, label) {
  const active = page.locator('.about-tabs .ivu-tabs-tab-active', { hasText: label })
  for (let attempt = 0; attempt < 10; attempt++) {
    await page.locator('.about-tabs .ivu-tabs-tab', { hasText: label }).click()
    try {
      await active.waitFor({ timeout: 1000 })
      return
    } catch { /* still switching: click again */ }
  }
  await active.waitFor()
}

describe('about page in a browser', { skip: missing || false }, () => {
  before(async () => {
    stack = await startStack()
  })
  after(async () => {
    if (stack) await stack.stop()
  })

  it('shows the regulatory lines and renders both manuals in their own scrolling panels', async () => {
    const { page, context, lines } = await openPage(stack)
    try {
      await signIn(page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
      await goTo(page, stack, '/about')
      const texts = (await page.locator('.about-line').allTextContents()).map((t) => t.trim())
      assert.equal(texts.length, 16)
      assert.match(texts[0], /^规格型号：/)
      assert.equal(texts[15], '其他内容详细见使用说明书。')

      for (const [tab, panel, heading] of [['用户协议', '.about-agreement', '一、服务内容'], ['说明书', '.about-instructions', '1 产品概述']]) {
        await chooseTab(page, tab)
        const doc = page.locator(panel)
        await doc.locator('table').first().waitFor()
        assert.ok((await doc.textContent()).includes(heading), heading)
        await page.waitForFunction((sel) => [...document.querySelectorAll(sel + ' img')].some((img) => img.complete && img.naturalWidth > 0), panel)
        // The document scrolls inside its panel, not the page.
        const sizes = await doc.evaluate((el) => ({ scroll: el.scrollHeight, client: el.clientHeight, overflow: getComputedStyle(el).overflowY }))
        assert.ok(sizes.scroll > sizes.client && sizes.overflow === 'auto', JSON.stringify(sizes))
      }
      assert.deepEqual(lines.filter((line) => line.startsWith('[pageerror]')), [])
    } finally {
      await context.close()
    }
  })

  it('with the service unreachable the regulatory lines still show and the panels stay empty', async () => {
    const { page, context } = await openPage(stack)
    try {
      await signIn(page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
      await page.route(/\/(files|cognition-api)\//, (route) => route.abort('connectionrefused'))
      const failed = page.waitForEvent('requestfailed', (r) => r.url().includes('doctor.docx'))
      await goTo(page, stack, '/about')
      await failed
      assert.equal(await page.locator('.about-line').count(), 16)
      await chooseTab(page, '说明书')
      assert.equal((await page.locator('.about-instructions').textContent()).trim(), '')
      assert.equal((await page.locator('.about-agreement').textContent()).trim(), '')
    } finally {
      await context.close()
    }
  })
})
