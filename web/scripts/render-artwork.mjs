// Renders the pictures of static/ from the SVG sources in artwork/ with Chromium, so the artwork
// stays editable as text. Run after changing a source:
//   node scripts/render-artwork.mjs          (needs playwright-core from ../tests and /usr/bin/chromium)
//   node scripts/render-artwork.mjs static/img/home-user.png ...   (only those pictures)
import { createRequire } from 'node:module'
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const web = join(dirname(fileURLToPath(import.meta.url)), '..')
const require = createRequire(join(web, '../tests/package.json'))
const { chromium } = require('playwright-core')

const WHITE = '#ffffff'
const TEAL = '#3ecccb'

// [source, output, colour for currentColor (icons), optional size]
const pictures = [
  ['logo.svg', 'static/logo.png'],
  ['avatar.svg', 'static/avatar.png'],
  ['login.svg', 'static/login.png'],
  ['login-bg.svg', 'static/img/login-bg.jpg'],
  ['nav-home.svg', 'static/icon-nav/home@24px.png', WHITE],
  ['nav-home.svg', 'static/icon-nav/home-hover@24px.png', TEAL],
  ['nav-user.svg', 'static/icon-nav/user@24px.png', WHITE],
  ['nav-user.svg', 'static/icon-nav/user-hover@24px.png', TEAL],
  ['nav-report.svg', 'static/icon-nav/report@24px.png', WHITE],
  ['nav-report.svg', 'static/icon-nav/report-hover@24px.png', TEAL],
  ['nav-setting.svg', 'static/icon-nav/setting@24px.png', WHITE],
  ['nav-setting.svg', 'static/icon-nav/setting-hover@24px.png', TEAL],
  ['nav-about.svg', 'static/icon-nav/about.png', WHITE],
  ['nav-about.svg', 'static/icon-nav/about-hover@24px.png', TEAL],
  ['home-add-user.svg', 'static/img/home-add-user.png'],
  ['home-user.svg', 'static/img/home-user.png'],
  ['home-doc.svg', 'static/img/home-doc.png'],
  ['home-all-exam.svg', 'static/img/home-all-exam.png'],
  ['home-day-exam.svg', 'static/img/home-day-exam.png'],
  ['icon-details.svg', 'static/icon/details-white@16px.png'],
  ['icon-search.svg', 'static/icon/search-white@16px.png'],
  ['icon-plus.svg', 'static/icon/plus-white@16px.png'],
  ['icon-editor.svg', 'static/icon/editor-white@16px.png'],
  ['icon-delete.svg', 'static/icon/delete-white@16px.png'],
  ['scale-ad8.svg', 'static/img/scales/AD8.png'],
  ['scale-abc.svg', 'static/img/scales/ABC.png'],
  ['scale-lang.svg', 'static/img/scales/lang.png'],
  ['scale-attention.svg', 'static/img/scales/attention.png'],
  ['scale-stop.svg', 'static/img/scales/stop.png'],
  ['device-tile.svg', 'static/img/device-tile.png'],
  ['mask.svg', 'static/mask.png']
]
const only = process.argv.slice(2)

function svgSize (svg) {
  const width = Number(/<svg[^>]*\swidth="(\d+)"/.exec(svg)[1])
  const height = Number(/<svg[^>]*\sheight="(\d+)"/.exec(svg)[1])
  return { width, height }
}

// Pictures with transparency are PNG; the full-window background is a photo-like JPEG.
async function render (page, svg, width, height, type = 'png') {
  await page.setViewportSize({ width, height })
  await page.setContent(`<!DOCTYPE html><html><body style="margin:0;background:transparent">${svg}</body></html>`)
  const shot = type === 'jpeg' ? { type, quality: 88 } : { type, omitBackground: true }
  return page.locator('svg').screenshot(shot)
}

// An .ico that holds PNG images (read by every current browser and desktop).
function icoFromPngs (pngs) {
  const header = Buffer.alloc(6 + 16 * pngs.length)
  header.writeUInt16LE(0, 0)
  header.writeUInt16LE(1, 2)
  header.writeUInt16LE(pngs.length, 4)
  let offset = header.length
  pngs.forEach(({ size, data }, i) => {
    const entry = 6 + 16 * i
    header.writeUInt8(size >= 256 ? 0 : size, entry)
    header.writeUInt8(size >= 256 ? 0 : size, entry + 1)
    header.writeUInt16LE(1, entry + 4)
    header.writeUInt16LE(32, entry + 6)
    header.writeUInt32LE(data.length, entry + 8)
    header.writeUInt32LE(offset, entry + 12)
    offset += data.length
  })
  return Buffer.concat([header, ...pngs.map((p) => p.data)])
}

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync']
})
try {
  const page = await browser.newPage({ deviceScaleFactor: 1 })
  for (const [source, output, colour] of pictures) {
    if (only.length && !only.includes(output)) continue
    let svg = readFileSync(join(web, 'artwork', source), 'utf8')
    if (colour) svg = svg.replace(/<svg /, `<svg style="color:${colour}" `)
    const { width, height } = svgSize(svg)
    const png = await render(page, svg, width, height, output.endsWith('.jpg') ? 'jpeg' : 'png')
    mkdirSync(dirname(join(web, output)), { recursive: true })
    writeFileSync(join(web, output), png)
    console.log(output, width + 'x' + height, png.length + ' bytes')
  }
  if (!only.length) {
    const mark = readFileSync(join(web, 'artwork', 'mark.svg'), 'utf8')
    const icons = []
    for (const size of [16, 32, 48]) {
      const svg = mark.replace(/width="64" height="64"/, `width="${size}" height="${size}"`)
      icons.push({ size, data: await render(page, svg, size, size) })
    }
    writeFileSync(join(web, 'static/favicon.ico'), icoFromPngs(icons))
    console.log('static/favicon.ico 16/32/48')
  }
} finally {
  await browser.close()
}
