// Off the main path, in Chromium against the development service: a search that narrows a list while
// a later page is shown, Enter in a search field, a region level that the service refuses or leaves
// unanswered, and leaving the test-user details view while one of its task steps waits for the
// service. Answers are held or refused with request interception; the service itself is unchanged.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, openPage, signIn, missing, DEMO_ACCOUNT, DEMO_PASSWORD, hashPath } from './harness.mjs'
import { nextCall, goTo } from './screens.mjs'

const REPORTS = 'task/report/center'
const ADMINS = 'admin/user/list'
const CONSOLE = 'dev-fallback-id'
let stack
let token

const api = (path, options) => stack.api(path, { token, ...options })
const pagerItem = (page, pager, number) => page.locator(`${pager} .ivu-page-item[title="${number}"]`)
const activeItem = (page, pager, number) => page.locator(`${pager} .ivu-page-item-active[title="${number}"]`)

// Resolves with the next request of `apiPath` whose query holds every key of `query`.
function askedFor (page, apiPath, query) {
  return page.waitForRequest((r) => {
    const url = new URL(r.url())
    return url.pathname.endsWith('/cognition-api/' + apiPath) &&
      Object.entries(query).every(([key, value]) => url.searchParams.get(key) === value)
  })
}

// One round trip to the service and back through the page: whatever the page would still do after
// an earlier answer has long happened once this resolves.
async function roundTrip (page) {
  await page.evaluate(async () => { await fetch(location.href, { cache: 'no-store' }) })
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))))
}

// Holds every request of `apiPath` until the returned release() is called.
async function hold (page, apiPath) {
  let release
  const released = new Promise((resolve) => { release = resolve })
  await page.route(`**/cognition-api/${apiPath}*`, async (route) => {
    await released
    await route.continue()
  })
  return release
}

