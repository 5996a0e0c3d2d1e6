// Pure rules of the home dashboard: the rings' percentages and the task board's state of a task.

// Share of `part` in `total` as a percentage 0 to 100 (0 when there is no part, or no total to
// divide by). The ring's centre shows it rounded: `ringText`.
export function ringPercent (total, part) {
  const whole = Number(total)
  const share = Number(part)
  if (!(share > 0) || !(whole > 0)) return 0
  return Math.min(100, (100 / whole) * share)
}

export function ringText (percent) {
  return Math.round(percent) + '%'
}

export const TASK_STATES = {
  running: { label: '执行中', color: '#2d8cf0', icon: 'md-stopwatch' },
  done: { label: '已完成', color: '#19be6b', icon: 'md-checkmark-circle' },
  ended: { label: '已结束', color: '#ed4014', icon: 'md-power' }
}

// A task without an end time has not ended.
function endOf (task) {
  const end = task ? task.endTime : undefined
  return end === undefined || end === null || end === '' ? Infinity : Number(end)
}

function progressOf (task) {
  return Number(task && task.progress) || 0
}

// The state of a task at `now`: finished once its progress is 100, otherwise running until its end
// time has passed and ended after it.
export function taskState (task, now) {
  if (progressOf(task) >= 100) return 'done'
  return now <= endOf(task) ? 'running' : 'ended'
}

// The details action is offered only while the task is strictly before its end and not finished.
export function hasDetailsAction (task, now) {
  return progressOf(task) < 100 && now < endOf(task)
}
