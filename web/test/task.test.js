import { describe, it, expect, beforeEach, afterEach } from 'vitest'
import { fakeTransport } from './helpers.js'
import { mountWith, settle } from './mount.js'
import { storedTask, testUserIdsOf } from '../src/pages/task/stored.js'
import TaskDetails from '../src/pages/task/details.vue'

const TASK = { id: 7, taskName: '社区初筛', beginTime: 1767225600000, endTime: Date.now() + 86400000, progress: 33, testCount: 3, testUserIds: '3,17,3' }

beforeEach(() => {
  window.localStorage.clear()
})

describe('stored task', () => {
  it.each([
    [JSON.stringify(TASK), '7', true],
    [JSON.stringify(TASK), 7, true],
    [JSON.stringify(TASK), '8', false],
    ['not json', '7', false],
    [null, '7', false]
  ])('%s asked for %j → found %s', (text, id, found) => {
    if (text !== null) window.localStorage.setItem('task', text)
    expect(storedTask(id) !== null).toBe(found)
  })

  it.each([
    ['3,17,3', ['3', '17']],
    [[3, 17], ['3', '17']],
    [5, ['5']],
    ['', []],
    [undefined, []],
    ['3, x, 4', ['3', '4']]
  ])('test users of %j', (ids, expected) => {
    expect(testUserIdsOf({ testUserIds: ids })).toEqual(expected)
  })
})

describe('task screen', { timeout: 30000 }, () => {
  let wrapper
  afterEach(() => {
    if (wrapper) wrapper.destroy()
    wrapper = null
  })

  function show (id) {
    wrapper = mountWith(TaskDetails, {
      path: '/task/details',
      mocks: { $route: { path: '/task/details', query: { id } } },
      stubs: { RouterLink: { props: ['to'], template: '<a class="task-user" :data-uid="to.query.uid"><slot /></a>' } }
    }).wrapper
  }

  it('shows the stored task and links to its test users, named as their records arrive', async () => {
    window.localStorage.setItem('task', JSON.stringify(TASK))
    fakeTransport((config) => ({ data: { code: 0, data: { id: 3, name: config.url.endsWith('=3') ? '张小明' : '' } } }))
    show('7')
    await settle()
    expect(wrapper.text()).toContain('社区初筛')
    expect(wrapper.text()).toContain('执行中')
    expect(wrapper.find('.task-count').text()).toBe('3')
    const links = wrapper.findAll('.task-user')
    expect(links.wrappers.map((l) => [l.attributes('data-uid'), l.text()])).toEqual([['3', '张小明'], ['17', '被试 17']])
  })

  it('says so when the id matches no stored task', async () => {
    window.localStorage.setItem('task', JSON.stringify(TASK))
    show('8')
    await settle()
    expect(wrapper.find('.task-missing').text()).toContain('未找到该任务')
  })
})
