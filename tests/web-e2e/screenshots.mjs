// Screenshots of every screen of the web client in Chromium against the development service, and
// their comparison with those of another build: a check to run by hand around a change that must
// not change how the screens look (a different stylesheet order, another way of loading the kit).
//
//   CORVANI_DEVSERVICE=… CORVANI_WEB_DIST=<bundle> node screenshots.mjs shoot <folder>
//   node screenshots.mjs compare <folder a> <folder b>
//
// `shoot` signs in with the demonstration account and leaves one PNG per screen and dialog in
// <folder>; `compare` prints, for each picture, how many pixels differ (and where), leaves the
// differing region of both, one above the other and twice the size, as <name>.diff.png in <folder
// b>, and ends with status 1 when any picture differs. Both bundles must be built for the same service port (harness.mjs).
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { createRequire } from 'node:module'
import { startStack, signIn, DEMO_ACCOUNT, DEMO_PASSWORD } from './harness.mjs'

const require = createRequire(new URL('../package.json', import.meta.url))
const { chromium } = require('playwright-core')

// Fonts loaded, every animation and transition ended, and two frames drawn since.
async function settled (page) {
  await page.evaluate(() => document.fonts.ready)
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'))
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))))
}

// A list screen, once its table holds rows.
const listScreen = (path, rows) => async (page, stack) => {
  await page.goto(stack.console + '#' + path)
  await page.locator(rows).first().waitFor()
}

const SCREENS = [
  ['login', async (page, stack) => {
    await page.goto(stack.console + '#/login')
    await page.locator('.login-name input').waitFor()
  }],
  ['home', async (page, stack) => {
    await signIn(page, stack, DEMO_ACCOUNT, DEMO_PASSWORD)
    await page.locator('.home-age-chart canvas').waitFor()
  }],
  ['user', listScreen('/user', '.user-table .ivu-table-row')],
  ['user-editor', async (page) => {
    await page.locator('.user-add').click()
    await page.locator('.change-user-name input').waitFor()
  }],
  ['user-details', async (page, stack) => {
    await page.keyboard.press('Escape')
    await listScreen('/user', '.user-table .ivu-table-row')(page, stack)
    await page.locator('.user-table .user-details').first().click()
    await page.locator('.details-user').waitFor()
  }],
  ['report', listScreen('/report', '.ivu-table-row')],
  ['setting', listScreen('/setting', '.ivu-table-row')],
  ['setting-dialog', async (page) => {
    await page.locator('.setting-add').click()
    await page.locator('.admin-name input').waitFor()
  }],
  ['about', async (page, stack) => {
    await page.keyboard.press('Escape')
    await page.goto(stack.console + '#/about')
    await page.locator('.about-tabs').waitFor()
  }]
]

async function shoot (folder) {
  mkdirSync(folder, { recursive: true })
  const stack = await startStack()
  try {
    const context = await stack.browser.newContext({ viewport: { width: 1440, height: 900 } })
    const page = await context.newPage()
    for (const [name, reach] of SCREENS) {
      await reach(page, stack)
      await settled(page)
      await page.screenshot({ path: join(folder, name + '.png') })
      console.log('shot', name)
    }
    await context.close()
  } finally {
    await stack.stop()
  }
}

// Compares two pictures in a page's canvas: the number of differing pixels and their bounds.
async function compare (a, b) {
  const browser = await chromium.launch({ executablePath: process.env.CORVANI_CHROMIUM || '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] })
  let differing = 0
  try {
    const page = await browser.newPage()
    for (const name of readdirSync(a).filter((n) => n.endsWith('.png') && !n.endsWith('.diff.png')).sort()) {
      const pictures = [a, b].map((folder) => 'data:image/png;base64,' + readFileSync(join(folder, name)).toString('base64'))
      const result = await page.evaluate(async (sources) => {
        const images = await Promise.all(sources.map((src) => new Promise((resolve, reject) => {
          const image = new Image()
          image.onload = () => resolve(image)
          image.onerror = reject
          image.src = src
        })))
        const pixels = images.map((image) => {
          const canvas = document.createElement('canvas')
          canvas.width = image.width
          canvas.height = image.height
          const context = canvas.getContext('2d')
          context.drawImage(image, 0, 0)
          return context.getImageData(0, 0, image.width, image.height)
        })
        if (pixels[0].width !== pixels[1].width || pixels[0].height !== pixels[1].height) return { size: true }
        let count = 0
        const box = { left: Infinity, top: Infinity, right: -1, bottom: -1 }
        for (let i = 0; i < pixels[0].data.length; i += 4) {
          if ([0, 1, 2, 3].some((k) => pixels[0].data[i + k] !== pixels[1].data[i + k])) {
            count++
            const x = (i / 4) % pixels[0].width
            const y = Math.floor(i / 4 / pixels[0].width)
            box.left = Math.min(box.left, x); box.right = Math.max(box.right, x)
            box.top = Math.min(box.top, y); box.bottom = Math.max(box.bottom, y)
          }
        }
        if (!count) return { count }
        // Both versions of the differing region (with a margin), one above the other, doubled.
        const margin = 10
        const left = Math.max(0, box.left - margin)
        const top = Math.max(0, box.top - margin)
        const width = Math.min(images[0].width, box.right + margin) - left
        const height = Math.min(images[0].height, box.bottom + margin) - top
        const canvas = document.createElement('canvas')
        canvas.width = width * 2
        canvas.height = height * 4 + 4
        const context = canvas.getContext('2d')
        context.fillStyle = '#f0f'
        context.fillRect(0, 0, canvas.width, canvas.height)
        images.forEach((image, i) => context.drawImage(image, left, top, width, height, 0, i * (height * 2 + 4), width * 2, height * 2))
        return { count, box, diff: canvas.toDataURL('image/png').split(',')[1] }
      }, pictures)
      if (result.size) console.log(name, 'sizes differ')
      else console.log(name, result.count, result.count ? JSON.stringify(result.box) : '')
      if (result.diff) writeFileSync(join(b, name.replace(/\.png$/, '.diff.png')), Buffer.from(result.diff, 'base64'))
      if (result.size || result.count) differing++
    }
  } finally {
    await browser.close()
  }
  return differing
}

const [mode, ...folders] = process.argv.slice(2)
if (mode === 'shoot') await shoot(folders[0])
else if (mode === 'compare') process.exitCode = (await compare(folders[0], folders[1])) ? 1 : 0
else {
  console.error('usage: screenshots.mjs shoot <folder> | compare <folder a> <folder b>')
  process.exitCode = 2
}
