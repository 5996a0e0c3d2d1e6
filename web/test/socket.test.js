import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest'
import { fakeContext } from './helpers.js'
import { resHttp } from '../src/api/index.js'
import { init, close } from '../src/assets/js/socket.js'

class FakeSocket {
  constructor (url) {
    this.url = url
    this.closed = false
    FakeSocket.opened.push(this)
  }

  close () { this.closed = true }

  // Delivers a text frame the way a browser does: only while the socket is open.
  receive (text) {
    if (!this.closed && this.onmessage) this.onmessage({ data: text })
  }
}
FakeSocket.opened = []

let ctx
beforeEach(() => {
  FakeSocket.opened = []
  vi.stubGlobal('WebSocket', FakeSocket)
  ctx = fakeContext()
})

afterEach(() => {
  close()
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

  it('a repeated init closes the channel it replaces, so one "over" arrives once', () => {
    init({ uuid: 'abc' })
    init({ uuid: 'abc' })
    const [first, second] = FakeSocket.opened
    expect(first.closed).toBe(true)
    expect(second.closed).toBe(false)
    const over = JSON.stringify({ dataType: 'over', data: {} })
    first.onmessage && first.onmessage({ data: over })
    second.receive(over)
    expect(ctx.bus.emit).toHaveBeenCalledTimes(1)
  })

  it('tells the operator when the webview has no WebSocket', () => {
    vi.stubGlobal('WebSocket', undefined)
    init({ uuid: 'abc' })
    expect(ctx.dialogs).toMatchObject([{ kind: 'error', content: '您的设备不支持 WEBSOCKET 请更换设备重试' }])
  })
})
