// Real mouse and keyboard input to a page of the host, given as an operator gives it.
const q = (text) => JSON.stringify(text)

export function operatorInput (session) {
  // Two frames: the page has laid out and painted what the last input or scroll changed.
  const frames = () => session.evaluate('new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true))))')

  // A click at an element's centre (found by a selector or by an expression), once the element has
  // stopped moving (dialogs and dropdowns animate, tables settle their column widths) and is the
  // element under that point, so that no closing layer above it takes the click. The pointer
  // arrives first, so hover effects settle, then the button goes down and up.
  async function click (selector, expression = `document.querySelector(${q(selector)})`) {
    await session.waitFor(`(() => { const e = ${expression}; if (!e) return false; const r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0 })()`)
    await session.evaluate(`${expression}.scrollIntoView({ block: 'center', inline: 'center' })`)
    const centre = () => session.evaluate(`(() => { const e = ${expression}; const r = e.getBoundingClientRect(); const x = r.left + r.width / 2; const y = r.top + r.height / 2;
      const top = document.elementFromPoint(x, y); return { x, y, hit: !!top && (e === top || e.contains(top)) } })()`)
    let point = await centre()
    const deadline = Date.now() + 15000
    for (let settled = false; !settled;) {
      if (Date.now() > deadline) throw new Error(`${selector || expression} never came to rest on top (last: ${JSON.stringify(point)})`)
      await frames()
      const again = await centre()
      settled = again.x === point.x && again.y === point.y && again.hit
      point = again
    }
    const { x, y } = point
    await session.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y })
    await frames()
    await session.send('Input.dispatchMouseEvent', { type: 'mousePressed', x, y, button: 'left', clickCount: 1 })
    await session.send('Input.dispatchMouseEvent', { type: 'mouseReleased', x, y, button: 'left', clickCount: 1 })
  }

  async function key (name, code) {
    const fields = { key: name, code: name, windowsVirtualKeyCode: code, nativeVirtualKeyCode: code }
    await session.send('Input.dispatchKeyEvent', { type: 'keyDown', ...(name === 'Enter' ? { text: '\r' } : {}), ...fields })
    await session.send('Input.dispatchKeyEvent', { type: 'keyUp', ...fields })
  }

  // Replaces an input's text with `text`, typed as one insertion.
  async function type (selector, text) {
    await click(selector)
    await session.evaluate(`document.querySelector(${q(selector)}).select()`)
    await session.send('Input.insertText', { text })
  }

  return { frames, click, key, type }
}
