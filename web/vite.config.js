// Build of the web client: one stylesheet and three scripts (runtime, libraries, application),
// each with its source map, relative addresses and no inline script, plus the pictures of
// static/ copied as they are.
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue2'
import { fileURLToPath } from 'node:url'
import { staticFiles, cssSourceMaps, leanIconFont } from './scripts/vite-plugins.js'

const here = (path) => fileURLToPath(new URL(path, import.meta.url))

export default defineConfig(({ mode }) => ({
  base: './',
  publicDir: false,
  envPrefix: 'VITE_',
  plugins: [
    // Pictures are named by their address below the page (static/...), not imported as modules.
    vue({ template: { transformAssetUrls: false } }),
    leanIconFont(), staticFiles(here('./static')), cssSourceMaps()],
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
        manualChunks (id) {
          if (id.includes('/node_modules/') || id.startsWith('\0')) return 'libraries'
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
