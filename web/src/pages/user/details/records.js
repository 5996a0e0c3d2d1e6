// Pure rules of the records card: the two tabs, what each row offers and how times are shown.
import { sorting } from '../../../assets/js/common.js'
import { createTimeText } from '../rules.js'

export const EXAMS = 1
export const TRAININGS = 4
export const TABS = [
  { value: EXAMS, label: '测评记录' },
  { value: TRAININGS, label: '训练记录' }
]

export const NO_EEG_TEXT = '本次筛查暂无原始脑电'

const filled = (value) => value !== undefined && value !== null && value !== ''

export const hasEeg = (record) => Boolean(record) && filled(record.brainFilePath)
export const hasReport = (record) => Boolean(record) && filled(record.reportPath)

// "YYYY-MM-DD HH:mm:ss", empty when the time is absent.
export const timeText = createTimeText

// Assessment records, largest id first (the answer is not changed).
export function examRows (data) {
  return sorting(Array.isArray(data) ? data.slice() : [], 'id', 'down')
}

// Training records in the order received.
export function trainingRows (data) {
  return Array.isArray(data) ? data.slice() : []
}
