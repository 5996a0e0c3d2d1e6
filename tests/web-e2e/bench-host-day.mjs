// Benchmark (prints figures, never fails): a working day in fast-forward inside the real host under
// Xvfb, against the development service. After signing in, each round opens every screen, opens and
// closes a report window, opens and prints a record form, and runs an assessment on the console's
// terminal until the service pushes "over". The host's process tree (the host and the engine's
// processes below it) is measured at the start, after the first round and after each tenth of the
// run: proportional set size (PSS) summed over the processes (by kind of process), the part of it
// private to them (PSS also moves with other programs that map the same libraries, such as the
// engine), and their open file descriptors; the page's script heap, nodes and listeners after a
// garbage collection. The aim: the end stays within 10 % of the level after the first round.
//   CORVANI_HOST=build/host/corvani-test CORVANI_DEVSERVICE=build/devservice/corvani-devservice \
//     node --experimental-websocket tests/web-e2e/bench-host-day.mjs [rounds]
import { existsSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { listTargets } from '../lib/devtools.mjs'
import { processKind, processTree, rendererPids } from '../lib/renderers.mjs'
import {
  missingHost, startDevService, startHost, waitForTarget, cdpSession, signIn, stopProcess, tempHome, removeDir, until
} from './host-harness.mjs'
import { api, DEMO_ACCOUNT, DEMO_PASSWORD } from './harness.mjs'
import { seededRow, findReportRowScript, pressRecordButtonScript } from './prints-ui.mjs'
import { median, readablePdf } from './bench-figures.mjs'

if (missingHost) {
  console.error(missingHost)
  process.exit(2)
}
const rounds = Math.max(1, Number(process.argv[2] || 50))
const OVER = '测评结束，报告生成中...'
const temp = tempHome('corvani-bench-day-')
const pdf = join(temp, 'printed.pdf')


// The host's own process (below xvfb-run) and everything below it.
function hostTree (launcherPid) {
  const host = processTree(launcherPid).find((pid) => {
    try { return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0].endsWith('corvani-test') } catch { return false }
  })
  return host ? processTree(host) : []
}

// What a process of the tree is: the host itself, the renderer of the main window or of the print
// page (from the host's event log), another renderer, or the engine's process of a kind.
function kindOf (pid, hostPid) {
  if (pid === hostPid) return 'host'
  for (const label of ['main', 'print']) if (rendererPids(host.events(), label).at(-1) === pid) return `${label} page`
  const kind = processKind(pid)
  return kind === 'renderer' ? 'other renderers' : kind === 'zygote' ? 'zygotes' : kind || 'other'
}

function measure (launcherPid) {
  const tree = hostTree(launcherPid)
  const byKind = {}
  let pssKb = 0
  let privateKb = 0
  let fds = 0
  for (const pid of tree) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8')
      const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)[1])
      const pss = field('Pss')
      const kind = kindOf(pid, tree[0])
      pssKb += pss
      privateKb += field('Private_Clean') + field('Private_Dirty')
      byKind[kind] = (byKind[kind] || 0) + pss
      fds += readdirSync(`/proc/${pid}/fd`).length
    } catch { /* ended meanwhile */ }
  }
  const parts = Object.entries(byKind).map(([kind, kb]) => `${kind} ${(kb / 1024).toFixed(0)}`).join(', ')
  return { pssMb: pssKb / 1024, privateMb: privateKb / 1024, fds, processes: tree.length, parts }
}

const service = await startDevService(join(temp, 'service'), ['--assessment-seconds', '3600', '--report-delay-ms', '200'])
const call = (path, options) => api(service.origin, path, options)
const login = await call('admin/login', { method: 'POST', body: { loginName: DEMO_ACCOUNT, password: DEMO_PASSWORD } })
const token = login.data.jwtToken
const formRow = await seededRow({ api: call }, token, '刘子轩', 2, (r) => r.dsa.dqScore === 69)
const user = (await call(`test/user/list?page=1&pageSize=10&status=&name=${encodeURIComponent('王浩然')}&phone=`, { token })).data.rows[0]
const reportPath = (await call(`task/user/tasks?testUserId=${user.id}`, { token })).data.find((r) => r.reportPath).reportPath
const reportUrl = service.origin + reportPath
const host = await startHost(join(temp, 'home'), service, { env: { CORVANI_TEST_PRINT_PDF: pdf }, commands: true })

const figures = []
const roundTimes = []
let session
async function report (label) {
  // Garbage first, so that what is left is what the page still holds.
  await session.send('HeapProfiler.collectGarbage')
  const figure = { label, ...measure(host.child.pid) }
  figures.push(figure)
  // The web client's own share: its script heap and its documents' nodes and listeners.
  const heap = await session.send('Runtime.getHeapUsage')
  const dom = await session.send('Memory.getDOMCounters')
  console.log(`${label.padEnd(16)} PSS ${figure.pssMb.toFixed(0).padStart(4)} MB (${figure.parts}; private ${figure.privateMb.toFixed(0)})   open fds ${String(figure.fds).padStart(4)}   ` +
    `processes ${figure.processes}   page heap ${(heap.usedSize / 1048576).toFixed(1)} MB, nodes ${dom.nodes}, listeners ${dom.jsEventListeners}`)
}

