// The two line charts of the home dashboard as ECharts options, built from the service's figures.
// Plain data only, so the options are tested without drawing anything.

const AGE_COLOUR = [0, 204, 153]
const ASSESS_COLOUR = [248, 132, 94]

// A vertical gradient under the line, from the full colour at the top to transparent at the bottom.
function areaGradient ([r, g, b]) {
  return {
    type: 'linear',
    x: 0,
    y: 0,
    x2: 0,
    y2: 1,
    colorStops: [
      { offset: 0, color: `rgba(${r}, ${g}, ${b}, 1)` },
      { offset: 1, color: `rgba(${r}, ${g}, ${b}, 0)` }
    ]
  }
}

// The grid keeps the axis labels inside only in height: without a gap at the ends, the first and
// last categories sit on the chart's edges, where a centred label is cut in half. They are always
// shown and set inward from their ticks instead.
const EDGE_LABELS_INSIDE = { showMinLabel: true, showMaxLabel: true, alignMinLabel: 'left', alignMaxLabel: 'right' }

function lineChart (title, seriesName, labels, values, colour, extra) {
  const solid = `rgb(${colour.join(', ')})`
  return {
    title: { text: title },
    tooltip: { trigger: 'axis' },
    legend: { data: [seriesName], right: '3%' },
    grid: { left: '3%', right: '3%', bottom: '3%', containLabel: true },
    xAxis: { type: 'category', boundaryGap: false, data: labels, axisLabel: EDGE_LABELS_INSIDE },
    yAxis: { type: 'value' },
    series: [{
      name: seriesName,
      type: 'line',
      smooth: true,
      ...extra,
      data: values,
      itemStyle: { color: solid },
      lineStyle: { color: solid },
      areaStyle: { color: areaGradient(colour) }
    }]
  }
}

// `data` of statistics/age/distribution: { name: labels, value: numbers }.
export function ageChartOption (data) {
  const source = data && typeof data === 'object' ? data : {}
  const labels = Array.isArray(source.name) ? source.name : []
  const values = Array.isArray(source.value) ? source.value : []
  return lineChart('年龄统计', '年龄', labels, values, AGE_COLOUR, { stack: 'Total' })
}

// `data` of statistics/assess/exercise: { assess: [{ dateTime, value }] }; null (no chart) when the
// answer carries no data.
export function assessChartOption (data) {
  if (!data || typeof data !== 'object' || Object.keys(data).length === 0) return null
  const entries = Array.isArray(data.assess) ? data.assess : []
  return lineChart('测评统计', '测评', entries.map((e) => e && e.dateTime), entries.map((e) => e && e.value), ASSESS_COLOUR)
}
