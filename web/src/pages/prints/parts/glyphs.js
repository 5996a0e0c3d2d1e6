// Whether the installed fonts can draw a character, asked of the engine itself. A character that
// no font has, after the engine's whole fallback through the installed fonts, is drawn as the
// "missing glyph" box: exactly as a code point that no font may ever have (a noncharacter) is
// drawn. So each character is drawn alone on a small canvas, in the font family the paper uses,
// and compared with that box, advance width and every pixel. The answer is trusted only when the
// box is something visible and a common character draws differently; otherwise (no canvas, as in
// a test's document without layout, or a font whose box is blank) nothing can be told apart and
// every character counts as drawable, rather than guessing.
const NEVER_DRAWN = '\uFDD0'
const KNOWN_DRAWN = '中'
const SIZE = 24
const WIDTH = 3 * SIZE
const HEIGHT = 2 * SIZE

const probes = new Map()

function makeProbe (family) {
  const canvas = typeof document !== 'undefined' ? document.createElement('canvas') : null
  let context = null
  try {
    context = canvas && canvas.getContext ? canvas.getContext('2d', { willReadFrequently: true }) : null
  } catch {
    context = null
  }
  if (!context) return null
  canvas.width = WIDTH
  canvas.height = HEIGHT
  context.font = SIZE + 'px ' + family
  context.textBaseline = 'middle'
  context.fillStyle = '#000'
  const draw = (char) => {
    context.clearRect(0, 0, WIDTH, HEIGHT)
    context.fillText(char, SIZE / 2, HEIGHT / 2)
    return { width: context.measureText(char).width, pixels: context.getImageData(0, 0, WIDTH, HEIGHT).data }
  }
  const box = draw(NEVER_DRAWN)
  const same = (a, b) => {
    if (a.width !== b.width || a.pixels.length !== b.pixels.length) return false
    for (let i = 0; i < a.pixels.length; i++) if (a.pixels[i] !== b.pixels[i]) return false
    return true
  }
  let visible = false
  for (let i = 3; i < box.pixels.length && !visible; i += 4) visible = box.pixels[i] !== 0
  if (!visible || same(draw(KNOWN_DRAWN), box)) return null
  const known = new Map()
  return (char) => {
    if (!known.has(char)) known.set(char, !same(draw(char), box))
    return known.get(char)
  }
}

// A function telling whether `char` can be drawn in `family` (a CSS font-family list); every
// character counts as drawable where the engine cannot tell.
export function drawableIn (family) {
  if (!probes.has(family)) probes.set(family, makeProbe(family))
  const probe = probes.get(family)
  return probe || (() => true)
}
