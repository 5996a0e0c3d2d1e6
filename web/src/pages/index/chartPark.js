// Charts outlive the visits of the dashboard: leaving parks each chart (its drawing surface and its
// ECharts instance) under its name, cleared, and the next visit takes it back and draws into it, so
// that the engine does not build a chart with its canvas and listeners at every visit. One chart is
// parked per name; any other goes for good.
const parked = new Map()

// A chart's renderer runs a frame loop for its animations as long as it lives; a parked chart's
// loop stops, so that it costs the other screens nothing.
function frameLoop (chart, running) {
  const animation = typeof chart.getZr === 'function' ? chart.getZr().animation : null
  if (animation) animation[running ? 'start' : 'stop']()
}

// The chart parked under `name` ({ surface, chart }), taken out of the park; null when there is none.
export function takeParked (name) {
  const kept = name ? parked.get(name) : undefined
  if (!kept) return null
  parked.delete(name)
  frameLoop(kept.chart, true)
  return kept
}

// Parks a chart under `name`, cleared and out of the page; without a name, or with its place taken,
// it is disposed of.
export function park (name, kept) {
  if (!name || parked.has(name)) {
    kept.chart.dispose()
    return
  }
  kept.chart.clear()
  frameLoop(kept.chart, false)
  kept.surface.remove()
  parked.set(name, kept)
}

// Disposes of every parked chart.
export function releaseParked () {
  for (const kept of parked.values()) kept.chart.dispose()
  parked.clear()
}
