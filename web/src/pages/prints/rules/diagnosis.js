// Rules of the diagnosis form (scale 3): the CARS verdict, the comorbidities and the intervention
// advice.

export const RESULTS = ['排除孤独症', '确诊孤独症', '未确诊，2个月后复查']
export const ADVICE = ['家庭干预', '社区干预（基层医疗卫生机构）', '机构干预', '其他，请说明']

const isBlank = (value) => value === undefined || value === null || value === ''

export function hasCarsScore (score) {
  return !isBlank(score) && !Number.isNaN(Number(score))
}

// Below 30 "非孤独症", 30 or more "孤独症"; '' without a score.
export function carsVerdict (score) {
  if (!hasCarsScore(score)) return ''
  return Number(score) < 30 ? '非孤独症' : '孤独症'
}

// Row 6 as one run of text: "CARS量表：29分（非孤独症）"; the label alone without a score.
export function carsText (score) {
  if (!hasCarsScore(score)) return 'CARS量表：'
  return 'CARS量表：' + score + '分（' + carsVerdict(score) + '）'
}

export function comorbidityClick (choice) {
  return { comorbidities: choice }
}

// A click on advice n (1 to 4) flips its flag (absent counts as 0); turning "其他" off empties its text.
export function adviceClick (data, n) {
  const key = 'recoveryAdvice' + n
  const next = Number(data && data[key]) === 1 ? 0 : 1
  const patch = { [key]: next }
  if (n === 4 && next === 0) patch.recoveryAdvice5 = ''
  return patch
}

export function adviceSet (data, n) {
  const value = data ? data['recoveryAdvice' + n] : undefined
  return !isBlank(value) && Number(value) === 1
}
