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

const bus = "document.querySelector('#corvani').__vue__.$bus"

// Opens a row's record form (type 1) or referral form (type 2), as the report centre's record
// operation does.
export function openForm (page, row, type) {
  return raiseInitPrints(page, row, type)
}

// The form is there and the dialog's opening animation has ended.
async function formShown (page) {
  await page.locator('.print-form .print-page').waitFor()
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'))
}

// Raises `initPrints` inside the client, as the report centre's record operation does.
export async function raiseInitPrints (page, row, type) {
  await page.evaluate(([data, type, kind]) => {
    document.querySelector('#corvani').__vue__.$bus.emit('initPrints', true, data, type, kind)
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