describe('off the main path in a browser', { skip: missing || false }, () => {
  before(async () => {
    // Assessments end only when a case ends them.
    stack = await startStack({ serviceArgs: ['--assessment-seconds', '3600'] })
    token = await stack.demoToken()
  })
  after(async () => {
    if (stack) await stack.stop()
  })

  async function session () {
    const opened = await openPage(stack)
    await signIn(opened.page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
    // The sign-in's own toast has gone, so that what a case finds on screen is its own.
    await opened.page.locator('.ivu-message-notice', { hasText: '登录成功' }).waitFor({ state: 'detached' })
    return opened
  }

  it('report centre: a search narrowed on page 3 shows the last page with rows, and every page button works', async () => {
    const history = await api(`${REPORTS}?page=1&pageSize=10&dataType=history&name=&phone=`)
    assert.ok(history.data.total > 20, 'the seed holds three pages of history')
    const { page, context } = await session()
    try {
      await goTo(page, stack, '/report')
      await nextCall(page, REPORTS, () => page.locator('.report-kinds label', { hasText: '历史' }).click())
      await pagerItem(page, '.report-pager', 3).click()
      await activeItem(page, '.report-pager', 3).waitFor()

      await page.locator('.report-name input').fill('张小明')
      await Promise.all([
        askedFor(page, REPORTS, { page: '3', name: '张小明' }),
        askedFor(page, REPORTS, { page: '1', name: '张小明' }),
        page.locator('.report-search').click()
      ])
      await activeItem(page, '.report-pager', 1).waitFor()
      await page.locator('.report-table .ivu-table-row', { hasText: '张小明' }).first().waitFor()

      // Widened again: the search asks for the page shown, and the pager reaches page 3 once more.
      await page.locator('.report-name input').fill('')
      const widened = await nextCall(page, REPORTS, () => page.locator('.report-search').click())
      assert.deepEqual([widened.page, widened.name], ['1', ''])
      await pagerItem(page, '.report-pager', 3).waitFor()
      assert.equal((await nextCall(page, REPORTS, () => pagerItem(page, '.report-pager', 3).click())).page, '3')
      await activeItem(page, '.report-pager', 3).waitFor()
    } finally {
      await context.close()
    }
  })

  it('accounts: a search narrowed on page 3 shows the last page with rows, and every page button works', async () => {
    for (let i = 0; i < 20; i++) {
      const n = String(i).padStart(2, '0')
      const added = await api('admin/user/add', { method: 'POST', body: { logo: '', userName: `分页员${n}`, loginName: `136000000${n}`, password: 'Pager2026', status: 1 } })
      assert.equal(added.code, 0, added.msg)
    }
    const { page, context } = await session()
    try {
      await nextCall(page, ADMINS, () => goTo(page, stack, '/setting'))
      await pagerItem(page, '.setting-pager', 3).click()
      await activeItem(page, '.setting-pager', 3).waitFor()

      await page.locator('.setting-name input').fill('分页员')
      await Promise.all([
        askedFor(page, ADMINS, { page: '3', userName: '分页员' }),
        askedFor(page, ADMINS, { page: '2', userName: '分页员' }),
        page.locator('.setting-search').click()
      ])
      await activeItem(page, '.setting-pager', 2).waitFor()
      await page.locator('.setting-table .ivu-table-row', { hasText: '分页员09' }).waitFor()

      const first = await nextCall(page, ADMINS, () => pagerItem(page, '.setting-pager', 1).click())
      assert.deepEqual([first.page, first.userName], ['1', '分页员'])
      await activeItem(page, '.setting-pager', 1).waitFor()
      await page.locator('.setting-table .ivu-table-row', { hasText: '分页员19' }).waitFor()
    } finally {
      await context.close()
    }
  })

  it('Enter in a search field searches the page shown, in the report centre and in the accounts', async () => {
    const { page, context } = await session()
    try {
      await goTo(page, stack, '/report')
      await nextCall(page, REPORTS, () => page.locator('.report-kinds label', { hasText: '历史' }).click())
      await nextCall(page, REPORTS, () => pagerItem(page, '.report-pager', 2).click())
      await activeItem(page, '.report-pager', 2).waitFor()
      await page.locator('.report-phone input').fill('1')
      const byPhone = await nextCall(page, REPORTS, () => page.locator('.report-phone input').press('Enter'))
      assert.deepEqual(byPhone, { page: '2', pageSize: '10', dataType: 'history', name: '', phone: '1' })
      await page.locator('.report-name input').fill('李')
      const byName = await nextCall(page, REPORTS, () => page.locator('.report-name input').press('Enter'))
      assert.deepEqual([byName.name, byName.phone, byName.dataType], ['李', '1', 'history'])

      await nextCall(page, ADMINS, () => goTo(page, stack, '/setting'))
      await page.locator('.setting-name input').fill('管理')
      const accounts = await nextCall(page, ADMINS, () => page.locator('.setting-name input').press('Enter'))
      assert.deepEqual(accounts, { page: '1', pageSize: '10', status: '', userName: '管理' })
    } finally {
      await context.close()
    }
  })

  it('region picker: after a refused or unanswered level, the same choice again loads it', async () => {
    const provinces = (await api('region/parentCode?parentCode=')).data
    const province = provinces[0]
    const city = (await api(`region/parentCode?parentCode=${province.code}`)).data[0]
    const { page, context } = await session()
    try {
      await goTo(page, stack, '/user')
      await page.locator('.user-table .ivu-table-row').first().waitFor()
      // The province's children are refused once, the city's left without answer once.
      const refusals = { [province.code]: 'refuse', [city.code]: 'abort' }
      await page.route('**/cognition-api/region/parentCode?*', async (route) => {
        const parent = new URL(route.request().url()).searchParams.get('parentCode')
        const how = refusals[parent]
        delete refusals[parent]
        if (how === 'refuse') await route.fulfill({ json: { code: 1, msg: '区域服务繁忙', data: null } })
        else if (how === 'abort') await route.abort('connectionfailed')
        else await route.continue()
      })
      await page.locator('.user-add').click()
      const dialog = page.locator('.change-user .ivu-modal')
      await dialog.waitFor()

      const choose = async (level, name) => {
        const option = page.locator(`.region-dropdown-${level}`).getByText(name, { exact: true })
        await option.waitFor({ state: 'attached' })
        await dialog.locator(`.region-level-${level} .ivu-select-selection`).click()
        await option.click()
        await page.locator(`.region-dropdown-${level}`).waitFor({ state: 'hidden' })
      }
      const loadOf = (parent) => page.waitForRequest((r) => r.url().includes('/cognition-api/region/parentCode?parentCode=' + parent))

      await Promise.all([loadOf(province.code), choose(1, province.name)])
      await page.locator('.ivu-message-notice', { hasText: '区域服务繁忙' }).waitFor()
      assert.equal(await page.locator('.region-dropdown-2 .ivu-select-item').count(), 0)
      await Promise.all([loadOf(province.code), choose(1, province.name)])
      await Promise.all([loadOf(city.code), choose(2, city.name)])
      await page.locator('.ivu-message-notice', { hasText: '无法连接服务器，请检查网络后重试' }).waitFor()
      await Promise.all([loadOf(city.code), choose(2, city.name)])
      await page.locator('.region-dropdown-3 .ivu-select-item').first().waitFor({ state: 'attached' })
      const chosen = await page.evaluate(() => window.corvaniTest.store.state.regionValue)
      assert.deepEqual(chosen, [String(province.code), String(city.code)])
    } finally {
      await context.close()
    }
  })

  it('details: leaving while task/add or the back button\'s stop waits ends the view\'s steps; the task stays on the service', async () => {
    const terminals = await api('simulator/terminals', { method: 'PUT', body: { deviceId: CONSOLE, count: 1, busy: [] } })
    assert.equal(terminals.code, 0, terminals.msg)
    const found = await api('test/user/list?page=1&pageSize=10&status=&name=' + encodeURIComponent('郑可欣') + '&phone=')
    const user = found.data.rows.find((u) => u.name === '郑可欣')
    const { page, context } = await session()
    try {
      const sent = []
      page.on('request', (r) => {
        const at = r.url().indexOf('/cognition-api/')
        if (at >= 0) sent.push(r.method() + ' ' + r.url().slice(at + 15).replace(/\?.*$/, ''))
      })
      // The texts of the toasts and standard dialogs on screen, so that a failure says what appeared.
      const shown = () => page.locator('.ivu-message-notice:visible, .ivu-modal-confirm:visible').allInnerTexts()
      const openDetails = async () => {
        await goTo(page, stack, '/user')
        await page.locator('.user-search-name input').fill(user.name)
        await Promise.all([page.waitForResponse((r) => r.url().includes('/cognition-api/test/user/list?page=1')), page.locator('.user-search').click()])
        await page.locator('.user-table .ivu-table-row', { hasText: user.name }).locator('.user-details').click()
        await page.locator('.details-user-line', { hasText: '姓名：' + user.name }).waitFor()
      }

      // task/add is held while the operator goes to the report centre.
      await openDetails()
      const releaseAdd = await hold(page, 'task/add')
      await Promise.all([page.waitForRequest((r) => r.url().includes('/cognition-api/task/add')), page.locator('.details-scale-6').click()])
      await page.locator('.header-entry', { hasText: '报告中心' }).click()
      await page.waitForFunction(() => location.hash === '#/report')
      await page.locator('.report-table .ivu-table-row').first().waitFor()
      const added = page.waitForResponse((r) => r.url().includes('/cognition-api/task/add'))
      releaseAdd()
      const task = (await (await added).json()).data
      await roundTrip(page)
      assert.deepEqual(sent.filter((s) => /device\/subdevices|task\/(enable|reject|delete)/.test(s)), [])
      assert.deepEqual(await shown(), [], 'nothing is shown on the report centre')
      assert.equal(hashPath(page), '/report')
      assert.equal((await api('task/list?page=1&pageSize=10')).data.rows[0].id, task.id, 'the task stays on the service')
      await page.unroute('**/cognition-api/task/add*')

      // A running task; back stops it, and while task/reject is held the operator goes elsewhere.
      await openDetails()
      const enabled = page.waitForResponse((r) => r.url().includes('/cognition-api/task/enable'))
      await page.locator('.details-scale-7').click()
      await enabled
      await page.locator('.details-scale-running').waitFor()
      const running = (await api('task/list?page=1&pageSize=10')).data.rows[0]
      const releaseReject = await hold(page, 'task/reject')
      await Promise.all([page.waitForRequest((r) => r.url().includes('/cognition-api/task/reject')), page.locator('.details-back').click()])
      await page.locator('.header-entry', { hasText: '报告中心' }).click()
      await page.waitForFunction(() => location.hash === '#/report')
      await page.locator('.report-table .ivu-table-row').first().waitFor()
      const rejected = page.waitForResponse((r) => r.url().includes('/cognition-api/task/reject'))
      releaseReject()
      await rejected
      await roundTrip(page)
      assert.equal(sent.filter((s) => s.startsWith('DELETE task/delete')).length, 0, 'the stop goes no further')
      assert.equal(hashPath(page), '/report', 'no step back in the history')
      assert.equal((await api('task/list?page=1&pageSize=10')).data.rows[0].id, running.id)
    } finally {
      await context.close()
    }
  })
})
