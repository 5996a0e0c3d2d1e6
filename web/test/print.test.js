// The shared print call: print-js gets the element with the console's print settings, and the copy
// it makes carries what was typed in its markup (the host prints that markup).
import { describe, it, expect } from 'vitest'
import { printElement, PAGE_STYLE } from '../src/assets/js/print.js'

describe('printElement', () => {
  it('hands the element over with computed styles, 1000 px, the screen font sizes and an A4 page without margins', async () => {
    const element = document.createElement('div')
    const seen = []
    await printElement(element, { print: (params) => seen.push(params) })
    expect(seen).toEqual([{
      printable: element, type: 'html', scanStyles: true, targetStyles: ['*'], maxWidth: 1000, font_size: '', style: PAGE_STYLE
    }])
    expect(PAGE_STYLE).toMatch(/@page \{ size: 210mm 297mm; margin: 0; padding: 0; \}/)
  })

  it('the copy carries typed text as markup, and the page is left as it was', async () => {
    const element = document.createElement('div')
    element.innerHTML = '<input class="typed"><input class="given" value="old"><textarea></textarea>'
    document.body.appendChild(element)
    element.querySelector('.typed').value = '市妇幼保健院'
    element.querySelector('.given').value = '新'
    element.querySelector('textarea').value = '足月顺产'
    let markup = ''
    await printElement(element, { print: ({ printable }) => { markup = printable.cloneNode(true).outerHTML } })
    expect(markup).toContain('value="市妇幼保健院"')
    expect(markup).toContain('value="新"')
    expect(markup).toContain('<textarea>足月顺产</textarea>')
    expect(element.querySelector('.typed').hasAttribute('value')).toBe(false)
    expect(element.querySelector('.given').getAttribute('value')).toBe('old')
    expect(element.querySelector('.given').value).toBe('新')
    expect(element.querySelector('textarea').textContent).toBe('')
    expect(element.querySelector('textarea').value).toBe('足月顺产')
    element.remove()
  })

  it('a dressing for paper is in place for the copy and taken off after it, also when printing fails', async () => {
    const element = document.createElement('div')
    const dress = (root) => {
      const note = root.appendChild(document.createElement('b'))
      return () => note.remove()
    }
    let markup = ''
    await printElement(element, { dress, print: ({ printable }) => { markup = printable.outerHTML } })
    expect(markup).toBe('<div><b></b></div>')
    expect(element.outerHTML).toBe('<div></div>')
    await expect(printElement(element, { dress, print: () => { throw new Error('no printer') } })).rejects.toThrow('no printer')
    expect(element.outerHTML).toBe('<div></div>')
  })
})
