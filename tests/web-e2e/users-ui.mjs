// Playwright steps on the test-user list and the test-user editor, shared by the browser tests.
import assert from 'node:assert/strict'

export const LIST = '**/cognition-api/test/user/list?*'

// Runs `action` and resolves with the list answer it caused, once the table shows its rows and the
// spinner is down. The screen's list has 10 rows a page (a save's checks read the list too, with more).
export async function loadList (page, action) {
  const [response] = await Promise.all([
    page.waitForResponse((r) => r.url().includes('/cognition-api/test/user/list?') && r.url().includes('pageSize=10&') && r.request().method() === 'GET'),
    action()
  ])
  const json = await response.json()
  assert.equal(json.code, 0, json.msg)
  const ids = json.data.rows.map((row) => row.id).sort((a, b) => a - b).join()
  await page.waitForFunction((expected) => {
    const cells = document.querySelectorAll('.user-table .ivu-table-body .ivu-table-row td:nth-child(2)')
    return [...cells].map((td) => Number(td.textContent.trim())).sort((a, b) => a - b).join() === expected
  }, ids)
  await page.locator('.ivu-spin-fullscreen .ivu-spin').waitFor({ state: 'hidden' })
  return json.data
}

export function openList (page) {
  return loadList(page, () => page.locator('.header-entry', { hasText: '被试档案' }).click())
}

export async function shownRows (page) {
  return page.$$eval('.user-table .ivu-table-body .ivu-table-row', (rows) => rows.map((tr) => {
    const cells = [...tr.querySelectorAll('td')].map((td) => td.textContent.trim())
    return { id: Number(cells[1]), name: cells[2], sex: cells[3], phone: cells[4], birthday: cells[5], createTime: cells[6] }
  }))
}

// Every request to the test-user calls from now on.
export function requestLog (page) {
  const log = []
  page.on('request', (request) => {
    if (request.url().includes('/cognition-api/test/user/')) {
      log.push({ method: request.method(), url: request.url(), body: request.postData() })
    }
  })
  return log
}

const dialog = (page) => page.locator('.change-user .ivu-modal')

export async function openAdd (page) {
  await page.locator('.user-add').click()
  await dialog(page).waitFor()
  await page.locator('.region-dropdown-1 .ivu-select-item').first().waitFor({ state: 'attached' })
}

export async function openEdit (page, rowIndex) {
  await page.locator('.user-table .ivu-table-body .ivu-table-row').nth(rowIndex).locator('.user-edit').click()
  await dialog(page).waitFor()
}

async function pick (page, select, dropdown, label) {
  await select.locator('.ivu-select-selection').click()
  await page.locator(dropdown).getByText(label, { exact: true }).click()
  await page.locator(dropdown).waitFor({ state: 'hidden' })
}

// Types a date as the operator would and leaves the field: the picker takes the text on "change"
// (Enter would pick the calendar's focused day instead), and a click beside it closes the calendar.
async function typeDate (page, input, text) {
  await input.fill(text)
  await input.dispatchEvent('change')
  await dialog(page).locator('.ivu-modal-header').click()
}

export async function fillUser (page, fields) {
  const form = dialog(page)
  if (fields.name !== undefined) await form.locator('.change-user-name input').fill(fields.name)
  if (fields.sex !== undefined) await pick(page, form.locator('.change-user-sex'), '.change-user-sex-drop', fields.sex)
  if (fields.birthday !== undefined) await typeDate(page, form.locator('.change-user-birthday input'), fields.birthday)
  if (fields.phone !== undefined) await form.locator('.change-user-phone input').fill(fields.phone)
  if (fields.idCard !== undefined) await form.locator('.change-user-id-card input').fill(fields.idCard)
  if (fields.address !== undefined) await form.locator('.change-user-address input').fill(fields.address)
}

export async function fillRelative (page, relation, fields) {
  const block = dialog(page).locator(`.relative-${relation}`)
  if (fields.name !== undefined) await block.locator('.relative-name input').fill(fields.name)
  if (fields.phone !== undefined) await block.locator('.relative-phone input').fill(fields.phone)
  if (fields.birthday !== undefined) await typeDate(page, block.locator('.relative-birthday input'), fields.birthday)
  if (fields.occupation !== undefined) {
    await pick(page, block.locator('.relative-occupation'), `.relative-occupation-drop-${relation}`, fields.occupation)
  }
  if (fields.education !== undefined) {
    await pick(page, block.locator('.relative-education'), `.relative-education-drop-${relation}`, fields.education)
  }
}

// Chooses the named division at each level, from the province down, waiting for each list.
export async function chooseRegion (page, names) {
  for (let level = 1; level <= names.length; level++) {
    const option = page.locator(`.region-dropdown-${level}`).getByText(names[level - 1], { exact: true })
    await option.waitFor({ state: 'attached' })
    await dialog(page).locator(`.region-level-${level} .ivu-select-selection`).click()
    await option.click()
  }
}

// Waits until the picker shows `names` from the province down, with the option list of every
// level they reach (and of the level below the last, as far as five).
export async function regionShown (page, names) {
  await page.waitForFunction((expected) => {
    const shown = [...document.querySelectorAll('.change-user .region-level')]
      .map((select) => (select.querySelector('.ivu-select-selected-value') || {}).textContent || '')
      .map((text) => text.trim())
    const lists = [1, 2, 3, 4, 5].map((level) => document.querySelectorAll(`.region-dropdown-${level} .ivu-select-item`).length)
    return shown.slice(0, expected.length).join() === expected.join() &&
      shown.slice(expected.length).every((text) => text === '') &&
      lists.slice(0, Math.min(expected.length + 1, 5)).every((count) => count > 0)
  }, names)
}

export function pressSave (page) {
  return page.locator('.change-user-ok').click()
}

// The text of the standard dialog now shown.
export async function alertText (page) {
  const body = page.locator('.ivu-modal-confirm:visible .ivu-modal-confirm-body')
  await body.waitFor()
  return (await body.textContent()).trim()
}

export async function closeAlert (page) {
  const box = page.locator('.ivu-modal-confirm:visible')
  await box.locator('button', { hasText: '确定' }).click()
  await box.waitFor({ state: 'hidden' })
}

// The first division at every level down to a village committee, by the service's API.
export async function regionPath (stack, token) {
  const codes = []
  const names = []
  let parent = ''
  for (let level = 0; level < 5; level++) {
    const answer = await stack.api(`region/parentCode?parentCode=${parent}`, { token })
    assert.equal(answer.code, 0, answer.msg)
    const [first] = answer.data
    if (!first) break
    codes.push(first.code)
    names.push(first.name)
    parent = first.code
  }
  return { codes, names }
}
