// The web client from Vite's development server (the configuration `npm run dev` uses) in Chromium
// against the development service: the kit's chunk, taken from the kit's sources with the CommonJS
// modules they need, loads there, so the operator signs in and reaches the screens.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, dirname } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { createRequire } from 'node:module'
import { freePort, startService, stopProcess, launchChromium, openPage, hashPath, missing, DEMO_ACCOUNT, DEMO_PASSWORD } from './harness.mjs'

const web = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'web')

let temp
let service
let server
let browser
let origin

describe('web client from the development server', { skip: missing || false }, () => {
  before(async () => {
    temp = mkdtempSync(join(tmpdir(), 'corvani-web-dev-'))
    const [servicePort, devPort] = [await freePort(), await freePort()]
    origin = `http://127.0.0.1:${devPort}`
    service = await startService(process.env.CORVANI_DEVSERVICE, servicePort, join(temp, 'data'), ['--allow-origin', origin])
    // The client's service origin comes from the environment, as with `npm run dev`.
    process.env.VITE_CORVANI_SERVICE_ORIGIN = `http://127.0.0.1:${servicePort}`
    const { createServer } = await import(pathToFileURL(createRequire(join(web, 'package.json')).resolve('vite')).href)
    server = await createServer({
      root: web,
      configFile: join(web, 'vite.config.js'),
      // Its own pre-bundled modules, not those of a developer's server in the same tree.
      cacheDir: join(temp, 'vite'),
      logLevel: 'warn',
      server: { host: '127.0.0.1', port: devPort, strictPort: true, hmr: false }
    })
    await server.listen()
    browser = await launchChromium()
  })

  after(async () => {
    await browser?.close().catch(() => {})
    await server?.close()
    await stopProcess(service)
    if (temp) rmSync(temp, { recursive: true, force: true })
  })

  it('loads the kit from its sources: "登录" signs in, toasts, the menu and the screens work without an error', async () => {
    const { page, context, lines } = await openPage({ browser })
    const errors = []
    page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()) })
    page.on('pageerror', (error) => errors.push(error.message))
    try {
      await page.goto(`${origin}/#/login`)
      await page.locator('.login-name input').fill(DEMO_ACCOUNT)
      await page.locator('.login-password input').fill(DEMO_PASSWORD)
      await page.locator('.login-submit', { hasText: '登录' }).click()
      // The toast and the main layout come with the kit's chunk.
      await page.locator('.ivu-message-success', { hasText: '登录成功' }).waitFor()
      await page.locator('.header').waitFor()
      assert.equal(hashPath(page), '/')
      // The account menu is placed by Popper.js, which the kit's sources take with require().
      await page.locator('.header-account-trigger').click()
      await page.locator('.ivu-dropdown-item', { hasText: '修改密码' }).waitFor()
      // A screen with the kit's table (which watches its size with element-resize-detector).
      await page.goto(`${origin}/#/report`)
      await page.locator('.ivu-table').first().waitFor()
      assert.deepEqual(errors, [], lines.join('\n'))
    } finally {
      await context.close()
    }
  })
})
