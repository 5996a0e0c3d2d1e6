// The engine's renderer processes of the host's pages. The host's test variants record in their event
// log which process renders each page ("renderer <label> <pid>", once per new process); that it is
// a renderer below the host is checked before a test kills one.
import fs from 'node:fs'

// Process ids recorded for the page `label`, oldest first; `events` are the log's texts without
// their time ("renderer main 1234").
export function rendererPids (events, label) {
  const prefix = `renderer ${label} `
  return events.filter((e) => e.startsWith(prefix)).map((e) => Number(e.slice(prefix.length)))
}

function parentOf (pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8')
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
  } catch {
    return 0
  }
}

function typeOf (pid) {
  try {
    const arg = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').find((a) => a.startsWith('--type='))
    return arg ? arg.slice('--type='.length) : ''
  } catch {
    return null
  }
}

// What kind of engine process `pid` is: 'renderer' (it names itself one, or it is a child of the
// engine's zygote, whose command line it keeps), another `--type` ('zygote', 'gpu-process', …), ''
// for a process without one (the host), or null when it is gone.
export function processKind (pid) {
  const type = typeOf(pid)
  if (type === 'zygote' && typeOf(parentOf(pid)) === 'zygote') return 'renderer'
  return type
}

// Whether `pid` is a live renderer process below `rootPid`.
export function isRendererOf (rootPid, pid) {
  if (processKind(pid) !== 'renderer') return false
  for (let up = parentOf(pid); up > 1; up = parentOf(up)) if (up === rootPid) return true
  return false
}

// Every process below `rootPid` (the host and the engine's helpers).
export function processTree (rootPid) {
  const children = new Map()
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    const parent = parentOf(name)
    if (!children.has(parent)) children.set(parent, [])
    children.get(parent).push(Number(name))
  }
  const tree = []
  for (const queue = [rootPid]; queue.length;) {
    const pid = queue.shift()
    tree.push(pid)
    queue.push(...(children.get(pid) || []))
  }
  return tree
}

// SIGKILL of the renderer `pid` of the host below `rootPid`, as the kernel's out-of-memory killer
// would end it.
export function killRenderer (rootPid, pid) {
  if (!isRendererOf(rootPid, pid)) throw new Error(`${pid} is no renderer of ${rootPid}`)
  process.kill(pid, 'SIGKILL')
}
