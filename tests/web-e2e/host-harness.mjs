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
      const response = await fetch(`http://127.0.0.1:${cdpPort}/json/list`)
      const targets = await response.json()
      const target = targets.find((t) => t.type === 'page' && t.url.startsWith(prefix))
      if (target) return target
    } catch (e) { /* not listening yet */ }
    await sleep(100)
  }
  throw new Error(`no page at ${prefix} within ${timeoutMs} ms` + (host ? ':\n' + host.output.text : ''))
}

// A minimal DevTools protocol session over one page's WebSocket.
export async function cdpSession (webSocketUrl) {
  const socket = new WebSocket(webSocketUrl)
  await new Promise((resolve, reject) => {
    socket.addEventListener('open', resolve, { once: true })
    socket.addEventListener('error', () => reject(new Error('DevTools connection failed')), { once: true })
  })
  let nextId = 1
  const pending = new Map()
  const listeners = new Map()
  socket.addEventListener('message', (event) => {
    const message = JSON.parse(event.data)
    if (message.id && pending.has(message.id)) {
      const { resolve, reject } = pending.get(message.id)
      pending.delete(message.id)
      if (message.error) reject(new Error(message.error.message))
      else resolve(message.result)
    } else if (message.method) {
      for (const listener of listeners.get(message.method) || []) listener(message.params)
    }
  })
  const session = {
    send (method, params = {}) {
      const id = nextId++
      socket.send(JSON.stringify({ id, method, params }))
      return new Promise((resolve, reject) => pending.set(id, { resolve, reject }))
    },
    on (method, listener) {
      listeners.set(method, [...(listeners.get(method) || []), listener])
    },
    async evaluate (expression) {
      const result = await session.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true })
      if (result.exceptionDetails) throw new Error(result.exceptionDetails.text + ' ' + (result.exceptionDetails.exception && result.exceptionDetails.exception.description))
      return result.result.value
    },
    async waitFor (expression, timeoutMs = 15000) {
      const deadline = Date.now() + timeoutMs
      while (Date.now() < deadline) {
        if (await session.evaluate(expression).catch(() => false)) return
        await sleep(50)
      }
      throw new Error('timed out waiting for ' + expression)
    },
    close () { socket.close() }
  }
  return session
}

export function tempHome (name) {
  return mkdtempSync(join(tmpdir(), name))
}

export function removeDir (dir) {
  rmSync(dir, { recursive: true, force: true })
}
