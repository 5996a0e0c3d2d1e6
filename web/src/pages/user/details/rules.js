// Pure rules of the test-user details view: the four scales, what a new task asks the terminal to
// collect, the task's name and body, and the lines of the left column.
import moment from 'moment'
import { education, occupation } from '../../../assets/js/common.js'
import { sexLabel, formatTime } from '../rules.js'

export const STOP_ICON = 'static/img/scales/stop.png'

// In button order.
export const SCALES = [
  { scale: 5, name: 'AD8量表', icon: 'static/img/scales/AD8.png' },
  { scale: 2, name: 'ABC量表', icon: 'static/img/scales/ABC.png' },
  { scale: 6, name: '语言能力量表', icon: 'static/img/scales/lang.png' },
  { scale: 7, name: '注意力缺陷评定量表', icon: 'static/img/scales/attention.png' }
]

export const NO_TERMINAL_TEXT = '未查询到可用设备'
export const BUSY_TERMINAL_TEXT = '设备使用中'
export const END_ASSESSMENT_TEXT = '结束测评'
export const OVER_TEXT = '测评结束，报告生成中...'

// What the terminal collects: always the custom scheme without EEG; the ABC scale is given as the
// "other" scale instead of the scale itself.
export function assessConfig (scale) {
  const abc = Number(scale) === 2
  return {
    gatherType: 2,
    gatherEeg: false,
    gatherScale: !abc,
    gatherMonth: '',
    gatherOtherScale: abc ? 'ABC' : ''
  }
}

export function scaleName (scale) {
  const entry = SCALES.find((item) => item.scale === Number(scale))
  return entry ? entry.name : ''
}

// "<name>-<scale name>-<YYYY-MM-DD HH:mm:ss>", local time of creation.
export function taskName (user, scale, now) {
  const name = user && user.name != null ? String(user.name) : ''
  return name + '-' + scaleName(scale) + '-' + moment(now).format('YYYY-MM-DD HH:mm:ss')
}

// The body of `task/add`: begin and end are both the moment of creation.
export function taskBody (user, scale, now) {
  return {
    scale: Number(scale),
    taskName: taskName(user, scale, now),
    beginTime: now,
    endTime: now,
    testUserIds: String(user.id),
    assessConfig: assessConfig(scale)
  }
}

// The four buttons as shown: the scale of the running task shows the stop sign.
export function scaleButtons (runningScale) {
  return SCALES.map((item) => ({ ...item, running: item.scale === runningScale, shown: item.scale === runningScale ? STOP_ICON : item.icon }))
}

// The `uid` query value as a number, or null when there is none.
export function queryUid (value) {
  if (value === undefined || value === null || value === '') return null
  const uid = Number(value)
  return Number.isFinite(uid) && uid > 0 ? uid : null
}

function label (table, value, field) {
  if (value === undefined || value === null || value === '') return ''
  const entry = table.find((item) => item.value === String(value))
  return entry ? entry[field] : ''
}

const text = (value) => (value === undefined || value === null ? '' : String(value))

// "地址": the region names without their commas, followed directly by the street address.
export function addressText (user) {
  return text(user.regionName).replace(/,/g, '') + text(user.address)
}

// The test user's lines, label and value.
export function userLines (user) {
  const u = user || {}
  return [
    ['姓名：', text(u.name)],
    ['性别：', sexLabel(u.sex)],
    ['出生日期：', formatTime(u.birthday, 'YYYY年MM月DD日')],
    ['用户ID：', text(u.hospitalId)],
    ['身份证号：', text(u.idCard)],
    ['联系电话：', text(u.phone)],
    ['地址：', addressText(u)]
  ]
}

// The relatives' blocks, first then second, each only when its name is filled in.
export function relativeBlocks (user) {
  const given = user && Array.isArray(user.parents) ? user.parents : []
  // A relative without `relation` counts by its place in the list.
  const parents = given.map((p, i) => (p && typeof p === 'object' ? { ...p, relation: p.relation == null ? i + 1 : Number(p.relation) } : null))
    .filter(Boolean)
  const blocks = []
  for (const [relation, heading] of [[1, '亲属一信息：'], [2, '亲属二信息：']]) {
    const relative = parents.find((p) => p.relation === relation)
    if (!relative || text(relative.name) === '') continue
    blocks.push({
      relation,
      heading,
      lines: [
        ['姓名：', text(relative.name)],
        ['联系电话：', text(relative.phone)],
        ['出生日期：', formatTime(relative.birthday, 'YYYY-MM-DD')],
        ['文化程度：', label(education, relative.education, 'name')],
        ['职业：', label(occupation, relative.occupation, 'name')]
      ]
    })
  }
  return blocks
}
