// Runs the real desktop host under Xvfb against the development service and reaches its main
// window through the engine's DevTools protocol (QTWEBENGINE_REMOTE_DEBUGGING, read by Qt itself).
//
// The embedded web client was built for the configured service origin, so the development service
// listens on CORVANI_DEV_PORT (default 47300) here. Needs Node's WebSocket (node 22, or node 20 with
// --experimental-websocket).
import { spawn } from 'node:child_process'
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { listTargets, PageSession } from '../lib/devtools.mjs'
import { freePort, startService, stopProcess } from './harness.mjs'

export { stopProcess }

export const DEV_PORT = Number(process.env.CORVANI_DEV_PORT || 47300)

export const missingHost = [
  process.env.CORVANI_HOST ? '' : 'CORVANI_HOST is not set',
  process.env.CORVANI_DEVSERVICE ? '' : 'CORVANI_DEVSERVICE is not set',
  typeof WebSocket === 'function' ? '' : 'no WebSocket in this node (use --experimental-websocket)'
].filter(Boolean).join('; ')

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

// Starts the development service on the configured port with its own data folder.
export function startDevService (dataDir) {
  return startService(process.env.CORVANI_DEVSERVICE, DEV_PORT, dataDir)
}

// Starts the host under Xvfb in its own process group, with a private home and runtime folder.
// `home` may be reused to keep the engine's caches warm between starts.
export async function startHost (home) {
  const cdpPort = await freePort()
  for (const dir of ['data', 'config', 'cache', 'runtime']) mkdirSync(join(home, dir), { recursive: true, mode: 0o700 })
  const output = { text: '' }
  const child = spawn('xvfb-run', ['-a', '-s', '-screen 0 1440x900x24', process.env.CORVANI_HOST], {
    detached: true,
    stdio: ['ignore', 'pipe', 'pipe'],
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_CACHE_HOME: join(home, 'cache'),
      XDG_RUNTIME_DIR: join(home, 'runtime'),
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${cdpPort}`,
      QT_QPA_PLATFORM: 'xcb'
    }
  })
  child.stdout.on('data', (chunk) => { output.text += chunk })
  child.stderr.on('data', (chunk) => { output.text += chunk })
  return { child, cdpPort, output, stop: () => stopProcess(child, true) }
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
    } catch (e) { /* not listening yet */ }
    await sleep(100)
  }
  throw new Error(`no page at ${prefix} within ${timeoutMs} ms` + (host ? ':\n' + host.output.text : ''))
}

// A debugging-protocol session on one page.
export const cdpSession = (webSocketUrl) => PageSession.open({ webSocketDebuggerUrl: webSocketUrl })

export function tempHome (name) {
  return mkdtempSync(join(tmpdir(), name))
}

export function removeDir (dir) {
  rmSync(dir, { recursive: true, force: true })
}
