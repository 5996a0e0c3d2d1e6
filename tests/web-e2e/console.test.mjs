// The web client in Chromium against the development service: sign-in, the main layout's header,
// sign-out, the password change and an expired session.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, openPage, signIn, hashPath, missing, DEMO_ACCOUNT, DEMO_PASSWORD } from './harness.mjs'
import { waitFor } from '../host/lib/harness.mjs'

const OTHER_PASSWORD = 'Other@2026'
let stack
let adminToken

// A second administrator, of the ordinary role, created by the institution administrator.
async function addAdministrator (loginName, userName) {
  const added = await stack.api('admin/user/add', {
    method: 'POST',
    token: adminToken,
    body: { logo: '', userName, loginName, password: OTHER_PASSWORD, status: 1 }
  })
  assert.equal(added.code, 0, added.msg)
  const list = await stack.api(`admin/user/list?page=1&pageSize=10&status=&userName=${loginName}`, { token: adminToken })
  return list.data.rows.find((row) => row.loginName === loginName)
}

// Resolves once exactly one standard dialog is on the page, shown and holding `text`.
const oneQuestion = (page, text) => page.waitForFunction((t) => {
  const shown = [...document.querySelectorAll('.standard-dialog .ivu-modal-confirm')]
  return shown.length === 1 && shown[0].offsetParent !== null && shown[0].textContent.includes(t) &&
    document.getAnimations().every((a) => a.playState !== 'running')
}, text)

async function headerLabels (page) {
  return page.locator('.header-entry span').allTextContents()
}

