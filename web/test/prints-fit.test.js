// The rule that keeps a printed form on its one page: the grown fields' text is set smaller step by
// step down to the floor, or printing is refused naming the field that grew the most.
import { describe, it, expect } from 'vitest'
import {
  FULL_SIZE, FLOOR_SIZE, textSizes, lineHeightAt, fitText, fieldToShorten, tooLongText
} from '../src/pages/prints/rules/fit.js'

// A form whose content is `fixed` px high plus grown text of `lines` lines at 26/18 of the size.
const form = (fixed, lines) => (size) => fixed + lines * lineHeightAt(size, 26)

describe('fitting a form to its page', () => {
  it('tries the full size first, then one pixel less down to a legible floor', () => {
    expect(textSizes()).toEqual([18, 17, 16, 15, 14, 13, 12])
    expect(FULL_SIZE).toBe(18)
    // 12 px of the 1000 px page box is about 7 pt on A4: nothing smaller is printed.
    expect(FLOOR_SIZE).toBeGreaterThanOrEqual(12)
  })

  it.each([
    ['fits as is', form(1000, 10), true, { fits: true, size: 18 }],
    ['fits smaller', form(1000, 18), true, { fits: true, size: 16 }],
    ['fits only at the floor', form(1000, 23), true, { fits: true, size: 12 }],
    ['cannot fit', form(1000, 40), true, { fits: false }],
    ['nothing grew: nothing to set smaller', form(1500, 0), false, { fits: false }],
    ['nothing grew and it fits', form(1300, 0), false, { fits: true, size: 18 }]
  ])('%s', (what, measure, grown, expected) => {
    expect(fitText({ limit: 1414, measure, grown })).toEqual(expected)
  })

  it('measures largest first and stops at the first size that fits', () => {
    const tried = []
    const result = fitText({ limit: 1414, measure: (size) => { tried.push(size); return form(1000, 19)(size) } })
    expect(result).toEqual({ fits: true, size: 14 })
    expect(tried).toEqual([18, 17, 16, 15, 14])
  })

  it.each([
    [18, 26, 26], [18, 27, 27], [12, 26, 17], [12, 27, 18], [15, 26, 22]
  ])('at %i px a line of %i px becomes %i px', (size, full, expected) => {
    expect(lineHeightAt(size, full)).toBe(expected)
  })

  it.each([
    [[], ''],
    [[{ name: '病史询问', growth: 0 }], ''],
    [[{ name: '病史询问', growth: 52 }, { name: '行为观察', growth: 130 }, { name: '辅助检查', growth: 130 }], '行为观察'],
    [[{ name: '其他量表', growth: 28 }], '其他量表']
  ])('the field to shorten of %j is "%s"', (fields, name) => {
    expect(fieldToShorten(fields)).toBe(name)
  })

  it('the warning names the field, or the form when no field grew', () => {
    expect(tooLongText('病史询问')).toBe('“病史询问”内容过长，一页打印不下，请精简后再打印')
    expect(tooLongText('')).toBe('表单内容过长，一页打印不下，请精简后再打印')
  })
})
