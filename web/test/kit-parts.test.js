import { describe, it, expect } from 'vitest'
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join } from 'node:path'
import ViewUI from 'view-design'
import { KIT_COMPONENTS } from '../src/assets/js/kitParts.js'

const SOURCES = join(__dirname, '..', 'src')

function vueFiles (dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name)
    return statSync(path).isDirectory() ? vueFiles(path) : name.endsWith('.vue') ? [path] : []
  })
}

// The names Vue looks a tag up by: as written, camelised and capitalised.
const camelise = (tag) => tag.replace(/-([a-z])/g, (m, letter) => letter.toUpperCase())
const lookups = (tag) => [tag, camelise(tag), camelise(tag).charAt(0).toUpperCase() + camelise(tag).slice(1)]

// The kit's chunk registers only the components the screens use (each from its own entry): a tag of
// the kit's that no part registers would draw as an unknown element, silently, in the shipped build.
describe('the kit\'s chunk', () => {
  it('registers every kit component that a template names and the component itself does not', () => {
    // The kit's components, also under the prefixed names its install gives some (iCircle, iInput, ...).
    const components = Object.keys(ViewUI).filter((name) => /^[A-Z]/.test(name))
    const kitNames = new Set([...components, ...components.map((name) => 'i' + name)])
    const unregistered = []
    for (const file of vueFiles(SOURCES)) {
      const source = readFileSync(file, 'utf8')
      const template = (/<template>([\s\S]*)<\/template>/.exec(source) || ['', ''])[1]
      const local = (/components:\s*\{([^}]*)\}/.exec(source) || ['', ''])[1]
      for (const [, tag] of template.matchAll(/<([A-Za-z][\w-]*)/g)) {
        const names = lookups(tag)
        if (!names.some((name) => kitNames.has(name)) || names.some((name) => new RegExp(`\\b${name}\\s*[:,}]`).test(local))) continue
        if (!names.some((name) => name in KIT_COMPONENTS)) unregistered.push(`${file.slice(SOURCES.length + 1)}: <${tag}>`)
      }
    }
    expect(unregistered).toEqual([])
  })
})
