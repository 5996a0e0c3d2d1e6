// Build of the web client: one stylesheet, three scripts loaded by index.html (runtime, libraries,
// application), the UI kit's chunk loaded when first needed and one lazily loaded chunk per screen,
// each with its source map, relative addresses and no inline script, plus the pictures of static/
// copied as they are.
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue2'
import { fileURLToPath } from 'node:url'
import { staticFiles, cssSourceMaps, leanIconFont, onlyFor, chunkAddress } from './scripts/vite-plugins.js'

// Libraries that the sign-in page itself needs; every other one loads with the screen that uses it.
// Of the UI kit, the sign-in page takes only the few components it shows, from the kit's sources;
// the kit's stylesheet stays with the libraries, so that it comes first in the one stylesheet.
const SIGN_IN_LIBRARIES = /\/node_modules\/(vue|vue-router|vuex|view-design\/src|view-design\/dist\/styles|axios|vue-bus|dompurify|@vue|vite)\//

// The UI kit whole (its prebuilt bundle with the Chinese texts) and what builds on it (toasts, the
// standard dialogs; src/assets/js/kitParts.js) make one chunk, loaded once when first needed by
// kit.js and imported by nothing else (a retry imports it afresh; see kit.js). What screens share
// with it (the dialogs' keyboard rules) stays with the application.
const KIT = /\/node_modules\/view-design\/dist\/[^?]*\.js(\?|$)|\/src\/assets\/js\/(kitParts|dialogs|toasts)\.js$|\/src\/components\/dialogs\//

// The kit's component sources are compiled as its prebuilt bundle was (whitespace between elements
// kept), so that the sign-in page's markup is the same whichever copy of a component draws it.
const KIT_SOURCES = /\/node_modules\/view-design\/src\/.*\.vue$/

const here = (path) => fileURLToPath(new URL(path, import.meta.url))

export default defineConfig(({ mode }) => ({
  base: './',
  publicDir: false,
  envPrefix: 'VITE_',
  // The test bundle (CORVANI_WEB_TEST_ROUTES=1) also holds the screens of src/router/testRoutes.js.
  define: { __TEST_ROUTES__: JSON.stringify(process.env.CORVANI_WEB_TEST_ROUTES === '1') },
  plugins: [
    // Pictures are named by their address below the page (static/...), not imported as modules.
    vue({ exclude: KIT_SOURCES, template: { transformAssetUrls: false } }),
    onlyFor(KIT_SOURCES, vue({ include: KIT_SOURCES, template: { transformAssetUrls: false, compilerOptions: { whitespace: 'preserve' } } })),
    leanIconFont(), staticFiles(here('./static')), cssSourceMaps(),
    // The kit's chunk names its own address for kit.js's retries.
    chunkAddress('virtual:kit-address', here('./src/assets/js/kitParts.js'), 'kit')],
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
        // libraries only it uses, such as ECharts, docx-preview or print-js) becomes its own chunk,
        // loaded when first opened.
        manualChunks (id) {
          if (KIT.test(id)) return 'kit'
          // The kit chunk's address goes with kit.js, its one user.
          if (id === '\0virtual:kit-address') return 'application'
          // Helper modules of the CommonJS conversion go with the libraries, except the wrappers of
          // a library only one screen uses (docx-preview's zip reader): a wrapper kept in the
          // libraries chunk would pull its library in with it.
          if (id.startsWith('\0')) return id.includes('/node_modules/') && !SIGN_IN_LIBRARIES.test(id) ? undefined : 'libraries'
          if (id.includes('/node_modules/')) return SIGN_IN_LIBRARIES.test(id) ? 'libraries' : undefined
          if (/\/src\/(pages|components)\//.test(id) && !id.includes('/src/pages/login/')) return undefined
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
}))
