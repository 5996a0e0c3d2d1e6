// Operations shared by every screen: the two standard dialogs, the window-size snapshot, the code
// tables of the test-user record, sorting, fetching a test user, file downloads, the password rule,
// the report-address check and the device identity.
import context from '../../context.js'
import { getHttp, headHttp, resHttp, withQuery } from '../../api/index.js'
import { inHost, invoke } from './host.js'

const DIALOG_TITLE = '系统提示'
const DIALOG_WIDTH = 416
export const DEV_FALLBACK_ID = 'dev-fallback-id'

// Inner size of the window when the client started; never updated. Screens size their scrolling
// areas from `content.height`.
export const content = {
  width: typeof window !== 'undefined' ? window.innerWidth : 0,
  height: typeof window !== 'undefined' ? window.innerHeight : 0
}

export const sex = [
  { value: 1, text: '男' },
  { value: 2, text: '女' },
  { value: 3, text: '未说明' }
]

export const education = [
  { value: '1', name: '研究生' },
  { value: '2', name: '大学本科' },
  { value: '3', name: '大学专科和专科学校' },
  { value: '4', name: '中等专业学校' },
  { value: '5', name: '技工学校' },
  { value: '6', name: '高中' },
  { value: '7', name: '初中' },
  { value: '8', name: '小学' },
  { value: '9', name: '文盲或半文盲' },
  { value: '10', name: '不详' }
]

export const occupation = [
  { value: '0', name: '国家机关、党群组织、企业、事业单位负责人' },
  { value: '1', name: '专业技术人员' },
  { value: '2', name: '办事人员和有关人员' },
  { value: '3', name: '商业、服务业人员' },
  { value: '4', name: '农、林、牧、渔、水利业生产人员' },
  { value: '5', name: '生产、运输设备操作人员及有关人员' },
  { value: '6', name: '军人' },
  { value: '7', name: '不便分类的其他从业人员' },
  { value: '8', name: '无职业' }
]

const ALERT_KINDS = ['info', 'success', 'warning', 'error']

// A modal message dialog with a single "确定"; completes when the operator has closed it. The body
// is shown as text: it often carries the service's words or what was typed, never markup.
export function alertModel (type, text) {
  const kind = ALERT_KINDS.includes(type) ? type : 'info'
  return new Promise((resolve) => {
    context.Modal[kind]({
      title: DIALOG_TITLE,
      content: text == null ? '' : String(text),
      width: DIALOG_WIDTH,
      okText: '确定',
      closable: false,
      maskClosable: false,
      onOk: () => resolve()
    })
  })
}

// A modal confirmation dialog; true when the primary button is pressed, false on "取消".
export function confirmModel (text, option) {
  const okText = (option && option.okText) || '确定'
  return new Promise((resolve) => {
    context.Modal.confirm({
      title: DIALOG_TITLE,
      content: text == null ? '' : String(text),
      width: DIALOG_WIDTH,
      okText,
      cancelText: '取消',
      closable: false,
      maskClosable: false,
      onOk: () => resolve(true),
      onCancel: () => resolve(false)
    })
  })
}

// Numeric sort in place: "upon" ascending, "down" descending, anything else leaves the order.
export function sorting (list, key, kind) {
  if (kind === 'upon') return list.sort((a, b) => a[key] - b[key])
  if (kind === 'down') return list.sort((a, b) => b[key] - a[key])
  return list
}

// A test user with parents, or an empty record when the service has none to give.
export async function getUser (id) {
  if (id === undefined || id === null || id === '') return undefined
  const res = await getHttp(withQuery('test/user/parents', { testUserId: id }))
  const data = res && res.data && typeof res.data === 'object' ? res.data.data : null
  return data || {}
}

// Lets the webview follow a file address below the download base as an ordinary link, so its own
// download handling saves the file while the client stays where it is.
export function download (record, field) {
  if (!record || !field) return
  const value = record[field]
  if (value === undefined || value === null || value === '') return
  const link = document.createElement('a')
  link.style.display = 'none'
  link.href = resHttp().download + String(value).replace(/^\/+/, '')
  document.body.appendChild(link)
  link.click()
  link.remove()
}

// At least 8 characters and at least two of: capital letters, small letters, digits, others.
export function isValidPassword (password) {
  const text = password == null ? '' : String(password)
  if (Array.from(text).length < 8) return false
  let classes = 0
  if (/[A-Z]/.test(text)) classes++
  if (/[a-z]/.test(text)) classes++
  if (/[0-9]/.test(text)) classes++
  if (/[^A-Za-z0-9]/.test(text)) classes++
  return classes >= 2
}

// True when a report address answers a HEAD with 2xx; otherwise false and one log line.
export async function checkPDFValid (url) {
  try {
    await headHttp(url)
    return true
  } catch (error) {
    if (error && error.response) {
      console.error('[ERROR] 链接无效，状态码: ' + error.response.status + ' - ' + url)
    } else if (error && error.request) {
      console.error('[ERROR] 网络错误或跨域问题: ' + url + ' ' + error.message)
    } else {
      console.error('[ERROR] 请求配置错误: ' + url + ' ' + (error && error.message))
    }
    return false
  }
}

// The console's device identity: from the cache, else from the host, else (in a browser) the
// development record. A failing host command fails the call and caches nothing.
export async function getDeviceFingerprint (store) {
  const shared = store || context.store
  const cached = shared.state.deviceFingerprint
  if (cached && Object.prototype.hasOwnProperty.call(cached, 'device_id')) return cached.device_id
  let record = inHost() ? await invoke('get_auth_state') : { device_id: DEV_FALLBACK_ID }
  if (typeof record === 'string') record = JSON.parse(record)
  if (!record || typeof record !== 'object' || typeof record.device_id !== 'string') {
    throw new Error('设备标识不可用')
  }
  shared.commit('initDeviceFingerprint', record)
  return record.device_id
}
