// The regulatory lines of the about page, in their fixed order, from the build's configuration.

const LABELS = [
  ['规格型号：', 'model'],
  ['生产日期：', 'productionDate'],
  ['有效期：', 'validity'],
  ['发布版本：', 'releaseVersion'],
  ['完整版本：', 'fullVersion'],
  ['发布日期：', 'releaseDate'],
  ['注册人：', 'registrant'],
  ['注册人住所：', 'registrantAddress'],
  ['生产企业名称：', 'manufacturer'],
  ['生产企业住所：', 'manufacturerAddress'],
  ['联系方式：', 'contact'],
  ['生产批号：', 'batch'],
  ['生产许可证编号：', 'permit'],
  ['医疗器械注册证书编号：', 'certificate'],
  ['产品技术要求编号：', 'technicalRequirement']
]

export const CLOSING_LINE = '其他内容详细见使用说明书。'

// Each line is its label followed by the configured value (empty values keep their label); the
// closing line refers to the instructions for use.
export function regulatoryLines (values) {
  const source = values || {}
  const lines = LABELS.map(([label, key]) => label + (source[key] == null ? '' : String(source[key])))
  lines.push(CLOSING_LINE)
  return lines
}

// The two documents that go with the product, below the download base.
export const MANUALS = [
  { name: 'agreement', tab: '用户协议', path: 'files/manuals/user-agreement.docx' },
  { name: 'instructions', tab: '说明书', path: 'files/manuals/doctor.docx' }
]
