import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest'
import { fakeContext } from './helpers.js'
import { resHttp } from '../src/api/index.js'
import { init, close, listen } from '../src/assets/js/socket.js'
import { retryDelay } from '../src/assets/js/reconnectingSocket.js'

class FakeSocket {
  constructor (url) {
    this.url = url
    this.closed = false
    FakeSocket.opened.push(this)
  }

  close () { this.closed = true }

  // The service accepts, or the connection ends (refused, dropped): as a browser reports them.
  accept () { if (this.onopen) this.onopen() }
  drop () {
    this.closed = true
    if (this.onclose) this.onclose()
  }

  // Delivers a text frame the way a browser does: only while the socket is open.
  receive (text) {
    if (!this.closed && this.onmessage) this.onmessage({ data: text })
  }
}
FakeSocket.opened = []
const last = () => FakeSocket.opened[FakeSocket.opened.length - 1]

let ctx
let unlisten
beforeEach(() => {
  FakeSocket.opened = []
  vi.stubGlobal('WebSocket', FakeSocket)
  ctx = fakeContext()
  unlisten = () => {}
})

afterEach(() => {
  unlisten()
  close()
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('push channel', () => {
  it('opens the push base followed by the identity, and nothing without one', () => {
    init(undefined)
    init({})
    expect(FakeSocket.opened).toHaveLength(0)
    init({ uuid: 'dev-fallback-id' })
    expect(FakeSocket.opened.map((s) => s.url)).toEqual([resHttp().socket + 'dev-fallback-id'])
  })

  it('hands every JSON message to the bus and drops text that is not JSON', () => {
    init({ uuid: 'abc' })
    const [socket] = FakeSocket.opened
    const over = { dataType: 'over', data: {} }
    const frame = { dataType: 'timeDomain', data: { samples: [1, 2] } }
    socket.receive(JSON.stringify(over))
    socket.receive('not json {')
    socket.receive(JSON.stringify(frame))
    expect(ctx.bus.emit.mock.calls).toEqual([['socket', true, over], ['socket', true, frame]])
  })

  it('keeps one connection per address on a repeated init; another address replaces it', () => {
    init({ uuid: 'abc' })
    FakeSocket.opened[0].accept()
    init({ uuid: 'abc' })
    expect(FakeSocket.opened).toHaveLength(1)
    init({ uuid: 'other' })
    const [first, second] = FakeSocket.opened
    expect(first.closed).toBe(true)
    const over = JSON.stringify({ dataType: 'over', data: {} })
    first.onmessage && first.onmessage({ data: over })
    second.receive(over)
    expect(ctx.bus.emit).toHaveBeenCalledTimes(1)
  })

  it('while a screen listens, a dropped channel is opened again at the same address with a bounded back-off, and the screen is told', () => {
    vi.useFakeTimers()
    const reopened = vi.fn()
    unlisten = listen(reopened)
    init({ uuid: 'abc' })
    last().accept()
    last().drop()
    // Refused four times while the service is away: 1, 2, 4, 8 s, then 15 s apart.
    const waits = []
    for (let i = 0; i < 6; i++) {
      const before = FakeSocket.opened.length
      const started = Date.now()
      while (FakeSocket.opened.length === before) vi.advanceTimersByTime(100)
      waits.push(Date.now() - started)
      if (i < 5) last().drop()
    }
    expect(waits).toEqual([1000, 2000, 4000, 8000, 15000, 15000])
    expect(waits[0]).toBeLessThanOrEqual(2000)
    expect(new Set(FakeSocket.opened.map((s) => s.url))).toEqual(new Set([resHttp().socket + 'abc']))
    expect(reopened).not.toHaveBeenCalled()
    last().accept()
    expect(reopened).toHaveBeenCalledTimes(1)
    // Messages of the new connection reach the bus; the back-off starts afresh after a success.
    last().receive(JSON.stringify({ dataType: 'over' }))
    expect(ctx.bus.emit).toHaveBeenCalledWith('socket', true, { dataType: 'over' })
    last().drop()
    const before = FakeSocket.opened.length
    vi.advanceTimersByTime(retryDelay(0))
    expect(FakeSocket.opened).toHaveLength(before + 1)
  })

  it('with nobody listening a dropped channel stays closed until a screen listens again or init is called', () => {
    vi.useFakeTimers()
    init({ uuid: 'abc' })
    last().accept()
    last().drop()
    vi.advanceTimersByTime(60000)
    expect(FakeSocket.opened).toHaveLength(1)
    unlisten = listen()
    vi.advanceTimersByTime(retryDelay(0))
    expect(FakeSocket.opened).toHaveLength(2)
    last().drop()
    unlisten()
    vi.advanceTimersByTime(60000)
    expect(FakeSocket.opened).toHaveLength(2)
    init({ uuid: 'abc' })
    expect(FakeSocket.opened).toHaveLength(3)
  })

  it('tells the operator when the webview has no WebSocket', () => {
    vi.stubGlobal('WebSocket', undefined)
    init({ uuid: 'abc' })
    expect(ctx.dialogs).toMatchObject([{ kind: 'error', content: '您的设备不支持 WEBSOCKET 请更换设备重试' }])
  })
})
