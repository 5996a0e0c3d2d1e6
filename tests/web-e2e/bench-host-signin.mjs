// Benchmark (prints figures, never fails on a time): how long the sign-in page takes, inside the
// real host under Xvfb, from the navigation to index.html until it is ready for input (form shown,
// Enter armed). Runs the host several times with one warm profile and prints each run and the median.
//   CORVANI_HOST=build/host/corvani-test CORVANI_DEVSERVICE=build/devservice/corvani-devservice node --experimental-websocket tests/web-e2e/bench-host-signin.mjs [runs]
import { join } from 'node:path'
import {
  missingHost, startDevService, startHost, waitForTarget, cdpSession, stopProcess, tempHome, removeDir
} from './host-harness.mjs'
import { median } from './bench-figures.mjs'

if (missingHost) {
  console.error(missingHost)
  process.exit(2)
}
const runs = Number(process.argv[2] || 5)
const temp = tempHome('corvani-bench-')
const service = await startDevService(join(temp, 'service'))
const figures = []
try {
  for (let run = 1; run <= runs + 1; run++) {
    const host = await startHost(join(temp, 'home'))
    try {
      const target = await waitForTarget(host.cdpPort, 'app://localhost/index.html', 90000, host)
      const session = await cdpSession(target.webSocketDebuggerUrl)
      await session.waitFor("performance.getEntriesByName('sign-in-interactive').length > 0", 30000)
      const timing = await session.evaluate(`(() => {
        const nav = performance.getEntriesByType('navigation')[0]
        return {
          interactive: performance.getEntriesByName('sign-in-interactive')[0].startTime,
          fetchStart: nav.fetchStart,
          responseEnd: nav.responseEnd,
          domContentLoaded: nav.domContentLoadedEventEnd
        }
      })()`)
      session.close()
      // The first start fills the engine's caches; it is reported but left out of the median.
      const label = run === 1 ? 'cold' : 'warm'
      if (run > 1) figures.push(timing)
      // The split shows what the engine and host spend before index.html arrives and what the
      // client itself needs after it.
      console.log(`run ${run} (${label}): interactive ${timing.interactive.toFixed(0)} ms after navigation ` +
        `(index.html requested at ${timing.fetchStart.toFixed(0)}, received at ${timing.responseEnd.toFixed(0)}, ` +
        `DOMContentLoaded at ${timing.domContentLoaded.toFixed(0)}; client part ${(timing.interactive - timing.responseEnd).toFixed(0)} ms)`)
    } finally {
      await host.stop()
    }
  }
} finally {
  await stopProcess(service)
  removeDir(temp)
}
console.log(`median of ${figures.length} warm runs: interactive ${median(figures.map((t) => t.interactive)).toFixed(0)} ms after navigation ` +
  `(goal: within 300 ms); index.html received at ${median(figures.map((t) => t.responseEnd)).toFixed(0)} ms; ` +
  `client part ${median(figures.map((t) => t.interactive - t.responseEnd)).toFixed(0)} ms`)
