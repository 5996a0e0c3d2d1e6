// Benchmark (prints figures, never fails on a time): inside the real host under Xvfb, against the
// development service holding 100,000 test users and 500,000 assessment records, how long each
// screen takes from switching to its route until it is shown and the next frame is painted, weighed
// against a floor measured in the same run: the test bundle's `bench/floor` route, the main layout
// with a static ten-row table of the UI kit and no service call.
//
// Every visit starts on the empty test route `bench/rest`. Each round reloads the console (signed in)
// and waits until it is idle, then visits every screen once (first visits, which also load the
// screen's code) and once more (later visits). A screen's own time is its time less the time it
// waited for the service (the union of its calls' intervals); ratios are own time over the floor's
// time of the same kind of visit. Figures are medians over the rounds.
//   CORVANI_HOST=build/host/corvani-test CORVANI_DEVSERVICE=build/devservice/corvani-devservice \
//     node --experimental-websocket tests/web-e2e/bench-host-screens.mjs [rounds] [users,records] [trace-dir]
// With a trace folder, after the rounds one first visit (after a reload, in the rounds' order) and
// one later visit of each screen are also recorded as performance traces of the engine (open them in
// the browser's performance panel), their main-thread time summed up by kind; another first and
// another later visit are profiled, their script time charged to the client's source files and
// libraries.
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import {
  missingHost, seedForBenchmark, startDevService, startHost, waitForTarget, cdpSession, stopProcess, tempHome, removeDir
} from './host-harness.mjs'
import { api, DEMO_ACCOUNT, DEMO_PASSWORD } from './harness.mjs'
import { traceVisit } from './bench-trace.mjs'
import { profileVisit, sourceLookup } from './bench-profile.mjs'
import { median } from './bench-figures.mjs'

if (missingHost) {
  console.error(missingHost)
  process.exit(2)
}
const rounds = Number(process.argv[2] || 15)
const seed = process.argv[3] || '100000,500000'
const traceDir = process.argv[4] || ''
const temp = tempHome('corvani-bench-screens-')
const dataDir = join(temp, 'service')

seedForBenchmark(dataDir, seed)

// What each screen shows when it is ready: the performance mark it sets, or a number of elements.
const SCREENS = [
  { name: 'floor', path: () => '/bench/floor', ready: { mark: 'floor-shown' } },
  { name: 'dashboard', path: () => '/', ready: { mark: 'home-figures-drawn' } },
  { name: 'test-user list', path: () => '/user', ready: { selector: '.user-table .ivu-table-body .ivu-table-row', count: 10 } },
  { name: 'details', path: (visit) => '/user/details?uid=' + uids[visit % uids.length], ready: { mark: 'details-shown' } },
  { name: 'report centre', path: () => '/report', ready: { mark: 'report-first-page' } }
]

// Installed in the page after every load: `__benchVisit(path, ready)` switches to the route and
// resolves with the moments it started, was shown and the next frame was painted, and the time spent
// waiting for the service; `__benchQuiet()` resolves once no request of the page is open.
const HELPERS = `(() => {
  if (window.__benchVisit) return true
  let open = 0
  let quiet = []
  const send = XMLHttpRequest.prototype.send
  XMLHttpRequest.prototype.send = function (...args) {
    open++
    this.addEventListener('loadend', () => {
      open--
      if (open === 0) { const waiting = quiet; quiet = []; waiting.forEach((resolve) => setTimeout(resolve)) }
    })
    return send.apply(this, args)
  }
  window.__benchQuiet = () => new Promise((resolve) => open === 0 ? resolve() : quiet.push(resolve))
  window.__benchVisit = (path, ready) => new Promise((resolve) => {
    performance.clearResourceTimings()
    const originalMark = performance.mark
    let observer = null
    let finished = false
    const finish = (shown) => {
      if (finished) return
      finished = true
      performance.mark = originalMark
      if (observer) observer.disconnect()
      requestAnimationFrame(() => setTimeout(() => {
        const painted = performance.now()
        const calls = performance.getEntriesByType('resource')
          .filter((r) => r.name.includes('/cognition-api/') && r.startTime >= start && r.responseEnd <= shown)
          .map((r) => [r.startTime, r.responseEnd]).sort((a, b) => a[0] - b[0])
        let service = 0
        let until = start
        for (const [from, to] of calls) {
          if (to > until) { service += to - Math.max(from, until); until = to }
        }
        resolve({ shown: shown - start, painted: painted - start, service })
      }))
    }
    if (ready.mark) {
      performance.mark = function (name, ...rest) {
        const entry = originalMark.call(performance, name, ...rest)
        if (name === ready.mark) finish(performance.now())
        return entry
      }
    } else {
      observer = new MutationObserver(() => {
        if (document.querySelectorAll(ready.selector).length >= ready.count) finish(performance.now())
      })
      observer.observe(document.body, { childList: true, subtree: true })
    }
    const start = performance.now()
    location.hash = '#' + path
  })
  return true
})()`

