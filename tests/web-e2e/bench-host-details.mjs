// Benchmark (prints figures, never fails on a time): inside the real host under Xvfb, against the
// development service holding 100,000 test users and 500,000 assessment records, how long the
// test-user details view takes from the list's details button until the record and its assessment
// records are shown (the view's performance mark "details-shown"). The first visit also loads the
// view's code (with its print code); later visits are reported apart, with their median.
//   CORVANI_HOST=build/host/corvani-test CORVANI_DEVSERVICE=build/devservice/corvani-devservice \
//     node --experimental-websocket tests/web-e2e/bench-host-details.mjs [runs] [users,records]
import { join } from 'node:path'
import {
  missingHost, seedForBenchmark, startDevService, startHost, waitForTarget, cdpSession, stopProcess, tempHome, removeDir
} from './host-harness.mjs'
import { DEMO_ACCOUNT } from './harness.mjs'
import { median } from './bench-figures.mjs'

if (missingHost) {
  console.error(missingHost)
  process.exit(2)
}
const runs = Number(process.argv[2] || 7)
const seed = process.argv[3] || '100000,500000'
const temp = tempHome('corvani-bench-details-')
const dataDir = join(temp, 'service')

seedForBenchmark(dataDir, seed)

// Presses the details button of the list's row `index` and resolves with the time until the view
// sets its mark, the part of it spent waiting for the service, and the records shown.
async function visit (session, index) {
  await session.evaluate(`(() => {
    performance.clearMarks('details-shown')
    performance.clearResourceTimings()
    window.__benchStart = performance.now()
    document.querySelectorAll('.user-table .ivu-table-body .ivu-table-row .user-details')[${index}].click()
  })()`)
  await session.waitFor("performance.getEntriesByName('details-shown').length > 0", 60000)
  return session.evaluate(`(() => {
    const end = performance.getEntriesByName('details-shown')[0].startTime
    const service = performance.getEntriesByType('resource')
      .filter((r) => r.name.includes('/cognition-api/') && r.responseEnd <= end)
      .reduce((longest, r) => Math.max(longest, r.duration), 0)
    return { total: end - window.__benchStart, service, records: document.querySelectorAll('.records-exams .ivu-table-body .ivu-table-row').length }
  })()`)
}

const service = await startDevService(dataDir)
const host = await startHost(join(temp, 'home'))
const later = []
try {
  const target = await waitForTarget(host.cdpPort, 'app://localhost/index.html', 90000, host)
  const session = await cdpSession(target.webSocketDebuggerUrl)
  await session.waitFor("document.querySelector('.login-name input') !== null", 30000)
  await session.evaluate("document.querySelector('.login-name input').focus()")
  await session.send('Input.insertText', { text: DEMO_ACCOUNT })
  await session.evaluate("document.querySelector('.login-submit').click()")
  await session.waitFor("location.hash === '#/' && document.querySelector('.header') !== null", 30000)
  const toList = async () => {
    await session.evaluate("location.hash = '#/user'")
    await session.waitFor("document.querySelectorAll('.user-table .ivu-table-body .ivu-table-row .user-details').length === 10", 30000)
  }
  for (let run = 1; run <= runs; run++) {
    await toList()
    const figures = await visit(session, (run - 1) % 10)
    if (run > 1) later.push(figures.total)
    console.log(`run ${run} (${run === 1 ? 'first visit' : 'again'}): record and ${figures.records} records shown after ` +
      `${figures.total.toFixed(0)} ms (slowest service call ${figures.service.toFixed(0)} ms)`)
  }
  session.close()
} finally {
  await host.stop()
  await stopProcess(service)
  removeDir(temp)
}
if (later.length) {
  // On a machine shared with other work the fastest visit shows what the view needs by itself.
  console.log(`later visits (${later.length}): median ${median(later).toFixed(0)} ms, fastest ${Math.min(...later).toFixed(0)} ms (aim: 200 ms)`)
}
