// Shared rules of the tick boxes: a flag counts as set when its value is 1, and a list of
// {name, value} items counts as clear when none of them is set.

// A code equals `code` when it is given and reads as that number (1 and "1" alike).
export function equals (value, code) {
  return value !== '' && value !== null && value !== undefined && Number(value) === code
}

export function isSet (value) {
  return equals(value, 1)
}

export function noneSet (items) {
  return !(Array.isArray(items) && items.some((item) => item && isSet(item.value)))
}

// The names of the set items, in the record's order.
export function setNames (items) {
  return Array.isArray(items) ? items.filter((item) => item && isSet(item.value)).map((item) => String(item.name)) : []
}

// A record form counts as saved once its form data carries `edited` 1.
export function isSaved (data) {
  return Boolean(data) && isSet(data.edited)
}
