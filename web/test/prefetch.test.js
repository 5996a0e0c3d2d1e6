import { describe, it, expect, vi } from 'vitest'
import { lazyScreens, prefetchWhenIdle } from '../src/pages/dashboard/prefetch.js'
import { routes } from '../src/router/index.js'

// An engine whose idle periods the test hands out one by one.
function idleEngine () {
  const queue = []
  return {
    idle: (callback) => { queue.push(callback); return queue.length },
    cancel: vi.fn((handle) => { queue[handle - 1] = null }),
    async runNext () {
      const callback = queue.shift()
      if (callback) callback()
      await new Promise((resolve) => setTimeout(resolve))
      return Boolean(callback)
    },
    get pending () { return queue.filter(Boolean).length }
  }
}

describe('idle loading of the screens after sign-in', () => {
  it('takes the lazy screens of the main layout, not sign-in', () => {
    const screens = lazyScreens(routes)
    const layout = routes.find((route) => route.path === '/')
    expect(screens).toHaveLength(layout.children.length)
    expect(screens.every((load) => typeof load === 'function')).toBe(true)
    expect(lazyScreens(undefined)).toEqual([])
  })

  it('loads one screen per idle period, goes on after a failed load and stops when asked', async () => {
    const engine = idleEngine()
    const calls = []
    const loaders = ['a', 'b', 'c', 'd'].map((name) => () => {
      calls.push(name)
      return name === 'b' ? Promise.reject(new Error('no chunk')) : Promise.resolve()
    })
    const stop = prefetchWhenIdle(loaders, engine.idle, engine.cancel)
    expect(calls).toEqual([])
    await engine.runNext()
    expect(calls).toEqual(['a'])
    await engine.runNext()
    await engine.runNext()
    expect(calls).toEqual(['a', 'b', 'c'])
    stop()
    expect(engine.cancel).toHaveBeenCalled()
    await engine.runNext()
    expect(calls).toEqual(['a', 'b', 'c'])
  })

  it('does nothing where the engine has no idle periods', () => {
    const load = vi.fn()
    prefetchWhenIdle([load], undefined)()
    expect(load).not.toHaveBeenCalled()
  })
})
