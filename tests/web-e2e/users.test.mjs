// The test-user register in Chromium against the development service: searching and paging, the
// order of a page, sorting, single and batch deletion, the editor in both modes with the five-level
// region picker, and a service that stops answering.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, openPage, signIn, missing, DEMO_ACCOUNT, DEMO_PASSWORD } from './harness.mjs'
import {
  LIST, openList, loadList, shownRows, requestLog, openAdd, openEdit, fillUser, fillRelative, chooseRegion,
  pressSave, alertText, closeAlert, regionShown, regionPath
} from './users-ui.mjs'

let stack
let token
let region

function addUser (fields) {
  return stack.api('test/user/add', {
    method: 'POST',
    token,
    body: {
      sex: 1,
      birthday: Date.UTC(2015, 5, 1),
      phone: '13700000000',
      region: region.codes.slice(0, 4).join(','),
      address: '测试路1号',
      ...fields
    }
  }).then((answer) => {
    assert.equal(answer.code, 0, answer.msg)
    return answer.data.id
  })
}

async function findByName (name) {
  const answer = await stack.api(`test/user/list?page=1&pageSize=100&status=&name=${encodeURIComponent(name)}&phone=`, { token })
  assert.equal(answer.code, 0, answer.msg)
  return answer.data.rows.filter((row) => row.name === name)
}

