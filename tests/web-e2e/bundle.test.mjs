// The production bundle of the web client: one stylesheet, three scripts that index.html loads
// (runtime, libraries, application), the UI kit's chunk and one lazily loaded chunk per screen, each
// with its source map, relative addresses, no inline script, and the files the screens name by
// address. Checks CORVANI_WEB_DIST when set, else a bundle built here.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'

const web = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'web')
let dist
let temp = null

// What index.html loads: its scripts (entry and preloads) and its stylesheet.
function loadedBySignIn () {
  const html = readFileSync(join(dist, 'index.html'), 'utf8')
  return [...html.matchAll(/(?:src|href)="\.\/(static\/(?:js|css)\/[^"]+\.(?:js|css))"/g)].map((m) => m[1])
}

// Text that only the UI kit's chunk holds (a component that the sign-in page does not draw).
const KIT_CHUNK_MARK = 'ivu-date-picker'

// The code before sign-in must not grow beyond what it was when the kit was loaded whole at start.
const SIGN_IN_CODE_LIMIT = 1210631

function listFiles (dir, prefix = '') {
  return readdirSync(dir).flatMap((name) => statSync(join(dir, name)).isDirectory()
    ? listFiles(join(dir, name), prefix + name + '/')
    : [prefix + name])
}

describe('production bundle', () => {
  before(() => {
    dist = process.env.CORVANI_WEB_DIST
    if (!dist || !existsSync(join(dist, 'index.html'))) {
      temp = mkdtempSync(join(tmpdir(), 'corvani-bundle-'))
      dist = join(temp, 'web')
      execFileSync(process.execPath, [join(web, 'node_modules/vite/bin/vite.js'), 'build', '--outDir', dist, '--emptyOutDir', '--logLevel', 'warn'], { cwd: web, stdio: 'inherit' })
    }
  })

  after(() => {
    if (temp) rmSync(temp, { recursive: true, force: true })
  })

  it('index.html loads one stylesheet and the runtime, libraries and application scripts, all relative', () => {
    const html = readFileSync(join(dist, 'index.html'), 'utf8')
    const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)]
    assert.equal(scripts.length, 1)
    assert.match(scripts[0][1], /type="module"/)
    assert.match(scripts[0][1], /src="\.\/static\/js\/runtime\.[\w-]+\.js"/)
    assert.equal(scripts[0][2].trim(), '', 'no inline script')
    const preloads = [...html.matchAll(/<link rel="modulepreload"[^>]*href="([^"]+)"/g)].map((m) => m[1])
    assert.equal(preloads.length, 2)
    assert.match(preloads.find((p) => p.includes('libraries')), /^\.\/static\/js\/libraries\.[\w-]+\.js$/)
    assert.match(preloads.find((p) => p.includes('application')), /^\.\/static\/js\/application\.[\w-]+\.js$/)
    const sheets = [...html.matchAll(/<link rel="stylesheet"[^>]*href="([^"]+)"/g)].map((m) => m[1])
    assert.equal(sheets.length, 1)
    assert.match(sheets[0], /^\.\/static\/css\/app\.[\w-]+\.css$/)
    assert.doesNotMatch(html, /\son[a-z]+=/i, 'no inline event handler')
    assert.doesNotMatch(html, /(src|href)="\/(?!\/)/, 'no address from the site root')
  })

  it('every script and the stylesheet have their source maps, and nothing else is a script', () => {
    const files = listFiles(dist)
    const code = files.filter((f) => /\.(js|css)$/.test(f))
    const scripts = code.filter((f) => f.endsWith('.js')).map((f) => f.replace(/\.[\w-]+\.js$/, ''))
    for (const name of ['application', 'libraries', 'runtime']) assert.ok(scripts.includes('static/js/' + name), name)
    assert.ok(scripts.every((f) => f.startsWith('static/js/')))
    assert.equal(code.filter((f) => f.endsWith('.css')).length, 1)
    for (const file of code) {
      assert.ok(files.includes(file + '.map'), file + ' has a map')
      const map = JSON.parse(readFileSync(join(dist, file + '.map'), 'utf8'))
      assert.equal(map.version, 3)
      assert.ok(map.sources.length > 0)
      const name = file.split('/').pop()
      assert.match(readFileSync(join(dist, file), 'utf8'), new RegExp(`sourceMappingURL=${name.replace(/\./g, '\\.')}\\.map`))
    }
  })

  it('every screen but sign-in is a chunk of its own, not loaded by index.html', () => {
    const html = readFileSync(join(dist, 'index.html'), 'utf8')
    const loaded = [...html.matchAll(/(?:src|href)="\.\/(static\/js\/[^"]+\.js)"/g)].map((m) => m[1])
    const application = readFileSync(join(dist, loaded.find((f) => f.includes('application'))), 'utf8')
    const lazy = listFiles(join(dist, 'static/js')).filter((f) => f.endsWith('.js') && !loaded.includes('static/js/' + f))
    assert.ok(lazy.length >= 7, 'the main layout and the six screens are lazy: ' + lazy.join(' '))
    // A chunk is imported by the application or by another lazy chunk (the print centre by the
    // main layout, when a form is first asked for).
    const code = (file) => readFileSync(join(dist, 'static/js', file), 'utf8')
    for (const file of lazy) {
      const importers = [application, ...lazy.filter((other) => other !== file).map(code)]
      assert.ok(importers.some((text) => text.includes(file)), file + ' is imported lazily')
    }
  })

  it('the UI kit\'s chunk is a chunk of its own that index.html does not load, imported only by the kit\'s loader', () => {
    const loaded = loadedBySignIn()
    const scripts = listFiles(join(dist, 'static/js')).filter((f) => f.endsWith('.js'))
    const code = (file) => readFileSync(join(dist, 'static/js', file), 'utf8')
    const holding = scripts.filter((f) => code(f).includes(KIT_CHUNK_MARK))
    assert.deepEqual(holding.map((f) => f.replace(/\.[\w-]+\.js$/, '')), ['kit'])
    assert.ok(!loaded.includes('static/js/' + holding[0]), 'index.html does not load ' + holding[0])
  })

  it('the kit\'s and each screen\'s chunk is named by its own address, and that address is the very chunk its dynamic import loads', () => {
    const scripts = listFiles(join(dist, 'static/js')).filter((f) => f.endsWith('.js'))
    const code = (file) => readFileSync(join(dist, 'static/js', file), 'utf8')
    const application = loadedBySignIn().find((f) => f.includes('/application.')).replace('static/js/', '')
    // Rollup's file URL of an emitted chunk, resolved against the application's own URL.
    const addresses = [...code(application).matchAll(/new URL\("([^"/]+\.js)",import\.meta\.url\)/g)].map((m) => m[1])
    const imported = [...code(application).matchAll(/import\("\.\/([^"]+\.js)"\)/g)].map((m) => m[1])
    // One address for each chunk the application imports dynamically (the kit and the screens),
    // each named once and imported once.
    assert.deepEqual([...addresses].sort(), [...imported].sort())
    assert.equal(new Set(addresses).size, addresses.length, addresses.join(' '))
    // Each holds its module itself, found in no other script: the chunk the dynamic import loads
    // is the one the address names (not a second copy, nor a facade that imports the first), so a
    // retry under a fresh address evaluates nothing twice.
    const holders = new Map()
    for (const file of scripts) {
      const sources = JSON.parse(readFileSync(join(dist, 'static/js', file + '.map'), 'utf8')).sources
      for (const source of sources) {
        const module = /\/web\/(src\/.*)$/.exec(source)
        if (module) holders.set(module[1], [...(holders.get(module[1]) || []), file])
      }
    }
    const held = addresses.flatMap((file) => [...holders].filter(([, files]) => files.includes(file)).map(([module]) => module))
    for (const module of ['src/assets/js/kitParts.js', 'src/pages/dashboard/index.vue', 'src/pages/index/index.vue',
      'src/pages/user/index.vue', 'src/pages/user/details.vue', 'src/pages/report/index.vue',
      'src/pages/setting/index.vue', 'src/pages/about/index.vue', 'src/pages/task/details.vue']) {
      assert.ok(held.includes(module), module + ' is in a chunk named by its address')
      assert.equal(holders.get(module).length, 1, module + ' is in ' + holders.get(module).join(' '))
    }
    // No chunk imports them statically: a retry's fresh address must not leave a chunk bound to
    // the failed one, nor a second copy.
    for (const file of scripts) {
      for (const address of addresses) {
        assert.doesNotMatch(code(file), new RegExp(`(from|import)\\s*"\\./${address.replace(/[.]/g, '\\.')}"`), file + ' imports ' + address)
      }
    }
  })

  it('each of the kit\'s modules is in one script only, taken from the kit\'s per-component sources', () => {
    const scripts = listFiles(join(dist, 'static/js')).filter((f) => f.endsWith('.js'))
    const holders = new Map()
    for (const file of scripts) {
      const map = JSON.parse(readFileSync(join(dist, 'static/js', file + '.map'), 'utf8'))
      for (const source of map.sources) {
        const kitModule = /node_modules\/view-design\/(.*)$/.exec(source)
        if (!kitModule) continue
        holders.set(kitModule[1], [...(holders.get(kitModule[1]) || []), file])
      }
    }
    assert.ok(holders.size > 0, 'the kit is in the bundle')
    const twice = [...holders].filter(([, files]) => files.length > 1)
    assert.deepEqual(twice, [], 'kit modules in more than one script')
    const prebuilt = [...holders.keys()].filter((path) => !path.startsWith('src/'))
    assert.deepEqual(prebuilt, [], 'the kit\'s prebuilt scripts')
    // The sign-in page's Input and the kit chunk's Table share one Icon.
    for (const component of ['src/components/icon/icon.vue', 'src/components/input/input.vue', 'src/components/button/button.vue']) {
      assert.deepEqual(holders.get(component).map((f) => f.replace(/\.[\w-]+\.js$/, '')), ['libraries'], component)
    }
  })

  it('the sign-in page has what it draws without the kit\'s chunk, and the code before sign-in stays small', () => {
    const loaded = loadedBySignIn()
    const text = loaded.map((f) => readFileSync(join(dist, f), 'utf8')).join('\n')
    // The kit's Input and Button (with its icon) and its loading bar, and the kit's stylesheet.
    for (const name of ['ivu-input-wrapper', 'ivu-btn', 'ivu-icon', 'ivu-loading-bar', '.ivu-input{']) {
      assert.ok(text.includes(name), name)
    }
    const bytes = loaded.reduce((sum, f) => sum + statSync(join(dist, f)).size, 0)
    assert.ok(bytes <= SIGN_IN_CODE_LIMIT, `${bytes} B loaded before sign-in, at most ${SIGN_IN_CODE_LIMIT}`)
  })

  it('holds none of the test bundle\'s own screens', () => {
    const holding = listFiles(join(dist, 'static/js')).filter((f) => f.endsWith('.js'))
      .filter((f) => /bench\/(floor|rest)|floor-shown/.test(readFileSync(join(dist, 'static/js', f), 'utf8')))
    assert.deepEqual(holding, [])
  })

  it('carries only the settings the client reads: no build tool\'s path, no setting of the development service', () => {
    const scripts = listFiles(join(dist, 'static/js')).filter((name) => name.endsWith('.js'))
    const names = new Set(scripts.flatMap((name) => [...readFileSync(join(dist, 'static/js', name), 'utf8').matchAll(/VITE_CORVANI_[A-Z_]+/g)].map((m) => m[0])))
    const unread = [...names].filter((name) => !/^VITE_CORVANI_(SERVICE_ORIGIN|DEMO_ACCOUNT|DEMO_PASSWORD|FOOTER_[A-Z_]+|REG_[A-Z_]+)$/.test(name))
    assert.deepEqual(unread, [])
  })

  it('the print code is not loaded before sign-in', () => {
    const html = readFileSync(join(dist, 'index.html'), 'utf8')
    const loaded = [...html.matchAll(/(?:src|href)="\.\/(static\/js\/[^"]+\.js)"/g)].map((m) => m[1])
    const holding = listFiles(join(dist, 'static/js')).filter((f) => f.endsWith('.js'))
      .filter((f) => readFileSync(join(dist, 'static/js', f), 'utf8').includes('max-width: 1000px !important;'))
    assert.ok(holding.length > 0, 'the print code is in the bundle')
    for (const file of holding) assert.ok(!loaded.includes('static/js/' + file), file + ' is not loaded by index.html')
  })

  it('ships the icon font, the page icon and the pictures named by the screens', () => {
    const files = listFiles(dist)
    for (const ext of ['woff2', 'woff', 'ttf']) {
      assert.ok(files.some((f) => f.startsWith('static/fonts/') && f.endsWith('.' + ext)), ext)
    }
    assert.ok(!files.some((f) => f.endsWith('.svg') && f.startsWith('static/fonts/')))
    for (const name of ['favicon.ico', 'logo.png', 'avatar.png', 'login.png', 'img/login-bg.jpg',
      'icon-nav/home@24px.png', 'icon-nav/home-hover@24px.png', 'icon-nav/user@24px.png',
      'icon-nav/user-hover@24px.png', 'icon-nav/report@24px.png', 'icon-nav/report-hover@24px.png',
      'icon-nav/setting@24px.png', 'icon-nav/setting-hover@24px.png', 'icon-nav/about.png',
      'icon-nav/about-hover@24px.png', 'img/scales/AD8.png', 'img/scales/ABC.png', 'img/scales/lang.png',
      'img/scales/attention.png', 'img/scales/stop.png', 'img/device-tile.png', 'mask.png']) {
      assert.ok(files.includes('static/' + name), name)
    }
  })
})
