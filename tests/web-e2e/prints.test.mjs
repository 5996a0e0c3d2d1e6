// The print centre in Chromium against the development service: each form opened from the report
// centre for a seeded record, the save of the diagnosis entry and its reopening, refused and
// unanswered saves, the refused save of an upward referral without an institution or with one too
// long for the page, the form head's blank lines and line shares as laid out, every way of closing,
// a second request while open, and what printing hands over.
// Screenshots go to tests/output/.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { join, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import { startStack, openPage, signIn, missing, DEMO_ACCOUNT, DEMO_PASSWORD } from './harness.mjs'
import {
  seededRow, openForm, raiseInitPrints, recordCloses, closes, catchPrints, printed, footerButtons, acknowledge
} from './prints-ui.mjs'

const output = join(dirname(fileURLToPath(import.meta.url)), '..', 'output')
let stack
let token

const dialogTitle = (page) => page.locator('.print-centre .ivu-modal-header-inner').textContent()
const covered = (page, cell) => page.locator(`.print-form ${cell} .mask`).count().then((n) => n > 0)
// The whole page box as the screen draws it: the scrolling area is let out for the picture.
const shot = async (page, name) => {
  mkdirSync(output, { recursive: true })
  const size = page.viewportSize()
  await page.setViewportSize({ width: size.width, height: 1700 })
  await page.evaluate(() => { document.querySelector('.print-scroll').style.height = 'auto' })
  await page.locator('.print-form .print-page').screenshot({ path: join(output, name) })
  await page.setViewportSize(size)
}

