// Pure rules of the training result sheet: the duration of a training run and the texts of its lines.
import { sexLabel, formatTime } from '../rules.js'

// Shown for a run whose end is unknown or lies before its beginning.
export const NO_DURATION = '--:--:--'

const pad = (n) => (n < 10 ? '0' + n : String(n))

function isTime (value) {
  return value !== undefined && value !== null && value !== '' && Number.isFinite(Number(value))
}

// end − begin as "HH:mm:ss", whole seconds (a fraction is dropped); hours may run past two digits.
export function formatTimeDuration (endTime, beginTime) {
  if (!isTime(endTime) || !isTime(beginTime)) return NO_DURATION
  const ms = Number(endTime) - Number(beginTime)
  if (ms < 0) return NO_DURATION
  const seconds = Math.floor(ms / 1000)
  const hours = Math.floor(seconds / 3600)
  const rest = seconds % 3600
  return [hours, Math.floor(rest / 60), rest % 60].map(pad).join(':')
}

// The texts of the sheet's two heading lines, label and value.
export function sheetLines (user, record) {
  const u = user || {}
  const r = record || {}
  return {
    person: [
      ['姓名：', u.name == null ? '' : String(u.name)],
      ['性别：', sexLabel(u.sex)],
      ['出生日期：', formatTime(u.birthday, 'YYYY年MM月DD日')]
    ],
    run: [
      ['开始时间：', formatTime(r.beginTime, 'YYYY年MM月DD日 HH时mm分ss秒')],
      ['训练时长：', formatTimeDuration(r.endTime, r.beginTime)]
    ]
  }
}

// One row per trained dimension, in the order given.
export function dimensionRows (record) {
  const trains = record && Array.isArray(record.trains) ? record.trains : []
  return trains.filter((t) => t && typeof t === 'object')
    .map((t) => ({ dimensionName: t.dimensionName == null ? '' : String(t.dimensionName), score: t.score == null ? '' : t.score }))
}

// The print queue's name of the sheet's job: the sheet and the run's start, never the child's name.
export function trainingJobTitle (record) {
  const begin = formatTime((record || {}).beginTime, 'YYYY-MM-DD HH:mm')
  return begin ? '训练报告 ' + begin : '训练报告'
}
