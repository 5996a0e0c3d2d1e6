// Pure rules of the five-level region picker. A selection is two parallel lists (codes, names) that
// always form an unbroken path from the province down: a choice or a clear at one level drops every
// choice below it, with the option lists that belonged to them, so no stale code outlives its parent.

export const LEVELS = 5

// The option lists to load when the picker opens on a record's codes: level 1 from the top, each
// deeper level under the code chosen above it, as far as the codes reach (a level whose parent is
// not chosen stays empty rather than listing the top level).
export function startLoads (codes) {
  const list = Array.isArray(codes) ? codes : []
  if (list.length === 0) return [{ level: 0, parent: '' }]
  const loads = [{ level: 0, parent: '' }]
  for (let level = 1; level < LEVELS; level++) {
    const parent = list[level - 1]
    if (parent === undefined || parent === null || parent === '') break
    loads.push({ level, parent: String(parent) })
  }
  return loads
}

// The selection after choosing `item` at `level` (0-based): the path above it, then the choice.
export function choose (selection, level, item) {
  return {
    codes: selection.codes.slice(0, level).concat(String(item.code)),
    names: selection.names.slice(0, level).concat(item.name == null ? '' : String(item.name))
  }
}

// The selection after clearing `level`: only the path above it stays.
export function clearFrom (selection, level) {
  return { codes: selection.codes.slice(0, level), names: selection.names.slice(0, level) }
}

// Option lists with every level below `level` emptied.
export function emptyBelow (options, level) {
  return options.map((list, index) => (index > level ? [] : list))
}

export function emptyOptions () {
  return Array.from({ length: LEVELS }, () => [])
}

// The loads that failed (refused or unanswered), per level: the parent code whose children could
// not be loaded there, or null. A choice or a clear forgets the levels below it with their lists.
export function noFailures () {
  return Array.from({ length: LEVELS }, () => null)
}

export function noteLoad (failures, level, parent, loaded) {
  return failures.map((old, index) => (index === level ? (loaded ? null : String(parent)) : old))
}

export function forgetBelow (failures, level) {
  return failures.map((old, index) => (index > level ? null : old))
}

// Choosing again the code already chosen at `level` retries the level below when its load under
// that code failed; otherwise the same choice changes nothing.
export function retriesBelow (failures, level, code) {
  return level < LEVELS - 1 && failures[level + 1] === String(code)
}
