// Administrator accounts in Chromium against the development service: the rows that can be
// changed, search on the page shown, add, edit (cancel restores, the sign-in name is fixed) and
// delete, an add typed before a reload, and the service's refusal for an account of another role.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, openPage, signIn, missing, DEMO_ACCOUNT, DEMO_PASSWORD } from './harness.mjs'
import { nextCall, dialogWith, goTo } from './screens.mjs'

const LIST = 'admin/user/list'
let stack
let token

const row = (page, text) => page.locator('.setting-table .ivu-table-row', { hasText: text })
const dialog = (page) => page.locator('.admin-dialog .ivu-modal')

async function chooseStatus (page, label) {
  await dialog(page).locator('.admin-status .ivu-select-selection').click()
  await page.locator('.ivu-select-dropdown:visible .ivu-select-item', { hasText: label }).click()
}

describe('administrator accounts in a browser', { skip: missing || false }, () => {
  before(async () => {
    stack = await startStack()
    token = await stack.demoToken()
  })
  after(async () => {
    if (stack) await stack.stop()
  })

  it('offers buttons only on accounts kept at the console; search reloads the page shown', async () => {
    for (let i = 0; i < 8; i++) {
      const added = await stack.api('admin/user/add', { method: 'POST', token, body: { logo: '', userName: `筛查员${i}`, loginName: `1370000000${i}`, password: 'Screen2026', status: 1 } })
      assert.equal(added.code, 0, added.msg)
    }
    const { page, context } = await openPage(stack)
    try {
      await signIn(page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
      const first = await nextCall(page, LIST, () => goTo(page, stack, '/setting'))
      assert.deepEqual(first, { page: '1', pageSize: '10', status: '', userName: '' })
      assert.equal(await page.title(), '设置')
      await row(page, '筛查员7').waitFor()
      const second = await nextCall(page, LIST, () => page.locator('.setting-pager .ivu-page-item[title="2"]').click())
      assert.equal(second.page, '2')
      const all = (await stack.api(`${LIST}?page=2&pageSize=10&status=&userName=`, { token })).data.rows
      await row(page, all[0].loginName).waitFor()
      for (const account of all) {
        const buttons = await row(page, account.loginName).locator('.setting-edit, .setting-delete').count()
        assert.equal(buttons, account.source === 2 ? 2 : 0, `${account.loginName} (source ${account.source})`)
      }
      // The account without a name shows its department.
      const nameless = all.find((a) => a.userName === '')
      assert.ok(nameless)
      assert.match(await row(page, nameless.loginName).textContent(), new RegExp(nameless.deptName))

      const searched = await nextCall(page, LIST, () => page.locator('.setting-search').click())
      assert.equal(searched.page, '2')
    } finally {
      await context.close()
    }
  })

  it('adds, edits (cancel restores the name, the sign-in name stays) and deletes an account', async () => {
    const { page, context } = await openPage(stack)
    try {
      await signIn(page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
      await goTo(page, stack, '/setting')
      await page.locator('.setting-add').click()
      await dialog(page).waitFor()
      assert.equal((await dialog(page).locator('.ivu-modal-header-inner').textContent()).trim(), '添加管理员')
      await dialog(page).locator('.admin-ok').click()
      await page.locator('.ivu-message-error', { hasText: '姓名不能为空' }).waitFor()
      await dialog(page).locator('.admin-name input').fill('周医生')
      await dialog(page).locator('.admin-login input').fill('13600009999')
      await dialog(page).locator('.admin-password input').fill('00000000')
      await dialog(page).locator('.admin-ok').click()
      await page.locator('.ivu-message-error', { hasText: '密码不能以0开头' }).waitFor()
      await dialog(page).locator('.admin-password input').fill('Zhou2026')
      await chooseStatus(page, '启用')
      await Promise.all([
        page.locator('.ivu-message-success', { hasText: '添加成功' }).waitFor(),
        dialog(page).locator('.admin-ok').click()
      ])
      await dialog(page).waitFor({ state: 'hidden' })
      await row(page, '13600009999').waitFor()
      assert.match(await row(page, '13600009999').textContent(), /周医生.*启用/)

      // Edit: the row follows the typing, "取消" brings the stored name back.
      await row(page, '13600009999').locator('.setting-edit').click()
      await dialog(page).waitFor()
      assert.equal((await dialog(page).locator('.ivu-modal-header-inner').textContent()).trim(), '编辑管理员')
      assert.equal(await dialog(page).locator('.admin-login input').isDisabled(), true)
      await dialog(page).locator('.admin-name input').fill('周主任')
      await row(page, '周主任').waitFor()
      await nextCall(page, LIST, () => dialog(page).locator('.admin-cancel').click())
      await row(page, '周医生').waitFor()
      assert.equal(await row(page, '周主任').count(), 0)

      // Edit and save.
      await row(page, '13600009999').locator('.setting-edit').click()
      await dialog(page).waitFor()
      await dialog(page).locator('.admin-name input').fill('周主任')
      await chooseStatus(page, '禁用')
      await Promise.all([
        page.locator('.ivu-message-success', { hasText: '修改成功' }).waitFor(),
        dialog(page).locator('.admin-ok').click()
      ])
      await row(page, '周主任').waitFor()
      assert.match(await row(page, '13600009999').textContent(), /周主任.*禁用/)
      const stored = (await stack.api(`${LIST}?page=1&pageSize=10&status=&userName=13600009999`, { token })).data.rows[0]
      assert.deepEqual([stored.userName, stored.loginName, stored.status], ['周主任', '13600009999', 2])

      // Delete: asks first.
      await row(page, '13600009999').locator('.setting-delete').click()
      await Promise.all([
        page.locator('.ivu-message-success', { hasText: '删除成功' }).waitFor(),
        dialogWith(page, '是否确认删除', '确定')
      ])
      await row(page, '13600009999').waitFor({ state: 'detached' })
    } finally {
      await context.close()
    }
  })

  it('an add typed before a reload opens again as typed but for its password, which is never kept; its save ends the draft', async () => {
    const { page, context } = await openPage(stack)
    try {
      await signIn(page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
      await goTo(page, stack, '/setting')
      await page.locator('.setting-add').click()
      await dialog(page).locator('.admin-name input').fill('吴医生')
      await dialog(page).locator('.admin-login input').fill('13600007777')
      await dialog(page).locator('.admin-password input').fill('Wu2026ab')
      await chooseStatus(page, '禁用')
      const kept = () => page.evaluate(() => sessionStorage.getItem('corvani.drafts') || '')
      await page.waitForFunction(() => (sessionStorage.getItem('corvani.drafts') || '').includes('13600007777'))
      assert.ok((await kept()).includes('吴医生'))
      assert.ok(!(await kept()).includes('Wu2026ab'), 'no password in the draft')

      await page.reload()
      await dialog(page).waitFor()
      assert.equal((await dialog(page).locator('.ivu-modal-header-inner').textContent()).trim(), '添加管理员')
      assert.deepEqual(await Promise.all(['name', 'login', 'password'].map((f) => dialog(page).locator(`.admin-${f} input`).inputValue())),
        ['吴医生', '13600007777', ''])
      assert.equal((await dialog(page).locator('.admin-status .ivu-select-selected-value').textContent()).trim(), '禁用')
      await dialog(page).locator('.admin-password input').fill('Wu2026ab')
      await Promise.all([
        page.locator('.ivu-message-success', { hasText: '添加成功' }).waitFor(),
        dialog(page).locator('.admin-ok').click()
      ])
      await dialog(page).waitFor({ state: 'hidden' })
      const stored = (await stack.api(`${LIST}?page=1&pageSize=10&status=&userName=13600007777`, { token })).data.rows
      assert.deepEqual(stored.map((a) => [a.userName, a.status]), [['吴医生', 2]])
      assert.ok(!(await kept()).includes('13600007777'), 'the draft went with the save')
      await page.reload()
      await row(page, '13600007777').waitFor()
      assert.equal(await dialog(page).isVisible(), false)
    } finally {
      await context.close()
    }
  })

  it('an account of another role is refused by the service, in its words', async () => {
    const { page, context } = await openPage(stack)
    try {
      // 王医生 is seeded as an ordinary doctor kept at the console.
      await signIn(page, stack, '13912345678', DEMO_PASSWORD)
      await goTo(page, stack, '/setting')
      await page.locator('.setting-table .ivu-table-row').first().waitFor()
      await page.locator('.setting-add').click()
      await dialog(page).locator('.admin-name input').fill('越权')
      await dialog(page).locator('.admin-login input').fill('13600008888')
      await dialog(page).locator('.admin-password input').fill('Reach2026')
      await chooseStatus(page, '启用')
      await dialog(page).locator('.admin-ok').click()
      await page.locator('.ivu-message-error', { hasText: '无权限操作，仅机构管理员可管理账号' }).waitFor()
      assert.equal(await dialog(page).isVisible(), true)
    } finally {
      await context.close()
    }
  })
})
