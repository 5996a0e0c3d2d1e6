// Build of the web client: one stylesheet, three scripts loaded by index.html (runtime, libraries,
// application), the UI kit's chunk loaded when first needed and one lazily loaded chunk per screen,
// each with its source map, relative addresses and no inline script, plus the pictures of static/
// copied as they are.
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue2'
import { fileURLToPath } from 'node:url'
import { staticFiles, cssSourceMaps, leanIconFont, chunkAddresses, isChunkAddress, kitCommonjsInDev } from './scripts/vite-plugins.js'

// Libraries that the sign-in page itself needs; every other one loads with the screen that uses it.
// The kit's stylesheet stays with the libraries, so that it comes first in the one stylesheet.
const SIGN_IN_LIBRARIES = /\/node_modules\/(vue|vue-router|vuex|view-design\/dist\/styles|axios|vue-bus|dompurify|@vue|vite)\//

// The UI kit's components the screens use, each from its own entry (src/assets/js/kitParts.js), and
// what builds on them (toasts, the standard dialogs) make one chunk, loaded once when first needed
// by kit.js and imported by nothing else (a retry imports it afresh; see kit.js). What screens
// share with it (the dialogs' keyboard rules) stays with the application.
const KIT = /\/src\/assets\/js\/(kitParts|dialogs|toasts)\.js$|\/src\/components\/dialogs\//

// A module of the kit's sources.
const KIT_SOURCE = /\/node_modules\/view-design\/src\//

// The CommonJS modules the kit's sources need (Popper.js with require(), the libraries its
// components import, its own date formatter), which the development server pre-bundles to ESM.
const KIT_COMMONJS = ['popper.js/dist/umd/popper.js', 'element-resize-detector', 'js-calendar', 'lodash.throttle',
  'view-design/src/utils/date.js']

// The sign-in page and the loading bar take their kit components from the same entries: each of the
// kit's modules (and what they need) goes with the libraries when the start of the client reaches it
// through static imports, otherwise with the kit's chunk. Asked of the module graph (Rollup's
// getModuleIds and getModuleInfo), so that a component is never in both.
function kitModulePlace (getModuleIds, getModuleInfo) {
  const reached = new Set()
  const queue = [...getModuleIds()].filter((id) => id.endsWith('/src/main.js'))
  while (queue.length > 0) {
    const id = queue.pop()
    if (reached.has(id) || KIT.test(id)) continue
    reached.add(id)
    queue.push(...getModuleInfo(id).importedIds)
  }
  return (id) => (reached.has(id) ? 'libraries' : 'kit')
}

// Whether a library module is the kit's or only the kit needs it: every way to it passes through
// the kit's sources or the kit's chunk.
function onlyForKit (id, getModuleInfo, seen = new Set()) {
  if (KIT.test(id) || KIT_SOURCE.test(id)) return true
  if (seen.has(id)) return true
  seen.add(id)
  const info = getModuleInfo(id)
  if (!info || info.dynamicImporters.length > 0) return false
  return info.importers.length > 0 && info.importers.every((importer) => onlyForKit(importer, getModuleInfo, seen))
}

const here = (path) => fileURLToPath(new URL(path, import.meta.url))

