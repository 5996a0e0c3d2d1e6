// Toasts that show their text as text. The UI kit writes a toast's content into the page as markup,
// and toasts often carry the service's words or what was typed: every toast of the console goes
// through here, which hands the kit the text with the characters that markup gives meaning to
// written as entities, so the operator sees exactly the characters and nothing in them runs.

const KINDS = ['info', 'success', 'warning', 'error', 'loading']
const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }

export function escapeText (value) {
  return (value == null ? '' : String(value)).replace(/[&<>"']/g, (c) => ENTITIES[c])
}

// The kit's `Message` with the same calls (`info` … `loading` with a text or { content, … },
// `config`, `destroy`), every content shown as text.
export function textToasts (Message) {
  const toasts = {
    config: (options) => Message.config(options),
    destroy: () => Message.destroy()
  }
  for (const kind of KINDS) {
    toasts[kind] = (options) => {
      const config = options && typeof options === 'object' ? { ...options } : { content: options }
      config.content = escapeText(config.content)
      return Message[kind](config)
    }
  }
  return toasts
}
