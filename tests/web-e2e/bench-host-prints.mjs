// Benchmark (prints figures, never fails on a time): inside the real host under Xvfb, how long from
// the record button to the form shown in the print centre (the first opening loads the print
// centre's chunk), and from "打印" to the PDF written by the host's print path
// (CORVANI_TEST_PRINT_PDF). Goals: 300 ms and 2 s. With "paper" (root only) the host prints through
// the print dialog to a print system of the benchmark's own (tests/lib/print-system.mjs) instead:
// from "打印" in the dialog to the job accepted ("已发送到打印机"), to the paper written by cups-pdf,
// and the size of the job the queue was given.
//   CORVANI_HOST=build/host/corvani-test CORVANI_DEVSERVICE=build/devservice/corvani-devservice node --experimental-websocket tests/web-e2e/bench-host-prints.mjs [runs] [paper]
import { existsSync, rmSync, statSync } from 'node:fs'
import { join } from 'node:path'
import {
  missingHost, startDevService, startHost, waitForTarget, cdpSession, stopProcess, tempHome, removeDir
} from './host-harness.mjs'
import { api, DEMO_ACCOUNT, DEMO_PASSWORD } from './harness.mjs'
import { seededRow, findReportRowScript, pressRecordButtonScript } from './prints-ui.mjs'
import { median, readablePdf } from './bench-figures.mjs'
import { missingPrintSystem, startPrintSystem } from '../lib/print-system.mjs'

if (missingHost) {
  console.error(missingHost)
  process.exit(2)
}
const runs = Number(process.argv[2] || 5)
const onPaper = process.argv[3] === 'paper'
if (onPaper && missingPrintSystem()) {
  console.error(missingPrintSystem())
  process.exit(2)
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
const temp = tempHome('corvani-bench-prints-')
const pdf = join(temp, 'printed.pdf')
const service = await startDevService(join(temp, 'service'))
const stack = { api: (path, options) => api(service.origin, path, options) }
const login = await stack.api('admin/login', { method: 'POST', body: { loginName: DEMO_ACCOUNT, password: DEMO_PASSWORD } })
const row = await seededRow(stack, login.data.jwtToken, '刘子轩', 2, (r) => r.dsa.dqScore === 69)
const system = onPaper ? await startPrintSystem() : null
if (!onPaper) process.env.CORVANI_TEST_PRINT_PDF = pdf
const host = await startHost(join(temp, 'home'), undefined, onPaper ? { env: { ...system.env, LANG: 'zh_CN.UTF-8' }, commands: true } : {})
const opens = []
const prints = []
const papers = []
const jobSizes = []

// Through the print dialog: "打印" pressed there once it is shown; the time to the job accepted.
async function printOnPaper (session) {
  const seen = host.events().length
  const jobs = system.jobFiles().length
  await session.evaluate("document.querySelector('.print-print').click(); true")
  while (!host.events().slice(seen).some((e) => e.startsWith('dialog print '))) await sleep(10)
  const start = Date.now()
  await host.command('modal 打印')
  await session.waitFor("[...document.querySelectorAll('.ivu-message-notice')].some((m) => m.textContent.includes('已发送到打印机'))", 30000)
  const accepted = Date.now() - start
  await system.paper(jobs + 1)
  papers.push(Date.now() - start)
  jobSizes.push(statSync(system.jobFiles()[jobs]).size)
  await session.waitFor("document.querySelectorAll('.ivu-message-notice').length === 0", 30000)
  return accepted
}
try {
  const target = await waitForTarget(host.cdpPort, 'app://localhost/index.html', 90000, host)
  const session = await cdpSession(target.webSocketDebuggerUrl)
  await session.waitFor("document.querySelector('.login-name input') !== null", 30000)
  await session.evaluate(`localStorage.setItem('account', ${JSON.stringify(JSON.stringify(login.data))}); location.hash = '#/report'; location.reload(); true`)
  await session.waitFor("document.querySelector('.header') !== null", 30000)
  if (!(await session.evaluate(findReportRowScript(row.name, row.taskName)))) throw new Error('no report row ' + row.taskName)
  const open = pressRecordButtonScript(row.taskName, 1)
  for (let run = 1; run <= runs + 1; run++) {
    const shown = await session.evaluate(`new Promise((resolve) => {
      performance.clearMarks('print-form-shown')
      const start = performance.now()
      new PerformanceObserver((list, observer) => {
        const [mark] = list.getEntriesByName('print-form-shown')
        if (!mark) return
        observer.disconnect()
        resolve(mark.startTime - start)
      }).observe({ type: 'mark' });
      ${open}
    })`)
    await session.waitFor("document.querySelector('.print-print') && !document.querySelector('.print-print').disabled")
    let printed
    if (onPaper) {
      printed = await printOnPaper(session)
    } else {
      rmSync(pdf, { force: true })
      const start = Date.now()
      await session.evaluate("document.querySelector('.print-print').click(); true")
      while (!(existsSync(pdf) && statSync(pdf).size > 0 && readablePdf(pdf))) await sleep(10)
      printed = Date.now() - start
    }
    await session.evaluate("document.querySelector('.print-centre .ivu-modal-close').click(); true")
    await session.waitFor("document.querySelector('.print-form') === null")
    // The first opening loads the chunk; it is reported but left out of the medians.
    console.log(`run ${run} (${run === 1 ? 'first' : 'again'}): record button to form shown ${shown.toFixed(0)} ms, ` +
      (onPaper ? `"打印" to job accepted ${printed} ms, to paper ${papers.at(-1)} ms, job ${jobSizes.at(-1)} B` : `"打印" to PDF ${printed} ms`))
    if (run > 1) {
      opens.push(shown)
      prints.push(printed)
    }
  }
  session.close()
} finally {
  await host.stop()
  if (system) await system.remove()
  await stopProcess(service)
  removeDir(temp)
}

console.log(`median of ${opens.length} runs: record button to form shown ${median(opens).toFixed(0)} ms (goal: 300 ms); ` +
  (onPaper
    ? `"打印" to job accepted ${median(prints)} ms, to paper ${median(papers)} ms; job ${median(jobSizes)} B`
    : `"打印" to PDF written ${median(prints)} ms (goal: 2000 ms)`))
