// Lazily loaded chunks that can be loaded again after a failed load. An engine may keep a failed
// module fetch for the life of the page and answer every later import of that address with the
// same failure (Qt 6.4's engine does), so once a load has failed, the next ones ask for the chunk
// under a fresh address (its own with `?retry=N`). The chunk's own address is the build's
// (`virtual:chunk-address:<path>`, resolved against the importing module's URL), so no engine's
// wording of the failure is read. A failed load left no module in use (a fetch that failed was
// never evaluated, a module that threw is never answered again), and the chunks the fresh address
// imports are the same addresses as before, so nothing is evaluated a second time.

const importAddress = (address) => import(/* @vite-ignore */ address)

// A loader of one chunk whose own address is `address`: `importFirst()` until a load fails, then
// `importAt(address?retry=N)`, N counting up. Calls made while a load is on its way share it, and
// once the chunk is there every call answers it, so no fresh address ever evaluates the chunk a
// second time; a failure rejects with the engine's error and the next call tries again. The loader
// answers the address as its `address`.
export function retryingImport (importFirst, address, importAt = importAddress) {
  let failed = false
  let retries = 0
  let loading = null
  const attempt = () => failed ? importAt(address + '?retry=' + (++retries)) : importFirst()
  function load () {
    if (!loading) {
      loading = Promise.resolve().then(attempt).catch((error) => {
        loading = null
        failed = true
        throw error
      })
    }
    return loading
  }
  load.address = address
  return load
}
