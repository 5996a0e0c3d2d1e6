// Browser tests of the web client against the development service.
//
// Needs CORVANI_DEVSERVICE (the service binary). The web bundle's service origin is compiled in, so
// the service must listen where the bundle expects it:
//  - CORVANI_WEB_DIST set: that bundle is served, and the service is started on the loopback port
//    compiled into it (read from the bundle);
//  - otherwise a bundle is built here, into a temporary folder, for a free port chosen here.
// Each suite gets its own service with a temporary data folder, and its own Chromium.
import { spawn, execFileSync } from 'node:child_process'
import { createServer } from 'node:net'
import { mkdtempSync, rmSync, readdirSync, readFileSync, existsSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import { createRequire } from 'node:module'

const here = dirname(fileURLToPath(import.meta.url))
const root = join(here, '..', '..')
const require = createRequire(join(here, '..', 'package.json'))
const { chromium } = require('playwright-core')

export const DEMO_ACCOUNT = process.env.CORVANI_DEMO_ACCOUNT || '13800000000'
export const DEMO_PASSWORD = process.env.CORVANI_DEMO_PASSWORD || 'Corvani@2026'

export const missing = process.env.CORVANI_DEVSERVICE ? '' : 'CORVANI_DEVSERVICE is not set'

export function freePort () {
  return new Promise((resolve, reject) => {
    const server = createServer()
    server.unref()
    server.on('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })
}

// The loopback port compiled into a built bundle.
function compiledPort (dist) {
  const js = join(dist, 'static', 'js')
  for (const name of readdirSync(js)) {
    if (!name.endsWith('.js')) continue
    const match = /http:\/\/(?:127\.0\.0\.1|localhost):(\d+)/.exec(readFileSync(join(js, name), 'utf8'))
    if (match) return Number(match[1])
  }
  throw new Error(`${dist}: no loopback service origin compiled into the bundle`)
}

export function buildBundle (port, outDir) {
  const web = join(root, 'web')
  execFileSync(process.execPath, [join(web, 'node_modules', 'vite', 'bin', 'vite.js'), 'build', '--outDir', outDir, '--emptyOutDir', '--logLevel', 'warn'], {
    cwd: web,
    stdio: ['ignore', 'inherit', 'inherit'],
    env: {
      ...process.env,
      VITE_CORVANI_SERVICE_ORIGIN: `http://127.0.0.1:${port}`,
      CORVANI_WEB_TEST_ROUTES: '1',
      VITE_CORVANI_DEMO_ACCOUNT: DEMO_ACCOUNT,
      VITE_CORVANI_DEMO_PASSWORD: DEMO_PASSWORD
    }
  })
}

// Starts the development service and resolves once it listens; `args` are further flags.
export function startService (binary, port, dataDir, args = []) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ['--port', String(port), '--data-dir', dataDir, ...args], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { QT_QPA_PLATFORM: 'offscreen', ...process.env }
    })
    let output = ''
    const timer = setTimeout(() => {
      child.kill('SIGKILL')
      reject(new Error('the development service did not start within 60 s:\n' + output))
    }, 60000)
    child.stdout.on('data', (chunk) => {
      output += chunk
      if (output.includes(`listening on http://127.0.0.1:${port}`)) {
        clearTimeout(timer)
        resolve(child)
      }
    })
    child.stderr.on('data', (chunk) => { output += chunk })
    child.on('exit', (code) => {
      clearTimeout(timer)
      reject(new Error(`the development service ended with ${code}:\n${output}`))
    })
  })
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

// Ends a process (or, with `group`, its whole process group), forcefully if it lingers.
export async function stopProcess (child, group = false) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return
  const ended = new Promise((resolve) => child.once('exit', resolve))
  const signal = (sig) => { try { group ? process.kill(-child.pid, sig) : child.kill(sig) } catch { /* gone */ } }
  signal('SIGTERM')
  await Promise.race([ended, sleep(5000)])
  if (child.exitCode === null && child.signalCode === null) signal('SIGKILL')
  await Promise.race([ended, sleep(2000)])
}

// Debian's Chromium, headless (CORVANI_CHROMIUM names another).
export function launchChromium () {
  return chromium.launch({
    executablePath: process.env.CORVANI_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync']
  })
}

// `serviceArgs` are further flags of the development service (e.g. a short assessment).
export async function startStack ({ serviceArgs = [] } = {}) {
  const temp = mkdtempSync(join(tmpdir(), 'corvani-web-e2e-'))
  let dist = process.env.CORVANI_WEB_DIST
  let port
  if (dist) {
    if (!existsSync(join(dist, 'index.html'))) throw new Error(`${dist}: no index.html`)
    port = compiledPort(dist)
  } else {
    port = await freePort()
    dist = join(temp, 'web')
    buildBundle(port, dist)
  }
  const serviceFlags = ['--web-root', dist, ...serviceArgs]
  let service = await startService(process.env.CORVANI_DEVSERVICE, port, join(temp, 'data'), serviceFlags)
  const browser = await launchChromium()
  const origin = `http://127.0.0.1:${port}`
  return {
    origin,
    console: `${origin}/console/`,
    browser,
    api: (path, options) => api(origin, path, options),
    // A session token of the demonstration account, for arranging and reading data directly.
    async demoToken () {
      const login = await api(origin, 'admin/login', { method: 'POST', body: { loginName: DEMO_ACCOUNT, password: DEMO_PASSWORD } })
      if (login.code !== 0) throw new Error('demonstration sign-in refused: ' + login.msg)
      return login.data.jwtToken
    },
    // Ends the service alone, for tests of a console whose service stops answering.
    stopService: () => stopProcess(service),
    // Starts it again where it was (same port, data and flags), after `stopService`.
    async startServiceAgain () {
      service = await startService(process.env.CORVANI_DEVSERVICE, port, join(temp, 'data'), serviceFlags)
    },
    async stop () {
      await browser.close().catch(() => {})
      await stopProcess(service)
      rmSync(temp, { recursive: true, force: true })
    }
  }
}

// A direct call of the service's API (for arranging data), answering the parsed envelope.
export async function api (origin, path, { method = 'GET', token = '', body } = {}) {
  const headers = { jwtToken: token }
  if (body !== undefined) headers['Content-Type'] = 'application/json;charset=utf-8'
  const response = await fetch(`${origin}/cognition-api/${path}`, {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body)
  })
  return response.json()
}

// A page with its console lines collected.
export async function openPage (stack) {
  const context = await stack.browser.newContext({ viewport: { width: 1440, height: 900 } })
  const page = await context.newPage()
  const lines = []
  page.on('console', (message) => lines.push(message.text()))
  page.on('pageerror', (error) => lines.push('[pageerror] ' + error.message))
  return { page, context, lines }
}

// Signs in through the sign-in page, as an operator would.
export async function signIn (page, stack, loginName, password) {
  await page.goto(stack.console + '#/login')
  await page.locator('.login-name input').waitFor()
  await page.locator('.login-name input').fill(loginName)
  if (password !== undefined) await page.locator('.login-password input').fill(password)
  await page.locator('.login-submit').click()
  await page.locator('.header').waitFor({ timeout: 10000 })
}

export function hashPath (page) {
  return new URL(page.url()).hash.replace(/^#/, '')
}
