// Opening a generated PDF report, shared by the report centre and the test-user details view: the
// screen's own precondition, then a HEAD check of the report address, then the report window (or a
// new browser window outside the host). Each step's outcome is one entry of a small decision table,
// so both screens tell the operator the same things in the same words.
import context from '../../context.js'
import { resHttp } from '../../api/index.js'
import { alertModel, checkPDFValid } from './common.js'
import { openReportWindow } from './host.js'

export const NO_REPORT_TEXT = '无可下载的筛查报告'
export const NOT_RELEASED_TEXT = '请先到“报告中心”，完成对该评估的诊断记录填写，之后方可打印评估报告。'
export const NOT_GENERATED_TEXT = '本次筛查未生成报告'
export const OPEN_FAILED_TEXT = '打开报告失败，请检查网络或联系管理员'

// The download base without its closing "/", followed by the stored path (which begins with "/"):
// exactly one "/" at the join, whichever side brings it.
export function reportAddress (reportPath) {
  const base = resHttp().download.replace(/\/+$/, '')
  const path = reportPath == null ? '' : String(reportPath).replace(/^\/+/, '')
  return base + '/' + path
}

// The scale-result record of an assessment record's `testResult`: the parsed object, or null when
// there is none ("None", absent, not JSON, not an object).
export function parseResult (testResult) {
  if (testResult && typeof testResult === 'object') return testResult
  if (typeof testResult !== 'string' || testResult === '' || testResult === 'None') return null
  try {
    const parsed = JSON.parse(testResult)
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : null
  } catch {
    return null
  }
}

// The report centre's precondition: the prepared row must carry a set `generated`; nothing else is
// tested. Returns the dialog to show, or null when the report may be opened.
export function centreProblem (row) {
  const generated = row ? row.generated : undefined
  if (generated === undefined || generated === null || generated === 0 || generated === false || generated === '') {
    return { type: 'error', text: NO_REPORT_TEXT }
  }
  return null
}

// The details view's precondition, on an assessment record as `task/user/tasks` lists it. A record
// without a readable result has no report to show either, and says so rather than failing silently.
export function detailsProblem (record) {
  const result = parseResult(record ? record.testResult : undefined)
  if (!result) return { type: 'error', text: NO_REPORT_TEXT }
  if (result.generated === 0) return { type: 'warning', text: NOT_RELEASED_TEXT }
  if (!record.reportPath) return { type: 'error', text: NOT_GENERATED_TEXT }
  return null
}

function failToast () {
  if (context.Message) context.Message.error(OPEN_FAILED_TEXT)
}

// Checks the report address and shows it. Resolves with what happened: 'unreachable' (HEAD failed,
// toast shown) or 'opened' (window asked for; a failed creation later shows the same toast).
export async function showReport (reportPath) {
  const url = reportAddress(reportPath)
  if (!(await checkPDFValid(url))) {
    failToast()
    return 'unreachable'
  }
  try {
    await openReportWindow(url, failToast)
  } catch {
    failToast()
    return 'unreachable'
  }
  return 'opened'
}

// The whole operation for a screen: `problem` is the screen's precondition (centreProblem or
// detailsProblem). Resolves with 'refused', 'unreachable' or 'opened'.
export async function openReport (row, problem) {
  const refusal = problem(row)
  if (refusal) {
    alertModel(refusal.type, refusal.text)
    return 'refused'
  }
  return showReport(row.reportPath)
}
