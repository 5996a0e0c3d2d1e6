// The shared print call: print-js gets the element with the console's print settings, and the copy
// it makes carries what was typed in its markup (the host prints that markup); inside the host the
// call ends with the host's print, which frees print-js's frame and tells a failure.
import { describe, it, expect, afterEach } from 'vitest'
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

  describe('inside the host', () => {
    afterEach(() => { delete window.corvaniHost })

    // print-js as far as the page sees it: its frame at once, with the copy in the frame's body.
    const fakePrintJs = ({ printable }) => {
      const frame = document.createElement('iframe')
      frame.id = 'printJS'
      document.body.appendChild(frame)
      frame.contentDocument.body.appendChild(frame.contentDocument.importNode(printable, true))
    }
    const settle = (error) => document.getElementById('printJS')
      .dispatchEvent(new CustomEvent('corvani-print-settled', { detail: { error } }))

    it.each([
      ['printed', null, true],
      ['cancelled in the print dialog', '已取消打印', false]
    ])('%s: resolves %s once the host has ended the print, and the frame with its copy is let go', async (_, error, printed) => {
      window.corvaniHost = {}
      const element = document.createElement('div')
      element.innerHTML = '<p>表</p>'
      const pending = printElement(element, { print: fakePrintJs })
      await Promise.resolve()
      const frame = document.getElementById('printJS')
      const copy = frame.contentDocument.body.firstElementChild
      let ended = false
      pending.then(() => { ended = true })
      await Promise.resolve()
      expect(ended).toBe(false)
      settle(error)
      await expect(pending).resolves.toBe(printed)
      expect(document.getElementById('printJS')).toBeNull()
      expect(copy.childNodes.length).toBe(0)
    })

    it('rejects with the host\'s text when the print failed', async () => {
      window.corvaniHost = {}
      const pending = printElement(document.createElement('div'), { print: fakePrintJs })
      await Promise.resolve()
      settle('打印失败')
      await expect(pending).rejects.toThrow('打印失败')
      expect(document.getElementById('printJS')).toBeNull()
    })
  })
})

