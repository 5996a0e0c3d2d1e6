import Vue from 'vue'
Vue.config.productionTip = false
Vue.config.devtools = false
// jsdom draws nothing: its canvas answers as an engine without one would (and says nothing).
HTMLCanvasElement.prototype.getContext = () => null
