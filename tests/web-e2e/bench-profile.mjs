// The engine's sampling profile of one action through the debugging protocol, charged to the source
// files of the web client through the bundle's source maps: what each component and library costs.
import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'

const BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'

// The segments of a source map's `mappings`, per generated line: [column, source index] pairs.
function decodeMappings (mappings) {
  const lines = []
  let source = 0
  for (const line of mappings.split(';')) {
    const segments = []
    let column = 0
    for (const segment of line.split(',')) {
      if (!segment) continue
      const values = []
      let value = 0
      let shift = 0
      for (const char of segment) {
        const digit = BASE64.indexOf(char)
        value += (digit & 31) << shift
        if (digit & 32) { shift += 5; continue }
        values.push(value & 1 ? -(value >>> 1) : value >>> 1)
        value = 0
        shift = 0
      }
      // Only the generated column and the source file are needed (the source line, column and
      // name fields that may follow are left aside).
      column += values[0]
      if (values.length > 1) {
        source += values[1]
        segments.push([column, source])
      }
    }
    lines.push(segments)
  }
  return lines
}

// Maps addresses of the bundle's scripts to their source files.
export function sourceLookup (webRoot) {
  const maps = new Map()
  const mapOf = (url) => {
    const file = url.replace(/^app:\/\/localhost\//, '').replace(/[?#].*$/, '')
    if (!maps.has(file)) {
      const path = join(webRoot, file + '.map')
      if (!existsSync(path)) maps.set(file, null)
      else {
        const map = JSON.parse(readFileSync(path, 'utf8'))
        maps.set(file, { sources: map.sources, lines: decodeMappings(map.mappings) })
      }
    }
    return maps.get(file)
  }
  return (url, line, column) => {
    if (!url) return '(engine)'
    if (!url.startsWith('app://')) return url
    const map = mapOf(url)
    const segments = map && map.lines[line]
    if (!segments || !segments.length) return url.replace(/^.*\//, '')
    let found = segments[0]
    for (const segment of segments) {
      if (segment[0] > column) break
      found = segment
    }
    return map.sources[found[1]].replace(/^(\.\.\/)+/, '').replace(/^.*node_modules\//, 'node_modules/')
  }
}

// Records a sampling profile around `action`; resolves with the self times in ms per source file
// (libraries grouped by package), largest first.
export async function profileVisit (session, lookup, action) {
  await session.send('Profiler.enable')
  await session.send('Profiler.setSamplingInterval', { interval: 200 })
  await session.send('Profiler.start')
  await action()
  const { profile } = await session.send('Profiler.stop')
  await session.send('Profiler.disable')
  const nodes = new Map(profile.nodes.map((node) => [node.id, node]))
  const selfTime = new Map()
  for (let i = 0; i < profile.samples.length; i++) {
    const node = nodes.get(profile.samples[i])
    const delta = (profile.timeDeltas[i + 1] || 0) / 1000
    const frame = node.callFrame
    let where = frame.url ? lookup(frame.url, frame.lineNumber, frame.columnNumber) : `(${frame.functionName || 'engine'})`
    const pkg = /^node_modules\/((?:@[^/]+\/)?[^/]+)/.exec(where)
    if (pkg) where = pkg[1]
    selfTime.set(where, (selfTime.get(where) || 0) + delta)
  }
  return [...selfTime.entries()].sort((a, b) => b[1] - a[1])
}
