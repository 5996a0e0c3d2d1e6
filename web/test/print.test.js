// The shared print call: a copy of the element with its computed styles and what was typed, in a
// document of its own on A4; inside the host that document goes to the host's print, whose answer
// is told; in a browser it prints from a frame of ours that is let go whatever happens.
import { describe, it, expect, afterEach, vi } from 'vitest'
import { printElement, printDocument, copyWithStyles, PAGE_STYLE, FRAME_LOAD_MS } from '../src/assets/js/print.js'

describe('printElement', () => {
  afterEach(() => { delete window.corvaniHost })

  it('hands over a standards-mode document with the A4 page style, the title and the styled copy', async () => {
    const element = document.createElement('div')
    element.innerHTML = '<p style="color: rgb(255, 0, 0)">表</p>'
    document.body.appendChild(element)
    const seen = []
    expect(await printElement(element, { title: '诊断记录表 编号7', print: (job) => { seen.push(job); return { state: 'sent' } } })).toBe(true)
    expect(seen).toHaveLength(1)
    const { html, title } = seen[0]
    expect(title).toBe('诊断记录表 编号7')
    expect(html.startsWith('<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>诊断记录表 编号7</title><style>' + PAGE_STYLE)).toBe(true)
    expect(PAGE_STYLE).toMatch(/@page \{ size: 210mm 297mm; margin: 0; padding: 0; \}/)
    const printed = new DOMParser().parseFromString(html, 'text/html')
    const p = printed.querySelector('body > div > p')
    expect(p.textContent).toBe('表')
    expect(p.getAttribute('style')).toMatch(/(^|;)color:rgb\(255, 0, 0\);/)
    expect(p.getAttribute('style')).toMatch(/max-width: 1000px !important;$/)
    element.remove()
  })

  it('the copy carries typed text, ticks and choices as markup, and the page is left as it was', () => {
    const element = document.createElement('div')
    element.innerHTML = '<input class="typed"><input class="given" value="old"><input type="checkbox" class="tick">' +
      '<textarea></textarea><select><option>甲</option><option>乙</option></select>'
    document.body.appendChild(element)
    element.querySelector('.typed').value = '市妇幼保健院'
    element.querySelector('.given').value = '新'
    element.querySelector('.tick').checked = true
    element.querySelector('textarea').value = '足月顺产'
    element.querySelector('select').selectedIndex = 1
    const markup = copyWithStyles(element).outerHTML
    expect(markup).toMatch(/class="typed"[^>]*value="市妇幼保健院"|value="市妇幼保健院"[^>]*class="typed"/)
    expect(markup).toContain('value="新"')
    expect(markup).toMatch(/<input type="checkbox" class="tick"[^>]* checked=""/)
    expect(markup).toMatch(/<textarea[^>]*>足月顺产<\/textarea>/)
    expect(markup).toMatch(/<option[^>]* selected="">乙<\/option>/)
    expect(element.querySelector('.typed').hasAttribute('value')).toBe(false)
    expect(element.querySelector('.given').getAttribute('value')).toBe('old')
    expect(element.querySelector('textarea').textContent).toBe('')
    element.remove()
  })

  it('the title is text in the document, never markup', () => {
    expect(printDocument(document.createElement('div'), '<b>&')).toContain('<title>&lt;b&gt;&amp;</title>')
  })

  it('a dressing for paper is in place for the copy and taken off after it, also when printing fails', async () => {
    const element = document.createElement('div')
    const dress = (root) => {
      const note = root.appendChild(document.createElement('b'))
      return () => note.remove()
    }
    let html = ''
    await printElement(element, { dress, print: (job) => { html = job.html } })
    expect(html).toMatch(/<body><div style="[^"]*"><b style="[^"]*"><\/b><\/div><\/body>/)
    expect(element.outerHTML).toBe('<div></div>')
    await expect(printElement(element, { dress, print: () => { throw new Error('no printer') } })).rejects.toThrow('no printer')
    expect(element.outerHTML).toBe('<div></div>')
  })

  describe('inside the host', () => {
    // The host's answers as its bridge gives them: a value, or the text of a failure.
    it.each([
      ['sent', { state: 'sent', message: '已发送到打印机' }, true, ['success', '已发送到打印机']],
      ['still waiting on the print system', { state: 'waiting', message: '打印任务仍在等待打印服务（打印机：A），请勿重复打印' }, true,
        ['warning', '打印任务仍在等待打印服务（打印机：A），请勿重复打印']],
      ['cancelled in the print dialog', '已取消打印', false, ['info', '已取消打印']]
    ])('%s: resolves %s and tells it', async (_, answer, printed, told) => {
      window.corvaniHost = {
        print: vi.fn(() => (typeof answer === 'string' ? Promise.reject(answer) : Promise.resolve(answer)))
      }
      const tell = vi.fn()
      await expect(printElement(document.createElement('div'), { title: '表 编号1', tell })).resolves.toBe(printed)
      expect(window.corvaniHost.print).toHaveBeenCalledWith(expect.stringMatching(/^<!DOCTYPE html>/), '表 编号1')
      expect(tell.mock.calls).toEqual([told])
      expect(document.querySelector('iframe')).toBeNull()
    })

    it.each(['没有可用的打印机', '打印失败：无法连接打印服务（Connection refused）'])('rejects with the host\'s text: %s', async (text) => {
      window.corvaniHost = { print: () => Promise.reject(text) }
      await expect(printElement(document.createElement('div'))).rejects.toThrow(text)
    })
  })

  describe('in a browser', () => {
    afterEach(() => { vi.useRealTimers() })

    it('prints the document from a frame of ours and lets the frame go', async () => {
      const printed = []
      const pending = printElement(document.createElement('div'))
      const frame = document.querySelector('iframe')
      expect(frame.srcdoc).toMatch(/^<!DOCTYPE html>/)
      frame.contentWindow.print = () => printed.push(frame.srcdoc)
      frame.dispatchEvent(new Event('load'))
      await expect(pending).resolves.toBe(true)
      expect(printed).toHaveLength(1)
      expect(document.querySelector('iframe')).toBeNull()
    })

    it('a frame that never loads is let go at its time limit, and the print fails', async () => {
      vi.useFakeTimers()
      const pending = printElement(document.createElement('div'))
      const failed = expect(pending).rejects.toThrow('打印失败')
      expect(document.querySelector('iframe')).not.toBeNull()
      vi.advanceTimersByTime(FRAME_LOAD_MS)
      await failed
      expect(document.querySelector('iframe')).toBeNull()
    })
  })
})
