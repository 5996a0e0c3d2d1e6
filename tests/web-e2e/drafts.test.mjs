// Drafts in Chromium against the development service: what one account typed (the print centre's
// diagnosis entry, the test-user editor) is shown to nobody else after its sign-in expired or it
// signed out, and comes back to the same account; a save answered 401 is not a save; a birthday
// comes back from its draft as the day picked, in any time zone.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, openPage, signIn, missing, hashPath } from './harness.mjs'
import { openList, openAdd, fillUser, chooseRegion, regionPath } from './users-ui.mjs'
import { openForm } from './prints-ui.mjs'

const PASSWORD = 'Other@2026'
const NEW_PASSWORD = 'Again@2026'
const HISTORY = '足月顺产，甲医生输入的病史'
const USER_NAME = '甲医生输入的姓名'
let stack
let adminToken
let region
let accountNumber = 20

// A new administrator account of the ordinary role; `expire()` ends its sessions (the institution
// administrator gives it a new password, NEW_PASSWORD).
async function newAccount () {
  const loginName = '139000000' + String(accountNumber++)
  const added = await stack.api('admin/user/add', {
    method: 'POST', token: adminToken, body: { logo: '', userName: '医生' + loginName.slice(-2), loginName, password: PASSWORD, status: 1 }
  })
  assert.equal(added.code, 0, added.msg)
  const list = await stack.api(`admin/user/list?page=1&pageSize=10&status=&userName=${loginName}`, { token: adminToken })
  const row = list.data.rows.find((r) => r.loginName === loginName)
  return {
    loginName,
    async expire () {
      const edited = await stack.api('admin/user/edit', { method: 'PUT', token: adminToken, body: { ...row, password: NEW_PASSWORD } })
      assert.equal(edited.code, 0, edited.msg)
    }
  }
}

// Diagnosis records not saved yet, each used by one case.
let unsaved = []
async function unsavedDiagnosisRows () {
  const rows = []
  for (let page = 1; rows.length < 6 && page < 50; page++) {
    const list = await stack.api(`task/report/center?page=${page}&pageSize=50&dataType=history&name=&phone=`, { token: adminToken })
    if (list.data.rows.length === 0) break
    for (const row of list.data.rows) {
      const result = row.testResult === 'None' ? null : JSON.parse(row.testResult)
      if (row.scale === 3 && result && result.edited !== 1) rows.push({ ...row, result })
    }
  }
  return rows
}

const dialogShown = (page, selector) => page.evaluate((sel) => {
  const modal = document.querySelector(sel + ' .ivu-modal')
  return Boolean(modal) && modal.offsetParent !== null && getComputedStyle(modal).display !== 'none'
}, selector)
const history = (page) => page.locator('.print-form .medical-history textarea')

// A's work: a diagnosis entry typed in the print centre, left open, and a test user typed in the
// editor, left open over it.
async function typeBoth (page, row) {
  await openForm(page, row, 1)
  await history(page).fill(HISTORY)
  // The editor opens over the print centre, as the layout's dialogs do.
  await page.evaluate(() => window.corvaniTest.bus.emit('initChangeUser', true, {}, 1))
  await page.locator('.change-user .ivu-modal').waitFor()
  await fillUser(page, { name: USER_NAME, phone: '13811112222' })
  // The drafts follow the typing.
  await page.waitForFunction((texts) => texts.every((t) => (sessionStorage.getItem('corvani.drafts') || '').includes(JSON.stringify(t).slice(1, -1))), [HISTORY, USER_NAME])
}

// The next call of the page meets the ended session: the home screen's figures.
async function meetExpiry (page) {
  await page.evaluate(() => { location.hash = '#/' })
  await page.locator('.login-name input').waitFor()
  assert.equal(hashPath(page), '/login')
}

// "退出登录" from the header's menu (the dialogs left open cover the header: the menu's choice is
// made through the header itself), confirmed in its question.
async function signOut (page) {
  await page.evaluate(() => document.querySelector('.header-account .ivu-dropdown-rel').click())
  await page.locator('.ivu-dropdown-item', { hasText: '退出登录' }).evaluate((item) => item.click())
  await page.locator('.ivu-modal-confirm button', { hasText: '确定' }).click()
  await page.locator('.login-name input').waitFor()
}

// Signs in from the sign-in page shown now (no navigation: the page keeps its state).
async function signInHere (page, loginName, password) {
  await page.locator('.login-name input').fill(loginName)
  await page.locator('.login-password input').fill(password)
  await page.locator('.login-submit').click()
  await page.locator('.header').waitFor({ timeout: 10000 })
}

async function nothingOf (page, texts) {
  assert.equal(await dialogShown(page, '.change-user'), false)
  assert.equal(await dialogShown(page, '.print-centre'), false)
  const seen = await page.evaluate(() => document.documentElement.innerHTML + JSON.stringify(Object.entries(sessionStorage)) +
    [...document.querySelectorAll('input, textarea')].map((f) => f.value).join())
  for (const text of texts) assert.ok(!seen.includes(text), text + ' is still in the page or its storage')
}

