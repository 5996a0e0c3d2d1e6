import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest'
import { fakeTransport } from './helpers.js'
import { mountWith, settle } from './mount.js'
import { ringPercent, ringText, taskState, hasDetailsAction } from '../src/pages/index/rules.js'
import { ageChartOption, assessChartOption } from '../src/pages/index/chartOptions.js'

// The charts draw on canvas, which jsdom lacks: a recording stand-in for ECharts.
const charts = vi.hoisted(() => [])
vi.mock('../src/pages/index/echarts.js', () => ({
  default: {
    init: (el) => {
      const chart = { el, options: [], resized: 0, disposed: false }
      chart.setOption = (option) => chart.options.push(option)
      chart.resize = () => { chart.resized++ }
      chart.dispose = () => { chart.disposed = true }
      charts.push(chart)
      return chart
    }
  }
}))

const { default: Home } = await import('../src/pages/index/index.vue')

describe('rings', () => {
  it.each([
    [4, 1, 25, '25%'],
    [0, 0, 0, '0%'],
    [10, 0, 0, '0%'],
    [0, 3, 0, '0%'], // nothing to divide by
    [3, 2, 100 / 3 * 2, '67%'],
    [2, 5, 100, '100%'] // more than the whole: a full ring
  ])('total %i, part %i → %f (%s)', (total, part, percent, text) => {
    expect(ringPercent(total, part)).toBeCloseTo(percent)
    expect(ringText(ringPercent(total, part))).toBe(text)
  })
})

describe('task states at their bounds', () => {
  const end = 1000
  it.each([
    [100, 999, 'done', false],
    [100, 2000, 'done', false],
    [40, 2000, 'ended', false],
    [40, 1001, 'ended', false],
    [40, 1000, 'running', false], // at the end: still running, but no action
    [40, 999, 'running', true],
    [99, 0, 'running', true],
    [0, 999, 'running', true]
  ])('progress %i at %i → %s, action %s', (progress, now, state, action) => {
    const task = { progress, endTime: end }
    expect(taskState(task, now)).toBe(state)
    expect(hasDetailsAction(task, now)).toBe(action)
  })

  it('a task without an end time has not ended', () => {
    expect(taskState({ progress: 10 }, Date.now())).toBe('running')
    expect(hasDetailsAction({ progress: 10, endTime: null }, Date.now())).toBe(true)
  })
})

describe('chart options', () => {
  it('age chart: stacked smooth line over the service\'s labels, in its colour', () => {
    const option = ageChartOption({ name: ['0-3岁', '4-6岁'], value: [2, 5] })
    expect(option.title.text).toBe('年龄统计')
    expect(option.legend).toEqual({ data: ['年龄'], right: '3%' })
    expect(option.grid).toEqual({ left: '3%', right: '3%', bottom: '3%', containLabel: true })
    expect(option.xAxis).toMatchObject({ type: 'category', boundaryGap: false, data: ['0-3岁', '4-6岁'] })
    expect(option.series[0]).toMatchObject({ name: '年龄', type: 'line', stack: 'Total', smooth: true, data: [2, 5] })
    expect(option.series[0].lineStyle.color).toBe('rgb(0, 204, 153)')
    expect(option.series[0].areaStyle.color.colorStops.map((s) => s.color))
      .toEqual(['rgba(0, 204, 153, 1)', 'rgba(0, 204, 153, 0)'])
  })

  it('assessment chart: the dates and values in order, not stacked; nothing without data', () => {
    const option = assessChartOption({ assess: [{ dateTime: '03-01', value: 4 }, { dateTime: '03-02', value: 0 }], exercise: [] })
    expect(option.title.text).toBe('测评统计')
    expect(option.xAxis.data).toEqual(['03-01', '03-02'])
    expect(option.series[0]).toMatchObject({ name: '测评', smooth: true, data: [4, 0] })
    expect(option.series[0].stack).toBeUndefined()
    expect(option.series[0].lineStyle.color).toBe('rgb(248, 132, 94)')
    for (const empty of [null, undefined, {}]) expect(assessChartOption(empty)).toBeNull()
  })
})

