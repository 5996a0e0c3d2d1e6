import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest'
import { fakeTransport } from './helpers.js'
import { mountWith, settle } from './mount.js'
import config from '../config/index.js'
import { regulatoryLines, CLOSING_LINE } from '../src/pages/about/regulatory.js'

// docx-preview is exercised for real in the browser tests; here it only records what it is given.
const rendered = vi.hoisted(() => [])
vi.mock('docx-preview', () => ({
  renderAsync: async (data, body) => {
    const text = await new Response(data).text()
    if (text === 'broken') throw new Error('not a zip')
    rendered.push(text)
    body.innerHTML = '<p class="docx-text">' + text + '</p>'
  }
}))

const { default: About } = await import('../src/pages/about/index.vue')

describe('regulatory lines', () => {
  it('label each configured value in order, empty values kept, and end with the closing line', () => {
    const lines = regulatoryLines({ model: 'M1', permit: '', validity: '5年' })
    expect(lines).toHaveLength(16)
    expect(lines[0]).toBe('规格型号：M1')
    expect(lines[2]).toBe('有效期：5年')
    expect(lines[12]).toBe('生产许可证编号：')
    expect(lines[15]).toBe(CLOSING_LINE)
    expect(regulatoryLines(config.regulatory)[11]).toBe('生产批号：' + config.footer.batch)
  })
})

describe('about page', { timeout: 30000 }, () => {
  let wrapper
  let files

  beforeEach(() => {
    rendered.length = 0
    vi.spyOn(console, 'error').mockImplementation(() => {})
    files = {}
    fakeTransport((config) => {
      const name = config.url.split('/').pop()
      return name in files ? { data: files[name] } : { status: 404 }
    })
  })
  afterEach(() => {
    if (wrapper) wrapper.destroy()
    wrapper = null
    delete window.corvaniHost
  })

  const panelText = (name) => wrapper.find('.about-' + name).text()

  it('renders each manual into its own panel; one that fails leaves only its own panel empty', async () => {
    files['user-agreement.docx'] = 'agreement'
    files['doctor.docx'] = 'broken'
    ;({ wrapper } = mountWith(About, { path: '/about' }))
    await settle()
    expect(rendered).toEqual(['agreement'])
    expect(panelText('agreement')).toBe('agreement')
    expect(panelText('instructions')).toBe('')
    expect(wrapper.findAll('.about-line')).toHaveLength(16)
  })

  it('with the service unreachable the regulatory lines still show and both panels stay empty', async () => {
    ;({ wrapper } = mountWith(About, { path: '/about' }))
    await settle()
    expect(wrapper.find('.about-line').text()).toBe('规格型号：' + config.footer.model)
    expect(panelText('agreement')).toBe('')
    expect(panelText('instructions')).toBe('')
  })

  it('inside the host names the folder of the log files; outside it, or when the host cannot say, shows none', async () => {
    const folder = '/home/operator/.local/share/org.corvani.console/logs'
    const answers = [
      [async (command) => command === 'get_log_folder' ? { path: folder } : null, '日志文件夹：' + folder],
      [async () => { throw new Error('未知命令: get_log_folder') }, null],
      [null, null]
    ]
    for (const [invoke, shown] of answers) {
      if (invoke) window.corvaniHost = { invoke }
      ;({ wrapper } = mountWith(About, { path: '/about' }))
      await settle()
      const line = wrapper.find('.about-log-folder')
      expect(line.exists() ? line.text() : null).toBe(shown)
      expect(wrapper.findAll('.about-line')).toHaveLength(16)
      wrapper.destroy()
      wrapper = null
      delete window.corvaniHost
    }
  })
})
