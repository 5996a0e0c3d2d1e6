// Benchmark: prints the size and gzip size of each bundle file of a built web client.
//   node scripts/bundle-sizes.mjs [dist]      (default: a fresh build in a temporary folder)
import { execFileSync } from 'node:child_process'
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import { gzipSync } from 'node:zlib'

const web = join(dirname(fileURLToPath(import.meta.url)), '..')
let dist = process.argv[2]
let temp = null
if (!dist) {
  temp = mkdtempSync(join(tmpdir(), 'corvani-sizes-'))
  dist = join(temp, 'web')
  execFileSync(process.execPath, [join(web, 'node_modules/vite/bin/vite.js'), 'build', '--outDir', dist, '--emptyOutDir', '--logLevel', 'warn'], { cwd: web, stdio: 'inherit' })
}

const kb = (n) => (n / 1024).toFixed(1).padStart(8) + ' KB'
// What the sign-in page loads: the scripts index.html names (entry and preloads).
const html = readFileSync(join(dist, 'index.html'), 'utf8')
const signInScripts = new Set([...html.matchAll(/(?:src|href)="\.\/(static\/(?:js|css)\/[^"]+\.(?:js|css))"/g)].map((m) => m[1]))
let jsGzip = 0
let signInGzip = 0
let signInBytes = 0
console.log('file'.padEnd(44) + 'size'.padStart(11) + 'gzip'.padStart(11))
for (const folder of ['static/js', 'static/css']) {
  for (const name of readdirSync(join(dist, folder)).filter((n) => /\.(js|css)$/.test(n)).sort()) {
    const bytes = readFileSync(join(dist, folder, name))
    const gz = gzipSync(bytes, { level: 9 }).length
    if (name.endsWith('.js')) jsGzip += gz
    const beforeSignIn = signInScripts.has(folder + '/' + name)
    if (beforeSignIn && name.endsWith('.js')) signInGzip += gz
    if (beforeSignIn) signInBytes += bytes.length
    console.log((folder + '/' + name).padEnd(44) + kb(bytes.length) + kb(gz) + (beforeSignIn ? '  loaded before sign-in' : ''))
  }
}
console.log(`JavaScript loaded before sign-in, gzip: ${(signInGzip / 1024).toFixed(1)} KB (goal: at most 230 KB)`)
console.log(`code loaded before sign-in (its scripts and the stylesheet): ${signInBytes} B (at most 1210631 B)`)
console.log(`all JavaScript, gzip: ${(jsGzip / 1024).toFixed(1)} KB (goal: at most 600 KB)`)
if (temp) rmSync(temp, { recursive: true, force: true })
