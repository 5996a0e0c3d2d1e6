// Reading a printed PDF the way a person looks at the paper: where each word sits (poppler's
// pdftotext -bbox), which fonts are embedded (pdffonts), and the ink of a region of a page
// (pdftoppm, grey levels) to tell a drawn character from the box of a missing one.
import { execFileSync } from 'node:child_process'

// The page box is 1000 px wide on 210 mm (595.28 pt) of paper.
export const PX_PER_PT = 1000 / 595.28

const unescape = (text) => text.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&amp;/g, '&')

// Every word of the PDF with its page (from 1) and its box in points.
export function pdfWords (file) {
  const xhtml = execFileSync('pdftotext', ['-bbox', file, '-'], { encoding: 'utf8', maxBuffer: 64 << 20 })
  const words = []
  let page = 0
  const pattern = /<page\b|<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g
  for (const match of xhtml.matchAll(pattern)) {
    if (match[0] === '<page') { page++; continue }
    const [, xMin, yMin, xMax, yMax, text] = match
    words.push({ page, xMin: Number(xMin), yMin: Number(yMin), xMax: Number(xMax), yMax: Number(yMax), text: unescape(text) })
  }
  return words
}

// The names of the fonts embedded in the PDF.
export function pdfFontNames (file) {
  return execFileSync('pdffonts', [file], { encoding: 'utf8' }).split('\n').slice(2)
    .filter((line) => line.trim()).map((line) => line.split(/\s+/)[0])
}

// The grey levels (0 black .. 255 white) of a region of a page, in points, rendered at `dpi`.
export function greyRegion (file, page, box, dpi = 200) {
  const scale = dpi / 72
  const x = Math.floor(box.xMin * scale)
  const y = Math.floor(box.yMin * scale)
  const width = Math.max(1, Math.ceil(box.xMax * scale) - x)
  const height = Math.max(1, Math.ceil(box.yMax * scale) - y)
  const pgm = execFileSync('pdftoppm', ['-gray', '-r', String(dpi), '-f', String(page), '-l', String(page),
    '-x', String(x), '-y', String(y), '-W', String(width), '-H', String(height), file])
  // Binary PGM: "P5", width, height, maximum, each followed by white space, then the bytes.
  const header = pgm.subarray(0, 64).toString('latin1').match(/^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/)
  const w = Number(header[1])
  const h = Number(header[2])
  const pixels = pgm.subarray(header[0].length, header[0].length + w * h)
  return { width: w, height: h, at: (px, py) => pixels[py * w + px] }
}

// Whether the ink of a region is the "missing glyph" box a font draws for a character it lacks
// (the forms' CJK face draws it as a frame with both diagonals): the inked pixels' bounding box
// has ink along all four of its edges and along both of its diagonals, and little else. No
// character is drawn so: a closed frame (口, 国) has no diagonals, a cross (㐅, 区) no closed frame.
function isMissingGlyph (region, ink) {
  let left = region.width
  let right = -1
  let top = region.height
  let bottom = -1
  for (let y = 0; y < region.height; y++) {
    for (let x = 0; x < region.width; x++) {
      if (region.at(x, y) < ink) {
        left = Math.min(left, x); right = Math.max(right, x); top = Math.min(top, y); bottom = Math.max(bottom, y)
      }
    }
  }
  if (right - left < 6 || bottom - top < 6) return false
  // Inked at a point or next to it (a thin line falls between pixels).
  const inked = ([x, y]) => {
    for (let dy = -1; dy <= 1; dy++) {
      for (let dx = -1; dx <= 1; dx++) {
        const px = Math.round(x) + dx
        const py = Math.round(y) + dy
        if (px >= 0 && py >= 0 && px < region.width && py < region.height && region.at(px, py) < ink) return true
      }
    }
    return false
  }
  const share = (points) => points.filter(inked).length / points.length
  const steps = 40
  const along = (from, to) => Array.from({ length: steps + 1 }, (_, i) => [from[0] + (to[0] - from[0]) * i / steps, from[1] + (to[1] - from[1]) * i / steps])
  const [tl, tr, bl, br] = [[left, top], [right, top], [left, bottom], [right, bottom]]
  const frame = [along(tl, tr), along(bl, br), along(tl, bl), along(tr, br)].every((line) => share(line) > 0.9)
  const cross = [along(tl, br), along(tr, bl)].every((line) => share(line) > 0.8)
  // Thin lines only: inside the frame most of the box is blank (a dense character cut by the
  // region's edges is not).
  let blank = 0
  let inside = 0
  for (let y = top + 3; y <= bottom - 3; y++) {
    for (let x = left + 3; x <= right - 3; x++) {
      inside++
      if (region.at(x, y) >= ink) blank++
    }
  }
  return frame && cross && inside > 0 && blank / inside > 0.7
}

// The part of a region between two columns.
const columns = (region, from, to) => ({ width: to - from + 1, height: region.height, at: (x, y) => region.at(from + x, y) })

// Whether any character in a region of text is drawn as the missing-glyph box: the region is cut
// into the runs of columns that hold ink (one character each, or a piece of one) and each run is
// looked at.
export function showsEmptyBox (region, ink = 128) {
  const inkedColumn = (x) => { for (let y = 0; y < region.height; y++) if (region.at(x, y) < ink) return true; return false }
  let start = -1
  for (let x = 0; x <= region.width; x++) {
    const inked = x < region.width && inkedColumn(x)
    if (inked && start < 0) start = x
    if (!inked && start >= 0) {
      if (isMissingGlyph(columns(region, start, x - 1), ink)) return true
      start = -1
    }
  }
  return false
}
