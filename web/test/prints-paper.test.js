// A form dressed for paper: every text area and fill-in line gives way to a block of its whole text
// with the field's look, and undressing leaves the screen exactly as it was. (The fitting itself
// needs a layout engine: the browser and host tests print it.)
import { describe, it, expect } from 'vitest'
import { putOnPaper, sourceOf } from '../src/pages/prints/parts/paper.js'
import { EDITABLE, PROFILE, LOCKED } from '../src/pages/prints/rules/fit.js'

function formWithFields () {
  const root = document.createElement('div')
  root.innerHTML = '<div class="print-page"><table><tr><th>病史询问</th><td>' +
    '<textarea class="field" rows="3" data-v-1a2b data-field="病史询问"></textarea></td></tr>' +
    '<tr><th>转诊建议</th><td>转至<input class="field line inline" style="width: 40%;" data-v-1a2b type="text" readonly></td></tr>' +
    '</table></div>'
  document.body.appendChild(root)
  root.querySelector('textarea').value = '第一行\n第二行\n第三行\n第四行\n第五行'
  root.querySelector('input').value = '广州市妇女儿童医疗中心儿童保健科'
  return root
}

describe('a form on paper', () => {
  it('shows each field as its whole text with the field\'s look, and puts the screen back', () => {
    const root = formWithFields()
    const before = root.innerHTML
    const { fits, undress } = putOnPaper(root)
    expect(fits).toBe(true)
    const [area, line] = root.querySelectorAll('.paper')
    expect(area.textContent).toBe('第一行\n第二行\n第三行\n第四行\n第五行')
    expect([...area.classList]).toEqual(['field', 'paper', 'area'])
    expect(area.dataset.field).toBe('病史询问')
    expect(area.hasAttribute('data-v-1a2b')).toBe(true)
    expect(line.textContent).toBe('广州市妇女儿童医疗中心儿童保健科')
    expect([...line.classList]).toEqual(['field', 'line', 'inline', 'paper'])
    expect(line.style.width).toBe('40%')
    expect(line.hasAttribute('readonly')).toBe(false)
    for (const field of root.querySelectorAll('textarea, input')) expect(field.style.display).toBe('none')

    undress()
    expect(root.innerHTML).toBe(before)
    expect(root.querySelector('textarea').value).toBe('第一行\n第二行\n第三行\n第四行\n第五行')
    root.remove()
  })

  // Where a field's text can be changed decides whether a text too long is refused or continued.
  it.each([
    ['an open entry', '<td><textarea class="field"></textarea></td>', EDITABLE],
    ['a read-only line', '<td><input class="field line" readonly></td>', LOCKED],
    ['an entry under its cell\'s lock overlay', '<td><textarea class="field"></textarea><div class="mask"></div></td>', LOCKED],
    ['a line in a block of its own beside a locked one', '<td><div class="block"><div class="mask"></div></div><div class="block"><input class="field line"></div></td>', EDITABLE],
    ['a line in a locked block', '<td><div class="block"><ul><li><input class="field line"></li></ul><div class="mask"></div></div></td>', LOCKED],
    ['a value of the test user', '<td><input class="field line" readonly data-profile=""><div class="mask"></div></td>', PROFILE],
    // Typed here since the form opened: still changed here, whatever covers it now.
    ['a line typed into, now under its cell\'s lock overlay', '<td><input class="field line" data-field="上转接诊医疗机构名称"><div class="mask"></div></td>', EDITABLE, ['上转接诊医疗机构名称']],
    ['a line typed into, now read-only', '<th>转诊建议</th><td><input class="field line" readonly></td>', EDITABLE, ['转诊建议']],
    ['a locked line beside another one typed into', '<th>转诊建议</th><td><input class="field line" readonly></td>', LOCKED, ['其他量表']],
    ['a value of the test user, whatever was typed', '<th>用户ID</th><td><input class="field line" readonly data-profile=""></td>', PROFILE, ['用户ID']]
  ])('%s: %s', (what, cell, source, typed = []) => {
    const row = document.createElement('tr')
    row.innerHTML = cell
    expect(sourceOf(row.querySelector('input, textarea'), typed)).toBe(source)
  })
})
