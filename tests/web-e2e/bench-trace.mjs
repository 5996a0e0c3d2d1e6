// The engine's performance trace of one action through the debugging protocol, and a summary of the
// renderer's main thread by kind of work: script, style, layout, paint (with compositing), and the
// rest (parsing, garbage collection counted as script, idle tasks, ...). Self times: an event's
// time less that of the events it holds, each charged to the nearest kind named.
const CATEGORIES = ['devtools.timeline', 'v8.execute', 'disabled-by-default-devtools.timeline', 'blink.user_timing', 'loading']

const KINDS = {
  script: ['FunctionCall', 'EvaluateScript', 'v8.compile', 'v8.compileModule', 'v8.evaluateModule', 'V8.GCScavenger',
    'MajorGC', 'MinorGC', 'TimerFire', 'FireAnimationFrame', 'EventDispatch', 'RunMicrotasks', 'v8.run', 'XHRReadyStateChange', 'XHRLoad'],
  style: ['UpdateLayoutTree', 'RecalculateStyles', 'ParseAuthorStyleSheet'],
  layout: ['Layout', 'UpdateLayer', 'PrePaint'],
  paint: ['Paint', 'PaintImage', 'UpdateLayerTree', 'CompositeLayers', 'Commit', 'Layerize', 'RasterTask', 'Decode Image', 'ImageDecodeTask']
}
const KIND_OF = new Map(Object.entries(KINDS).flatMap(([kind, names]) => names.map((name) => [name, kind])))

// Records a trace around `action` (a function returning a promise); resolves with the events and a
// one-line summary of the main thread.
export async function traceVisit (session, action) {
  const events = []
  const complete = new Promise((resolve) => session.on('Tracing.tracingComplete', resolve))
  session.on('Tracing.dataCollected', (params) => events.push(...params.value))
  await session.send('Tracing.start', { categories: CATEGORIES.join(','), transferMode: 'ReportEvents' })
  const result = await action()
  await session.send('Tracing.end')
  await complete
  return { events, result, summary: summarise(events) }
}

export function summarise (events) {
  const main = events.find((e) => e.name === 'thread_name' && e.args && e.args.name === 'CrRendererMain' &&
    events.some((x) => x.pid === e.pid && x.name === 'FunctionCall'))
  if (!main) return 'no renderer main thread in the trace'
  const slices = events.filter((e) => e.pid === main.pid && e.tid === main.tid && e.ph === 'X' && e.dur > 0)
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur)
  const totals = { script: 0, style: 0, layout: 0, paint: 0, other: 0 }
  const stack = []
  const charge = (slice) => { totals[slice.kind] += slice.self / 1000 }
  for (const e of slices) {
    while (stack.length && stack[stack.length - 1].end <= e.ts) charge(stack.pop())
    const parent = stack[stack.length - 1]
    const slice = { end: e.ts + e.dur, self: e.dur, kind: KIND_OF.get(e.name) || (parent ? parent.kind : 'other') }
    if (parent) parent.self -= e.dur
    stack.push(slice)
  }
  while (stack.length) charge(stack.pop())
  return Object.entries(totals).map(([kind, ms]) => `${kind} ${ms.toFixed(1)} ms`).join(', ')
}
