// Lazily loaded chunks that can be loaded again after a failed fetch. An engine may keep a failed
// module fetch for the life of the page and answer every later import of that address with the
// same failure (Qt 6.4's engine does), so once a load has failed naming the chunk's address, the
// next ones ask for it under a fresh address (its own with `?retry=N`). A chunk whose fetch failed
// was never evaluated, so the fresh address never runs its code a second time.

const importAddress = (address) => import(/* @vite-ignore */ address)

// The address of the chunk whose fetch failed, from the engine's error ("Failed to fetch
// dynamically imported module: <address>"), without its query; '' when the error names none or
// `accept(address)` refuses it.
export function failedChunkAddress (error, accept = () => true) {
  const match = /(\S+\.js)(?:\?\S*)?\s*$/.exec(String((error && error.message) || ''))
  return match && accept(match[1]) ? match[1] : ''
}

// A loader of one chunk: `importFirst()` until a load fails naming the chunk's address (as `accept`
// allows), then `importAt(address?retry=N)`, N counting up. Calls made while a load is on its way
// share it, and once the chunk is there every call answers it, so no fresh address ever evaluates
// the chunk a second time; a failure rejects with the engine's error and the next call tries again.
export function retryingImport (importFirst, { importAt = importAddress, accept } = {}) {
  let address = ''
  let retries = 0
  let loading = null
  const attempt = () => address ? importAt(address + '?retry=' + (++retries)) : importFirst()
  return function load () {
    if (!loading) {
      loading = Promise.resolve().then(attempt).catch((error) => {
        loading = null
        address = failedChunkAddress(error, accept) || address
        throw error
      })
    }
    return loading
  }
}
