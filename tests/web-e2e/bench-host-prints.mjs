// Benchmark (prints figures, never fails on a time): inside the real host under Xvfb, how long from
// the record button to the form shown in the print centre (the first opening loads the print
// centre's chunk), and from "打印" to the PDF written by the host's print path
// (CORVANI_TEST_PRINT_PDF). Goals: 300 ms and 2 s.
//   CORVANI_HOST=build/host/corvani-test CORVANI_DEVSERVICE=build/devservice/corvani-devservice node --experimental-websocket tests/web-e2e/bench-host-prints.mjs [runs]
import { existsSync, rmSync, statSync } from 'node:fs'
import { join } from 'node:path'
import {
  missingHost, startDevService, startHost, waitForTarget, cdpSession, stopProcess, tempHome, removeDir
} from './host-harness.mjs'
import { api, DEMO_ACCOUNT, DEMO_PASSWORD } from './harness.mjs'
import { seededRow, findReportRowScript, pressRecordButtonScript } from './prints-ui.mjs'
import { median, readablePdf } from './bench-figures.mjs'

if (missingHost) {
  console.error(missingHost)
  process.exit(2)
}
const runs = Number(process.argv[2] || 5)
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
const temp = tempHome('corvani-bench-prints-')
const pdf = join(temp, 'printed.pdf')
const service = await startDevService(join(temp, 'service'))
const stack = { api: (path, options) => api(service.origin, path, options) }
const login = await stack.api('admin/login', { method: 'POST', body: { loginName: DEMO_ACCOUNT, password: DEMO_PASSWORD } })
const row = await seededRow(stack, login.data.jwtToken, '刘子轩', 2, (r) => r.dsa.dqScore === 69)
process.env.CORVANI_TEST_PRINT_PDF = pdf
const host = await startHost(join(temp, 'home'))
const opens = []
const prints = []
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
    rmSync(pdf, { force: true })
    const start = Date.now()
    await session.evaluate("document.querySelector('.print-print').click(); true")
    while (!(existsSync(pdf) && statSync(pdf).size > 0 && readablePdf(pdf))) await sleep(10)
    const printed = Date.now() - start
    await session.evaluate("document.querySelector('.print-centre .ivu-modal-close').click(); true")
    await session.waitFor("document.querySelector('.print-form') === null")
    // The first opening loads the chunk; it is reported but left out of the medians.
    console.log(`run ${run} (${run === 1 ? 'first' : 'again'}): record button to form shown ${shown.toFixed(0)} ms, "打印" to PDF ${printed} ms`)
    if (run > 1) {
      opens.push(shown)
      prints.push(printed)
    }
  }
  session.close()
} finally {
  await host.stop()
  await stopProcess(service)
  removeDir(temp)
}

console.log(`median of ${opens.length} runs: record button to form shown ${median(opens).toFixed(0)} ms (goal: 300 ms); ` +
  `"打印" to PDF written ${median(prints)} ms (goal: 2000 ms)`)