try {
  const target = await waitForTarget(host.cdpPort, 'app://localhost/index.html', 90000, host)
  session = await cdpSession(target.webSocketDebuggerUrl)
  await signIn(session, DEMO_ACCOUNT)
  const consoleId = await session.evaluate("corvaniHost.invoke('get_auth_state').then((r) => (typeof r === 'string' ? JSON.parse(r) : r).device_id)")
  const terminals = await call('simulator/terminals', { method: 'PUT', token, body: { deviceId: consoleId, count: 1 } })
  if (terminals.code !== 0) throw new Error(terminals.msg)
  await report('start')

  // Each screen, until it shows what it is for (each one a new address, so that it is shown afresh).
  const screens = [
    ['#/user', "document.querySelectorAll('.user-table .ivu-table-body .ivu-table-row').length > 0"],
    ['#/report', "performance.getEntriesByName('report-first-page').length > 0"],
    ['#/setting', "document.querySelectorAll('.setting-page .ivu-table-body .ivu-table-row').length > 0"],
    ['#/about', "document.querySelector('.about-page') !== null"],
    ['#/', "document.querySelector('.home-page') && performance.getEntriesByName('home-figures-drawn').length > 0"],
    [`#/user/details?uid=${user.id}`, "performance.getEntriesByName('details-shown').length > 0"]
  ]
  async function openScreens () {
    for (const [hash, shown] of screens) {
      await session.evaluate(`performance.clearMarks(); location.hash = ${JSON.stringify(hash)}; true`)
      await session.waitFor(`location.hash === ${JSON.stringify(hash)} && (${shown})`, 60000)
    }
  }

  async function reportWindow () {
    await session.evaluate(`corvaniHost.createWindow('report-pdf', ${JSON.stringify({ url: reportUrl, width: 1000, height: 700, title: '报表预览', center: true, resizable: true, maximizable: true, focus: true })}); true`)
    await until('report page', async () => (await listTargets(host.cdpPort)).some((t) => t.type === 'page' && t.url === reportUrl))
    await session.evaluate("corvaniHost.getWindow('report-pdf').then((w) => w && w.close())")
    await until('report window closed', async () => !(await listTargets(host.cdpPort)).some((t) => t.url === reportUrl))
  }

  async function printForm () {
    if (!(await session.evaluate(findReportRowScript(formRow.name, formRow.taskName)))) throw new Error('no report row')
    await session.evaluate(`performance.clearMarks('print-form-shown'); ${pressRecordButtonScript(formRow.taskName, 1)}`)
    await session.waitFor("performance.getEntriesByName('print-form-shown').length > 0 && document.querySelector('.print-print') && !document.querySelector('.print-print').disabled", 30000)
    rmSync(pdf, { force: true })
    await session.evaluate("document.querySelector('.print-print').click(); true")
    await until('printed form', () => existsSync(pdf) && statSync(pdf).size > 0 && readablePdf(pdf), 60000)
    await session.evaluate("document.querySelector('.print-centre .ivu-modal-close').click(); true")
    await session.waitFor("document.querySelector('.print-form') === null")
  }

  async function assessment () {
    await session.evaluate(`performance.clearMarks(); location.hash = '#/user/details?uid=${user.id}'; true`)
    await session.waitFor("performance.getEntriesByName('details-shown').length > 0", 60000)
    await session.evaluate("document.querySelector('.details-scale-5').click(); true")
    await session.waitFor("document.querySelector('.details-scale-running.details-scale-5') !== null", 30000)
    const finished = await call('simulator/terminals', { method: 'PUT', token, body: { deviceId: consoleId, finish: [1] } })
    if (finished.code !== 0) throw new Error(finished.msg)
    await session.waitFor(`[...document.querySelectorAll('.ivu-message-notice')].some((n) => n.textContent.includes(${JSON.stringify(OVER)}))`, 30000)
    await session.waitFor("document.querySelector('.details-scale-running') === null", 30000)
  }

  const tenth = Math.max(1, Math.round(rounds / 10))
  for (let round = 1; round <= rounds; round++) {
    const started = Date.now()
    await openScreens()
    await reportWindow()
    await printForm()
    await assessment()
    roundTimes.push(Date.now() - started)
    if (round === 1 || round % tenth === 0 || round === rounds) await report(`after round ${round}`)
  }
  session.close()
} finally {
  await host.stop()
  await stopProcess(service)
  removeDir(temp)
}

const first = figures.find((f) => f.label === 'after round 1')
const last = figures[figures.length - 1]
if (first && last) {
  const change = (now, then) => `${now >= then ? '+' : ''}${((now / then - 1) * 100).toFixed(1)} %`
  console.log(`${rounds} rounds, median round ${(median(roundTimes) / 1000).toFixed(1)} s. ` +
    `End against round 1: PSS ${change(last.pssMb, first.pssMb)} (private memory ${change(last.privateMb, first.privateMb)}), ` +
    `open fds ${change(last.fds, first.fds)} (aim: within 10 %)`)
}
