// Where the console keeps its log files, for the clinic's IT to find and send them. The host names
// the folder; outside the host, or when it cannot say, there is none to show.
import { inHost, invoke } from '../../assets/js/host.js'

export const LOG_FOLDER_LABEL = '日志文件夹：'

export async function logFolder () {
  if (!inHost()) return ''
  try {
    const answer = await invoke('get_log_folder')
    return answer && typeof answer.path === 'string' ? answer.path : ''
  } catch (e) {
    return ''
  }
}
