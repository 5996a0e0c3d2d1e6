// An operator at the keyboard and with quick hands, in Chromium against the development service:
// a question or an alert takes the focus and Enter answers it once, Tab stays inside the editor, a
// second press of a sending button sends nothing, the service's words are shown as text in a toast
// and in an alert, and a 401 leaves nothing of the old screen over the sign-in page.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, openPage, signIn, missing, DEMO_ACCOUNT, DEMO_PASSWORD } from './harness.mjs'
import { dialogWith, goTo, emitBus, holdRequests, answerAtOnce, nextCall } from './screens.mjs'
import { seededRow, raiseInitPrints } from './prints-ui.mjs'
import { openList, loadList } from './users-ui.mjs'

let stack
let token

const MARKUP = '拒绝<img src=x onerror="window.__ran=1">'

async function session () {
  const opened = await openPage(stack)
  await signIn(opened.page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
  return opened
}

// Requests of one API path and method the page sends from now on.
function sent (page, apiPath, method) {
  const seen = []
  page.on('request', (r) => {
    if (r.method() === method && new URL(r.url()).pathname.endsWith('/cognition-api/' + apiPath)) seen.push(r)
  })
  return seen
}

// Resolves once the focus is on an element matching `selector`.
const focusOn = (page, selector) => page.waitForFunction((sel) => {
  const el = document.activeElement
  return Boolean(el && el.matches(sel))
}, selector)

// The list, then the add editor with the focus in its first field.
async function openAddEditor (page) {
  await openList(page)
  await page.locator('.user-add').click()
  await focusOn(page, '.change-user-name input')
}

const noDialogLeft = () => [...document.querySelectorAll('.ivu-modal-wrap, .ivu-modal-mask')]
  .every((el) => el.offsetParent === null || getComputedStyle(el).display === 'none')

describe('the keyboard and the second press in a browser', { skip: missing || false }, () => {
  before(async () => {
    stack = await startStack()
    token = await stack.demoToken()
  })
  after(async () => {
    if (stack) await stack.stop()
  })

  it('a row\'s delete question takes the focus; Enter pressed twice sends one DELETE and raises no second question', async () => {
    const { page, context } = await session()
    try {
      const shown = await openList(page)
      const deletes = sent(page, 'test/user/batch/delete', 'DELETE')
      await page.locator('.user-table .ivu-table-body .ivu-table-row').first().locator('.user-delete').click()
      await dialogWith(page, '是否确认删除用户')
      await focusOn(page, '.standard-dialog-ok')
      const after = await loadList(page, async () => {
        await page.keyboard.press('Enter')
        await page.keyboard.press('Enter')
      })
      assert.equal(deletes.length, 1)
      assert.deepEqual(deletes[0].postDataJSON(), [shown.rows[0].id])
      assert.ok(!after.rows.some((row) => row.id === shown.rows[0].id))
      // The answered question fades out and goes; a second question would stay for its answer.
      await page.waitForFunction(() => document.querySelectorAll('.standard-dialog .ivu-modal-confirm').length === 0)
      assert.equal(deletes.length, 1)
    } finally {
      await context.close()
    }
  })

  it('Enter over a refused save\'s alert answers the alert and sends no second save; the focus is back on "保存"', async () => {
    const row = await seededRow(stack, token, '郑可欣', 1, (r) => r.month === 12)
    const { page, context } = await session()
    try {
      await raiseInitPrints(page, row, 1)
      const saves = sent(page, 'task/scale/result', 'PUT')
      await answerAtOnce(page, 'task/scale/result', { code: 1, msg: '记录已被锁定', data: null })
      await page.locator('.print-save').click()
      const alert = await dialogWith(page, '记录已被锁定')
      await focusOn(page, '.standard-dialog-ok')
      await page.keyboard.press('Enter')
      await alert.waitFor({ state: 'detached' })
      await focusOn(page, '.print-save')
      assert.equal(saves.length, 1)
      assert.equal(await page.locator('.print-centre .ivu-modal').isVisible(), true)
    } finally {
      await context.close()
    }
  })

  it('the add editor takes the focus in its first field; Tab and Shift+Tab never leave it', async () => {
    const { page, context } = await session()
    try {
      await openAddEditor(page)
      const inEditor = () => page.evaluate(() => {
        const el = document.activeElement
        return el && el.closest('.change-user') ? '' : (el ? el.outerHTML.slice(0, 120) : 'nothing')
      })
      const seen = new Set()
      for (let i = 0; i < 40; i++) {
        await page.keyboard.press('Tab')
        assert.equal(await inEditor(), '', `Tab ${i + 1}`)
        seen.add(await page.evaluate(() => document.activeElement.className))
      }
      for (let i = 0; i < 10; i++) {
        await page.keyboard.press('Shift+Tab')
        assert.equal(await inEditor(), '', `Shift+Tab ${i + 1}`)
      }
      // It went round: the buttons of its footer were reached too.
      assert.ok([...seen].some((name) => name.includes('ivu-btn-primary')), [...seen].join(' | '))
      assert.equal(await page.locator('.change-user .ivu-modal').isVisible(), true)
    } finally {
      await context.close()
    }
  })

  it('Enter on the editor\'s check alert answers it once; the alert does not come back', async () => {
    const { page, context } = await session()
    try {
      await openAddEditor(page)
      await page.locator('.change-user-ok').click()
      const alert = await dialogWith(page, '姓名不能为空')
      await focusOn(page, '.standard-dialog-ok')
      await page.keyboard.press('Enter')
      await alert.waitFor({ state: 'detached' })
      await focusOn(page, '.change-user-ok')
      assert.equal(await page.locator('.standard-dialog').count(), 0)
      assert.equal(await page.locator('.change-user .ivu-modal').isVisible(), true)
    } finally {
      await context.close()
    }
  })

  it('password "确定" pressed twice quickly sends one PUT', async () => {
    const { page, context } = await session()
    try {
      await page.locator('.header-account-trigger').click()
      await page.locator('.ivu-dropdown-item', { hasText: '修改密码' }).click()
      const dialog = page.locator('.password-dialog .ivu-modal')
      await dialog.waitFor()
      await focusOn(page, '.password-old input')
      await dialog.locator('.password-old input').fill(DEMO_PASSWORD)
      await dialog.locator('.password-new input').fill('Another2026')
      await dialog.locator('.password-confirm input').fill('Another2026')
      const changes = await holdRequests(page, 'admin/user/modify')
      const puts = sent(page, 'admin/user/modify', 'PUT')
      await dialog.locator('.password-ok').dblclick()
      await changes.held(1)
      // Busy now: even a press that reaches the button itself sends nothing.
      await dialog.locator('.password-ok').dispatchEvent('click')
      // Answered here, so the demonstration account keeps its password for the other tests.
      await changes.release(0, { code: 0, msg: '修改成功', data: null })
      await page.locator('.login-name input').waitFor()
      assert.equal(puts.length, 1)
    } finally {
      await context.close()
    }
  })

  it('a refusal with markup shows its characters in a toast and in an alert, and runs nothing', async () => {
    const { page, context } = await session()
    try {
      await answerAtOnce(page, 'admin/user/list', { code: 1, msg: MARKUP, data: null })
      await goTo(page, stack, '/setting')
      const toast = page.locator('.ivu-message-notice', { hasText: '拒绝<img' })
      await toast.waitFor()
      assert.equal((await toast.textContent()).trim(), MARKUP)

      await answerAtOnce(page, 'test/user/list', { code: 1, msg: MARKUP, data: null })
      await goTo(page, stack, '/user')
      const alert = await dialogWith(page, '拒绝<img')
      assert.equal((await alert.locator('.ivu-modal-confirm-body').textContent()).trim(), MARKUP)
      assert.equal(await page.locator('img[src="x"]').count(), 0)
      assert.equal(await page.evaluate(() => window.__ran), undefined)
    } finally {
      await context.close()
    }
  })

  it('a 401 answered while an error alert is up leaves no alert or mask over the sign-in page', async () => {
    const { page, context } = await session()
    try {
      await openList(page)
      await answerAtOnce(page, 'test/user/batch/delete', { code: 1, msg: '该用户有测评记录，不能删除', data: null })
      await page.locator('.user-table .ivu-table-body .ivu-table-row').first().locator('.user-delete').click()
      await dialogWith(page, '是否确认删除用户', '确定')
      await dialogWith(page, '该用户有测评记录，不能删除')
      await page.route('**/cognition-api/test/user/list?*', (route) =>
        route.fulfill({ contentType: 'application/json', body: JSON.stringify({ code: 401, msg: '登录已过期', data: null }) }))
      await nextCall(page, 'test/user/list', () => emitBus(page, 'initChangeUserSuccess', true))
      await page.locator('.login-name input').waitFor()
      await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'))
      assert.equal(await page.locator('.standard-dialog').count(), 0)
      assert.equal(await page.evaluate(noDialogLeft), true)
      // The sign-in page takes the keyboard and the mouse again.
      await page.locator('.login-name input').click()
      await focusOn(page, '.login-name input')
    } finally {
      await context.close()
    }
  })
})
