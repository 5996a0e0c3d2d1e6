import { describe, it, expect } from 'vitest'
import { lastPage, pageInstead } from '../src/assets/js/pager.js'

describe('the page a list loads after a narrowed answer', () => {
  it.each([
    // page, total, page size, page to load instead (0 keeps the page)
    [1, 0, 10, 0],
    [2, 13, 10, 0],
    [2, 20, 10, 0],
    [3, 20, 10, 2],
    [3, 21, 10, 0],
    [3, 0, 10, 1],
    [3, 4, 10, 1],
    [5, 11, 10, 2],
    [3, '15', 10, 2],
    [3, undefined, 10, 1],
    [3, null, 10, 1],
    [3, -5, 10, 1],
    [4, 30, 5, 0],
    [9, 30, 5, 6]
  ])('page %s of %s rows at %s a page: load %s instead', (page, total, size, expected) => {
    expect(pageInstead(page, total, size)).toBe(expected)
  })

  it('counts the last page, an empty list having one', () => {
    expect([0, 1, 10, 11, 100].map((total) => lastPage(total, 10))).toEqual([1, 1, 1, 2, 10])
  })
})
