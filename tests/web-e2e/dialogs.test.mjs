// Dialogs and saves off the main path, in Chromium against the development service: Escape over an
// alert belongs to the alert (above the terminal picker, the print centre and the test-user
// editor), an alert raised as a question closes stays until answered, a save answered after its
// dialog was closed touches no dialog opened since (accounts, test-user editor), what an edit from
// the list sends, "保存" busy while its save is on the way, and the home figures after an add.
// Answers are held, refused or given at once through the page's request interception.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, openPage, signIn, missing, DEMO_ACCOUNT, DEMO_PASSWORD } from './harness.mjs'
import { dialogWith, goTo, nextCall, holdRequests, answerAtOnce, countToasts, toastCount } from './screens.mjs'
import { seededRow, openForm, recordCloses, closes, footerButtons } from './prints-ui.mjs'
import { openList, loadList, openAdd, openEdit, fillUser, chooseRegion, regionPath, pressSave } from './users-ui.mjs'

let stack
let token
let region

const alertBox = (page, text) => page.locator('.ivu-modal-confirm', { hasText: text })
const editor = (page) => page.locator('.change-user .ivu-modal')
const adminDialog = (page) => page.locator('.admin-dialog .ivu-modal')
const isLoading = (button) => button.evaluate((el) => el.classList.contains('ivu-btn-loading'))

// Presses Escape over the standard dialog showing `text` and waits until that dialog is gone from
// the page, by which time the kit's own Escape handling (a timer) has long run.
async function escapeAlert (page, text) {
  const box = await alertBox(page, text).elementHandle()
  await page.keyboard.press('Escape')
  await page.waitForFunction((el) => !el.isConnected, box)
}