describe('drafts belong to the account that typed them and give back what it typed', { skip: missing || false }, () => {
  before(async () => {
    stack = await startStack()
    adminToken = await stack.demoToken()
    region = await regionPath(stack, adminToken)
    unsaved = await unsavedDiagnosisRows()
    assert.ok(unsaved.length >= 3, 'seeded diagnosis records not saved yet')
  })
  after(async () => {
    if (stack) await stack.stop()
  })

  for (const ending of ['expired', 'signed out']) {
    it(`A's sign-in ${ending}: B signs in and sees nothing of A's text on the same screens`, async () => {
      const a = await newAccount()
      const b = await newAccount()
      const { page, context } = await openPage(stack)
      try {
        await signIn(page, stack, a.loginName, PASSWORD)
        await typeBoth(page, unsaved[0])
        if (ending === 'expired') {
          await a.expire()
          await meetExpiry(page)
        } else {
          await signOut(page)
        }
        await signInHere(page, b.loginName, PASSWORD)
        await nothingOf(page, [HISTORY, USER_NAME])
        await page.evaluate(() => { location.hash = '#/user' })
        await page.locator('.user-add').waitFor()
        await page.evaluate(() => { location.hash = '#/report' })
        await page.locator('.report-table').waitFor()
        // A reload of B's page opens nothing either.
        await page.reload()
        await page.locator('.report-table').waitFor()
        await nothingOf(page, [HISTORY, USER_NAME])
      } finally {
        await context.close()
      }
    })
  }

  it("A signs in again after its sign-in expired: A's drafts come back", async () => {
    const a = await newAccount()
    const { page, context } = await openPage(stack)
    try {
      await signIn(page, stack, a.loginName, PASSWORD)
      await typeBoth(page, unsaved[1])
      await a.expire()
      await meetExpiry(page)
      await signInHere(page, a.loginName, NEW_PASSWORD)
      await page.locator('.change-user .ivu-modal').waitFor()
      assert.equal(await page.locator('.change-user-name input').inputValue(), USER_NAME)
      assert.equal(await history(page).inputValue(), HISTORY)
    } finally {
      await context.close()
    }
  })

  it('a "保存" answered 401 is no save: after signing in again the form is open, not locked, and one "保存" stores it', async () => {
    const a = await newAccount()
    const row = unsaved[2]
    const { page, context } = await openPage(stack)
    const puts = []
    page.on('request', (request) => { if (request.url().includes('/cognition-api/task/scale/result')) puts.push(request.postData()) })
    try {
      await signIn(page, stack, a.loginName, PASSWORD)
      await openForm(page, row, 1)
      await history(page).fill(HISTORY)
      await a.expire()
      await page.locator('.print-save').click()
      await page.locator('.login-name input').waitFor()
      assert.equal(puts.length, 1)
      await signInHere(page, a.loginName, NEW_PASSWORD)
      await history(page).waitFor()
      assert.equal(await history(page).inputValue(), HISTORY)
      assert.equal(await history(page).getAttribute('readonly'), null)
      await page.locator('.print-save').click()
      await page.locator('.ivu-message-notice', { hasText: '保存' }).first().waitFor()
      await page.waitForFunction(() => !document.querySelector('.print-centre .ivu-modal') || document.querySelector('.print-centre .ivu-modal').offsetParent === null)
      assert.equal(puts.length, 2)
      const list = await stack.api(`task/report/center?page=1&pageSize=50&dataType=history&name=${encodeURIComponent(row.name)}&phone=`, { token: adminToken })
      const stored = JSON.parse(list.data.rows.find((r) => r.testRecordId === row.testRecordId).testResult)
      assert.equal(stored.edited, 1)
      assert.equal(stored.medicalHistory, HISTORY)
    } finally {
      await context.close()
    }
  })

  for (const timezoneId of ['Asia/Shanghai', 'America/Los_Angeles']) {
    it(`in ${timezoneId}: 2019-03-04, after a reload, reads 2019-03-04 and is sent as without the reload`, async () => {
      const a = await newAccount()
      const context = await stack.browser.newContext({ viewport: { width: 1440, height: 900 }, timezoneId })
      const page = await context.newPage()
      const sent = []
      page.on('request', (request) => { if (request.url().endsWith('/cognition-api/test/user/add')) sent.push(JSON.parse(request.postData())) })
      const add = async (name, reload) => {
        await openAdd(page)
        await fillUser(page, { name, sex: '女', birthday: '2019-03-04', phone: '13822223333', address: '人民路1号' })
        await chooseRegion(page, region.names.slice(0, 4))
        if (reload) {
          await page.waitForFunction(() => (sessionStorage.getItem('corvani.drafts') || '').includes('2019-03-04'))
          await page.reload()
          await page.locator('.change-user .ivu-modal').waitFor()
        }
        assert.equal(await page.locator('.change-user-birthday input').inputValue(), '2019-03-04')
        const count = sent.length
        await page.locator('.change-user-ok').click()
        await page.waitForFunction(() => !document.querySelector('.change-user .ivu-modal') || document.querySelector('.change-user .ivu-modal').offsetParent === null)
        assert.equal(sent.length, count + 1)
      }
      try {
        await signIn(page, stack, a.loginName, PASSWORD)
        await openList(page)
        await add('无重载', false)
        await add('重载后', true)
        assert.equal(sent[1].birthday, sent[0].birthday)
        assert.equal(new Date(sent[1].birthday).toLocaleDateString('en-CA', { timeZone: timezoneId }), '2019-03-04')
      } finally {
        await context.close()
      }
    })
  }
})
