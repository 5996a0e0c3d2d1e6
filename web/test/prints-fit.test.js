// The rule that keeps a printed form on its one page: the grown fields' text is set smaller step by
// step down to the floor; beyond it printing is refused naming the field that grew the most, or,
// when nobody can shorten that field any more, the form goes on over a further page. And the rules
// around characters that no installed font draws.
import { describe, it, expect } from 'vitest'
import {
  FULL_SIZE, FLOOR_SIZE, EDITABLE, PROFILE, LOCKED, textSizes, lineHeightAt, fitText, fieldToShorten, tooLongText,
  overflowOutcome, continuedText
} from '../src/pages/prints/rules/fit.js'
import { charsToCheck, undrawableChars, undrawableText, spelledOut } from '../src/pages/prints/rules/glyphs.js'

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

  it.each([
    ['an entry still open is refused, to be shortened here',
      [{ name: '病史询问', growth: 900, source: EDITABLE }, { name: '行为观察', growth: 40, source: LOCKED }],
      { refusal: '“病史询问”内容过长，一页打印不下，请精简后再打印' }],
    ['a value of the test user is refused, to be changed in the register',
      [{ name: '用户ID', growth: 300, source: PROFILE }, { name: '病史询问', growth: 100, source: EDITABLE }],
      { refusal: '“用户ID”内容过长，一页打印不下，请在被试档案中修改' }],
    ['a saved entry goes on over a further page',
      [{ name: '其他具体症状或问题', growth: 1200, source: LOCKED }, { name: '医生签字', growth: 27, source: EDITABLE }],
      { continued: '其他具体症状或问题' }],
    ['nothing grew: the form as a whole', [], { refusal: '表单内容过长，一页打印不下，请精简后再打印' }]
  ])('beyond the floor: %s', (what, grown, expected) => {
    expect(overflowOutcome(grown)).toEqual(expected)
  })

  it('tells how many pages a continued form takes', () => {
    expect(continuedText('病史询问', 2)).toBe('“病史询问”内容过长，一页打印不下，分两页打印')
    expect(continuedText('病史询问', 3)).toBe('“病史询问”内容过长，一页打印不下，分3页打印')
  })
})

describe('characters no font draws', () => {
  const drawable = (char) => char !== '\u{30000}' && char !== '\u{E000}'

  it('checks each visible character once, not white space, joiners or variation selectors', () => {
    expect(charsToCheck('王𠀀 王\n👨\u200D👩\uFE0F\t')).toEqual(['王', '𠀀', '👨', '👩'])
    expect(charsToCheck(null)).toEqual([])
  })

  it('names them with their code points, and where a test user\'s value is changed', () => {
    const chars = undrawableChars('李\u{30000}𪚥\u{E000}\u{30000}', drawable)
    expect(chars).toEqual(['\u{30000}', '\u{E000}'])
    expect(undrawableText('病史询问', chars, EDITABLE)).toBe('“病史询问”含有无法打印的字符: \u{30000}（U+30000）、\u{E000}（U+E000）')
    expect(undrawableText('儿童姓名', ['\u{30000}'], PROFILE)).toBe('“儿童姓名”含有无法打印的字符: \u{30000}（U+30000），请在被试档案中修改')
  })

  it('a locked text on paper spells them as code points and keeps everything else', () => {
    expect(spelledOut('甲\u{30000}乙👶', ['\u{30000}'])).toBe('甲[U+30000]乙👶')
    expect(spelledOut('甲乙', [])).toBe('甲乙')
  })
})