export default defineConfig(({ mode }) => {
  // Where each of the kit's modules goes, asked of each build's module graph once.
  let placeOfKitModule = null
  return {
    base: './',
    publicDir: false,
    envPrefix: 'VITE_',
    // The test bundle (CORVANI_WEB_TEST_ROUTES=1) also holds the screens of src/router/testRoutes.js.
    define: { __TEST_ROUTES__: JSON.stringify(process.env.CORVANI_WEB_TEST_ROUTES === '1') },
    plugins: [
      // Pictures are named by their address below the page (static/...), not imported as modules.
      // Every template, the kit's component sources included, is compiled as the kit's own build
      // compiles them, whitespace between elements kept: the kit's buttons, pager and sort icons are
      // spaced by it, so its components look as the kit draws them.
      vue({ template: { transformAssetUrls: false, compilerOptions: { whitespace: 'preserve' } } }),
      leanIconFont(), staticFiles(here('./static')), cssSourceMaps(),
      // The kit's chunk and each screen's name their own addresses for their loaders' retries.
      chunkAddresses({ [here('./src/assets/js/kitParts.js')]: 'kit' }),
      { name: 'corvani-kit-places', buildStart () { placeOfKitModule = null } },
      // The development server only (not the unit tests, which run the kit's sources in Node): the
      // kit's sources reach the pre-bundled CommonJS modules.
      ...(mode === 'test' ? [] : [kitCommonjsInDev(KIT_SOURCE, KIT_COMMONJS)])],
    // The development server serves the kit's sources as they are, each module once as in the
    // build (the kit's locale has one state); the CommonJS modules they need are pre-bundled.
    optimizeDeps: { exclude: ['view-design'], include: KIT_COMMONJS },
    resolve: {
      // View Design requires Vue itself; one runtime-only copy must serve both (Vitest keeps the
      // CommonJS build that @vue/test-utils needs).
      alias: mode === 'test' ? {} : { vue: 'vue/dist/vue.runtime.esm.js' }
    },
    build: {
      target: 'es2019',
      sourcemap: true,
      cssCodeSplit: false,
      cssMinify: false,
      assetsInlineLimit: 0,
      modulePreload: { polyfill: false },
      // The kit's sources take Popper.js with require() beside their imports.
      commonjsOptions: { transformMixedEsModules: true, extensions: ['.js', '.cjs', '.vue'] },
      chunkSizeWarningLimit: 2000,
      rollupOptions: {
        output: {
          entryFileNames: 'static/js/runtime.[hash].js',
          chunkFileNames: 'static/js/[name].[hash].js',
          assetFileNames (asset) {
            const name = asset.names && asset.names[0] ? asset.names[0] : asset.name || ''
            if (name.endsWith('.css')) return 'static/css/app.[hash][extname]'
            if (/\.(woff2?|ttf|eot|otf)$/.test(name)) return 'static/fonts/[name].[hash][extname]'
            return 'static/img/[name].[hash][extname]'
          },
          // The libraries and modules every screen needs, sign-in included, go in two chunks that
          // index.html preloads; the UI kit goes in a chunk of its own; each screen (with the
          // libraries only it uses, such as ECharts or docx-preview) becomes its own chunk,
          // loaded when first opened.
          manualChunks (id, { getModuleIds, getModuleInfo }) {
            // The addresses of the kit's and the screens' chunks go with their users, kit.js and the
            // router.
            if (isChunkAddress(id)) return 'application'
            if (KIT.test(id)) return 'kit'
            // Helper modules of the CommonJS conversion go with the libraries, except the wrappers of
            // a library only one screen uses (docx-preview's zip reader): a wrapper kept in the
            // libraries chunk would pull its library in with it.
            if (id.startsWith('\0')) return id.includes('/node_modules/') && !SIGN_IN_LIBRARIES.test(id) ? undefined : 'libraries'
            if (id.includes('/node_modules/') && !SIGN_IN_LIBRARIES.test(id) && onlyForKit(id, getModuleInfo)) {
              placeOfKitModule = placeOfKitModule || kitModulePlace(getModuleIds, getModuleInfo)
              return placeOfKitModule(id)
            }
            if (id.includes('/node_modules/')) return SIGN_IN_LIBRARIES.test(id) ? 'libraries' : undefined
            if (/\/src\/(pages|components)\//.test(id) && !id.includes('/src/pages/login/')) return undefined
            // Printing goes with the screens that print.
            if (id.endsWith('/src/assets/js/print.js')) return undefined
            if (id.includes('/src/') && !id.endsWith('/src/main.js')) return 'application'
            return undefined
          }
        }
      }
    },
    test: {
      environment: 'jsdom',
      include: ['test/**/*.test.js'],
      setupFiles: ['test/setup.js'],
      restoreMocks: true
    }
  }
})
