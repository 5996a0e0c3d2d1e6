// Screens and dialogs share the layout's event bus: one that goes removes its own handlers and no
// one else's, so a screen mounted beside it (or built before it is destroyed) still hears the event.
import { describe, it, expect, afterEach, vi } from 'vitest'
import { fakeTransport } from './helpers.js'
import { mountWith, settle } from './mount.js'
import Password from '../src/components/Password.vue'
import ChangeUser from '../src/components/ChangeUser.vue'
import UserList from '../src/pages/user/index.vue'
import UserDetails from '../src/pages/user/details.vue'
import Report from '../src/pages/report/index.vue'
import Prints from '../src/pages/prints/index.vue'

const details = { path: '/user/details', mocks: { $route: { path: '/user/details', query: { uid: '7' } }, $router: { go: vi.fn(), push: vi.fn() } } }

let others = []
afterEach(() => {
  for (const [bus, event, handler] of others) bus.off(event, handler)
  others = []
})

describe('bus handlers removed on destroy', { timeout: 30000 }, () => {
  it.each([
    ['the password dialog', Password, ['changePassword'], {}],
    ['the test-user editor', ChangeUser, ['initChangeUser'], {}],
    ['the test-user list', UserList, ['initChangeUserSuccess'], { path: '/user' }],
    ['the details view', UserDetails, ['socket', 'initChangeUserSuccess'], details],
    ['the report centre', Report, ['initPrintsSaveSuccess'], { path: '/report' }],
    ['the print centre\'s place', Prints, ['initPrints'], {}]
  ])('%s removes only its own', async (_, component, events, options) => {
    fakeTransport(() => ({ data: { code: 0, data: null } }))
    const { wrapper, bus } = mountWith(component, options)
    await settle()
    const heard = []
    for (const event of events) {
      const handler = () => heard.push(event)
      bus.on(event, handler)
      others.push([bus, event, handler])
    }
    wrapper.destroy()
    for (const event of events) bus.emit(event, false)
    expect(heard).toEqual(events)
  })
})
