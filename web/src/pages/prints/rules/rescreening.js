// Rules of the re-screening form (scale 2), shared with its referral form: developmental-quotient
// bands, whether each checklist was applied, the symptom history and the conclusion texts.

export const DQ_BANDS = ['优秀', '良好', '中等', '发育偏离', '发育障碍']
export const SYMPTOMS = ['无', '语言障碍', '交流障碍', '行为刻板', '兴趣狭隘']
export const CONCLUSIONS = [
  '未见明显异常，3个月内复查',
  '可疑（“儿心量表-II”评估分为70～79分），3个月内复查',
  '异常（病史询问存在疑似孤独症症状或修订版孤独症筛查量表“M-CHAT”筛查未通过或孤独症行为评定量表“ABC”筛查未通过）'
]
export const CLEAR_TEXT = '未见异常'

const isBlank = (value) => value === undefined || value === null || value === ''

// The band of a total developmental quotient; '' without a score.
export function dqBand (score) {
  if (isBlank(score) || Number.isNaN(Number(score))) return ''
  const s = Number(score)
  if (s >= 130) return '优秀'
  if (s >= 110) return '良好'
  if (s >= 80) return '中等'
  if (s >= 70) return '发育偏离'
  return '发育障碍'
}

// M-CHAT counts as applied when its result is 0 or 1 (not the empty text, not absent).
export function mChatApplied (mChat) {
  const r = mChat ? mChat.result : undefined
  return !isBlank(r) && (Number(r) === 0 || Number(r) === 1)
}

// ABC counts as applied when its total is present and not 0.
export function abcApplied (abc) {
  const total = abc ? abc.totalScore : undefined
  return !isBlank(total) && Number(total) !== 0
}

// The number of positive items as shown: empty when it is 0 or absent.
export function positiveText (mChat) {
  const n = mChat ? mChat.itemPositive : undefined
  return isBlank(n) || Number(n) === 0 ? '' : String(n)
}

// Five zeros for a record whose symptom list is missing or empty.
export function withSymptomList (history) {
  const h = history && typeof history === 'object' ? history : {}
  return Array.isArray(h.array) && h.array.length > 0 ? h : { ...h, array: [0, 0, 0, 0, 0] }
}

// What a click on a symptom changes: "无" clears every symptom and the other-symptoms text; any
// other symptom clears "无" and sets itself (a set symptom stays set).
export function symptomClick (history, index) {
  if (index === 0) return { array: [1, 0, 0, 0, 0], text: '' }
  const array = [0, 0, 0, 0, 0].map((zero, i) => {
    const current = history && Array.isArray(history.array) ? history.array[i] : 0
    return current === undefined ? zero : current
  })
  array[0] = 0
  array[index] = 1
  return { array }
}

export function symptomSet (history, index) {
  const value = history && Array.isArray(history.array) ? history.array[index] : 0
  return !isBlank(value) && Number(value) !== 0
}

// The preceding screening's warning-sign check failed unless it says exactly "未见异常".
export function firstScreeningFailed (text) {
  return text !== CLEAR_TEXT
}

export function referralIs (data, code) {
  return data && !isBlank(data.referral) && String(data.referral) === code
}
