// Runs the real desktop host under Xvfb against the development service and reaches its main
// window through the engine's DevTools protocol (QTWEBENGINE_REMOTE_DEBUGGING, read by Qt itself).
//
// Everything listens on free ports, so a console running beside the tests disturbs nothing: the
// service starts on a free port, a web bundle is built here for it, and the host's test variant
// (CORVANI_HOST) serves that bundle (CORVANI_TEST_WEB_ROOT) and talks to that service for both the
// API and the update check. Needs Node's WebSocket (node 22, or node 20 with --experimental-websocket).
import { spawn, spawnSync } from 'node:child_process'
import { existsSync, mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { listTargets, PageSession } from '../lib/devtools.mjs'
import { buildBundle, freePort, startService, stopProcess } from './harness.mjs'
import { killRenderer, rendererPids } from '../lib/renderers.mjs'

export { stopProcess }

export const missingHost = [
  process.env.CORVANI_HOST ? '' : 'CORVANI_HOST is not set',
  process.env.CORVANI_DEVSERVICE ? '' : 'CORVANI_DEVSERVICE is not set',
  typeof WebSocket === 'function' ? '' : 'no WebSocket in this node (use --experimental-websocket)'
].filter(Boolean).join('; ')

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

// Fills a service data folder with `seed` ("users,records") synthetic test users and assessment
// records before the service starts (benchmarks); ends the process when seeding fails.
export function seedForBenchmark (dataDir, seed) {
  console.log(`seeding ${seed.replace(',', ' test users and ')} assessment records ...`)
  const seeding = Date.now()
  const seeded = spawnSync(process.env.CORVANI_DEVSERVICE, ['--data-dir', dataDir, '--bench-seed', seed, '--quiet'], {
    stdio: ['ignore', 'ignore', 'inherit'],
    env: { QT_QPA_PLATFORM: 'offscreen', ...process.env }
  })
  if (seeded.status !== 0) {
    console.error('seeding failed')
    process.exit(1)
  }
  console.log(`seeded in ${((Date.now() - seeding) / 1000).toFixed(0)} s`)
}

// The service the next host started talks to (set by startDevService).
let current = null

// Starts the development service on a free port with its own data folder, and builds the web
// bundle for it into `<dataDir>-web` (once per data folder). Resolves with the service's process,
// which also carries `port`, `origin` and `webRoot`.
export async function startDevService (dataDir, args = []) {
  const port = await freePort()
  const webRoot = dataDir.replace(/\/+$/, '') + '-web'
  buildBundle(port, webRoot)
  const child = await startService(process.env.CORVANI_DEVSERVICE, port, dataDir, ['--web-root', webRoot, ...args])
  Object.assign(child, { port, origin: `http://127.0.0.1:${port}`, webRoot })
  current = child
  return child
}

// Starts the host under Xvfb in its own process group, with a private home and runtime folder.
// `home` may be reused to keep the engine's caches warm between starts. Options: `env`, further
// variables of the host's test variant (e.g. CORVANI_TEST_PRINT_PDF); `commands`, the host keeps an
// event log and takes test commands on its standard input (see `command` below).
export async function startHost (home, service = current, { env = {}, commands = false } = {}) {
  if (!service) throw new Error('start the development service first')
  const cdpPort = await freePort()
  for (const dir of ['data', 'config', 'cache', 'runtime']) mkdirSync(join(home, dir), { recursive: true, mode: 0o700 })
  const output = { text: '' }
  const eventLog = join(home, `events-${cdpPort}.log`)
  const child = spawn('xvfb-run', ['-a', '-s', '-screen 0 1440x900x24', process.env.CORVANI_HOST], {
    detached: true,
    stdio: [commands ? 'pipe' : 'ignore', 'pipe', 'pipe'],
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_CACHE_HOME: join(home, 'cache'),
      XDG_RUNTIME_DIR: join(home, 'runtime'),
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${cdpPort}`,
      CORVANI_TEST_WEB_ROOT: service.webRoot,
      CORVANI_TEST_SERVICE_ORIGIN: service.origin,
      CORVANI_TEST_UPDATE_ORIGIN: service.origin,
      QT_QPA_PLATFORM: 'xcb',
      ...(commands ? { CORVANI_TEST_COMMANDS: '1', CORVANI_TEST_EVENT_LOG: eventLog } : {}),
      ...env
    }
  })
  child.stdout.on('data', (chunk) => { output.text += chunk })
  child.stderr.on('data', (chunk) => { output.text += chunk })
  const events = () => existsSync(eventLog) ? readFileSync(eventLog, 'utf8').split('\n').filter(Boolean) : []
  return {
    child,
    cdpPort,
    output,
    home,
    stop: () => stopProcess(child, true),
    // The event log's texts, without their times (with `commands` only).
    events: () => events().map((e) => e.replace(/^\d+ /, '')),
    // Acts on the host's native windows ("grab <label> <file>", "click <label> <button text>") and
    // resolves once the host has recorded the outcome; a failed command rejects.
    async command (line) {
      const seen = events().length
      child.stdin.write(line + '\n')
      const deadline = Date.now() + 30000
      while (Date.now() < deadline) {
        const outcome = events().slice(seen).map((e) => e.replace(/^\d+ /, '')).find((e) => e.startsWith('done ' + line) || e.startsWith('failed ' + line))
        if (outcome) {
          if (outcome.startsWith('failed')) throw new Error(outcome)
          return
        }
        await sleep(50)
      }
      throw new Error('no outcome of ' + line)
    },
    // The X display the host runs on (chosen by xvfb-run), as the environment of an X client:
    // { DISPLAY, XAUTHORITY }.
    display () {
      for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
        try {
          const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
          if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[2]) !== child.pid) continue
          const environ = readFileSync(`/proc/${pid}/environ`, 'utf8')
          const value = (name) => (new RegExp(`(?:^|\\0)${name}=([^\\0]+)`).exec(environ) || [])[1]
          if (value('DISPLAY')) return { DISPLAY: value('DISPLAY'), XAUTHORITY: value('XAUTHORITY') || '' }
        } catch { /* gone or not ours */ }
      }
      return null
    }
  }
}

// The DevTools target of the page whose address starts with `prefix`, once it exists.
export async function waitForTarget (cdpPort, prefix, timeoutMs = 60000, host) {
  const deadline = Date.now() + timeoutMs
  while (Date.now() < deadline) {
    if (host && host.child.exitCode !== null) throw new Error('the host ended:\n' + host.output.text)
    try {
      const targets = await listTargets(cdpPort)
      const target = targets.find((t) => t.type === 'page' && t.url.startsWith(prefix))
      if (target) return target
    } catch { /* not listening yet */ }
    await sleep(100)
  }
  throw new Error(`no page at ${prefix} within ${timeoutMs} ms` + (host ? ':\n' + host.output.text : ''))
}

// Polls `condition` until it gives a truthy value, which it resolves with.
export async function until (what, condition, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs
  while (Date.now() < deadline) {
    const value = await condition()
    if (value) return value
    await sleep(50)
  }
  throw new Error('timed out waiting for ' + what)
}

// Signs in on the web client's sign-in page with `account` (the password is filled in) and waits
// for the home screen.
export async function signIn (session, account) {
  await session.waitFor("document.querySelector('.login-name input') !== null", 30000)
  await session.evaluate("document.querySelector('.login-name input').focus()")
  await session.send('Input.insertText', { text: account })
  await session.evaluate("document.querySelector('.login-submit').click()")
  await session.waitFor("location.hash === '#/' && document.querySelector('.header') !== null", 30000)
}

// Waits until the main window's page answers a call over its bridge. After a reload the engine may
// start the page without the host's scripts; the host then loads it once more, so the page a test
// goes on with is the one whose bridge answers. `what` names the page in the failure.
export async function bridgeAnswers (session, what = 'the page loaded again', timeoutMs = 30000) {
  const answers = "typeof corvaniHost === 'object' && corvaniHost.invoke('get_profile_state', {}).then((s) => typeof s.writable === 'boolean', () => false)"
  await session.waitFor(answers, timeoutMs).catch(() => { throw new Error(`${what} has no bridge that answers`) })
}

// How many times the host has loaded the web client in its main window.
export const webClientLoads = (host) => host.events().filter((e) => e.startsWith('loaded ok app://localhost/index.html')).length

// Kills the main window's newest renderer and waits until the host has noticed its end and loaded
// the web client again.
export async function killMainRendererAndReload (host) {
  const loaded = webClientLoads(host)
  const ends = host.events().filter((e) => e.startsWith('renderer-ended main')).length
  killRenderer(host.child.pid, rendererPids(host.events(), 'main').at(-1))
  await until('the end noticed', () => host.events().filter((e) => e.startsWith('renderer-ended main')).length > ends)
  await until('the web client loaded again', () => webClientLoads(host) > loaded, 60000)
}

// A debugging-protocol session on one page.
export const cdpSession = (webSocketUrl) => PageSession.open({ webSocketDebuggerUrl: webSocketUrl })

export function tempHome (name) {
  return mkdtempSync(join(tmpdir(), name))
}

export function removeDir (dir) {
  rmSync(dir, { recursive: true, force: true })
}
