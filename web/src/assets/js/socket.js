// Push channel: one WebSocket to the service, addressed by the console's device identity. The
// client only listens; every message that is JSON goes onto the bus as `socket` (true, message).
// While a screen listens (`listen`), a dropped channel is opened again with a bounded back-off
// (reconnectingSocket.js) and the screen is told when it is back, so that it can ask the service
// what it may have missed.
import context from '../../context.js'
import { resHttp } from '../../api/index.js'
import { alertModel } from './common.js'
import { createReconnectingSocket } from './reconnectingSocket.js'

let channel = null
const listeners = new Set()

export function currentConnection () {
  return channel
}

function emit (text) {
  let message
  try {
    message = JSON.parse(text)
  } catch {
    return
  }
  context.bus.emit('socket', true, message)
}

export function init (data) {
  if (!data || !data.uuid) return
  if (typeof WebSocket === 'undefined') {
    alertModel('error', '您的设备不支持 WEBSOCKET 请更换设备重试')
    return
  }
  const url = resHttp().socket + encodeURIComponent(String(data.uuid))
  // One connection per address: a repeated init keeps it (and opens it at once if it is down).
  if (channel && channel.url === url) {
    channel.reconnectNow()
    return
  }
  close()
  channel = createReconnectingSocket({
    url,
    open: (address) => new WebSocket(address),
    onMessage: emit,
    onReopen: () => { for (const listener of [...listeners]) listener() },
    wanted: () => listeners.size > 0
  })
}

// A screen listens while it is shown; `onReopen` runs each time the channel is back after a drop.
// Returns the function that ends the listening.
export function listen (onReopen = () => {}) {
  const listener = () => onReopen()
  listeners.add(listener)
  if (channel) channel.wake()
  return () => { listeners.delete(listener) }
}

export function close () {
  const old = channel
  channel = null
  if (old) old.close()
}

export default { init, listen, close }
