// Screens that only the test bundle holds (the bundle the tests and benchmarks build, with
// CORVANI_WEB_TEST_ROUTES=1); the shipped bundle drops this module. Both live in the main layout:
// `bench/floor` is the lightest real screen (the layout with a static ten-row table of the UI kit,
// no service call), against which the benchmarks weigh every other screen; `bench/rest` is an empty
// screen from which each measured visit starts.
export const TEST_ROUTES = [
  { path: 'bench/floor', name: 'benchFloor', component: () => import('../pages/bench/Floor.vue'), meta: {} },
  { path: 'bench/rest', name: 'benchRest', component: () => import('../pages/bench/Rest.vue'), meta: {} }
]

// Adds them to the main layout's children of a route table.
export function addTestRoutes (routes) {
  const layout = routes.find((route) => route.path === '/')
  layout.children.push(...TEST_ROUTES)
}
