// Lint of the web client, its tests, its build scripts and the end-to-end tests: ESLint's
// recommended rules, eslint-plugin-vue's recommended rules for Vue 2 without its layout rules (the
// plugin's own `no-layout-rules`: how markup is laid out is no fault), and rules that keep code and
// tests off the private state of the libraries (what a library update may change without notice).
// Warnings fail the lint as errors do (`--max-warnings 0`).
// Run from the repository's root (`npm run lint` does), so that the end-to-end tests are in reach.
import js from '@eslint/js'
import pluginVue from 'eslint-plugin-vue'
import globals from 'globals'

// Private fields, also inside the scripts that tests send into a page as text.
const PRIVATE_FIELDS = [
  ['__vue__', 'the element\'s Vue instance is Vue\'s private field: use the test hooks of src/testHooks.js'],
  ['transitioning', 'a component\'s transition state is private: wait for the transitionend event'],
  ['storage', 'the chart\'s drawing storage is private: read getOption() or convertToPixel()']
]

const privateFieldRules = {
  'no-restricted-properties': ['error', ...PRIVATE_FIELDS.map(([property, message]) => ({ property, message }))],
  'no-restricted-syntax': ['error', ...PRIVATE_FIELDS.flatMap(([property, message]) => {
    const pattern = property === 'storage' ? '\\.storage\\b' : property
    return [
      { selector: `Literal[value=/${pattern}/]`, message },
      { selector: `TemplateElement[value.raw=/${pattern}/]`, message }
    ]
  })]
}

export default [
  { ignores: ['**/node_modules/**', '**/dist/**', 'tests/output/**', 'build/**'] },
  js.configs.recommended,
  ...pluginVue.configs['flat/vue2-recommended'],
  { rules: pluginVue.configs['no-layout-rules'].rules },
  {
    files: ['**/*.{js,mjs,vue}'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      globals: { ...globals.browser, __TEST_ROUTES__: 'readonly' }
    },
    rules: privateFieldRules
  },
  {
    // This file names the fields it forbids.
    files: ['web/eslint.config.js'],
    rules: { 'no-restricted-syntax': 'off' }
  },
  {
    // Build scripts, the end-to-end tests and their harnesses run in Node (and send code into pages).
    files: ['web/scripts/**', 'web/vite.config.js', 'web/eslint.config.js', 'tests/**'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } }
  },
  {
    files: ['web/test/**'],
    languageOptions: { globals: { ...globals.node } }
  }
]
