// ECharts with only what the dashboard draws: line charts with title, tooltip, legend and grid, on
// canvas. Importing the whole library would carry every chart type into the dashboard's chunk.
import * as echarts from 'echarts/core'
import { LineChart } from 'echarts/charts'
import { TitleComponent, TooltipComponent, LegendComponent, GridComponent } from 'echarts/components'
import { CanvasRenderer } from 'echarts/renderers'
import { exposeForTests } from '../../testHooks.js'

echarts.use([LineChart, TitleComponent, TooltipComponent, LegendComponent, GridComponent, CanvasRenderer])

exposeForTests('chartOf', (element) => (element && echarts.getInstanceByDom(element)) || null)

export default echarts