async function withList (fn) {
  const { page, context, lines } = await openPage(stack)
  try {
    await signIn(page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
    await openList(page)
    await fn(page, lines)
    assert.deepEqual(lines.filter((line) => line.startsWith('[pageerror]')), [])
  } finally {
    await context.close()
  }
}

describe('test-user register in a browser', { skip: missing || false }, () => {
  before(async () => {
    stack = await startStack()
    const login = await stack.api('admin/login', { method: 'POST', body: { loginName: DEMO_ACCOUNT, password: DEMO_PASSWORD } })
    assert.equal(login.code, 0, login.msg)
    token = login.data.jwtToken
    region = await regionPath(stack, token)
    assert.equal(region.codes.length, 5)
    // Two dozen test users to page through, and names that only an encoded query finds exactly.
    for (let i = 1; i <= 12; i++) {
      await addUser({ name: `翻页A${String(i).padStart(2, '0')}`, phone: `1361000${String(i).padStart(4, '0')}` })
      await addUser({ name: `翻页B${String(i).padStart(2, '0')}`, phone: `1362000${String(i).padStart(4, '0')}` })
    }
    for (const name of ['符号A&B', '符号A', '符号C=D', '符号C', '符号E#F', '符号E', '符号G%H', '符号G%25H', '符号中文', '符号中']) {
      await addUser({ name, phone: '13900000000' })
    }
  })

  after(async () => {
    if (stack) await stack.stop()
  })

  it('searches by name and by phone, with the button and with Enter', async () => {
    await withList(async (page) => {
      const byName = await loadList(page, async () => {
        await page.locator('.user-search-name input').fill('翻页A')
        await page.locator('.user-search').click()
      })
      assert.equal(byName.total, 12)
      const rows = await shownRows(page)
      assert.equal(rows.length, 10)
      assert.ok(rows.every((row) => row.name.startsWith('翻页A')), JSON.stringify(rows))

      const byPhone = await loadList(page, async () => {
        await page.locator('.user-search-name input').fill('')
        await page.locator('.user-search-phone input').fill('13620000003')
        await page.locator('.user-search-phone input').press('Enter')
      })
      assert.equal(byPhone.total, 1)
      assert.deepEqual((await shownRows(page)).map((row) => row.name), ['翻页B03'])
      // The columns and their formats.
      const headers = await page.locator('.user-table .ivu-table-header th').allTextContents()
      assert.deepEqual(headers.map((text) => text.trim()), ['', '编号', '姓名', '性别', '手机号', '出生日期', '创建时间', '操作'])
      const [row] = await shownRows(page)
      assert.equal(row.sex, '男')
      assert.equal(row.birthday, '2015年06月01日')
      assert.match(row.createTime, /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/)
    })
  })

  it('a name holding "&", "=", "#", "%" or Chinese finds exactly its rows', async () => {
    await withList(async (page) => {
      for (const [typed, names] of [
        ['符号A&B', ['符号A&B']],
        ['符号C=D', ['符号C=D']],
        ['符号E#F', ['符号E#F']],
        ['符号G%H', ['符号G%H']],
        ['符号G%25', ['符号G%25H']],
        ['符号中文', ['符号中文']]
      ]) {
        await loadList(page, async () => {
          await page.locator('.user-search-name input').fill(typed)
          await page.locator('.user-search-name input').press('Enter')
        })
        assert.deepEqual((await shownRows(page)).map((row) => row.name), names, typed)
      }
    })
  })

  it('paging keeps the typed filters; each page shows newest first whatever order the service sends', async () => {
    await withList(async (page) => {
      // The service's rows arrive oldest first.
      await page.route(LIST, async (route) => {
        const response = await route.fetch()
        const json = await response.json()
        if (json.data && Array.isArray(json.data.rows)) json.data.rows.reverse()
        await route.fulfill({ response, json })
      })
      const log = requestLog(page)
      const first = await loadList(page, async () => {
        await page.locator('.user-search-name input').fill('翻页')
        await page.locator('.user-search').click()
      })
      assert.equal(first.total, 24)
      const newestFirst = (rows) => rows.map((row) => row.id).join() ===
        rows.slice().sort((a, b) => b.createTime - a.createTime).map((row) => row.id).join()
      assert.ok(!newestFirst(first.rows), 'the service sent its rows in another order')
      const ids = (await shownRows(page)).map((row) => row.id)
      const byId = new Map(first.rows.map((row) => [row.id, row]))
      assert.ok(newestFirst(ids.map((id) => byId.get(id))), ids.join())

      // Typed but not searched: the next page is filtered by it all the same.
      await page.locator('.user-search-name input').fill('翻页B')
      const second = await loadList(page, () => page.locator('.user-pager .ivu-page-item[title="2"]').click())
      const query = new URL(log.at(-1).url).searchParams
      assert.deepEqual([query.get('page'), query.get('pageSize'), query.get('status'), query.get('name'), query.get('phone')],
        ['2', '10', '', '翻页B', ''])
      assert.equal(second.total, 12)
      const shown = await shownRows(page)
      assert.deepEqual(shown.map((row) => row.name), ['翻页B02', '翻页B01'])
      assert.equal(await page.locator('.user-pager .ivu-page-item-active').textContent(), '2')
    })
  })

  it('sorting by a header orders the shown page only and fetches nothing', async () => {
    await withList(async (page) => {
      await loadList(page, async () => {
        await page.locator('.user-search-name input').fill('翻页')
        await page.locator('.user-search').click()
      })
      const before = await shownRows(page)
      const log = requestLog(page)
      const nameHeader = page.locator('.user-table .ivu-table-header th').nth(2)
      await nameHeader.locator('.ivu-icon-md-arrow-dropup').click()
      const ascending = await shownRows(page)
      assert.deepEqual(ascending.map((row) => row.name), before.map((row) => row.name).sort())
      await nameHeader.locator('.ivu-icon-md-arrow-dropdown').click()
      assert.deepEqual((await shownRows(page)).map((row) => row.name), before.map((row) => row.name).sort().reverse())
      assert.deepEqual(log, [])
    })
  })

  it('deletes exactly a row\'s own id; batch deletion asks first and sends the ticked ids', async () => {
    const victims = []
    for (let i = 1; i <= 4; i++) victims.push(await addUser({ name: `删除${i}`, phone: '13500000000' }))
    await withList(async (page) => {
      await loadList(page, async () => {
        await page.locator('.user-search-name input').fill('删除')
        await page.locator('.user-search').click()
      })
      const log = requestLog(page)
      const rows = () => page.locator('.user-table .ivu-table-body .ivu-table-row')
      // Nothing ticked: a warning, no question, nothing sent.
      await page.locator('.user-batch-delete').click()
      assert.equal(await alertText(page), '请至少选择一条数据')
      await closeAlert(page)
      assert.equal(await page.locator('.ivu-modal-confirm', { hasText: '是否确认删除用户' }).count(), 0)
      assert.deepEqual(log, [])

      // Two ticked, a third row's own delete: only that row goes.
      await rows().nth(0).locator('.ivu-checkbox-wrapper').click()
      await rows().nth(1).locator('.ivu-checkbox-wrapper').click()
      const target = (await shownRows(page))[2]
      await rows().nth(2).locator('.user-delete').click()
      const confirm = page.locator('.ivu-modal-confirm', { hasText: '是否确认删除用户' })
      await confirm.locator('button', { hasText: '取消' }).click()
      await confirm.waitFor({ state: 'hidden' })
      assert.deepEqual(log, [])
      await rows().nth(2).locator('.user-delete').click()
      const after = await loadList(page, () => confirm.locator('button', { hasText: '确定' }).click())
      const deletion = log.find((entry) => entry.method === 'DELETE')
      assert.deepEqual(JSON.parse(deletion.body), [target.id])
      await page.locator('.ivu-message-success', { hasText: '删除成功' }).waitFor()
      assert.equal(after.total, 3)
      assert.ok(!(await shownRows(page)).some((row) => row.id === target.id))
      // New rows come without ticks, and the ticked ids went with the old ones.
      assert.equal(await page.locator('.user-table .ivu-checkbox-wrapper-checked').count(), 0)
      await page.locator('.user-batch-delete').click()
      assert.equal(await alertText(page), '请至少选择一条数据')
      await closeAlert(page)

      const shown = await shownRows(page)
      await rows().nth(0).locator('.ivu-checkbox-wrapper').click()
      await rows().nth(2).locator('.ivu-checkbox-wrapper').click()
      await page.locator('.user-batch-delete').click()
      const last = await loadList(page, () => confirm.locator('button', { hasText: '确定' }).click())
      const batch = log.filter((entry) => entry.method === 'DELETE').at(-1)
      assert.deepEqual(JSON.parse(batch.body), [shown[0].id, shown[2].id])
      assert.deepEqual(last.rows.map((row) => row.id), [shown[1].id])
    })
  })

  it('search goes back to page 1; a delete and a saved edit reload the page shown', async () => {
    for (let i = 1; i <= 25; i++) await addUser({ name: `重载${String(i).padStart(2, '0')}`, phone: '13400000000' })
    await withList(async (page) => {
      await loadList(page, async () => {
        await page.locator('.user-search-name input').fill('重载')
        await page.locator('.user-search').click()
      })
      const log = requestLog(page)
      const pageOf = (entry) => new URL(entry.url).searchParams.get('page')
      await loadList(page, () => page.locator('.user-pager .ivu-page-item[title="2"]').click())
      const row = page.locator('.user-table .ivu-table-body .ivu-table-row').nth(0)
      await row.locator('.user-delete').click()
      await loadList(page, () => page.locator('.ivu-modal-confirm button', { hasText: '确定' }).click())
      assert.equal(pageOf(log.at(-1)), '2')

      await openEdit(page, 1)
      await page.locator('.change-user .change-user-address input').fill('改过的地址')
      await loadList(page, () => pressSave(page))
      await page.locator('.ivu-message-success', { hasText: '修改成功' }).waitFor()
      assert.equal(pageOf(log.at(-1)), '2')
      assert.equal(await page.locator('.user-pager .ivu-page-item-active').textContent(), '2')

      await loadList(page, () => page.locator('.user-search').click())
      assert.equal(pageOf(log.at(-1)), '1')
      assert.deepEqual(log.filter((entry) => entry.method === 'GET').map(pageOf), ['2', '2', '2', '1'])
    })
  })

  it('adds a test user with a five-level region and one complete relative, then edits it', async () => {
    await withList(async (page) => {
      await openAdd(page)
      assert.equal(await page.locator('.change-user .ivu-modal-header-inner').textContent(), '添加被试档案')
      assert.deepEqual(await page.locator('.change-user .ivu-divider-inner-text').allTextContents(), ['基础信息', '家属一', '家属二'])
      await fillUser(page, { name: '新增用户甲', sex: '女', birthday: '2019-03-04', phone: '13712345678', idCard: '', address: '幸福路8号' })
      await chooseRegion(page, region.names)
      await fillRelative(page, 1, { name: '新增家属', phone: '010-1234', birthday: '1990-02-03', occupation: '军人', education: '高中' })
      await loadList(page, () => pressSave(page))
      await page.locator('.ivu-message-success', { hasText: '添加成功' }).waitFor()
      await page.locator('.change-user .ivu-modal').waitFor({ state: 'hidden' })

      const [saved] = await findByName('新增用户甲')
      assert.ok(saved, 'the new test user is in the register')
      assert.equal(saved.region, region.codes.join(','))
      assert.equal(saved.sex, 2)
      assert.equal(saved.birthday, new Date(2019, 2, 4).getTime())
      assert.deepEqual(saved.parents.map((p) => [p.relation, p.name, p.phone, p.education, p.occupation]),
        [[1, '新增家属', '010-1234', '6', '6']])
      await loadList(page, async () => {
        await page.locator('.user-search-name input').fill('新增用户甲')
        await page.locator('.user-search').click()
      })
      assert.deepEqual((await shownRows(page)).map((row) => [row.name, row.sex, row.phone, row.birthday]),
        [['新增用户甲', '女', '13712345678', '2019年03月04日']])

      // The edit shows all five levels with their lists, and the change reaches the list.
      await openEdit(page, 0)
      assert.equal(await page.locator('.change-user .ivu-modal-header-inner').textContent(), '编辑被试档案')
      await regionShown(page, region.names)
      assert.equal(await page.locator('.change-user .relative-1 .relative-name input').inputValue(), '新增家属')
      await page.locator('.change-user .change-user-name input').fill('新增用户乙')
      await loadList(page, () => pressSave(page))
      await page.locator('.ivu-message-success', { hasText: '修改成功' }).waitFor()
      assert.deepEqual((await shownRows(page)).map((row) => row.name), [])
      const [edited] = await findByName('新增用户乙')
      assert.equal(edited.id, saved.id)
      assert.equal(edited.regionName, saved.regionName)
      assert.equal(edited.parents.length, 1)
      await loadList(page, async () => {
        await page.locator('.user-search-name input').fill('新增用户乙')
        await page.locator('.user-search').click()
      })
      assert.deepEqual((await shownRows(page)).map((row) => row.name), ['新增用户乙'])
    })
  })

  it('"取消" reloads nothing and drops unsaved changes; an add opened after an edit has no region', async () => {
    await withList(async (page) => {
      await loadList(page, async () => {
        await page.locator('.user-search-name input').fill('翻页A0')
        await page.locator('.user-search').click()
      })
      const before = await shownRows(page)
      const log = requestLog(page)
      await openEdit(page, 0)
      await regionShown(page, region.names.slice(0, 4))
      await page.locator('.change-user .change-user-name input').fill('没保存的名字')
      await page.locator('.change-user-cancel').click()
      await page.locator('.change-user .ivu-modal').waitFor({ state: 'hidden' })
      assert.deepEqual(await shownRows(page), before)
      await openEdit(page, 0)
      assert.equal(await page.locator('.change-user .change-user-name input').inputValue(), before[0].name)
      await page.keyboard.press('Escape')
      await page.locator('.change-user .ivu-modal').waitFor({ state: 'hidden' })
      assert.deepEqual(log.filter((entry) => entry.url.includes('test/user/list')), [])

      await openAdd(page)
      assert.deepEqual(await page.locator('.change-user .region-level .ivu-select-selected-value').allTextContents(), [])
      await fillUser(page, { name: '无区域', sex: '男', birthday: '2018-01-01', phone: '13712345679', address: '某路' })
      await pressSave(page)
      assert.equal(await alertText(page), '所属区域不能为空')
      await closeAlert(page)
      assert.equal(await page.locator('.change-user .change-user-name input').inputValue(), '无区域')
      await chooseRegion(page, region.names.slice(0, 3))
      await pressSave(page)
      assert.equal(await alertText(page), '所属区域填写不完整')
      await closeAlert(page)
      assert.deepEqual(log.filter((entry) => entry.method === 'POST'), [])
    })
  })

  it('a double press on "确定" registers one test user', async () => {
    await withList(async (page) => {
      const log = requestLog(page)
      await openAdd(page)
      await fillUser(page, { name: '双击用户', sex: '男', birthday: '2017-07-07', phone: '13712340000', address: '双击路' })
      await chooseRegion(page, region.names.slice(0, 4))
      await loadList(page, () => page.locator('.change-user-ok').evaluate((button) => { button.click(); button.click() }))
      await page.locator('.ivu-message-success', { hasText: '添加成功' }).waitFor()
      assert.equal(log.filter((entry) => entry.method === 'POST').length, 1)
      assert.equal((await findByName('双击用户')).length, 1)
    })
  })

  it('with the service stopped the list shows the error, keeps its rows and leaves no spinner up', async () => {
    await withList(async (page) => {
      const before = await shownRows(page)
      assert.ok(before.length > 0)
      await stack.stopService()
      await page.locator('.user-search').click()
      await page.locator('.ivu-message-error', { hasText: '无法连接服务器，请检查网络后重试' }).waitFor()
      await page.locator('.ivu-spin-fullscreen .ivu-spin').waitFor({ state: 'hidden' })
      assert.deepEqual(await shownRows(page), before)
    })
  })
})