async function session () {
  const opened = await openPage(stack)
  await signIn(opened.page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
  await countToasts(opened.page)
  return opened
}

const VALID_USER = { sex: '女', birthday: '2019-03-04', phone: '13712345678', address: '幸福路8号' }

describe('dialogs and saves in a browser', { skip: missing || false }, () => {
  before(async () => {
    stack = await startStack()
    token = await stack.demoToken()
    region = await regionPath(stack, token)
  })
  after(async () => {
    if (stack) await stack.stop()
  })

  it('Escape over a refused enable closes the alert alone: the picker stays and the task is kept', async () => {
    const set = await stack.api('simulator/terminals', { method: 'PUT', token, body: { deviceId: 'dev-fallback-id', count: 2, busy: [] } })
    assert.equal(set.code, 0, set.msg)
    const user = (await stack.api('test/user/list?page=1&pageSize=1&status=&name=&phone=', { token })).data.rows[0]
    const { page, context } = await session()
    try {
      const deletes = []
      page.on('request', (r) => { if (r.url().includes('/cognition-api/task/delete')) deletes.push(r.url()) })
      await answerAtOnce(page, 'task/enable', { code: 1, msg: '终端暂不能启用', data: null })
      await goTo(page, stack, `/user/details?uid=${user.id}`)
      await page.locator('.details-user-line', { hasText: '姓名：' + user.name }).waitFor()
      await page.locator('.details-scale-5').click()
      const picker = page.locator('.device-picker .ivu-modal')
      await picker.locator('.device-tile').first().click()
      await dialogWith(page, '终端暂不能启用')
      await escapeAlert(page, '终端暂不能启用')
      assert.equal(await picker.isVisible(), true)
      assert.deepEqual(deletes, [])

      // With the alert gone, Escape is the picker's: it closes and the new task is deleted.
      await Promise.all([page.waitForRequest((r) => r.url().includes('/cognition-api/task/delete')), page.keyboard.press('Escape')])
      await picker.waitFor({ state: 'hidden' })
    } finally {
      await context.close()
    }
  })

  it('Escape over the print warning and over a refused save keeps the print centre and what was typed; "保存" is busy meanwhile', async () => {
    const row = await seededRow(stack, token, '郑可欣', 1, (r) => r.month === 12)
    const { page, context } = await session()
    try {
      await recordCloses(page)
      await openForm(page, row, 1)
      await page.locator('.print-form .referral .tick', { hasText: '有，上转接诊医疗机构名称' }).click()
      await page.locator('.print-print').click()
      const warning = await dialogWith(page, '上转接诊医疗机构名称不能为空')
      // A click beside the alert lands on its own mask: neither dialog closes.
      await page.mouse.click(5, 400)
      assert.equal(await warning.isVisible(), true)
      await escapeAlert(page, '上转接诊医疗机构名称不能为空')
      await page.locator('.print-form .referral input').fill('市妇幼保健院')
      assert.deepEqual(await closes(page), [])

      const saves = await holdRequests(page, 'task/scale/result')
      await page.locator('.print-save').click()
      await saves.held(1)
      assert.deepEqual(await footerButtons(page), ['保存', '打印'])
      assert.equal(await isLoading(page.locator('.print-save')), true)
      await saves.release(0, { code: 1, msg: '记录已被锁定', data: null })
      await dialogWith(page, '记录已被锁定')
      await escapeAlert(page, '记录已被锁定')
      assert.equal(await page.locator('.print-form .referral input').inputValue(), '市妇幼保健院')
      assert.deepEqual(await footerButtons(page), ['保存', '打印'])
      assert.equal(await isLoading(page.locator('.print-save')), false)
      assert.deepEqual(await closes(page), [])
    } finally {
      await context.close()
    }
  })

  it('Escape over a check\'s alert keeps the test-user editor and what was typed', async () => {
    const { page, context } = await session()
    try {
      await openList(page)
      await openAdd(page)
      await fillUser(page, { name: '按了Esc' })
      await pressSave(page)
      await dialogWith(page, '性别不能为空')
      await escapeAlert(page, '性别不能为空')
      assert.equal(await editor(page).isVisible(), true)
      assert.equal(await page.locator('.change-user .change-user-name input').inputValue(), '按了Esc')
    } finally {
      await context.close()
    }
  })

  it('a delete refused at once after "确定" leaves its error alert up until it is answered', async () => {
    const { page, context } = await session()
    try {
      await openList(page)
      await answerAtOnce(page, 'test/user/batch/delete', { code: 1, msg: '该用户有测评记录，不能删除', data: null })
      await page.locator('.user-table .ivu-table-body .ivu-table-row').first().locator('.user-delete').click()
      const question = await dialogWith(page, '是否确认删除用户')
      const questionBox = await question.elementHandle()
      await question.locator('button', { hasText: '确定' }).click()
      const refusal = alertBox(page, '该用户有测评记录，不能删除')
      await refusal.waitFor()
      // The question is removed from the page 300 ms after it closed; the alert is still there after.
      await page.waitForFunction((el) => !el.isConnected, questionBox)
      await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'))
      assert.equal(await refusal.isVisible(), true)
      await refusal.locator('button', { hasText: '确定' }).click()
      await refusal.waitFor({ state: 'detached' })
    } finally {
      await context.close()
    }
  })

  it('accounts: an add answered after its dialog was closed reloads the list once and leaves the new dialog alone; Escape during a save is "取消"', async () => {
    const { page, context } = await session()
    try {
      await goTo(page, stack, '/setting')
      await page.locator('.setting-table .ivu-table-row').first().waitFor()
      const adds = await holdRequests(page, 'admin/user/add')
      const fill = async (name, login) => {
        await adminDialog(page).locator('.admin-name input').fill(name)
        await adminDialog(page).locator('.admin-login input').fill(login)
        await adminDialog(page).locator('.admin-password input').fill('Slow2026')
        await adminDialog(page).locator('.admin-status .ivu-select-selection').click()
        await page.locator('.ivu-select-dropdown:visible .ivu-select-item', { hasText: '启用' }).click()
      }
      const ok = adminDialog(page).locator('.admin-ok')

      await page.locator('.setting-add').click()
      await fill('慢的一个', '13600001111')
      await ok.click()
      await adds.held(1)
      assert.equal(await isLoading(ok), true)
      await nextCall(page, 'admin/user/list', () => adminDialog(page).locator('.admin-cancel').click())
      await adminDialog(page).waitFor({ state: 'hidden' })

      await page.locator('.setting-add').click()
      await adminDialog(page).waitFor()
      assert.equal(await isLoading(ok), false)
      await adminDialog(page).locator('.admin-name input').fill('新的一个')
      // The first add's answer arrives now: its toast and a reload, nothing else.
      await nextCall(page, 'admin/user/list', () => adds.release(0))
      await page.locator('.setting-table .ivu-table-row', { hasText: '13600001111' }).waitFor()
      assert.equal(await toastCount(page, '添加成功'), 1)
      assert.equal(await adminDialog(page).isVisible(), true)
      assert.equal(await adminDialog(page).locator('.admin-name input').inputValue(), '新的一个')

      // Escape while the second add is on its way closes the dialog as "取消" does.
      await fill('新的一个', '13600002222')
      await ok.click()
      await adds.held(2)
      await nextCall(page, 'admin/user/list', () => page.keyboard.press('Escape'))
      await adminDialog(page).waitFor({ state: 'hidden' })
      await nextCall(page, 'admin/user/list', () => adds.release(1))
      await page.locator('.setting-table .ivu-table-row', { hasText: '13600002222' }).waitFor()
      assert.equal(await toastCount(page, '添加成功'), 2)
      assert.equal(await adminDialog(page).isVisible(), false)
    } finally {
      await context.close()
    }
  })

  it('test-user editor: an add closed mid-save leaves the next add free; its late answer reloads the list once', async () => {
    const { page, context } = await session()
    try {
      await openList(page)
      const adds = await holdRequests(page, 'test/user/add')
      await openAdd(page)
      await fillUser(page, { name: '慢保存的用户', ...VALID_USER })
      await chooseRegion(page, region.names)
      await pressSave(page)
      await adds.held(1)
      const ok = page.locator('.change-user-ok')
      assert.equal(await isLoading(ok), true)
      await page.locator('.change-user-cancel').click()
      await editor(page).waitFor({ state: 'hidden' })

      await openAdd(page)
      assert.equal(await isLoading(ok), false)
      await fillUser(page, { name: '另一个用户' })
      await loadList(page, () => adds.release(0))
      assert.equal(await toastCount(page, '添加成功'), 1)
      assert.equal(await editor(page).isVisible(), true)
      assert.equal(await page.locator('.change-user .change-user-name input').inputValue(), '另一个用户')
    } finally {
      await context.close()
    }
  })

  it('an edit opened from the list sends the record\'s own fields and the editor\'s only', async () => {
    const { page, context } = await session()
    try {
      const shown = await openList(page)
      const record = shown.rows.find((r) => String(r.region || '').split(',').length >= 4)
      const at = shown.rows.indexOf(record)
      await openEdit(page, at)
      const [request] = await Promise.all([
        page.waitForRequest((r) => r.url().includes('/cognition-api/test/user/edit')),
        pressSave(page)
      ])
      const sent = Object.keys(request.postDataJSON())
      const allowed = new Set([...Object.keys(record), 'parents', 'idCard', 'hospitalId', 'birthdayText', 'regionText', 'regionNameText'])
      assert.deepEqual(sent.filter((key) => !allowed.has(key)), [])
      assert.ok(sent.includes('id') && sent.includes('regionText'), String(sent))
    } finally {
      await context.close()
    }
  })

  it('home: a test user added through the add tile shows in the counters at once', async () => {
    const { page, context } = await session()
    try {
      const before = (await stack.api('statistics/overview', { token })).data
      const counters = () => page.locator('.home-counter-number').allTextContents().then((t) => t.map((s) => s.trim()))
      await page.waitForFunction((n) => document.querySelector('.home-counter-number').textContent.trim() === n + ' 人', before.totalUserCount)
      await page.locator('.home-add').click()
      await editor(page).waitFor()
      await page.locator('.region-dropdown-1 .ivu-select-item').first().waitFor({ state: 'attached' })
      await fillUser(page, { name: '首页新增的用户', ...VALID_USER, phone: '13712340000' })
      await chooseRegion(page, region.names)
      await nextCall(page, 'statistics/overview', () => pressSave(page))
      await page.waitForFunction((n) => document.querySelector('.home-counter-number').textContent.trim() === n + ' 人', before.totalUserCount + 1)
      const after = await counters()
      assert.deepEqual(after.slice(0, 2), [`${before.totalUserCount + 1} 人`, `${before.todayUserCount + 1} 人`])
    } finally {
      await context.close()
    }
  })
})
