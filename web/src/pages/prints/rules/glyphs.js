// Characters no installed font can draw: the paper (and the screen) would show an empty box in
// their place, so they are named before printing, like a text too long. Whether a character can be
// drawn is asked of the engine (parts/glyphs.js); these are the rules around that question.
import { PROFILE, PROFILE_HINT } from './fit.js'

// Code points that need no glyph of their own: white space, controls, and the invisible format
// characters (joiners, variation selectors, tags) that only shape their neighbours.
const INVISIBLE = /^[\s\p{Cc}\p{Cf}\p{Default_Ignorable_Code_Point}]$/u

// The distinct visible code points of `text`, in the order of their first appearance.
export function charsToCheck (text) {
  const seen = new Set()
  for (const char of String(text == null ? '' : text)) {
    if (!INVISIBLE.test(char)) seen.add(char)
  }
  return Array.from(seen)
}

// The characters of `text` that `drawable(char)` says no font has.
export function undrawableChars (text, drawable) {
  return charsToCheck(text).filter((char) => !drawable(char))
}

export function codePoint (char) {
  return 'U+' + char.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')
}

// The warning for a field holding such characters. The character itself would show as a box in
// the message too, so its code point follows it.
export function undrawableText (name, chars, source) {
  const listed = chars.map((char) => char + '（' + codePoint(char) + '）').join('、')
  return '“' + name + '”含有无法打印的字符: ' + listed + (source === PROFILE ? '，' + PROFILE_HINT : '')
}

// A locked text on paper: each character no font can draw is written as its code point, so that
// nothing of it becomes an empty box.
export function spelledOut (text, chars) {
  if (chars.length === 0) return text
  const missing = new Set(chars)
  let out = ''
  for (const char of text) out += missing.has(char) ? '[' + codePoint(char) + ']' : char
  return out
}