describe('web client in a browser', { skip: missing || false }, () => {
  before(async () => {
    stack = await startStack()
    const login = await stack.api('admin/login', { method: 'POST', body: { loginName: DEMO_ACCOUNT, password: DEMO_PASSWORD } })
    assert.equal(login.code, 0, login.msg)
    adminToken = login.data.jwtToken
  })

  after(async () => {
    if (stack) await stack.stop()
  })

  it('signs in with the demonstration account and reaches the home route inside the main layout', async () => {
    const { page, context, lines } = await openPage(stack)
    try {
      await page.goto(stack.console)
      await page.locator('.login-name input').waitFor()
      assert.equal(hashPath(page), '/login')
      assert.equal(await page.title(), '登陆')
      // Typing the demonstration name fills in its password.
      await page.locator('.login-name input').pressSequentially(DEMO_ACCOUNT)
      assert.equal(await page.locator('.login-password input').inputValue(), DEMO_PASSWORD)
      assert.ok(lines.includes('[INFO]device_id=dev-fallback-id'), lines.join('\n'))
      // Enter submits while the sign-in page is shown.
      await page.keyboard.press('Enter')
      await page.locator('.ivu-message-success', { hasText: '登录成功' }).waitFor()
      await page.locator('.header').waitFor()
      assert.equal(hashPath(page), '/')
      assert.ok(await page.locator('.layout-content').isVisible())
      const stored = JSON.parse(await page.evaluate(() => window.localStorage.getItem('account')))
      assert.equal(stored.loginName, DEMO_ACCOUNT)
      assert.equal(stored.roleName, '机构管理员')
      assert.equal(await page.locator('.header-name').textContent(), stored.userName)
      assert.equal((await page.locator('.header-entry.active').textContent()).trim(), '首页')
      assert.deepEqual(lines.filter((line) => line.startsWith('[pageerror]')), [])
    } finally {
      await context.close()
    }
  })

  it('the sign-in page is ready without the UI kit\'s chunk, which loads when the operator acts; a signed-in start finds it before the layout', async () => {
    const { page, context } = await openPage(stack)
    const asked = []
    page.on('request', (request) => asked.push(new URL(request.url()).pathname.split('/').pop()))
    const kitAsked = () => asked.filter((name) => /^kit\.[\w-]+\.js$/.test(name))
    try {
      await page.goto(stack.console)
      await page.waitForFunction(() => performance.getEntriesByName('sign-in-interactive').length > 0)
      // Typing, the demonstration fill-in included, needs no more than the sign-in page has.
      await page.locator('.login-name input').pressSequentially(DEMO_ACCOUNT)
      assert.equal(await page.locator('.login-password input').inputValue(), DEMO_PASSWORD)
      assert.deepEqual(kitAsked(), [])
      await page.locator('.login-submit').click()
      await page.locator('.ivu-message-success', { hasText: '登录成功' }).waitFor()
      await page.locator('.header').waitFor()
      assert.equal(kitAsked().length, 1)
      // A signed-in start goes straight to the layout, with the kit asked for before its screen.
      asked.length = 0
      await page.reload()
      await page.locator('.header').waitFor()
      assert.equal(hashPath(page), '/')
      const kit = asked.findIndex((name) => /^kit\./.test(name))
      const layout = asked.findIndex((name) => /^dashboard\./.test(name))
      assert.ok(kit >= 0 && kit < layout, asked.join(' '))
      assert.equal(await page.locator('.kit-failure').count(), 0)
    } finally {
      await context.close()
    }
  })

  it('a kit chunk that fails to load is told with a retry; what the sign-in page asked for meanwhile shows once it loads', async () => {
    const { page, context } = await openPage(stack)
    let failing = true
    const kitAsked = []
    // The failing chunk answers with an error of fixed text that names no address: the client
    // must know the chunk's address itself to ask for it again.
    await page.route(/\/static\/js\/kit\.[\w-]+\.js(\?|$)/, (route) => {
      kitAsked.push(new URL(route.request().url()).search)
      return failing
        ? route.fulfill({ contentType: 'text/javascript', body: "throw new Error('the kit is not there')" })
        : route.continue()
    })
    try {
      await page.goto(stack.console + '#/login')
      await page.locator('.login-name input').waitFor()
      await page.locator('.login-submit').click()
      const notice = page.locator('.kit-failure')
      await notice.waitFor()
      assert.match(await notice.textContent(), /界面组件加载失败/)
      assert.equal(await page.locator('.ivu-message').count(), 0)
      // A sign-in meanwhile keeps the operator on the sign-in page, the loading bar ended.
      await page.locator('.login-name input').fill(DEMO_ACCOUNT)
      await page.locator('.login-submit').click()
      await page.locator('.ivu-loading-bar-inner-failed-color-error').waitFor({ state: 'attached' })
      await page.locator('.ivu-loading-bar').waitFor({ state: 'hidden' })
      assert.notEqual(await page.evaluate(() => window.localStorage.getItem('account')), null)
      assert.equal(hashPath(page), '/login')
      failing = false
      await notice.locator('button', { hasText: '重试' }).click()
      await page.locator('.ivu-message-error', { hasText: '手机号不能为空' }).waitFor()
      await page.locator('.ivu-message-success', { hasText: '登录成功' }).waitFor()
      // The layout the sign-in was going to is entered once the kit is there.
      await page.locator('.header').waitFor()
      assert.equal(await notice.count(), 0)
      // Each try after the first asked for the chunk under a fresh address.
      assert.equal(kitAsked[0], '')
      assert.deepEqual(kitAsked.slice(1), kitAsked.slice(1).map((search, i) => `?retry=${i + 1}`))
      assert.ok(kitAsked.length >= 3, kitAsked.join(' '))
    } finally {
      await context.close()
    }
  })

  it('a screen whose chunk fails to load is told with "重试", which opens it under a fresh address', async () => {
    const { page, context } = await openPage(stack)
    let failing = true
    const asked = []
    // The accounts screen's chunk is the one script that holds its add button. The failing chunk
    // answers with an error of fixed text that names no address: the client must know the chunk's
    // address itself to ask for it again.
    await page.route(/\/static\/js\/[^/?]+\.js(\?|$)/, async (route) => {
      const response = await route.fetch()
      const body = await response.text()
      if (!body.includes('setting-add')) return route.fulfill({ response, body })
      asked.push(new URL(route.request().url()).search)
      return failing
        ? route.fulfill({ contentType: 'text/javascript', body: "throw new Error('the screen is not there')" })
        : route.fulfill({ response, body })
    })
    try {
      await signIn(page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
      await page.locator('.header-entry', { hasText: '设置' }).click()
      await oneQuestion(page, '页面加载失败')
      assert.equal(hashPath(page), '/')
      // Pressed while it still fails: asked for again, and told again with one question.
      const tries = asked.length
      await page.locator('.standard-dialog-ok').click()
      await waitFor(() => asked.length > tries, { what: 'the retried chunk' })
      await oneQuestion(page, '页面加载失败')
      failing = false
      await page.locator('.standard-dialog-ok').click()
      await page.locator('.setting-add').waitFor()
      assert.equal(hashPath(page), '/setting')
      // The question goes once answered: nothing of it stays.
      await page.waitForFunction(() => !document.querySelector('.standard-dialog'))
      // Each load after the first asked for the chunk under a fresh address.
      assert.equal(asked[0], '')
      assert.deepEqual(asked.slice(1), asked.slice(1).map((search, i) => `?retry=${i + 1}`))
    } finally {
      await context.close()
    }
  })

  it('shows five entries to the institution administrator and four to the other role', async () => {
    await addAdministrator('13900000001', '王医生')
    const admin = await openPage(stack)
    const other = await openPage(stack)
    try {
      await signIn(admin.page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
      assert.deepEqual(await headerLabels(admin.page), ['首页', '被试档案', '报告中心', '设置', '关于我们'])
      await signIn(other.page, stack, '13900000001', OTHER_PASSWORD)
      assert.deepEqual(await headerLabels(other.page), ['首页', '被试档案', '报告中心', '关于我们'])
      // Enter no longer signs in once the main layout is shown.
      await other.page.keyboard.press('Enter')
      await other.page.waitForTimeout(300)
      assert.equal(hashPath(other.page), '/')
    } finally {
      await admin.context.close()
      await other.context.close()
    }
  })

  it('highlights "被试档案" on the details route and follows the header entries', async () => {
    const { page, context } = await openPage(stack)
    try {
      await signIn(page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
      await page.goto(stack.console + '#/user/details?uid=1')
      await page.locator('.header-entry.active', { hasText: '被试档案' }).waitFor()
      assert.equal(await page.title(), '用户详情')
      assert.match(await page.locator('.header-entry.active img').getAttribute('src'), /user-hover@24px\.png$/)
      await page.locator('.header-entry', { hasText: '报告中心' }).click()
      await page.waitForFunction(() => window.location.hash === '#/report')
      assert.equal((await page.locator('.header-entry.active').textContent()).trim(), '报告中心')
      // The logo shows the sign-in page without signing out.
      await page.locator('.header-logo').click()
      await page.locator('.login-name input').waitFor()
      assert.notEqual(await page.evaluate(() => window.localStorage.getItem('account')), null)
    } finally {
      await context.close()
    }
  })

  it('asks before signing out: "取消" keeps the session, "确定" clears it', async () => {
    const { page, context } = await openPage(stack)
    try {
      await signIn(page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
      const openMenu = async () => {
        await page.locator('.header-account-trigger').click()
        await page.locator('.header-logout').click()
        await page.locator('.ivu-modal-confirm', { hasText: '确认退出登录' }).waitFor()
      }
      await openMenu()
      const dialog = page.locator('.ivu-modal-confirm')
      assert.equal((await dialog.locator('.ivu-modal-confirm-head-title').textContent()).trim(), '系统提示')
      assert.deepEqual((await dialog.locator('button').allTextContents()).map((t) => t.trim()), ['取消', '确定'])
      await dialog.locator('button', { hasText: '取消' }).click()
      await dialog.waitFor({ state: 'hidden' })
      assert.equal(hashPath(page), '/')
      assert.notEqual(await page.evaluate(() => window.localStorage.getItem('account')), null)

      await openMenu()
      await page.locator('.ivu-modal-confirm button', { hasText: '确定' }).click()
      await page.locator('.login-name input').waitFor()
      assert.equal(hashPath(page), '/login')
      assert.equal(await page.evaluate(() => window.localStorage.length), 0)
    } finally {
      await context.close()
    }
  })

  it('a password change the service accepts leads back to sign-in, where the new password works', async () => {
    await addAdministrator('13900000002', '李医生')
    const { page, context } = await openPage(stack)
    try {
      await signIn(page, stack, '13900000002', OTHER_PASSWORD)
      await page.locator('.header-account-trigger').click()
      await page.locator('.ivu-dropdown-item', { hasText: '修改密码' }).click()
      const dialog = page.locator('.password-dialog .ivu-modal')
      await dialog.waitFor()
      await dialog.locator('.password-old input').fill(OTHER_PASSWORD)
      await dialog.locator('.password-new input').fill('abcdefgh')
      await dialog.locator('.password-confirm input').fill('abcdefgh')
      await dialog.locator('.password-ok').click()
      await page.locator('.ivu-message-error', { hasText: '密码长度不得少于8位' }).waitFor()
      await dialog.locator('.password-new input').fill('Newpass2026')
      await dialog.locator('.password-confirm input').fill('Newpass2026')
      await dialog.locator('.password-ok').click()
      await page.locator('.ivu-message-success', { hasText: '修改密码成功' }).waitFor()
      await page.locator('.login-name input').waitFor()
      assert.equal(await page.evaluate(() => window.localStorage.length), 0)

      // The old password is refused with the service's own text; the new one signs in.
      await page.locator('.login-name input').fill('13900000002')
      await page.locator('.login-password input').fill(OTHER_PASSWORD)
      await page.locator('.login-submit').click()
      await page.locator('.ivu-modal-confirm', { hasText: '系统提示' }).waitFor()
      await page.locator('.ivu-modal-confirm button', { hasText: '确定' }).click()
      assert.equal(hashPath(page), '/login')
      await page.locator('.login-password input').fill('Newpass2026')
      await page.locator('.login-submit').click()
      await page.locator('.header').waitFor()
      assert.equal(hashPath(page), '/')
    } finally {
      await context.close()
    }
  })

  it('an expired session brings the operator back to sign-in with the service message', async () => {
    const row = await addAdministrator('13900000003', '赵医生')
    const expiredMessage = (await stack.api('statistics/overview', { token: 'no-such-token' })).msg
    assert.ok(expiredMessage)
    const { page, context } = await openPage(stack)
    try {
      await signIn(page, stack, '13900000003', OTHER_PASSWORD)
      // The institution administrator resets that account's password: its session ends.
      const edited = await stack.api('admin/user/edit', {
        method: 'PUT',
        token: adminToken,
        body: { ...row, password: 'Reset@2026' }
      })
      assert.equal(edited.code, 0, edited.msg)
      // The next call to the service answers 401: reload (a home screen that loads data gets it at
      // once); otherwise send one call through the password dialog.
      await page.reload()
      await page.locator('.header, .login-name').first().waitFor()
      await page.waitForTimeout(1000)
      if (hashPath(page) !== '/login') {
        await page.locator('.header-account-trigger').click()
        await page.locator('.ivu-dropdown-item', { hasText: '修改密码' }).click()
        const dialog = page.locator('.password-dialog .ivu-modal')
        await dialog.locator('.password-old input').fill(OTHER_PASSWORD)
        await dialog.locator('.password-new input').fill('Another2026')
        await dialog.locator('.password-confirm input').fill('Another2026')
        await dialog.locator('.password-ok').click()
      }
      await page.locator('.ivu-message-warning', { hasText: expiredMessage }).waitFor()
      await page.locator('.login-name input').waitFor()
      assert.equal(hashPath(page), '/login')
      assert.equal(await page.evaluate(() => window.localStorage.getItem('account')), null)
    } finally {
      await context.close()
    }
  })
})
