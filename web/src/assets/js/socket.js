// Push channel: one WebSocket to the service, addressed by the console's device identity. The
// client only listens; every message that is JSON goes onto the bus as `socket` (true, message).
import context from '../../context.js'
import { resHttp } from '../../api/index.js'
import { alertModel } from './common.js'

let connection = null

export function currentConnection () {
  return connection
}

export function init (data) {
  if (!data || !data.uuid) return
  if (typeof WebSocket === 'undefined') {
    alertModel('error', '您的设备不支持 WEBSOCKET 请更换设备重试')
    return
  }
  // A repeated init replaces the channel; the old one is closed so that no message arrives twice.
  close()
  const socket = new WebSocket(resHttp().socket + encodeURIComponent(String(data.uuid)))
  socket.onmessage = (event) => {
    if (socket !== connection) return
    let message
    try {
      message = JSON.parse(event.data)
    } catch (e) {
      return
    }
    context.bus.emit('socket', true, message)
  }
  connection = socket
}

export function close () {
  const old = connection
  connection = null
  if (!old) return
  old.onmessage = null
  try {
    old.close()
  } catch (e) { /* already closed */ }
}

export default { init, close }
