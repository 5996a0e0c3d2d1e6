// Rules of the screening form (scale 1): its age band, its referral advice and the print check.
import { equals } from './ticks.js'

export const SCREENING_HEADING = '0～6岁儿童心理行为发育初筛记录表 '
export const NO_INSTITUTION_TEXT = '上转接诊医疗机构名称不能为空'

// The age band of a child's age in months: up to 12, over 12 up to 36, over 36. No band without an age.
export function ageBand (month) {
  if (month === '' || month === null || month === undefined || Number.isNaN(Number(month))) return ''
  const m = Number(month)
  if (m <= 12) return '婴儿期（0～1岁）'
  if (m <= 36) return '幼儿期（1～3岁）'
  return '学龄前期（4～6岁）'
}

export function screeningTitle (month) {
  return SCREENING_HEADING + ageBand(month)
}

// What a click on the referral advice changes: "无" clears the institution, the other entry only
// sets the referral.
export function referralClick (choice) {
  return choice === 0 ? { referralStatus: 0, referral: '' } : { referralStatus: 1 }
}

export function isUpward (data) {
  return Boolean(data) && equals(data.referralStatus, 1)
}

// The referral cell is covered once an institution name is there (a record without the field too).
export function referralLocked (data) {
  return !data || data.referral !== ''
}

// The warning that stops saving or printing an upward referral without an institution, or '' when
// it may go ahead.
export function referralRefusal (data) {
  return isUpward(data) && data.referral === '' ? NO_INSTITUTION_TEXT : ''
}
