// Benchmark (prints figures, never fails on a time): inside the real host under Xvfb, against the
// development service holding 100,000 test users and 500,000 assessment records, how long the
// dashboard takes from entering "/" until its counters and both charts are drawn, and the report
// centre from entering "/report" until its first page is shown. The first visit of each screen
// also loads its code; later visits are reported apart, with their median.
//   CORVANI_HOST=build/host/corvani-test CORVANI_DEVSERVICE=build/devservice/corvani-devservice \
//     node --experimental-websocket tests/web-e2e/bench-host-screens.mjs [runs] [users,records]
import { join } from 'node:path'
import {
  missingHost, seedForBenchmark, startDevService, startHost, waitForTarget, cdpSession, stopProcess, tempHome, removeDir
} from './host-harness.mjs'
import { DEMO_ACCOUNT } from './harness.mjs'

if (missingHost) {
  console.error(missingHost)
  process.exit(2)
}
const runs = Number(process.argv[2] || 7)
const seed = process.argv[3] || '100000,500000'
const temp = tempHome('corvani-bench-screens-')
const dataDir = join(temp, 'service')

seedForBenchmark(dataDir, seed)

// Enters a route and resolves with the time until the screen sets its mark, and the part of it
// spent waiting for the service (the screens' calls run one after the other).
async function enter (session, path, mark) {
  await session.evaluate(`(() => {
    performance.clearMarks('${mark}')
    performance.clearResourceTimings()
    window.__benchStart = performance.now()
    location.hash = '#${path}'
  })()`)
  await session.waitFor(`performance.getEntriesByName('${mark}').length > 0`, 60000)
  return session.evaluate(`(() => {
    const end = performance.getEntriesByName('${mark}')[0].startTime
    const service = performance.getEntriesByType('resource')
      .filter((r) => r.name.includes('/cognition-api/') && r.responseEnd <= end)
      .reduce((sum, r) => sum + r.duration, 0)
    return { total: end - window.__benchStart, service }
  })()`)
}

const service = await startDevService(dataDir)
const host = await startHost(join(temp, 'home'))
const figures = { home: [], report: [] }
try {
  const target = await waitForTarget(host.cdpPort, 'app://localhost/index.html', 90000, host)
  const session = await cdpSession(target.webSocketDebuggerUrl)
  await session.waitFor("document.querySelector('.login-name input') !== null", 30000)
  await session.evaluate("document.querySelector('.login-name input').focus()")
  await session.send('Input.insertText', { text: DEMO_ACCOUNT })
  await session.evaluate("document.querySelector('.login-submit').click()")
  await session.waitFor("location.hash === '#/' && document.querySelector('.header') !== null", 30000)
  // Leave the dashboard that sign-in opened, so that every measured visit starts from elsewhere.
  await session.evaluate("location.hash = '#/about'")
  await session.waitFor("document.querySelectorAll('.about-line').length > 0", 30000)
  for (let run = 1; run <= runs; run++) {
    const home = await enter(session, '/', 'home-figures-drawn')
    const report = await enter(session, '/report', 'report-first-page')
    await session.evaluate("location.hash = '#/about'")
    await session.waitFor("document.querySelectorAll('.about-line').length > 0", 30000)
    const label = run === 1 ? 'first visit' : 'again'
    if (run > 1) {
      figures.home.push(home.total)
      figures.report.push(report.total)
    }
    const show = (f) => `${f.total.toFixed(0)} ms (service ${f.service.toFixed(0)} ms)`
    console.log(`run ${run} (${label}): "/" counters and charts drawn after ${show(home)}; "/report" first page after ${show(report)}`)
  }
  session.close()
} finally {
  await host.stop()
  await stopProcess(service)
  removeDir(temp)
}
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
if (figures.home.length) {
  // On a machine shared with other work the fastest visit shows what the screens need by themselves.
  console.log(`later visits (${figures.home.length}): "/" median ${median(figures.home).toFixed(0)} ms, fastest ` +
    `${Math.min(...figures.home).toFixed(0)} ms (aim: 300 ms); "/report" median ${median(figures.report).toFixed(0)} ms, ` +
    `fastest ${Math.min(...figures.report).toFixed(0)} ms (aim: 200 ms)`)
}