async function toRest (session) {
  await session.evaluate("location.hash = '#/bench/rest'")
  await session.waitFor("document.querySelector('.bench-rest') !== null", 30000)
  await session.evaluate('__benchQuiet()')
}

async function visit (session, screen, index) {
  await toRest(session)
  const figures = await session.evaluate(`__benchVisit(${JSON.stringify(screen.path(index))}, ${JSON.stringify(screen.ready)})`)
  await session.evaluate('__benchQuiet()')
  return { ...figures, own: figures.painted - figures.service }
}

// Reloads the console (the stored sign-in keeps it signed in) and waits until it is idle.
async function reload (session) {
  await session.evaluate("location.hash = '#/bench/rest'; location.reload(); true")
  await session.waitFor("document.querySelector('.bench-rest') !== null && document.querySelector('.header') !== null", 30000)
  await session.evaluate(HELPERS)
  await session.evaluate('__benchQuiet()')
  await session.evaluate('new Promise((resolve) => requestIdleCallback(() => resolve(true), { timeout: 2000 }))')
  await session.evaluate('__benchQuiet()')
}

const service = await startDevService(dataDir)
const login = await api(service.origin, 'admin/login', { method: 'POST', body: { loginName: DEMO_ACCOUNT, password: DEMO_PASSWORD } })
const list = await api(service.origin, 'test/user/list?page=1&pageSize=20&status=&name=&phone=', { token: login.data.jwtToken })
const uids = list.data.rows.map((row) => row.id)
const host = await startHost(join(temp, 'home'))
const results = Object.fromEntries(SCREENS.map((s) => [s.name, { first: [], later: [] }]))
let serviceStart = null
try {
  const target = await waitForTarget(host.cdpPort, 'app://localhost/index.html', 90000, host)
  const session = await cdpSession(target.webSocketDebuggerUrl)
  await session.waitFor("document.querySelector('.login-name input') !== null", 30000)
  await session.evaluate("document.querySelector('.login-name input').focus()")
  await session.send('Input.insertText', { text: DEMO_ACCOUNT })
  await session.evaluate("document.querySelector('.login-submit').click()")
  await session.waitFor("location.hash === '#/' && document.querySelector('.header') !== null", 30000)
  // The dashboard sign-in opened is the first that asked the service for its figures.
  serviceStart = await session.evaluate(`new Promise((resolve) => {
    const check = () => {
      const calls = performance.getEntriesByType('resource').filter((r) => r.name.includes('/cognition-api/statistics/'))
      if (calls.length >= 3) resolve(calls.map((r) => r.duration).reduce((a, b) => a + b, 0))
      else setTimeout(check, 20)
    }
    check()
  })`)
  for (let round = 1; round <= rounds; round++) {
    await reload(session)
    const line = []
    for (const [kind, offset] of [['first', 0], ['later', 1]]) {
      for (const screen of SCREENS) {
        const figures = await visit(session, screen, 2 * round + offset)
        results[screen.name][kind].push(figures)
        line.push(`${screen.name} ${kind} ${figures.painted.toFixed(0)}/${figures.service.toFixed(0)}`)
      }
    }
    console.log(`round ${round}: ${line.join(', ')} (ms, total/service)`)
  }
  if (traceDir) {
    const lookup = sourceLookup(service.webRoot)
    // First visits, in the rounds' order after a reload: one round traced, another profiled.
    const screenVisit = (screen, index) => () => session.evaluate(`__benchVisit(${JSON.stringify(screen.path(index))}, ${JSON.stringify(screen.ready)})`)
    await reload(session)
    for (const screen of SCREENS) {
      await toRest(session)
      const trace = await traceVisit(session, screenVisit(screen, 0))
      const file = join(traceDir, `trace-first-${screen.name.replace(/\W+/g, '-')}.json`)
      writeFileSync(file, JSON.stringify(trace.events))
      console.log(`trace of a first visit of ${screen.name}: ${trace.summary} (${file})`)
    }
    await reload(session)
    for (const screen of SCREENS) {
      await toRest(session)
      const costs = await profileVisit(session, lookup, screenVisit(screen, 2))
      console.log(`  profile of a first visit of ${screen.name}: ${costs.slice(0, 10).map(([where, ms]) => `${where} ${ms.toFixed(1)}`).join(', ')} (ms of script)`)
    }
    for (const screen of SCREENS) {
      await toRest(session)
      const trace = await traceVisit(session, () => session.evaluate(`__benchVisit(${JSON.stringify(screen.path(1))}, ${JSON.stringify(screen.ready)})`))
      const file = join(traceDir, `trace-${screen.name.replace(/\W+/g, '-')}.json`)
      writeFileSync(file, JSON.stringify(trace.events))
      console.log(`trace of a later visit of ${screen.name}: ${trace.summary} (${file})`)
      await toRest(session)
      const costs = await profileVisit(session, lookup, () => session.evaluate(`__benchVisit(${JSON.stringify(screen.path(3))}, ${JSON.stringify(screen.ready)})`))
      console.log(`  profile of another: ${costs.slice(0, 10).map(([where, ms]) => `${where} ${ms.toFixed(1)}`).join(', ')} (ms of script)`)
    }
  }
  session.close()
} finally {
  await host.stop()
  await stopProcess(service)
  removeDir(temp)
}