async function session () {
  const opened = await openPage(stack)
  await catchPrints(opened.context)
  await signIn(opened.page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
  await recordCloses(opened.page)
  return opened
}

async function closeDialog (page) {
  await page.locator('.print-centre .ivu-modal-close').click()
  await page.locator('.print-form').waitFor({ state: 'detached' })
}

describe('print centre in a browser', { skip: missing || false }, () => {
  before(async () => {
    stack = await startStack()
    token = await stack.demoToken()
  })
  after(async () => {
    if (stack) await stack.stop()
  })

  it('opens each of the five forms for a seeded record, with its titles, its texts and its buttons', async () => {
    const { page, context, lines } = await session()
    try {
      const screening = await seededRow(stack, token, '冯一鸣', 1, (r) => r.month === 13.6)
      const rescreening = await seededRow(stack, token, '刘子轩', 2, (r) => r.dsa.dqScore === 69)
      const diagnosis = await seededRow(stack, token, '郑可欣', 3, (r) => r.carsScore === 30 && !r.edited)
      const cases = [
        [screening, 1, '冯一鸣 -- ' + screening.taskName + ' -- 初筛记录表', '0～6岁儿童心理行为发育初筛记录表 幼儿期（1～3岁）',
          ['13月龄', '不会有意识地叫“爸爸”“妈妈”', '有，上转接诊医疗机构名称', '医疗机构名称'], ['保存', '打印'], 'prints-screening.png'],
        [rescreening, 1, '刘子轩 -- ' + rescreening.taskName + ' -- 复筛记录表', '0～6岁儿童心理行为发育复筛记录表',
          ['（此表一式两份，一份由复筛机构留存，一份交家长）', '发育商总分：69', '项目阳性个数', '孤独症行为评定量表(ABC) （24月龄及以上）', '总分：52'], ['保存', '打印'], 'prints-rescreening.png'],
        [diagnosis, 1, '郑可欣 -- ' + diagnosis.taskName + ' -- 诊断记录表', '0～6岁儿童心理行为发育异常诊断记录表',
          ['CARS量表：30分（孤独症）', '未确诊，2个月后复查', '确诊孤独症儿童干预康复建议'], ['保存', '打印'], 'prints-diagnosis.png'],
        [screening, 2, '冯一鸣 -- ' + screening.taskName + ' -- 初筛转诊单', '0～6岁儿童心理行为发育初筛转诊单',
          ['（第一联 乡镇卫生院或社区卫生服务中心留存）', '异常，具体未通过项目', '与人没有目光对视', '医疗机构进一步接受复筛'], ['打印'], 'prints-screening-referral.png'],
        [rescreening, 2, '刘子轩 -- ' + rescreening.taskName + ' -- 复筛转诊单', '0～6岁儿童心理行为发育复筛转诊单',
          ['（第一联 县级妇幼保健机构留存）', '存在疑似孤独症症状，具体为', 'ABC结果', '医疗机构进一步接受复筛'], ['打印'], 'prints-rescreening-referral.png']
      ]
      for (const [row, type, title, heading, texts, buttons, picture] of cases) {
        await openForm(page, row, type)
        assert.equal((await dialogTitle(page)).trim(), title)
        assert.equal(await page.locator('.print-form h2').textContent(), heading)
        const text = await page.locator('.print-form').innerText()
        for (const expected of texts) assert.ok(text.includes(expected), `${heading}: ${expected}`)
        assert.deepEqual(await footerButtons(page), buttons)
        assert.deepEqual(await page.locator('.print-form .print-page').evaluate((e) => [e.offsetWidth, e.offsetHeight]), [1000, 1414])
        await shot(page, picture)
        await closeDialog(page)
      }
      assert.deepEqual(await closes(page), [false, false, false, false, false])
      assert.deepEqual(lines.filter((line) => line.startsWith('[pageerror]')), [])
    } finally {
      await context.close()
    }
  })

  it('saved re-screening and diagnosis forms reopen without "保存" and with their cells locked', async () => {
    const { page, context } = await session()
    try {
      const rescreening = await seededRow(stack, token, '冯一鸣', 2, (r) => r.edited === 1 && r.dsa.dqScore === 80)
      await openForm(page, rescreening, 1)
      assert.deepEqual(await footerButtons(page), ['打印'])
      for (const cell of ['.symptoms', '.other-symptoms', '.conclusion', '.referral']) assert.ok(await covered(page, cell), cell)
      assert.equal(await page.locator('.print-form .referral input').inputValue(), '市儿童医院发育行为科')
      await closeDialog(page)

      const diagnosis = await seededRow(stack, token, '刘子轩', 3, (r) => r.recoveryAdvice5 === '音乐治疗')
      await openForm(page, diagnosis, 1)
      assert.deepEqual(await footerButtons(page), ['打印'])
      for (const cell of ['.medical-history', '.behavioral-observation', '.physical-neuro-check', '.other-scale', '.examinations', '.comorbidities', '.advice']) {
        assert.ok(await covered(page, cell), cell)
      }
      // A click on a covered entry changes nothing.
      await page.locator('.print-form .advice .tick', { hasText: '家庭干预' }).click({ force: true })
      assert.equal(await page.locator('.print-form .advice .tick.checked').count(), 3)
      await closeDialog(page)
    } finally {
      await context.close()
    }
  })

  it('saves the diagnosis entry once: a refused and an unanswered save can be retried, and the record reopens saved', async () => {
    const { page, context } = await session()
    try {
      const row = await seededRow(stack, token, '冯一鸣', 3, (r) => r.carsScore === 29)
      await openForm(page, row, 1)
      await page.locator('.print-form .medical-history textarea').fill('足月顺产，2岁时语言落后。')
      await page.locator('.print-form .advice .tick', { hasText: '家庭干预' }).click()
      await page.locator('.print-form .advice .tick', { hasText: '其他，请说明' }).click()
      await page.locator('.print-form .advice input').fill('音乐治疗')

      // Refused: the service's words, and "保存" stays.
      await page.route('**/cognition-api/task/scale/result', (route) => route.fulfill({ json: { code: 1, msg: '记录已被锁定' } }))
      await page.locator('.print-save').click()
      await acknowledge(page, '记录已被锁定')
      assert.deepEqual(await footerButtons(page), ['保存', '打印'])
      assert.equal(await covered(page, '.medical-history'), false)

      // No answer: the report centre's list is asked whether it arrived; it did not, so the operator
      // is told nothing was saved, "保存" stays, nothing typed is lost.
      await page.unroute('**/cognition-api/task/scale/result')
      await page.route('**/cognition-api/task/scale/result', (route) => route.abort())
      await page.locator('.print-save').click()
      await page.locator('.ivu-message-error', { hasText: '未能保存，请重试' }).waitFor()
      assert.deepEqual(await footerButtons(page), ['保存', '打印'])
      assert.equal(await page.locator('.print-form .medical-history textarea').inputValue(), '足月顺产，2岁时语言落后。')
      assert.deepEqual(await closes(page), [])

      await page.unroute('**/cognition-api/task/scale/result')
      const [answer, reload] = await Promise.all([
        page.waitForResponse((r) => r.url().endsWith('/task/scale/result')),
        page.waitForRequest((r) => r.url().includes('/task/report/center?')),
        page.locator('.print-save').click()
      ])
      // The report centre reloads the page it shows.
      assert.match(reload.url(), /page=1&pageSize=10&dataType=history&name=/)
      assert.equal((await answer.json()).code, 0)
      await page.locator('.ivu-message-success', { hasText: '保存成功' }).waitFor()
      await page.locator('.print-form').waitFor({ state: 'detached' })
      assert.deepEqual(await closes(page), [true])

      const saved = await seededRow(stack, token, '冯一鸣', 3, (r) => r.carsScore === 29)
      assert.equal(saved.result.edited, 1)
      assert.equal(saved.result.generated, 1)
      assert.equal(saved.result.medicalHistory, '足月顺产，2岁时语言落后。')
      assert.deepEqual([saved.result.recoveryAdvice1, saved.result.recoveryAdvice4, saved.result.recoveryAdvice5], [1, 1, '音乐治疗'])
      assert.equal(saved.result.month, 30)
      assert.equal(saved.result.title, '0～6岁儿童心理行为发育异常诊断记录表')
      assert.deepEqual([saved.result.testUserId, saved.result.testRecordId, saved.result.taskName],
        [row.testUserId, row.testRecordId, row.taskName])
      assert.ok(saved.result.saveTime > 0 && saved.result.reportTime === row.reportTime)

      await openForm(page, saved, 1)
      assert.deepEqual(await footerButtons(page), ['打印'])
      assert.ok(await covered(page, '.medical-history'))
      assert.equal(await page.locator('.print-form .medical-history textarea').inputValue(), '足月顺产，2岁时语言落后。')
      await closeDialog(page)
    } finally {
      await context.close()
    }
  })

  it('every way of closing raises initPrintsSaveSuccess with false, and a second request replaces the form', async () => {
    const { page, context } = await session()
    try {
      const screening = await seededRow(stack, token, '郑可欣', 1, (r) => r.month === 12)
      const diagnosis = await seededRow(stack, token, '郑可欣', 3, (r) => r.carsScore === 30 && !r.edited)
      await openForm(page, screening, 1)
      await page.keyboard.press('Escape')
      await page.locator('.print-form').waitFor({ state: 'detached' })
      await openForm(page, screening, 1)
      // A click beside the dialog, on its mask.
      await page.mouse.click(5, 400)
      await page.locator('.print-form').waitFor({ state: 'detached' })
      await openForm(page, screening, 1)
      // The dialog covers the report centre: the second request comes as the event itself.
      await raiseInitPrints(page, diagnosis, 1)
      await page.locator('.print-form .diagnosis-form').waitFor()
      assert.equal(await page.locator('.print-form .screening-form').count(), 0)
      assert.ok((await dialogTitle(page)).endsWith(' -- 诊断记录表'))
      await closeDialog(page)
      assert.deepEqual(await closes(page), [false, false, false])
    } finally {
      await context.close()
    }
  })

  it('refuses to save an upward referral without an institution, and sends nothing', async () => {
    const { page, context } = await session()
    try {
      const row = await seededRow(stack, token, '郑可欣', 1, (r) => r.month === 12)
      await openForm(page, row, 1)
      const puts = []
      page.on('request', (request) => { if (request.method() === 'PUT') puts.push(request.url()) })
      await page.locator('.print-form .referral .tick', { hasText: '有，上转接诊医疗机构名称' }).click()
      await page.locator('.print-save').click()
      await acknowledge(page, '上转接诊医疗机构名称不能为空')
      assert.deepEqual(puts, [])
      assert.deepEqual(await footerButtons(page), ['保存', '打印'])
      assert.deepEqual(await closes(page), [])
      const stored = await seededRow(stack, token, '郑可欣', 1, (r) => r.month === 12)
      assert.deepEqual([stored.result.edited, stored.result.referralStatus], [undefined, 0])
      await closeDialog(page)
    } finally {
      await context.close()
    }
  })

  it('the form head: two blank lines under the title, the name line twice each other line, the year line one and a half', async () => {
    const { page, context } = await session()
    try {
      // Widths as laid out, and the blocks of the head in order.
      const geometry = () => page.evaluate(() => {
        const width = (selector) => [...document.querySelectorAll(`.print-form ${selector}`)].map((e) => e.getBoundingClientRect().width)
        const head = [...document.querySelector('.print-form .form-head').children].map((e) => e.className || e.tagName)
        return { head, name: width('.identity-line .name'), parts: width('.identity-line .part'), date: width('.split-date .line') }
      })
      const near = (ratio, expected, what) => assert.ok(Math.abs(ratio / expected - 1) <= 0.01, `${what}: ${ratio}`)

      const screening = await seededRow(stack, token, '郑可欣', 1, (r) => r.month === 12)
      await openForm(page, screening, 1)
      let g = await geometry()
      assert.deepEqual(g.head, ['H2', 'br', 'br', 'serial-line', 'br', 'br', 'identity-line', 'br'])
      assert.equal(g.parts.length, 4)
      for (const part of g.parts) near(g.name[0] / part, 2, 'name line to another line')
      const [year, month, day] = g.date
      near(year / month, 1.5, 'year line to month line')
      near(day / month, 1, 'day line to month line')
      await closeDialog(page)

      const diagnosis = await seededRow(stack, token, '郑可欣', 3, (r) => r.carsScore === 30 && !r.edited)
      await openForm(page, diagnosis, 1)
      g = await geometry()
      assert.deepEqual(g.head, ['H2', 'br', 'copies', 'br', 'serial-line', 'br', 'br', 'identity-line', 'br'])
      for (const part of g.parts) near(g.name[0] / part, 2, 'name line to another line')
      await closeDialog(page)
    } finally {
      await context.close()
    }
  })

  it('refuses to print an upward referral without an institution or with one too long; prints the form alone with what was typed', async () => {
    const { page, context } = await session()
    try {
      const row = await seededRow(stack, token, '郑可欣', 1, (r) => r.month === 12)
      await openForm(page, row, 1)
      await page.locator('.print-form .referral .tick', { hasText: '有，上转接诊医疗机构名称' }).click()
      await page.locator('.print-print').click()
      await acknowledge(page, '上转接诊医疗机构名称不能为空')
      assert.deepEqual(await printed(page), [])

      // Typed here, an institution too long for the page is refused, naming it, by "打印" and
      // "保存" alike, though the cell is locked once it holds a name: the line keeps the focus, so
      // that it can be shortened from the keyboard.
      const puts = []
      page.on('request', (request) => { if (request.method() === 'PUT') puts.push(request.url()) })
      const line = page.locator('.print-form .referral input')
      await line.fill('广州市妇女儿童医疗中心'.repeat(200))
      assert.ok(await covered(page, '.referral'))
      for (const button of ['.print-print', '.print-save']) {
        await page.locator(button).click()
        await acknowledge(page, '“上转接诊医疗机构名称”内容过长，一页打印不下，请精简后再打印')
        assert.equal(await line.evaluate((field) => field === document.activeElement), true, button)
      }
      assert.deepEqual(await printed(page), [])
      assert.deepEqual(puts, [])
      await page.keyboard.press('Control+A')
      await page.keyboard.type('市妇幼保健院')
      assert.equal(await line.inputValue(), '市妇幼保健院')
      await page.locator('.print-print').click()
      await page.waitForFunction(() => window.__printed.length === 1)
      const [markup] = await printed(page)
      assert.match(markup, /0～6岁儿童心理行为发育初筛记录表 婴儿期（0～1岁）/)
      assert.match(markup, /value="市妇幼保健院"/)
      assert.match(markup, /@page \{ size: 210mm 297mm; margin: 0/)
      assert.doesNotMatch(markup, /print-footer|ivu-modal-header|header-entry/)
      // Printing neither saves nor closes.
      assert.deepEqual(await footerButtons(page), ['保存', '打印'])
      assert.deepEqual(await closes(page), [])
    } finally {
      await context.close()
    }
  })
})
