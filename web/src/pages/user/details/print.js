// Printing the training result sheet through print-js: a copy of the fragment in a hidden frame,
// every element with its full computed style from the screen so the paper looks like the screen,
// at most 1000 px wide, with the screen's font sizes, on A4 portrait without margins. Inside the
// host, the frame's print() goes to the host's print path.
import printJS from 'print-js'

export const PAGE_STYLE = '@page { size: 210mm 297mm; margin: 0; padding: 0; } body { margin: 0; padding: 0; }'

export function printOptions (element) {
  return {
    printable: element,
    type: 'html',
    scanStyles: true,
    targetStyles: ['*'],
    maxWidth: 1000,
    // print-js would impose 12pt on every element; an empty size leaves each one its own.
    font_size: '',
    style: PAGE_STYLE,
    documentTitle: '训练报告'
  }
}

export function printSheet (element) {
  if (!element) return
  printJS(printOptions(element))
}
