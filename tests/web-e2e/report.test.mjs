// The report centre in Chromium against the development service: which page each trigger asks
// for, the report action's precondition and opening, and the record operation's checks and its
// hand-over to the print centre.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, openPage, signIn, missing, DEMO_ACCOUNT, DEMO_PASSWORD } from './harness.mjs'
import { nextCall, recordCalls, emitBus, captureBus, captured, dialogWith, goTo } from './screens.mjs'

const LIST = 'task/report/center'
let stack
let token

const row = (page, text) => page.locator('.report-table .ivu-table-row', { hasText: text })

async function closePrintCentre (page) {
  await page.locator('.print-form .print-page').waitFor()
  await page.keyboard.press('Escape')
  await page.locator('.print-form').waitFor({ state: 'detached' })
}

async function findRecord (dataType, name, scale) {
  const list = await stack.api(`${LIST}?page=1&pageSize=10&dataType=${dataType}&name=${encodeURIComponent(name)}&phone=`, { token })
  return list.data.rows.find((r) => r.scale === scale)
}

describe('report centre in a browser', { skip: missing || false }, () => {
  before(async () => {
    stack = await startStack()
    token = await stack.demoToken()
  })
  after(async () => {
    if (stack) await stack.stop()
  })

  it('the toggle asks for page 1; search and a saved print form reload the page shown, a closed one nothing', async () => {
    const { page, context, lines } = await openPage(stack)
    try {
      await signIn(page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
      const calls = recordCalls(page, LIST)
      const first = await nextCall(page, LIST, () => goTo(page, stack, '/report'))
      assert.deepEqual(first, { page: '1', pageSize: '10', dataType: 'today', name: '', phone: '' })
      assert.equal(await page.title(), '报告中心')
      await row(page, '张小明').first().waitFor()

      assert.equal((await nextCall(page, LIST, () => page.locator('.report-kinds label', { hasText: '历史' }).click())).page, '1')
      assert.equal((await nextCall(page, LIST, () => page.locator('.report-pager .ivu-page-item[title="2"]').click())).page, '2')
      await page.locator('.report-pager .ivu-page-item-active[title="2"]').waitFor()
      const searched = await nextCall(page, LIST, async () => {
        await page.locator('.report-phone input').fill('1')
        await page.locator('.report-search').click()
      })
      assert.deepEqual(searched, { page: '2', pageSize: '10', dataType: 'history', name: '', phone: '1' })

      const before = calls.length
      await emitBus(page, 'initPrintsSaveSuccess', false)
      const reload = await nextCall(page, LIST, () => emitBus(page, 'initPrintsSaveSuccess', true))
      assert.equal(calls.length, before + 1, 'closing without saving reloads nothing')
      assert.deepEqual([reload.page, reload.dataType, reload.phone], ['2', 'history', '1'])

      const today = await nextCall(page, LIST, () => page.locator('.report-kinds label', { hasText: '今天' }).click())
      assert.deepEqual([today.page, today.dataType], ['1', 'today'])
      assert.deepEqual(lines.filter((line) => line.startsWith('[pageerror]')), [])
    } finally {
      await context.close()
    }
  })

  it('opens a released report and refuses one that is not released', async () => {
    const { page, context } = await openPage(stack)
    try {
      await signIn(page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
      await goTo(page, stack, '/report')
      // 张小明's screening of today waits for its record form: not released.
      await row(page, '张小明').first().locator('.report-open').click()
      await dialogWith(page, '无可下载的筛查报告', '确定')

      const released = await findRecord('today', '李思琪', 1)
      const [popup] = await Promise.all([
        context.waitForEvent('page'),
        row(page, '李思琪').first().locator('.report-open').click()
      ])
      assert.equal(popup.url(), stack.origin + released.reportPath)
    } finally {
      await context.close()
    }
  })

  it('the record buttons refuse a missing or incomplete result and otherwise hand the form to the print centre', async () => {
    // 王浩然's re-screening loses the answers of the screening before it.
    const rescreening = await findRecord('history', '王浩然', 2)
    const result = JSON.parse(rescreening.testResult)
    result.preliminaryScreeningResult.langSocials = []
    const saved = await stack.api('task/scale/result', { method: 'PUT', token, body: { testRecordId: rescreening.testRecordId, testResult: JSON.stringify(result) } })
    assert.equal(saved.code, 0, saved.msg)

    const { page, context } = await openPage(stack)
    try {
      await signIn(page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
      await goTo(page, stack, '/report')
      await captureBus(page, 'initPrints')

      // 何秀英's screening of today ended without a result.
      await row(page, '何秀英').locator('.report-record').click()
      await dialogWith(page, '无测评结果数据', '确定')
      await row(page, '何秀英').locator('.report-referral').click()
      await dialogWith(page, '无测评结果数据', '确定')

      const screening = await findRecord('today', '李思琪', 1)
      // Each button opens the print centre over the list; it is closed again before the next one.
      await row(page, '李思琪').first().locator('.report-record').click()
      await closePrintCentre(page)
      await row(page, '李思琪').first().locator('.report-referral').click()
      await closePrintCentre(page)
      const raised = await captured(page, 'initPrints')
      assert.equal(raised.length, 2)
      const [show, data, type, kind] = raised[0]
      assert.deepEqual([show, type, kind, raised[1][2]], [true, 1, 1, 2])
      const expected = JSON.parse(screening.testResult)
      for (const key of Object.keys(expected).filter((k) => !['testUserId', 'testRecordId', 'taskName', 'saveTime'].includes(k))) {
        assert.deepEqual(data[key], expected[key], key)
      }
      assert.equal(data.testUserId, screening.testUserId)
      assert.equal(data.testRecordId, screening.testRecordId)
      assert.equal(data.taskName, screening.taskName)
      assert.equal(data.reportTime, screening.reportTime)
      assert.equal(data.saveTime, screening.saveTime)

      await nextCall(page, LIST, () => page.locator('.report-kinds label', { hasText: '历史' }).click())
      await page.locator('.report-name input').fill('王浩然')
      await nextCall(page, LIST, () => page.locator('.report-search').click())
      // The request is out; the rows shown are 王浩然's once the answer has replaced the list.
      await page.waitForFunction(() => {
        const rows = [...document.querySelectorAll('.report-table .ivu-table-body .ivu-table-row')]
        return rows.length > 0 && rows.every((tr) => tr.textContent.includes('王浩然'))
      })
      await row(page, '复筛').locator('.report-record').click()
      await dialogWith(page, '测评结果数据不完整', '确定')
      // The diagnosis has a record form but no referral form.
      assert.equal(await row(page, '诊断').locator('.report-referral').count(), 0)
      assert.equal(await row(page, '诊断').locator('.report-record').count(), 1)
      assert.equal((await captured(page, 'initPrints')).length, 2)
    } finally {
      await context.close()
    }
  })
})
