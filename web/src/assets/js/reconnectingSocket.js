// A WebSocket that is opened again when the service or the network drops it, for as long as someone
// wants it: the first try comes soon, later ones further apart, never more than MAX_RETRY_MS apart.
// Plain logic over an injected `open(url)` and timers, so that it is tested without a network.

export const FIRST_RETRY_MS = 1000
export const MAX_RETRY_MS = 15000

// The wait before the try numbered `attempt` (0 = the first after a drop): 1 s, 2 s, 4 s, 8 s, 15 s, 15 s…
export function retryDelay (attempt) {
  return Math.min(MAX_RETRY_MS, FIRST_RETRY_MS * Math.pow(2, Math.max(0, attempt)))
}

// options:
//   url                 the address, the same on every try
//   open(url)           makes a WebSocket-like object (onopen, onmessage, onclose, onerror, close())
//   onMessage(text)     every message received
//   onReopen()          the channel is open again after a drop
//   wanted()            whether a dropped channel is to be opened again now (default: always)
//   timers              { setTimeout, clearTimeout }
export function createReconnectingSocket (options) {
  const { url, open, onMessage, onReopen = () => {}, wanted = () => true } = options
  const timers = options.timers || { setTimeout: (f, ms) => setTimeout(f, ms), clearTimeout: (t) => clearTimeout(t) }
  let socket = null
  let state = 'closed'   // 'connecting', 'open', 'waiting' (a try is scheduled), 'dormant' (dropped, not wanted), 'closed'
  let attempt = 0
  let dropped = false    // the channel has been lost since it was first made
  let timer = null
  let ended = false

  function connect () {
    timer = null
    if (ended) return
    state = 'connecting'
    let current
    try {
      current = open(url)
    } catch {
      socket = null
      lost()
      return
    }
    socket = current
    current.onopen = () => {
      if (socket !== current) return
      state = 'open'
      attempt = 0
      if (dropped) onReopen()
    }
    current.onmessage = (event) => {
      if (socket === current) onMessage(event.data)
    }
    current.onerror = () => {}
    current.onclose = () => {
      if (socket === current) lost()
    }
  }

  // A scheduled try: skipped (dormant) when nobody wants the channel any more.
  function retry () {
    timer = null
    if (ended) return
    if (!wanted()) {
      state = 'dormant'
      return
    }
    connect()
  }

  function lost () {
    socket = null
    if (ended) return
    dropped = true
    if (!wanted()) {
      state = 'dormant'
      return
    }
    state = 'waiting'
    timer = timers.setTimeout(retry, retryDelay(attempt++))
  }

  connect()

  return {
    url,
    state: () => state,
    // Someone wants the channel again: a dormant one gets its first try soon.
    wake () {
      if (state !== 'dormant' || ended) return
      attempt = 0
      state = 'waiting'
      timer = timers.setTimeout(retry, retryDelay(attempt++))
    },
    // Opens it at once unless it is open or opening.
    reconnectNow () {
      if (ended || state === 'open' || state === 'connecting') return
      if (timer !== null) timers.clearTimeout(timer)
      attempt = 0
      connect()
    },
    close () {
      ended = true
      state = 'closed'
      if (timer !== null) timers.clearTimeout(timer)
      timer = null
      const old = socket
      socket = null
      if (!old) return
      old.onmessage = null
      old.onclose = null
      try {
        old.close()
      } catch { /* already closed */ }
    }
  }
}
