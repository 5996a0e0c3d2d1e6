// Helpers of the print centre's browser tests: the seeded records of the record and referral forms,
// the hand-over of a record to the print centre, the bus events it raises, and the markup it prints.

// The report rows of a test user (all of history), with their scale-result records parsed.
export async function rowsOf (stack, token, name) {
  const list = await stack.api(`task/report/center?page=1&pageSize=50&dataType=history&name=${encodeURIComponent(name)}&phone=`, { token })
  return list.data.rows.map((row) => ({ ...row, result: row.testResult === 'None' ? null : JSON.parse(row.testResult) }))
}

// The one seeded row of `name` with `scale` whose record satisfies `test`.
export async function seededRow (stack, token, name, scale, test) {
  const rows = (await rowsOf(stack, token, name)).filter((row) => row.scale === scale && row.result && test(row.result))
  if (rows.length !== 1) throw new Error(`${name}, scale ${scale}: ${rows.length} seeded rows match`)
  return rows[0]
}

// What the report centre's record operation hands to the print centre for a row.
export function formData (row) {
  return {
    ...row.result,
    testUserId: row.testUserId,
    testRecordId: row.testRecordId,
    taskName: row.taskName,
    reportTime: row.reportTime,
    saveTime: row.saveTime ? row.saveTime : Date.now()
  }
}

const bus = "window.corvaniTest.bus"

// In the page, as an expression: shows the report centre's history filtered by the row's test user
// and resolves once the row of `taskName` is in the table. Used with a debugging-protocol session
// (the host) as well as with Playwright.
export function findReportRowScript (name, taskName) {
  return `(async () => {
    const until = async (test) => { for (let i = 0; i < 500 && !test(); i++) await new Promise((r) => setTimeout(r, 20)); return test() }
    if (location.hash !== '#/report') location.hash = '#/report'
    await until(() => document.querySelector('.report-table') && document.querySelector('.report-kinds'))
    const history = [...document.querySelectorAll('.report-kinds label')].find((l) => l.textContent.includes('历史'))
    if (!history.classList.contains('ivu-radio-wrapper-checked')) history.click()
    const input = document.querySelector('.report-name input')
    input.value = ${JSON.stringify(name)}
    input.dispatchEvent(new Event('input'))
    document.querySelector('.report-search').click()
    return Boolean(await until(() => [...document.querySelectorAll('.report-table .ivu-table-row')]
      .some((row) => row.textContent.includes(${JSON.stringify(taskName)}))))
  })()`
}

// In the page, as an expression: presses the row's "记录表" (type 1) or "转诊单" (type 2).
export function pressRecordButtonScript (taskName, type) {
  return `(() => {
    const row = [...document.querySelectorAll('.report-table .ivu-table-row')].find((r) => r.textContent.includes(${JSON.stringify(taskName)}))
    row.querySelector(${JSON.stringify(type === 1 ? '.report-record' : '.report-referral')}).click()
    return true
  })()`
}

// Opens a row's record form (type 1) or referral form (type 2) from the report centre.
export async function openForm (page, row, type) {
  if (!(await page.evaluate(findReportRowScript(row.name, row.taskName)))) throw new Error('no report row ' + row.taskName)
  await page.evaluate(pressRecordButtonScript(row.taskName, type))
  await formShown(page)
}

// The form is there and the dialog's opening animation has ended.
async function formShown (page) {
  await page.locator('.print-form .print-page').waitFor()
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'))
}

// Raises `initPrints` inside the client, as the report centre's record operation does; the way to
// a second request while the dialog covers the report centre.
export async function raiseInitPrints (page, row, type) {
  await page.evaluate(([data, type, kind]) => {
    window.corvaniTest.bus.emit('initPrints', true, data, type, kind)
  }, [formData(row), type, row.scale])
  await formShown(page)
}

// Keeps every `initPrintsSaveSuccess` in window.__closes.
export function recordCloses (page) {
  return page.evaluate(`(() => {
    window.__closes = []
    ${bus}.on('initPrintsSaveSuccess', (saved) => window.__closes.push(saved))
  })()`)
}

export const closes = (page) => page.evaluate(() => window.__closes)

// Before any page script runs: a frame's print() keeps the frame's markup in window.__printed
// instead of printing, the way the desktop host takes the frame's document.
export function catchPrints (context) {
  return context.addInitScript(() => {
    window.__printed = []
    const frameWindow = Object.getOwnPropertyDescriptor(HTMLIFrameElement.prototype, 'contentWindow')
    Object.defineProperty(HTMLIFrameElement.prototype, 'contentWindow', {
      configurable: true,
      get () {
        const win = frameWindow.get.call(this)
        if (win && !win.__caught) {
          win.__caught = true
          win.print = () => window.__printed.push(win.document.documentElement.outerHTML)
        }
        return win
      }
    })
  })
}

export const printed = (page) => page.evaluate(() => window.__printed)

export const footerButtons = (page) => page.locator('.print-footer button:visible').allTextContents()
  .then((texts) => texts.map((t) => t.trim()))

// The standard dialog showing `text`, closed with its button.
export async function acknowledge (page, text) {
  const dialog = page.locator('.ivu-modal-confirm', { hasText: text })
  await dialog.waitFor()
  await dialog.locator('button', { hasText: '确定' }).click()
  await dialog.waitFor({ state: 'hidden' })
}
