// The five printed forms through the real host (test variant, under Xvfb) against the development
// service: each is opened from the report centre and printed by the host's print path to PDF (CORVANI_TEST_PRINT_PDF), on one A4
// portrait page, with its title and texts; the page is rendered to PNG beside a screenshot of the
// screen in tests/output/ for a person to compare. Then forms with long typed or recorded texts:
// each prints every character on its one page, or is refused with the field to shorten; "保存"
// refuses what could not be printed, and a record stored too long prints whole over two pages.
// Rare characters and emoji print as drawn glyphs, characters no font has are refused, and the
// referral table keeps the screen's column widths on paper. A print whose page ends mid-way is
// told to the operator as "打印失败". Then two of the forms go through the print dialog to a print
// queue of the test's own and come out on its paper.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { copyFileSync, existsSync, mkdirSync, rmSync, statSync, writeFileSync } from 'node:fs'
import { join, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import {
  missingHost, startDevService, startHost, waitForTarget, cdpSession, stopProcess, tempHome, removeDir, until
} from './host-harness.mjs'
import { api, DEMO_ACCOUNT, DEMO_PASSWORD } from './harness.mjs'
import { seededRow, formData, findReportRowScript, pressRecordButtonScript } from './prints-ui.mjs'
import { isRendererOf, killRenderer, rendererPids } from '../lib/renderers.mjs'
import { PX_PER_PT, pdfWords, pdfFontNames, greyRegion, showsEmptyBox } from './pdf-pages.mjs'
import { assertSameLayout, missingPrintSystem, startPrintSystem } from '../lib/print-system.mjs'

const output = join(dirname(fileURLToPath(import.meta.url)), '..', 'output')
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

// The PDF once the print path has written it whole (its text can be read).
async function printedPdf (file, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs
  while (Date.now() < deadline) {
    if (existsSync(file) && statSync(file).size > 0) {
      try {
        return execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' })
      } catch { /* still being written */ }
    }
    await sleep(50)
  }
  throw new Error('no printed PDF within ' + timeoutMs + ' ms')
}

// A picture of the whole page box as the screen draws it: the window is small under Xvfb, so the
// view is made tall enough for the moment of the picture and the scrolling area let out.
async function screenshotOfForm (session, file) {
  // Not while the dialog still grows into place.
  await session.waitFor("document.getAnimations().every((a) => a.playState !== 'running') && !document.querySelector('.print-centre .ease-enter-active')")
  await session.send('Emulation.setDeviceMetricsOverride', { width: 1440, height: 1700, deviceScaleFactor: 1, mobile: false })
  try {
    const box = await session.evaluate(`(() => {
      document.querySelector('.print-scroll').style.height = 'auto'
      const r = document.querySelector('.print-form .print-page').getBoundingClientRect()
      return { x: r.left, y: r.top, width: r.width, height: r.height }
    })()`)
    const { data } = await session.send('Page.captureScreenshot', { format: 'png', clip: { ...box, scale: 1 } })
    mkdirSync(output, { recursive: true })
    writeFileSync(file, Buffer.from(data, 'base64'))
  } finally {
    await session.send('Emulation.clearDeviceMetricsOverride')
  }
}

// Text as a doctor types it: running text of about `rows` rows of the screen's text area (38
// characters fill one), or `lines` short lines each ended by the Enter key.
const HISTORY = '足月顺产，出生体重三千二百克，一岁半后语言发育明显落后，呼名反应少，父亲幼时说话较晚，母亲孕期体健，无特殊用药史。'
const rowsOf = (rows, text = HISTORY) => text.repeat(Math.ceil(rows * 38 / text.length)).slice(0, rows * 38)
const linesOf = (lines, label) => Array.from({ length: lines }, (_, i) => `${label}第${i + 1}行：语言发育落后，目光对视少。`).join('\n')
const TEXT_AREAS = ['medical-history', 'behavioral-observation', 'physical-neuro-check', 'examinations']
const inTextAreas = (textOf) => Object.fromEntries(TEXT_AREAS.map((cell, i) => [`.${cell} textarea`, textOf(i)]))
const FAILED_SIGNS = ['不会有意识地叫“爸爸”“妈妈”且对呼名没有反应', '不会按要求指出人或东西也不会用手指物表达需要',
  '与人没有目光对视且不会模仿大人的简单动作', '不会独自走路并且扶着东西也站不稳', '不会说三个字以上的短句且不理解简单指令'].join('、')

// In the page: hands `data` to the print centre as the report centre does, then types each text
// into its field (a selector inside the form) as the keyboard would, with an input event.
const openAndTypeScript = (data, type, kind, typed) => `(async () => {
  window.corvaniTest.bus.emit('initPrints', true, ${JSON.stringify(data)}, ${type}, ${kind})
  const until = async (test) => { for (let i = 0; i < 500 && !test(); i++) await new Promise((r) => setTimeout(r, 20)); return test() }
  await until(() => document.querySelector('.print-form .print-page') && !document.querySelector('.print-print').disabled)
  for (const [selector, text] of Object.entries(${JSON.stringify(typed)})) {
    for (const field of document.querySelectorAll('.print-form ' + selector)) {
      field.value = text
      field.dispatchEvent(new Event('input'))
    }
  }
  await new Promise((r) => setTimeout(r, 0))
  return true
})()`

// In the page: every request the client sends from now on, as "METHOD path", in window.__sent.
const recordRequestsScript = `(() => {
  window.__sent = []
  if (!window.__recording) {
    window.__recording = true
    const open = XMLHttpRequest.prototype.open
    XMLHttpRequest.prototype.open = function (method, url) {
      window.__sent.push(method + ' ' + url)
      return open.apply(this, arguments)
    }
  }
  return true
})()`

const dialogWith = (text) => `[...document.querySelectorAll('.ivu-modal-confirm')].some((d) => d.offsetParent !== null && d.textContent.includes(${JSON.stringify(text)}))`
const answerDialogScript = "[...document.querySelectorAll('.ivu-modal-confirm button')].find((b) => b.offsetParent !== null && b.textContent.includes('确定')).click(); true"

// Aperiodic running text of `length` characters: numbered sentences, so that any piece of it is
// found in one place only.
const numbered = (length) => Array.from({ length: Math.ceil(length / 9) }, (_, i) => `第${i + 1}句语言发育落后，`).join('').slice(0, length)

// The numbered text as the printed PDF holds it: its words (lines) in the order of the pages and,
// within a page, of the text; words of the form's own texts are left out.
const numberedIn = (file) => pdfWords(file).map((w) => w.text).filter((text) => /^[第句语言发育落后，\d]+$/.test(text) && /\D/.test(text)).join('')

const forms = [
  ['screening', '冯一鸣', 1, (r) => r.month === 13.6, 1, ['0～6岁儿童心理行为发育初筛记录表 幼儿期（1～3岁）', '编号', '儿童姓名', '冯一鸣', '13月龄',
    '不会有意识地叫“爸爸”“妈妈”', '语言发育迟缓或出现倒退', '初筛结果', '转诊建议',
    '有，上转接诊医疗机构名称', '检查日期', '医生签名', '医疗机构名称']],
  ['rescreening', '冯一鸣', 2, (r) => r.dsa.dqScore === 80 && r.edited === 1, 1, ['0～6岁儿童心理行为发育复筛记录表',
    '（此表一式两份，一份由复筛机构留存，一份交家长）', '初筛医疗机构名称', '是否有以下症状（可多选）', '反复开关门，排列玩具',
    '发育商总分：80', '修订版孤独症筛查量表（M-CHAT）（18～24月龄）', '孤独症行为评定量表(ABC) （24月龄及以上）', '总分：45',
    '市儿童医院发育行为科', '进一步诊断，同时进行健康宣教', '医生签字', '填写日期', '医疗机构']],
  ['diagnosis', '刘子轩', 3, (r) => r.recoveryAdvice5 === '音乐治疗', 1, ['0～6岁儿童心理行为发育异常诊断记录表',
    '包括儿童生长发育史、现病史、既往史、父母孕育史、家族史等', '足月顺产', 'CARS量表：36.5分（孤独症）', 'ABC量表 68分',
    '确诊孤独症', '共患疾病', '注意缺陷多动障碍', '社区干预（基层医疗卫生机构）', '音乐治疗', '医生签字', '医疗机构']],
  ['screening-referral', '陈雨桐', 1, (r) => r.month === 37, 2, ['0～6岁儿童心理行为发育初筛转诊单',
    '（第一联 乡镇卫生院或社区卫生服务中心留存）', '用户ID', '身份证号', '家长姓名', '联系电话', '转诊原因', '预警征象筛查结果',
    '语言功能及社会交往功能询问', '儿童存在以上情况，建议转诊到', '医疗机构进一步接受复筛', '医生签字', '填写日期']],
  ['rescreening-referral', '刘子轩', 2, (r) => r.dsa.dqScore === 69, 2, ['0～6岁儿童心理行为发育复筛转诊单',
    '（第一联 县级妇幼保健机构留存）', '存在疑似孤独症症状，具体为', '不理睬他人，只玩车轮', '发育量表评估（儿心量表-II）',
    '孤独症量表筛查', '项目阳性个数', 'ABC结果', '未通过（存在可疑孤独症症状）', '医疗机构进一步接受复筛']]
]

// What the doctor typed, long: each prints whole on one page, the grown text set smaller where
// it must; a form too long even at the smallest size is refused, naming the field, and not printed.
// [name, user, scale, record, type, change of the form data, typed texts, further texts (a pattern
// is matched against the text as laid out, so a number broken over two lines fails it), refusal]
const longForms = [
  ['diagnosis-5-lines', '冯一鸣', 3, (r) => r.carsScore === 29, 1, (d) => d,
    inTextAreas((i) => linesOf(5, ['病史', '行为', '体格', '辅助'][i])), [], ''],
  ['diagnosis-12-rows', '冯一鸣', 3, (r) => r.carsScore === 29, 1, (d) => d,
    { '.medical-history textarea': rowsOf(12), '.other-scale input': 'Gesell发育诊断量表：适应性DQ 72，大运动DQ 80，语言DQ 61' }, [], ''],
  ['diagnosis-too-long', '冯一鸣', 3, (r) => r.carsScore === 29, 1, (d) => d,
    inTextAreas(() => rowsOf(12)), [], '“病史询问”内容过长，一页打印不下，请精简后再打印'],
  ['screening-institution', '郑可欣', 1, (r) => r.month === 12, 1, (d) => ({ ...d, referralStatus: 1 }),
    { '.referral input': '广州市妇女儿童医疗中心儿童保健科发育行为门诊第三诊室东区二楼' }, [], ''],
  // Spaces typed after the name hang at the end of its line: nothing leaves the cell.
  ['screening-institution-spaces', '郑可欣', 1, (r) => r.month === 12, 1, (d) => ({ ...d, referralStatus: 1 }),
    { '.referral input': '市妇幼保健院' + ' '.repeat(150) }, [], ''],
  ['rescreening-long-signs', '刘子轩', 2, (r) => r.dsa.dqScore === 69, 1,
    (d) => ({ ...d, preliminaryScreeningResult: { ...d.preliminaryScreeningResult, warningSigns: FAILED_SIGNS }, dsa: { ...d.dsa, dqScore: 75.4 } }),
    { '.referral input': '广州市妇女儿童医疗中心儿童保健科' }, [FAILED_SIGNS, '发育商总分：75.4', /75\.4/], ''],
  ['rescreening-referral-symptoms', '刘子轩', 2, (r) => r.dsa.dqScore === 69, 2,
    (d) => ({ ...d, medicalHistory: { array: [0, 1, 1, 1, 1], text: rowsOf(4, '不理睬他人，只玩车轮，反复开关门，排列玩具，叫名字不回头，不会用手指物，') } }),
    {}, [rowsOf(4, '不理睬他人，只玩车轮，反复开关门，排列玩具，叫名字不回头，不会用手指物，')], '']
]

// In the page: the gaps, in the page box's pixels, that the screening referral's three date blanks
// leave between "填写日期" and "年", "年" and "月", "月" and "日".
const screenBlankGapsScript = `(() => {
  const cell = document.querySelector('.print-form .blank-date')
  const label = cell.closest('td').previousElementSibling
  const box = (node) => { const range = document.createRange(); range.selectNodeContents(node); return range.getBoundingClientRect() }
  const texts = [...cell.childNodes].filter((n) => n.nodeType === 3)
  const scale = document.querySelector('.print-form .print-page').getBoundingClientRect().width / 1000
  const [year, month, day] = texts.map(box)
  const labelText = box(label.firstChild)
  return [year.left - labelText.right, month.left - year.right, day.left - month.right].map((gap) => gap / scale)
})()`

// The same gaps on the printed page, from its words.
function paperBlankGaps (words) {
  const label = words.find((w) => w.text === '填写日期')
  const inRow = (char) => words.find((w) => w.text === char && Math.abs(w.yMax - label.yMax) < 12 && w.xMin > label.xMax)
  const [year, month, day] = ['年', '月', '日'].map(inRow)
  return [year.xMin - label.xMax, month.xMin - year.xMax, day.xMin - month.xMax].map((gap) => gap * PX_PER_PT)
}

function assertBlanksKeepTheirWidth (screen, words) {
  const paper = paperBlankGaps(words)
  for (let i = 0; i < 3; i++) assert.ok(Math.abs(paper[i] - screen[i]) <= 2, `blank ${i + 1}: screen ${screen[i]} px, paper ${paper[i]} px`)
  assert.ok(screen.every((gap) => gap > 60), String(screen))
}

// A4 portrait in points: every word of the PDF lies inside the page box.
function assertInsideThePage (words) {
  for (const w of words) assert.ok(w.xMin >= 0 && w.yMin >= 0 && w.xMax <= 595.3 && w.yMax <= 841.9, JSON.stringify(w))
}

// The value as printed in its cell: the words of the first page that hold only characters of
// `value`, right of the word `label` and in its row, in reading order, joined. The label and the
// value are both centred in the row, which ends above the label `next` of the row below.
function printedIn (words, value, { label, next }) {
  const chars = new Set(Array.from(value))
  const at = (text) => words.find((w) => w.page === 1 && w.text === text)
  const middle = (w) => (w.yMin + w.yMax) / 2
  const [left, centre] = [at(label).xMax, middle(at(label))]
  const reach = at(next).yMin - centre
  return words.filter((w) => w.page === 1 && w.xMin > left && Math.abs(middle(w) - centre) < reach &&
    Array.from(w.text).every((c) => chars.has(c)))
    .sort((a, b) => a.yMin - b.yMin || a.xMin - b.xMin).map((w) => w.text).join('')
}

// A session on the host's web client, signed in as the sign-in page would leave it with `account`.
async function signedInSession (host, account) {
  const target = await waitForTarget(host.cdpPort, 'app://localhost/index.html', 90000, host)
  const session = await cdpSession(target.webSocketDebuggerUrl)
  await session.send('Page.enable')
  await session.waitFor("document.querySelector('.login-name input') !== null", 30000)
  await session.evaluate(`localStorage.setItem('account', ${JSON.stringify(JSON.stringify(account))}); location.hash = '#/'; true`)
  await session.evaluate('location.reload(); true')
  await session.waitFor("document.querySelector('.header') !== null", 30000)
  return session
}

describe('printed forms in the desktop host', { skip: missingHost || false }, () => {
  let temp
  let service
  let host
  let session
  let token
  let pdf
  let userAnswer = null
  const stack = { api: (path, options) => api(service.origin, path, options) }
  // How many prints the host has started (its event log).
  const printsStarted = () => host.events().filter((e) => e === 'print-started').length

  before(async () => {
    temp = tempHome('corvani-host-prints-')
    pdf = join(temp, 'printed.pdf')
    mkdirSync(output, { recursive: true })
    service = await startDevService(join(temp, 'service'))
    const login = await stack.api('admin/login', { method: 'POST', body: { loginName: DEMO_ACCOUNT, password: DEMO_PASSWORD } })
    token = login.data.jwtToken
    // With the event log: the print page's renderers and the start of each print.
    host = await startHost(join(temp, 'home'), service, { env: { CORVANI_TEST_PRINT_PDF: pdf }, commands: true })
    session = await signedInSession(host, login.data)
    // While `userAnswer` is set, the service's answers to the test-user lookup are changed by it
    // on their way to the page (see answeringUser).
    session.on('Fetch.requestPaused', async ({ requestId, responseStatusCode, responseHeaders }) => {
      try {
        if (!userAnswer || responseStatusCode !== 200) return await session.send('Fetch.continueRequest', { requestId })
        const { body, base64Encoded } = await session.send('Fetch.getResponseBody', { requestId })
        const envelope = JSON.parse(base64Encoded ? Buffer.from(body, 'base64').toString('utf8') : body)
        envelope.data = userAnswer(envelope.data)
        await session.send('Fetch.fulfillRequest', {
          requestId,
          responseCode: 200,
          responseHeaders: responseHeaders.filter((h) => !/^content-(length|encoding)$/i.test(h.name)),
          body: Buffer.from(JSON.stringify(envelope)).toString('base64')
        })
      } catch { /* the page went on without it: the test's own waits fail */ }
    })
  })

  after(async () => {
    if (session) session.close()
    if (host) await host.stop()
    await stopProcess(service)
    if (temp) removeDir(temp)
  })

  for (const [name, user, scale, test, type, change, typed, shown, refusal] of longForms) {
    it(`${name}: ${refusal ? 'refused with the field to shorten, nothing printed' : 'every typed character on one A4 portrait page'}`, async () => {
      const row = await seededRow(stack, token, user, scale, test)
      await session.evaluate(openAndTypeScript(change(formData(row)), type, scale, typed))
      await session.waitFor("document.fonts.status === 'loaded'")
      rmSync(pdf, { force: true })
      const printsBefore = printsStarted()
      await session.evaluate("document.querySelector('.print-print').click(); true")

      if (refusal) {
        await session.waitFor(`[...document.querySelectorAll('.ivu-modal-confirm')].some((d) => d.textContent.includes(${JSON.stringify(refusal)}))`, 15000)
        // The refusal comes before the copy: nothing reached the host.
        assert.equal(printsStarted(), printsBefore)
        assert.equal(existsSync(pdf), false)
        await session.evaluate("[...document.querySelectorAll('.ivu-modal-confirm button')].find((b) => b.textContent.includes('确定')).click(); true")
      } else {
        const text = await printedPdf(pdf)
        copyFileSync(pdf, join(output, `host-print-${name}.pdf`))
        execFileSync('pdftoppm', ['-png', '-r', '96', '-singlefile', pdf, join(output, `host-print-${name}`)])
        const flat = text.replace(/\s+/g, '')
        for (const expected of [...Object.values(typed), ...shown]) {
          if (expected instanceof RegExp) assert.match(text, expected)
          else assert.ok(flat.includes(expected.replace(/\s+/g, '')), `${name}: ${expected} in\n${text}`)
        }
        const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' })
        assert.match(info, /^Pages:\s+1$/m, info)
        const [, width, height] = info.match(/Page size:\s+([\d.]+) x ([\d.]+) pts/)
        assert.ok(Math.abs(Number(width) - 595.3) < 1 && Math.abs(Number(height) - 841.9) < 1, info)
      }
      // The screen keeps its three-row text areas and one-line fields.
      assert.equal(await session.evaluate("document.querySelectorAll('.print-form .paper').length"), 0)
      await session.evaluate("document.querySelector('.print-centre .ivu-modal-close').click(); true")
      await session.waitFor("document.querySelector('.print-form') === null")
    })
  }

  it('a print whose page ends mid-way shows "打印失败" in the page', async () => {
    const [, user, scale, test, type] = forms[0]
    const row = await seededRow(stack, token, user, scale, test)
    await session.evaluate(openAndTypeScript(formData(row), type, scale, {}))
    await session.waitFor("document.fonts.status === 'loaded'")
    // A print first, so that the print page and its renderer exist.
    rmSync(pdf, { force: true })
    await session.evaluate("document.querySelector('.print-print').click(); true")
    await printedPdf(pdf)
    const renderer = rendererPids(host.events(), 'print').at(-1)
    assert.ok(isRendererOf(host.child.pid, renderer), `${renderer} renders the print page`)

    // Every toast the page shows from now on.
    await session.evaluate(`window.toasts = []; new MutationObserver(() => {
      for (const notice of document.querySelectorAll('.ivu-message-notice-content')) {
        if (!toasts.includes(notice.textContent.trim())) toasts.push(notice.textContent.trim())
      }
    }).observe(document.body, { childList: true, subtree: true, characterData: true }); true`)
    // Stopped, the renderer takes the next print and cannot go on with it; then it ends under it.
    process.kill(renderer, 'SIGSTOP')
    const started = () => host.events().filter((e) => e === 'print-started').length
    const before = started()
    await session.evaluate("document.querySelector('.print-print').click(); true")
    await until('the print under way', () => started() > before)
    killRenderer(host.child.pid, renderer)
    await session.waitFor("toasts.includes('打印失败')", 30000)
    assert.match(host.output.text, /\[ERROR\] 打印页面进程已结束: 被强制结束/)

    await session.evaluate("document.querySelector('.print-centre .ivu-modal-close').click(); true")
    await session.waitFor("document.querySelector('.print-form') === null")
  })

  for (const [name, user, scale, test, type, texts] of forms) {
    it(`prints the ${name} form on one A4 portrait page with its texts`, async () => {
      const row = await seededRow(stack, token, user, scale, test)
      // From the report centre's history, filtered by the test user, the row's record button.
      assert.ok(await session.evaluate(findReportRowScript(row.name, row.taskName)), row.taskName)
      await session.evaluate(pressRecordButtonScript(row.taskName, type))
      await session.waitFor("document.querySelector('.print-form .print-page') !== null && !document.querySelector('.print-print').disabled", 15000)
      await session.waitFor("document.fonts.status === 'loaded'")
      await screenshotOfForm(session, join(output, `host-screen-${name}.png`))

      rmSync(pdf, { force: true })
      await session.evaluate("document.querySelector('.print-print').click(); true")
      const text = await printedPdf(pdf)
      copyFileSync(pdf, join(output, `host-print-${name}.pdf`))
      execFileSync('pdftoppm', ['-png', '-r', '96', '-singlefile', pdf, join(output, `host-print-${name}`)])
      const flat = text.replace(/\s+/g, '')
      for (const expected of texts) assert.ok(flat.includes(expected.replace(/\s+/g, '')), `${name}: ${expected} in\n${text}`)
      assert.doesNotMatch(flat, /保存|打印|报告中心|首页/, 'the form alone, without the dialog or the main layout')
      const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' })
      assert.match(info, /^Pages:\s+1$/m, info)
      const [, width, height] = info.match(/Page size:\s+([\d.]+) x ([\d.]+) pts/)
      assert.ok(Math.abs(Number(width) - 595.3) < 1 && Math.abs(Number(height) - 841.9) < 1, info)

      await session.evaluate("document.querySelector('.print-centre .ivu-modal-close').click(); true")
      await session.waitFor("document.querySelector('.print-form') === null")
    })
  }

  // A test user of our own (the print centre looks its test user up by the form data's
  // `testUserId`): a copy of a seeded one with the given name and first relative.
  async function addUser (name, relative) {
    const model = (await stack.api('test/user/parents?testUserId=4', { token })).data
    const body = {
      name, sex: model.sex, birthday: model.birthday, phone: model.phone, region: model.region, address: model.address,
      idCard: '110101201801010011', hospitalId: 'H2024000123',
      parents: [{ relation: 1, name: relative.name, phone: relative.phone, birthday: model.birthday - 25 * 365 * 86400000, education: '2', occupation: '1' }]
    }
    const added = await stack.api('test/user/add', { method: 'POST', token, body })
    assert.equal(added.code, 0, added.msg)
    const list = await stack.api(`test/user/list?page=1&pageSize=10&status=&name=${encodeURIComponent(name)}&phone=`, { token })
    return list.data.rows.find((row) => row.name === name).id
  }

  // Prints the open form to the PDF, waiting for the toast `notice` when one is given.
  async function printTo (name, notice = '') {
    rmSync(pdf, { force: true })
    await session.evaluate("document.querySelector('.print-print').click(); true")
    if (notice) await session.waitFor(`[...document.querySelectorAll('.ivu-message-notice')].some((m) => m.textContent.includes(${JSON.stringify(notice)}))`)
    const text = await printedPdf(pdf)
    copyFileSync(pdf, join(output, `host-print-${name}.pdf`))
    execFileSync('pdftoppm', ['-png', '-r', '96', pdf, join(output, `host-print-${name}`)])
    const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' })
    const [, width, height] = info.match(/Page size:\s+([\d.]+) x ([\d.]+) pts/)
    assert.ok(Math.abs(Number(width) - 595.3) < 1 && Math.abs(Number(height) - 841.9) < 1, info)
    return { text, flat: text.replace(/\s+/g, ''), pages: Number(info.match(/^Pages:\s+(\d+)$/m)[1]) }
  }

  // Runs `steps` while the test-user lookup answers with `change(user)`: values the central service
  // holds for a test user but the development service keeps shorter.
  async function answeringUser (change, steps) {
    userAnswer = change
    await session.send('Fetch.enable', { patterns: [{ urlPattern: '*test/user/parents*', requestStage: 'Response' }] })
    try {
      return await steps()
    } finally {
      userAnswer = null
      await session.send('Fetch.disable')
    }
  }

  // Closes the print centre (and a dialog left over it by a failed step).
  async function closeForm () {
    await session.evaluate(`(() => {
      for (const button of document.querySelectorAll('.ivu-modal-confirm button')) if (button.offsetParent !== null) button.click()
      document.querySelector('.print-centre .ivu-modal-close')?.click()
      return true
    })()`)
    await session.waitFor("document.querySelector('.print-form') === null")
  }

  it('"保存" refuses an entry too long for the page and sends nothing; stored that long, the record prints whole on two pages', async () => {
    await closeForm()
    const long = numbered(5000)
    const row = await seededRow(stack, token, '郑可欣', 3, (r) => r.carsScore === 30 && !r.edited)
    await session.evaluate(recordRequestsScript)
    await session.evaluate(openAndTypeScript(formData(row), 1, 3, { '.medical-history textarea': long }))
    await session.evaluate("document.querySelector('.print-save').click(); true")
    await session.waitFor(dialogWith('“病史询问”内容过长，一页打印不下，请精简后再打印'), 15000)
    assert.deepEqual(await session.evaluate("window.__sent.filter((r) => r.includes('task/scale/result'))"), [])
    await session.evaluate(answerDialogScript)
    assert.equal(await session.evaluate("document.querySelector('.print-save') !== null"), true, '"保存" stays for a shorter text')
    assert.equal(await session.evaluate("document.querySelector('.print-form .medical-history textarea').value.length"), 5000)
    await closeForm()
    assert.equal((await seededRow(stack, token, '郑可欣', 3, (r) => r.carsScore === 30)).result.edited, undefined)

    // Stored by another client with the same text: locked, and never refused for good.
    const stored = { ...formData(row), medicalHistory: long, edited: 1, title: '0～6岁儿童心理行为发育异常诊断记录表' }
    const put = await stack.api('task/scale/result', { method: 'PUT', token, body: { testRecordId: row.testRecordId, testResult: JSON.stringify(stored) } })
    assert.equal(put.code, 0, put.msg)
    const saved = await seededRow(stack, token, '郑可欣', 3, (r) => r.carsScore === 30 && r.edited === 1)
    await session.evaluate(openAndTypeScript(formData(saved), 1, 3, {}))
    assert.equal(await session.evaluate("document.querySelector('.print-save') === null"), true)
    const { flat, pages } = await printTo('diagnosis-stored-5000', '“病史询问”内容过长，一页打印不下，分两页打印')
    assert.equal(pages, 2)
    assert.equal(numberedIn(pdf), long, 'every character of the history, in order, over the two pages')
    assert.ok(flat.includes('0～6岁儿童心理行为发育异常诊断记录表（续）'), 'the second page repeats the head with （续）')
    assert.equal(flat.split('编号').length - 1, 2, 'the serial-number line on both pages')
    // The continued text is printed at the floor size, 12 px (7.1 pt) a character: its lines hold
    // about 12 px of width per character (at the full 18 px they would hold 16 or more).
    const lines = pdfWords(pdf).filter((w) => w.page === 2 && /第\d+句/.test(w.text) && w.text.length > 40)
    assert.ok(lines.length > 40, `${lines.length} lines of the history on page 2`)
    for (const line of lines) assert.ok((line.xMax - line.xMin) * PX_PER_PT / line.text.length < 13, JSON.stringify(line))
    await closeForm()
  })

  it('a re-screening record: "保存" refuses 2,000 characters of other symptoms; stored, the record and its referral print whole on two pages', async () => {
    await closeForm()
    const long = numbered(2000)
    const row = await seededRow(stack, token, '郑可欣', 2, (r) => r.dsa.dqScore === 110)
    await session.evaluate(recordRequestsScript)
    await session.evaluate(openAndTypeScript(formData(row), 1, 2, { '.other-symptoms input': long }))
    await session.evaluate("document.querySelector('.print-save').click(); true")
    await session.waitFor(dialogWith('“其他具体症状或问题”内容过长，一页打印不下，请精简后再打印'), 15000)
    assert.deepEqual(await session.evaluate("window.__sent.filter((r) => r.includes('task/scale/result'))"), [])
    await closeForm()

    const stored = { ...formData(row), medicalHistory: { array: [0, 1, 0, 1, 0], text: long }, edited: 1, title: '0～6岁儿童心理行为发育复筛记录表' }
    const put = await stack.api('task/scale/result', { method: 'PUT', token, body: { testRecordId: row.testRecordId, testResult: JSON.stringify(stored) } })
    assert.equal(put.code, 0, put.msg)
    const saved = await seededRow(stack, token, '郑可欣', 2, (r) => r.dsa.dqScore === 110 && r.edited === 1)
    // The record form names its own field; the referral form shows the same text as "病史询问".
    for (const [type, name, field] of [[1, 'rescreening-stored-2000', '其他具体症状或问题'], [2, 'rescreening-referral-stored-2000', '病史询问']]) {
      await session.evaluate(openAndTypeScript(formData(saved), type, 2, {}))
      const { pages } = await printTo(name, `“${field}”内容过长，一页打印不下，分两页打印`)
      assert.equal(pages, 2, name)
      assert.equal(numberedIn(pdf), long, `${name}: every character of the text, in order, over the two pages`)
      await closeForm()
    }
  })

  it('a name and a history with CJK Extension B characters and an emoji print as drawn glyphs', async () => {
    await closeForm()
    const name = '王𠀀𪚥'
    const history = '患儿小名𠀀𪚥👶，足月顺产'
    const userId = await addUser(name, { name: '王建国', phone: '13800138000' })
    const row = await seededRow(stack, token, '冯一鸣', 3, (r) => r.carsScore === 29)
    await session.evaluate(openAndTypeScript({ ...formData(row), testUserId: userId }, 1, 3, { '.medical-history textarea': history }))
    const { text, pages } = await printTo('diagnosis-rare-characters')
    assert.equal(pages, 1)
    const flat = text.replace(/\s+/g, '')
    for (const expected of [name, '𠀀𪚥', '👶']) assert.ok(flat.includes(expected), `${expected} in\n${text}`)
    // The PDF carries fonts that have them: Hanazono for Extension B by name; the colour emoji
    // comes as one of the engine's unnamed Type 3 fonts, whose glyph maps back to the emoji above.
    const fonts = pdfFontNames(pdf)
    assert.ok(fonts.some((font) => /HanaMin/.test(font)), fonts.join(' '))
    // On the rendered page, the words that hold them show strokes and a picture, no empty box.
    const words = pdfWords(pdf).filter((w) => /𠀀|𪚥|👶/.test(w.text))
    assert.ok(words.length >= 2, JSON.stringify(words))
    for (const word of words) assert.equal(showsEmptyBox(greyRegion(pdf, word.page, word)), false, word.text)
    await closeForm()
  })

  it('a character no installed font has is refused before printing or saving, naming the field and where to change it', async () => {
    await closeForm()
    const userId = await addUser('李𰀀', { name: '李强', phone: '13900139000' })
    const row = await seededRow(stack, token, '冯一鸣', 3, (r) => r.carsScore === 29)
    await session.evaluate(recordRequestsScript)
    await session.evaluate(openAndTypeScript({ ...formData(row), testUserId: userId }, 1, 3, {}))
    rmSync(pdf, { force: true })
    const printsBefore = printsStarted()
    await session.evaluate("document.querySelector('.print-print').click(); true")
    await session.waitFor(dialogWith('“儿童姓名”含有无法打印的字符: 𰀀（U+30000），请在被试档案中修改'), 15000)
    await session.evaluate(answerDialogScript)
    await closeForm()

    await session.evaluate(openAndTypeScript(formData(row), 1, 3, { '.medical-history textarea': '足月顺产𰀀' }))
    await session.evaluate("document.querySelector('.print-save').click(); true")
    await session.waitFor(dialogWith('“病史询问”含有无法打印的字符: 𰀀（U+30000）'), 15000)
    await session.evaluate(answerDialogScript)
    assert.deepEqual(await session.evaluate("window.__sent.filter((r) => r.includes('task/scale/result'))"), [])
    assert.equal(printsStarted(), printsBefore)
    assert.equal(existsSync(pdf), false)
    await closeForm()
  })

  it('the screening referral keeps the screen\'s column widths on paper with a 31-character parent name; the phone stays on one line', async () => {
    await closeForm()
    const parent = '欧阳'.concat('明'.repeat(29))
    assert.equal(parent.length, 31)
    const userId = await addUser('陈思远', { name: parent, phone: '13700137000' })
    const row = await seededRow(stack, token, '陈雨桐', 1, (r) => r.month === 37)
    await session.evaluate(openAndTypeScript({ ...formData(row), testUserId: userId }, 2, 1, {}))
    const screen = await session.evaluate(screenBlankGapsScript)
    const { text, pages } = await printTo('screening-referral-long-parent')
    assert.equal(pages, 1)
    const words = pdfWords(pdf)
    assertBlanksKeepTheirWidth(screen, words)
    // The phone is one word on one line; the long name wraps inside its own cell.
    assert.ok(words.some((w) => w.text === '13700137000'), text)
    const [nameLabel, phoneLabel] = ['家长姓名', '联系电话'].map((label) => words.find((w) => w.text === label))
    const nameWords = words.filter((w) => /^[欧阳明]+$/.test(w.text))
    assert.equal(nameWords.map((w) => w.text).join(''), parent)
    for (const word of nameWords) assert.ok(word.xMin > nameLabel.xMax && word.xMax < phoneLabel.xMin, JSON.stringify(word))
    await closeForm()
  })

  it('the screening referral prints every character of a 120-digit 用户ID, a 120-character 身份证号 and a 120-digit phone inside their cells', async () => {
    await closeForm()
    const long = {
      hospitalId: '0123456789'.repeat(12),
      idCard: '广东省广州市天河区体育西路一百零八号'.repeat(7).slice(0, 120),
      phone: '9876543210'.repeat(12)
    }
    const userId = await addUser('周子墨', { name: '周建华', phone: '13600136000' })
    const row = await seededRow(stack, token, '陈雨桐', 1, (r) => r.month === 37)
    await answeringUser((user) => ({ ...user, hospitalId: long.hospitalId, idCard: long.idCard, parents: [{ ...user.parents[0], phone: long.phone }] }), async () => {
      await session.evaluate(openAndTypeScript({ ...formData(row), testUserId: userId }, 2, 1, {}))
      await session.waitFor(`document.querySelector('.print-form .hospital-id input')?.value === ${JSON.stringify(long.hospitalId)}`)
    })
    const screen = await session.evaluate(screenBlankGapsScript)
    const { pages } = await printTo('screening-referral-long-values')
    assert.equal(pages, 1)
    const words = pdfWords(pdf)
    assertInsideThePage(words)
    // Each whole, in its own cell (the phone's lines right of its label, in the last column).
    assert.equal(printedIn(words, long.hospitalId, { label: '用户ID', next: '身份证号' }), long.hospitalId)
    assert.equal(printedIn(words, long.idCard, { label: '身份证号', next: '家长姓名' }), long.idCard)
    assert.equal(printedIn(words, long.phone, { label: '联系电话', next: '预警征象筛查结果' }), long.phone)
    assertBlanksKeepTheirWidth(screen, words)
    await closeForm()
  })

  // A 用户ID without a break opportunity, too long for its line many times over: printed whole on
  // the page, set smaller where it must, or refused, naming it and where to change it.
  for (const [length, outcome] of [[2000, 'printed'], [5000, 'refused']]) {
    it(`a 用户ID of ${length} characters is ${outcome === 'printed' ? 'printed whole on its one page' : 'refused, naming it, with where to change it'}`, async () => {
      await closeForm()
      const hospitalId = ('MZ' + '0123456789'.repeat(length)).slice(0, length)
      const userId = await addUser(length === 2000 ? '吴思源' : '吴思远', { name: '吴建平', phone: '13500135000' })
      const row = await seededRow(stack, token, '陈雨桐', 1, (r) => r.month === 37)
      await answeringUser((user) => ({ ...user, hospitalId }), async () => {
        await session.evaluate(openAndTypeScript({ ...formData(row), testUserId: userId }, 2, 1, {}))
        await session.waitFor(`document.querySelector('.print-form .hospital-id input')?.value.length === ${length}`)
      })
      if (outcome === 'printed') {
        const { pages } = await printTo(`screening-referral-id-${length}`)
        assert.equal(pages, 1)
        const words = pdfWords(pdf)
        assertInsideThePage(words)
        assert.equal(printedIn(words, hospitalId, { label: '用户ID', next: '身份证号' }), hospitalId)
      } else {
        rmSync(pdf, { force: true })
        const printsBefore = printsStarted()
        await session.evaluate("document.querySelector('.print-print').click(); true")
        await session.waitFor(dialogWith('“用户ID”内容过长，一页打印不下，请在被试档案中修改'), 15000)
        await session.evaluate(answerDialogScript)
        assert.equal(printsStarted(), printsBefore)
        assert.equal(existsSync(pdf), false)
      }
      await closeForm()
    })
  }
})

// The same forms on paper: the host without its PDF file, under a Chinese locale, printing through the
// print dialog to a cupsd of the test's own whose cups-pdf queue writes the paper. The queue is given
// the engine's PDF (the text the PDF path prints, in well under 1 MB a page); the paper has its layout.
describe('printed forms on paper through a print system', { skip: missingHost || missingPrintSystem() || false }, () => {
  let temp
  let service
  let system
  let host
  let session
  let token
  const stack = { api: (path, options) => api(service.origin, path, options) }

  before(async () => {
    temp = tempHome('corvani-host-paper-')
    service = await startDevService(join(temp, 'service'))
    system = await startPrintSystem()
    const login = await stack.api('admin/login', { method: 'POST', body: { loginName: DEMO_ACCOUNT, password: DEMO_PASSWORD } })
    token = login.data.jwtToken
    host = await startHost(join(temp, 'home'), service, {
      env: { ...system.env, LANG: 'zh_CN.UTF-8', LC_ALL: 'zh_CN.UTF-8', LANGUAGE: 'zh_CN' }, commands: true
    })
    session = await signedInSession(host, login.data)
  })

  after(async () => {
    if (session) session.close()
    if (host) await host.stop()
    if (system) await system.remove()
    await stopProcess(service)
    if (temp) removeDir(temp)
  })

  // Presses `button` (a selector) in the page and "打印" in the print dialog; checks what reached the
  // queue and its paper, and returns the text the queue was given.
  async function printOnPaper (name, button, texts) {
    const jobs = system.jobFiles().length
    const seen = host.events().length
    await session.evaluate(`document.querySelector(${JSON.stringify(button)}).click(); true`)
    await until('the print dialog', () => host.events().slice(seen).some((e) => e.startsWith('dialog print ')))
    await host.command('modal 打印')
    await session.waitFor("[...document.querySelectorAll('.ivu-message-notice')].some((m) => m.textContent.includes('已发送到打印机'))", 30000)
    const paper = await system.paper(jobs + 1)
    const job = system.jobFiles()[jobs]
    copyFileSync(paper, join(output, `host-paper-${name}.pdf`))
    assert.ok(statSync(job).size < 1024 * 1024, `${statSync(job).size} bytes`)
    const flat = execFileSync('pdftotext', [job, '-'], { encoding: 'utf8' }).replace(/\s+/g, '')
    for (const expected of texts) assert.ok(flat.includes(expected.replace(/\s+/g, '')), `${name}: ${expected}`)
    for (const file of [paper, job]) {
      const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' })
      assert.match(info, /^Pages:\s+1$/m, info)
      const [, width, height] = info.match(/Page size:\s+([\d.]+) x ([\d.]+) pts/)
      assert.ok(Math.abs(Number(width) - 595.3) < 1 && Math.abs(Number(height) - 841.9) < 1, info)
    }
    assertSameLayout(paper, job)
    return flat
  }

  const onPaper = [
    ['diagnosis-12-rows', longForms.find(([name]) => name === 'diagnosis-12-rows')],
    ['screening-referral', forms.find(([name]) => name === 'screening-referral')]
  ]
  for (const [name, [, user, scale, test, type, ...rest]] of onPaper) {
    it(`${name}: through the print dialog to the queue, every character of it, one A4 page`, async () => {
      const typed = name === 'screening-referral' ? {} : rest[1]
      const texts = name === 'screening-referral' ? rest[0] : Object.values(typed)
      const row = await seededRow(stack, token, user, scale, test)
      await session.evaluate(openAndTypeScript(formData(row), type, scale, typed))
      await session.waitFor("document.fonts.status === 'loaded'")
      const flat = await printOnPaper(name, '.print-print', texts)
      // What the PDF path printed of the same form, earlier in this file.
      const pdfPath = join(output, `host-print-${name}.pdf`)
      if (existsSync(pdfPath)) assert.equal(flat, execFileSync('pdftotext', [pdfPath, '-'], { encoding: 'utf8' }).replace(/\s+/g, ''))
      await session.evaluate("document.querySelector('.print-centre .ivu-modal-close').click(); true")
      await session.waitFor("document.querySelector('.print-form') === null")
    })
  }

  it('the training sheet: through the print dialog to the queue, one A4 page with its text', async () => {
    const found = await stack.api(`test/user/list?page=1&pageSize=10&status=&name=${encodeURIComponent('陈雨桐')}&phone=`, { token })
    const user = found.data.rows[0]
    const runs = (await stack.api(`exercise/list/${user.id}`, { token })).data
    const run = runs.find((r) => r.trains.length > 0)
    await session.evaluate(`location.hash = '#/user/details?uid=${user.id}'; true`)
    await session.waitFor("document.querySelector('.records-tab-4') !== null", 30000)
    await session.evaluate("document.querySelector('.records-tab-4').click(); true")
    await session.waitFor(`document.querySelectorAll('.records-trainings .ivu-table-body .ivu-table-row').length === ${runs.length}`, 15000)
    await session.evaluate(`document.querySelectorAll('.records-trainings .ivu-table-body .ivu-table-row')[${runs.indexOf(run)}].querySelector('.records-training').click(); true`)
    await session.waitFor("document.querySelector('.training-dialog .training-sheet h2') !== null")
    await printOnPaper('training-sheet', '.training-print', ['训练报告', '姓名：陈雨桐', '训练时长：', '维度得分', ...run.trains.map((t) => t.dimensionName)])
  })
})