describe('home screen', { timeout: 30000 }, () => {
  const OVERVIEW = { totalUserCount: 4, todayUserCount: 1, totalAssessCount: 12, todayAssessCount: 3, totalManCount: 1, totalWomanCount: 3 }
  const TASKS = [
    { id: 7, taskName: '进行中', testCount: 3, beginTime: 0, endTime: Date.now() + 86400000, progress: 33, testUserIds: '1,2,3' },
    { id: 8, taskName: '已完成', testCount: 1, beginTime: 0, endTime: 1, progress: 100 }
  ]
  let wrapper
  let answers
  let calls

  beforeEach(() => {
    charts.length = 0
    window.localStorage.clear()
    answers = {
      'statistics/overview': { code: 0, data: OVERVIEW },
      'statistics/age/distribution': { code: 0, data: { name: ['a', 'b'], value: [1, 3] } },
      'statistics/assess/exercise': { code: 0, data: { assess: [{ dateTime: '03-01', value: 2 }] } },
      'task/list': { code: 0, data: { rows: TASKS, total: 2 } }
    }
    calls = fakeTransport((config) => ({ data: answers[new URL(config.url).pathname.replace(/^.*cognition-api\//, '')] }))
  })
  afterEach(() => {
    if (wrapper) wrapper.destroy()
    wrapper = null
  })

  async function show () {
    const mounted = mountWith(Home, { path: '/' })
    wrapper = mounted.wrapper
    await settle()
    return mounted
  }

  it('loads the four parts in order and shows counters, rings, charts and the board', async () => {
    await show()
    expect(calls.map((c) => c.url.replace(/^.*cognition-api\//, ''))).toEqual([
      'statistics/overview', 'statistics/age/distribution', 'statistics/assess/exercise', 'task/list?page=1&pageSize=5'
    ])
    expect(wrapper.findAll('.home-counter-number').wrappers.map((w) => w.text())).toEqual(['4 人', '1 人', '12 次', '3 次'])
    expect(wrapper.findAll('.home-ring-percent').wrappers.map((w) => w.text())).toEqual(['25%', '75%'])
    expect(charts).toHaveLength(2)
    expect(charts[0].options[0].series[0].data).toEqual([1, 3])
    expect(charts[1].options[0].xAxis.data).toEqual(['03-01'])
    expect(wrapper.findAll('.home-task-details')).toHaveLength(1)
    expect(wrapper.text()).toContain('执行中')
    expect(wrapper.text()).toContain('已完成')
  })

  it('a refused overview leaves counters and rings empty, says why, and the charts still load', async () => {
    answers['statistics/overview'] = { code: 1, msg: '统计暂不可用' }
    const { ctx } = await show()
    expect(ctx.Message.error).toHaveBeenCalledWith('统计暂不可用')
    expect(wrapper.findAll('.home-counter-number').wrappers.map((w) => w.text())).toEqual(['', '', '', ''])
    expect(wrapper.findAll('.home-ring')).toHaveLength(0)
    expect(charts).toHaveLength(2)
  })

  it('the add tile opens the editor; the details action stores the task and opens its screen', async () => {
    const { bus, ctx } = await show()
    const opened = []
    bus.on('initChangeUser', (...args) => opened.push(args))
    await wrapper.find('.home-add').trigger('click')
    expect(opened).toEqual([[true, {}, 1]])
    bus.off('initChangeUser')
    await wrapper.find('.home-task-details').trigger('click')
    expect(JSON.parse(window.localStorage.getItem('task'))).toEqual(TASKS[0])
    expect(ctx.router.push).toHaveBeenCalledWith({ path: '/task/details', query: { id: '7' } })
  })

  it('a saved test user reloads the counters and both charts; a close without save reloads nothing', async () => {
    const { bus } = await show()
    const path = (c) => c.url.replace(/^.*cognition-api\//, '')
    calls.length = 0
    bus.emit('initChangeUserSuccess', false)
    await settle()
    expect(calls).toEqual([])
    answers['statistics/overview'] = { code: 0, data: { ...OVERVIEW, totalUserCount: 5, todayUserCount: 2 } }
    bus.emit('initChangeUserSuccess', true)
    await settle()
    expect(calls.map(path)).toEqual(['statistics/overview', 'statistics/age/distribution', 'statistics/assess/exercise'])
    expect(wrapper.findAll('.home-counter-number').wrappers.map((w) => w.text())).toEqual(['5 人', '2 人', '12 次', '3 次'])
    expect(charts.map((c) => c.options.length)).toEqual([2, 2])
  })

  it('follows window resizes while shown and lets go of them when left', async () => {
    await show()
    window.dispatchEvent(new Event('resize'))
    expect(charts.map((c) => c.resized)).toEqual([1, 1])
    wrapper.destroy()
    wrapper = null
    window.dispatchEvent(new Event('resize'))
    expect(charts.map((c) => c.resized)).toEqual([1, 1])
  })

  it('follows every change of its element\'s size where the page can observe it, and lets go when left', async () => {
    const observed = []
    vi.stubGlobal('ResizeObserver', class {
      constructor (callback) { this.callback = callback }
      observe (el) { observed.push({ el, callback: this.callback, on: true }) }
      disconnect () { observed.filter((o) => o.callback === this.callback).forEach((o) => { o.on = false }) }
    })
    try {
      await show()
      expect(observed.map((o) => o.el.classList.contains('line-chart'))).toEqual([true, true])
      observed.forEach((o) => o.callback())
      expect(charts.map((c) => c.resized)).toEqual([1, 1])
      wrapper.destroy()
      wrapper = null
      expect(observed.map((o) => o.on)).toEqual([false, false])
    } finally {
      vi.unstubAllGlobals()
    }
  })

  it('each visit has charts of its own; leaving disposes of them', async () => {
    await show()
    const first = [...charts]
    wrapper.destroy()
    wrapper = null
    expect(first.map((c) => c.disposed)).toEqual([true, true])
    answers['statistics/age/distribution'] = { code: 0, data: { name: ['c'], value: [9] } }
    await show()
    expect(charts).toHaveLength(4)
    expect(charts.slice(2).map((c) => c.disposed)).toEqual([false, false])
    expect(charts[2].options.at(-1).series[0].data).toEqual([9])
  })
})
