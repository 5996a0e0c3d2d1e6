// What the host benchmarks share: the median they quote and the check that a printed file is a PDF.
import { execFileSync } from 'node:child_process'

// The middle value (the mean of the two middle ones for an even count); the input is left as it was.
export function median (values) {
  const v = [...values].sort((a, b) => a - b)
  if (v.length === 0) return NaN
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2
}

// True when the file is a whole PDF that poppler can read.
export function readablePdf (file) {
  try {
    execFileSync('pdfinfo', [file], { stdio: 'ignore' })
    return true
  } catch {
    return false
  }
}
