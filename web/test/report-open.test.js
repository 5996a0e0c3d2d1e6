import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest'
import { fakeTransport, fakeContext } from './helpers.js'
import { resHttp } from '../src/api/index.js'
import {
  reportAddress, parseResult, centreProblem, detailsProblem, openReport,
  NO_REPORT_TEXT, NOT_RELEASED_TEXT, NOT_GENERATED_TEXT, OPEN_FAILED_TEXT
} from '../src/assets/js/report.js'

let ctx
beforeEach(() => {
  ctx = fakeContext({ path: '/report' })
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  delete window.corvaniHost
})

// A host bridge that records the window operations of the report window.
function fakeHost ({ open = false, creationError = false } = {}) {
  const log = []
  const created = { once: vi.fn((name, handler) => { if (creationError && name === 'creation-error') handler() }) }
  window.corvaniHost = {
    invoke: vi.fn(),
    getWindow: vi.fn(async (label) => {
      log.push(['get', label])
      return open ? { close: async () => { log.push(['close', label]) } } : null
    }),
    createWindow: vi.fn((label, options) => {
      log.push(['create', label, options])
      return created
    })
  }
  return log
}

describe('report address and result', () => {
  it('joins the download base and the stored path with a single "/"', () => {
    expect(resHttp().download.endsWith('/')).toBe(true)
    expect(reportAddress('/files/reports/1.pdf')).toBe(resHttp().download + 'files/reports/1.pdf')
  })

  it.each([
    ['None', null],
    [undefined, null],
    ['', null],
    ['not json', null],
    ['[1]', null],
    ['{"generated":1}', { generated: 1 }]
  ])('parseResult(%j)', (text, result) => {
    expect(parseResult(text)).toEqual(result)
  })
})

describe('preconditions', () => {
  it.each([
    [{}, NO_REPORT_TEXT],
    [{ generated: 0 }, NO_REPORT_TEXT],
    [{ generated: false }, NO_REPORT_TEXT],
    [{ generated: '' }, NO_REPORT_TEXT],
    [{ generated: null }, NO_REPORT_TEXT],
    [{ generated: 1, reportPath: '' }, null], // the centre does not test the path
    [{ generated: 1, reportPath: '/r.pdf' }, null]
  ])('report centre: %j → %s', (row, text) => {
    const problem = centreProblem(row)
    expect(problem ? problem.text : null).toBe(text)
    if (problem) expect(problem.type).toBe('error')
  })

  it.each([
    [{ testResult: '{"generated":0}', reportPath: '/r.pdf' }, 'warning', NOT_RELEASED_TEXT],
    [{ testResult: '{"generated":1}', reportPath: '' }, 'error', NOT_GENERATED_TEXT],
    [{ testResult: 'None', reportPath: '/r.pdf' }, 'error', NO_REPORT_TEXT],
    [{ reportPath: '/r.pdf' }, 'error', NO_REPORT_TEXT],
    [{ testResult: '{"generated":1}', reportPath: '/r.pdf' }, null, null]
  ])('details view: %j → %s %s', (record, type, text) => {
    const problem = detailsProblem(record)
    expect(problem ? [problem.type, problem.text] : [null, null]).toEqual([type, text])
  })
})

describe('opening a report', () => {
  const row = { generated: 1, reportPath: '/files/reports/7.pdf' }

  it('refuses without a HEAD request when the precondition fails', async () => {
    const calls = fakeTransport(() => ({ status: 200 }))
    expect(await openReport({ generated: 0 }, centreProblem)).toBe('refused')
    expect(calls).toHaveLength(0)
    expect(ctx.dialogs[0]).toMatchObject({ kind: 'error', content: NO_REPORT_TEXT })
  })

  it.each([
    ['404', { status: 404 }],
    ['no answer', { network: true }]
  ])('an address that fails the HEAD check (%s) gives the toast and opens nothing', async (label, reply) => {
    fakeTransport(() => reply)
    const log = fakeHost()
    expect(await openReport(row, centreProblem)).toBe('unreachable')
    expect(ctx.Message.error).toHaveBeenCalledWith(OPEN_FAILED_TEXT)
    expect(log).toEqual([])
  })

  it('in the host, closes an open report window first and opens the new one', async () => {
    const calls = fakeTransport(() => ({ status: 200 }))
    const log = fakeHost({ open: true })
    expect(await openReport(row, centreProblem)).toBe('opened')
    expect(calls[0].method).toBe('head')
    expect(calls[0].url).toBe(reportAddress(row.reportPath))
    expect(log.map((entry) => entry[0])).toEqual(['get', 'close', 'create'])
    expect(log[2][1]).toBe('report-pdf')
    expect(log[2][2]).toMatchObject({
      url: reportAddress(row.reportPath), width: 1000, height: 700, title: '报表预览',
      center: true, resizable: true, maximizable: true, focus: true
    })
    expect(ctx.Message.error).not.toHaveBeenCalled()
  })

  it('a window that cannot be created gives the toast', async () => {
    fakeTransport(() => ({ status: 200 }))
    fakeHost({ creationError: true })
    await openReport(row, centreProblem)
    expect(ctx.Message.error).toHaveBeenCalledWith(OPEN_FAILED_TEXT)
  })

  it('outside the host, opens the address in a new browser window', async () => {
    fakeTransport(() => ({ status: 200 }))
    const open = vi.spyOn(window, 'open').mockImplementation(() => null)
    expect(await openReport(row, centreProblem)).toBe('opened')
    expect(open).toHaveBeenCalledWith(reportAddress(row.reportPath), '_blank', 'noopener')
  })
})
