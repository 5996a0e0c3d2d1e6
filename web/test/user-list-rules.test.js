import { describe, it, expect } from 'vitest'
import {
  listPath, newestFirst, sexLabel, birthdayText, createTimeText, compareNames, deleteTargets
} from '../src/pages/user/rules.js'
import {
  startLoads, choose, clearFrom, emptyBelow, emptyOptions, noFailures, noteLoad, forgetBelow, retriesBelow
} from '../src/components/region/levels.js'

describe('test-user list rules', () => {
  it.each([
    [[1, '', ''], 'test/user/list?page=1&pageSize=10&status=&name=&phone='],
    [[3, '张三', '139'], 'test/user/list?page=3&pageSize=10&status=&name=%E5%BC%A0%E4%B8%89&phone=139'],
    [[1, 'a&b=c#d%e', ''], 'test/user/list?page=1&pageSize=10&status=&name=a%26b%3Dc%23d%25e&phone=']
  ])('the request for %j', (args, path) => {
    expect(listPath(...args)).toBe(path)
  })

  it('orders one page newest first, keeping the service\'s order among equal times', () => {
    const rows = [{ id: 1, createTime: 10 }, { id: 2, createTime: 30 }, { id: 3, createTime: 20 }, { id: 4, createTime: 30 }]
    expect(newestFirst(rows).map((r) => r.id)).toEqual([2, 4, 3, 1])
    expect(rows.map((r) => r.id)).toEqual([1, 2, 3, 4])
    expect(newestFirst(undefined)).toEqual([])
  })

  it('formats the columns', () => {
    expect([1, 2, 3, '2', 9, null].map(sexLabel)).toEqual(['男', '女', '未说明', '女', '', ''])
    const ms = new Date(2020, 0, 5, 8, 9, 7).getTime()
    expect(birthdayText(ms)).toBe('2020年01月05日')
    expect(createTimeText(ms)).toBe('2020-01-05 08:09:07')
    expect(birthdayText('')).toBe('')
    expect(createTimeText(null)).toBe('')
  })

  it('sorts names in Chinese reading order, both ways', () => {
    const names = ['张三', '阿明', 'Bob', '李四']
    const asc = names.slice().sort((a, b) => compareNames(a, b, 'asc'))
    expect(asc.indexOf('阿明')).toBeLessThan(asc.indexOf('李四'))
    expect(asc.indexOf('李四')).toBeLessThan(asc.indexOf('张三'))
    expect(names.slice().sort((a, b) => compareNames(a, b, 'desc'))).toEqual(asc.slice().reverse())
  })

  it('a row\'s delete takes that row only; the toolbar takes the ticked rows', () => {
    expect(deleteTargets({ id: 5 }, [1, 2])).toEqual([5])
    expect(deleteTargets(undefined, [1, 2])).toEqual([1, 2])
    expect(deleteTargets(undefined, [])).toEqual([])
  })
})

describe('region levels', () => {
  it.each([
    [[], [['', 0]]],
    [['13', '1311', '131102', '131102001000'], [['', 0], ['13', 1], ['1311', 2], ['131102', 3], ['131102001000', 4]]],
    [['13', '1311', '131102', '131102001000', '131102001001'], [['', 0], ['13', 1], ['1311', 2], ['131102', 3], ['131102001000', 4]]],
    [['13', '1311'], [['', 0], ['13', 1], ['1311', 2]]]
  ])('opening on %j loads %j', (codes, loads) => {
    expect(startLoads(codes)).toEqual(loads.map(([parent, level]) => ({ level, parent })))
  })

  it('a choice or a clear drops every choice below it', () => {
    const full = { codes: ['1', '2', '3', '4', '5'], names: ['a', 'b', 'c', 'd', 'e'] }
    expect(choose(full, 1, { code: 9, name: 'z' })).toEqual({ codes: ['1', '9'], names: ['a', 'z'] })
    expect(choose({ codes: [], names: [] }, 0, { code: '7', name: 'p' })).toEqual({ codes: ['7'], names: ['p'] })
    expect(clearFrom(full, 2)).toEqual({ codes: ['1', '2'], names: ['a', 'b'] })
    expect(clearFrom(full, 0)).toEqual({ codes: [], names: [] })
    const options = [[1], [2], [3], [4], [5]]
    expect(emptyBelow(options, 1)).toEqual([[1], [2], [], [], []])
    expect(emptyOptions()).toEqual([[], [], [], [], []])
  })

  it('the same choice again retries only a failed load of the level below, under that same code', () => {
    let failures = noteLoad(noFailures(), 2, '1311', false)
    expect(retriesBelow(failures, 1, '1311')).toBe(true)
    expect(retriesBelow(failures, 1, '1312')).toBe(false)
    expect(retriesBelow(failures, 0, '13')).toBe(false)
    expect(retriesBelow(noteLoad(failures, 2, '1311', true), 1, '1311')).toBe(false)
    expect(retriesBelow(forgetBelow(failures, 1), 1, '1311')).toBe(false)
    expect(retriesBelow(forgetBelow(failures, 2), 1, '1311')).toBe(true)
    // The last level has nothing below it.
    failures = noteLoad(noFailures(), 4, '131102001000', false)
    expect(retriesBelow(failures, 3, '131102001000')).toBe(true)
    expect(retriesBelow(failures, 4, '131102001000')).toBe(false)
  })
})
