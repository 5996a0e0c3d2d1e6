// The pager rule every paged list follows: a page that lies beyond the end of the list's answer (a
// narrowed search while on a later page, the last rows deleted here or elsewhere) is never shown
// empty; the list loads the last page that has rows instead, so the page the pager marks is always
// the page on screen and every page button leads somewhere.

// The number of the last page for `total` rows (1 for an empty list, which shows one empty page).
export function lastPage (total, pageSize) {
  const rows = Math.max(0, Number(total) || 0)
  const size = Math.max(1, Number(pageSize) || 1)
  return Math.max(1, Math.ceil(rows / size))
}

// The page to load instead of `page` after an answer that counts `total` rows, or 0 when `page`
// itself is the one to show.
export function pageInstead (page, total, pageSize) {
  const last = lastPage(total, pageSize)
  return Number(page) > last ? last : 0
}