const of = (visits, key) => median(visits.map((v) => v[key]))
const ms = (value) => `${value.toFixed(0)} ms`
console.log(`\nthe dashboard opened by sign-in waited ${ms(serviceStart || 0)} for its three figures (the service's first count)`)
console.log(`medians of ${rounds} rounds; time = switch to shown and painted, own = time less service wait, ratio = own / floor`)
const floor = { first: of(results.floor.first, 'painted'), later: of(results.floor.later, 'painted') }
for (const kind of ['first', 'later']) {
  console.log(`${kind} visits (floor ${ms(floor[kind])}):`)
  for (const screen of SCREENS) {
    const visits = results[screen.name][kind]
    const own = of(visits, 'own')
    console.log(`  ${screen.name.padEnd(15)} time ${ms(of(visits, 'painted')).padStart(7)} (shown ${ms(of(visits, 'shown'))}), ` +
      `service ${ms(of(visits, 'service')).padStart(6)}, own ${ms(own).padStart(6)}, ratio ${(own / floor[kind]).toFixed(2)}`)
  }
}
console.log('aims (quiet machine): every first visit own ≤ 2 × floor; every later visit own ≤ 100 ms where the floor allows it')
const worst = (kind) => Math.max(...SCREENS.filter((s) => s.name !== 'floor').map((s) => of(results[s.name][kind], 'own') / floor[kind]))
const slowestLater = Math.max(...SCREENS.filter((s) => s.name !== 'floor').map((s) => of(results[s.name].later, 'own')))
console.log(`highest first-visit ratio ${worst('first').toFixed(2)}; slowest later visit own ${ms(slowestLater)} (floor ${ms(floor.later)})`)
