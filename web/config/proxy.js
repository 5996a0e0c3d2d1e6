// The three base addresses of the central service, all derived from its one origin:
// the API base, the push-channel base and the download base.
import config from './index.js'

export function baseAddresses (origin) {
  const root = String(origin).replace(/\/+$/, '')
  return {
    target: root + '/cognition-api/',
    socket: root.replace(/^http(s?):/i, 'ws$1:') + '/cognition-api/ws/',
    download: root + '/'
  }
}

export default baseAddresses(config.serviceOrigin)
