// The task record that the dashboard's details action keeps under the local-storage key `task`.

export const TASK_KEY = 'task'

// The stored task when its id is the one asked for, else null (nothing stored, unreadable, or
// another task).
export function storedTask (id, storage = window.localStorage) {
  let text = null
  try {
    text = storage.getItem(TASK_KEY)
  } catch {
    return null
  }
  if (!text) return null
  let task
  try {
    task = JSON.parse(text)
  } catch {
    return null
  }
  if (!task || typeof task !== 'object' || task.id === undefined || task.id === null) return null
  return String(task.id) === String(id) ? task : null
}

// The test users of a task: `testUserIds` as the service sends it ("3,17"), or a list, or one number.
export function testUserIdsOf (task) {
  const value = task ? task.testUserIds : undefined
  if (value === undefined || value === null || value === '') return []
  const parts = Array.isArray(value) ? value : String(value).split(',')
  const ids = []
  for (const part of parts) {
    const text = String(part).trim()
    if (/^\d+$/.test(text) && !ids.includes(text)) ids.push(text)
  }
  return ids
}
