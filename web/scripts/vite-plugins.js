// Small build plugins of the web client.
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { basename, dirname, extname, join, relative, sep } from 'node:path'
import { pathToFileURL } from 'node:url'
import { transform } from 'esbuild'

function filesBelow (dir) {
  const out = []
  for (const name of readdirSync(dir)) {
    const path = join(dir, name)
    if (statSync(path).isDirectory()) out.push(...filesBelow(path))
    else out.push(path)
  }
  return out
}

// Copies the pictures of static/ into the output under the same paths, as the screens name them
// by address at run time.
export function staticFiles (dir) {
  return {
    name: 'corvani-static-files',
    apply: 'build',
    generateBundle () {
      for (const path of filesBelow(dir)) {
        const fileName = 'static/' + relative(dir, path).split(sep).join('/')
        this.emitFile({ type: 'asset', fileName, source: readFileSync(path) })
      }
    }
  }
}

// Vite writes no source maps for CSS; this minifies the stylesheet itself and emits its map.
export function cssSourceMaps () {
  return {
    name: 'corvani-css-source-maps',
    apply: 'build',
    enforce: 'post',
    async generateBundle (options, bundle) {
      for (const item of Object.values(bundle)) {
        if (item.type !== 'asset' || !item.fileName.endsWith('.css')) continue
        const base = item.fileName.split('/').pop()
        const result = await transform(String(item.source), {
          loader: 'css',
          minify: true,
          sourcemap: 'external',
          sourcefile: base.replace(/\.css$/, '.source.css'),
          // Sources of the map are kept inline, so the map alone explains the stylesheet.
          sourcesContent: true,
          legalComments: 'none'
        })
        item.source = result.code + '/*# sourceMappingURL=' + base + '.map */\n'
        this.emitFile({ type: 'asset', fileName: item.fileName + '.map', source: result.map })
      }
    }
  }
}

// The kit's icon font also names an SVG font that no current engine reads; leave it out so only
// the woff2, woff and ttf files ship.
export function leanIconFont () {
  return {
    name: 'corvani-lean-icon-font',
    enforce: 'pre',
    transform (code, id) {
      if (!/view-design[\\/]dist[\\/]styles[\\/]iview\.css$/.test(id)) return null
      return { code: code.replace(/,\s*url\(fonts\/ionicons\.svg[^)]*\)\s*format\(["']svg["']\)/g, ''), map: null }
    }
  }
}

// `import address from 'virtual:chunk-address:<path>'` answers the address that the module at
// <path> (relative to the importing module, as an import names it) has in the build, resolved
// against the importing module's own URL: the module is emitted as a chunk (Rollup's `emitFile`)
// and its address is Rollup's `import.meta.ROLLUP_FILE_URL_<reference>`. A module that is also
// imported dynamically is one entry of Rollup's, so that chunk is the very one the dynamic import
// loads (`web_bundle` checks it). The chunk is named as the dynamic import alone would name it (the
// module's file name, its folder's for an `index`), or `names[modulePath]`. The development server
// answers the module's address there; the unit tests its file URL, the very module an import of
// <path> gives them.
const CHUNK_ADDRESS = 'virtual:chunk-address:'

// Whether `id` is one of the modules above (for placing it in a chunk).
export const isChunkAddress = (id) => id.startsWith('\0' + CHUNK_ADDRESS)

function chunkName (modulePath) {
  const name = basename(modulePath, extname(modulePath))
  return name === 'index' ? basename(dirname(modulePath)) : name
}

export function chunkAddresses (names = {}) {
  let command = 'build'
  let mode = ''
  let root = ''
  return {
    name: 'corvani-chunk-address',
    configResolved (config) {
      command = config.command
      mode = config.mode
      root = config.root
    },
    async resolveId (source, importer) {
      if (!source.startsWith(CHUNK_ADDRESS)) return null
      const target = await this.resolve(source.slice(CHUNK_ADDRESS.length), importer, { skipSelf: true })
      if (!target || target.external) this.error(`${source}: no module of the build`)
      return '\0' + CHUNK_ADDRESS + target.id
    },
    load (id) {
      if (!isChunkAddress(id)) return null
      const modulePath = id.slice(1 + CHUNK_ADDRESS.length)
      if (command === 'build') {
        const reference = this.emitFile({ type: 'chunk', id: modulePath, name: names[modulePath] || chunkName(modulePath) })
        return `export default import.meta.ROLLUP_FILE_URL_${reference}\n`
      }
      if (mode === 'test') return `export default ${JSON.stringify(pathToFileURL(modulePath).href)}\n`
      return `export default new URL(${JSON.stringify('/' + relative(root, modulePath).split(sep).join('/'))}, import.meta.url).href\n`
    }
  }
}

// The development server serves the kit's sources as they are, and a few of them are CommonJS or
// reach CommonJS with require() (Popper.js, the date formatter), which only the production build
// converts. `modules` are those modules, each by the bare name `optimizeDeps.include` pre-bundles to
// ESM: a kit source's require() of one becomes an import of it, and a kit source's relative import
// of one is resolved by that name, so the kit gets the pre-bundled copy. The build is left alone.
export function kitCommonjsInDev (kitSource, modules) {
  const names = new Set(modules)
  // A module named by its file (a path below node_modules) is the one a relative import can reach.
  const fileOf = (id) => [...names].find((name) => id.split('?')[0].endsWith('/node_modules/' + name))
  const requireCall = /\brequire\(\s*(['"])([^'"]+)\1\s*\)/g
  return {
    name: 'corvani-kit-commonjs-in-dev',
    apply: 'serve',
    resolveId: {
      // Before Vite's own resolution, which would answer the file itself.
      order: 'pre',
      async handler (source, importer) {
        if (!importer || !kitSource.test(importer) || !source.startsWith('.')) return null
        const resolved = await this.resolve(source, importer, { skipSelf: true })
        const name = resolved && fileOf(resolved.id)
        return name ? this.resolve(name, importer, { skipSelf: true }) : null
      }
    },
    transform (code, id) {
      if (!kitSource.test(id) || !code.includes('require(')) return null
      const imports = []
      const replaced = code.replace(requireCall, (call, quote, name) => {
        if (!names.has(name)) {
          // Left as it is, it fails in the browser: the kit (a newer version) needs a module more.
          this.warn(`${id}: require(${JSON.stringify(name)}) of a module not pre-bundled for the kit`)
          return call
        }
        imports.push(`import __kitCommonjs${imports.length} from ${JSON.stringify(name)};`)
        return `__kitCommonjs${imports.length - 1}`
      })
      if (imports.length === 0) return null
      // The imports go before the first line, so every line keeps its number (only columns move,
      // on these lines: the map stays the one before).
      return { code: imports.join(' ') + ' ' + replaced, map: null }
    }
  }
}
