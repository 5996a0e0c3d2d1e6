// Benchmark (prints figures, never fails on them): cold start of the real host under Xvfb against a
// local update server answering 204, from process start until /index.html has finished loading and
// until the sign-in page is ready for input, and the peak proportional set size of the host's whole
// process tree over that path. In the same run and under the same Xvfb it measures the floor: a
// minimal Qt WebEngine program that shows one page from its own scheme and runs one script.
// Where the time goes is also told in figures that a busy machine changes little: the host's steps
// from its event log, the processor time each part of the process tree has used by the moment the
// first screen is ready (the floor's beside it), and each process's share of memory at the end of
// the memory runs.
//   CORVANI_HOST_TEST_BIN=build/host/corvani-test CORVANI_STARTUP_FLOOR_BIN=build/host/tests/bench/startup_floor \
//     node --experimental-websocket tests/host/bench/startup.bench.mjs [runs]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { connectPage, launchHost, sleep, startServer, tempDir, waitFor } from '../lib/harness.mjs';
import { processKind as engineProcessKind } from '../../lib/renderers.mjs';

const runs = Number(process.argv[2] || 5);
const floorBinary = process.env.CORVANI_STARTUP_FLOOR_BIN ||
  path.join(path.dirname(process.env.CORVANI_HOST_TEST_BIN || ''), 'tests/bench/startup_floor');

// The host and its descendants, read from each process's children lists (cheap enough to sample often).
function processTree(rootPid) {
  const tree = [];
  const queue = [rootPid];
  while (queue.length) {
    const pid = queue.shift();
    tree.push(pid);
    try {
      for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
        const children = fs.readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim();
        if (children) queue.push(...children.split(' ').map(Number));
      }
    } catch { /* gone */ }
  }
  return tree;
}

function pssKb(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      total += Number(rollup.match(/^Pss:\s+(\d+) kB/m)?.[1] || 0);
    } catch { /* gone */ }
  }
  return total;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The part of the engine's process tree a process is: the program itself ("browser"), or the kind
// the shared detection gives (a zygote, a renderer, ...).
function processKind(pid, rootPid) {
  if (pid === rootPid) return 'browser';
  const kind = engineProcessKind(pid);
  return kind === null ? 'gone' : kind || 'other';
}

// Processor time (ms) each part of the tree has used so far: the program's main thread, its
// software rasteriser's threads (Mesa's llvmpipe, drawing the window), its other threads, each
// renderer and the zygotes.
function cpuByPart(rootPid) {
  const parts = {};
  for (const pid of processTree(rootPid)) {
    const kind = processKind(pid, rootPid);
    try {
      for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
        const stat = fs.readFileSync(`/proc/${pid}/task/${task}/stat`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        const ms = (Number(fields[11]) + Number(fields[12])) * 10;
        let part = kind;
        if (kind === 'browser') part = Number(task) === pid ? 'main thread' : name.startsWith('llvmpipe') ? 'rasteriser' : 'other threads';
        parts[part] = (parts[part] || 0) + ms;
      }
    } catch { /* gone */ }
  }
  parts.total = Object.values(parts).reduce((a, b) => a + b, 0);
  return parts;
}

// PSS and its anonymous part (MB) of each kind of process in the tree.
function pssByKind(rootPid) {
  const kinds = {};
  for (const pid of processTree(rootPid)) {
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const kind = processKind(pid, rootPid);
      const entry = kinds[kind] || (kinds[kind] = { pss: 0, anon: 0 });
      entry.pss += Number(rollup.match(/^Pss:\s+(\d+) kB/m)?.[1] || 0) / 1024;
      entry.anon += Number(rollup.match(/^Pss_Anon:\s+(\d+) kB/m)?.[1] || 0) / 1024;
    } catch { /* gone */ }
  }
  return kinds;
}

const displayNumber = 90 + (process.pid % 50);
const xvfb = spawn('Xvfb', [`:${displayNumber}`, '-screen', '0', '1600x900x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
await waitFor(() => fs.existsSync(`/tmp/.X11-unix/X${displayNumber}`), { what: "Xvfb" });
const server = await startServer((req, res) => { res.statusCode = 204; res.end(); });
const home = tempDir('corvani-bench-');
const times = [];
const peaks = [];

const floorHome = tempDir('corvani-bench-floor-');
const floorLoaded = [];
const floorReady = [];
const readyTimes = [];
const floorPeaks = [];
const hostCpu = [];
const floorCpu = [];
const hostSteps = [];
let hostMemory = {};
let floorMemory = {};

// The sign-in page marks the moment it is ready for input; the mark's wall-clock time is exact
// whenever it is read.
const readyMark = `(() => { const m = performance.getEntriesByName('sign-in-interactive')[0];
  return m ? Math.round(performance.timeOrigin + m.startTime) : 0; })()`;

async function startOnce({ sample }) {
  const host = await launchHost({ home, display: `:${displayNumber}`, env: { CORVANI_TEST_UPDATE_ORIGIN: server.origin } });
  let peak = 0;
  const sampler = sample && setInterval(() => { peak = Math.max(peak, pssKb(processTree(host.child.pid))); }, 50);
  // The web client's own load ends on its route (`#/login`); the splash page's load is logged under
  // the address the window has already been sent on to.
  const loaded = await waitFor(() => host.events().find((e) => e.kind === 'loaded' && e.text.startsWith('ok app://localhost/index.html#')),
    { interval: 5, what: 'web client loaded' });
  let ready = 0;
  let navigated = 0;
  let cpu = null;
  let memory = null;
  if (!sample) {
    const page = await connectPage(host, (t) => t.url.startsWith('app://localhost/index.html'));
    ready = await waitFor(async () => (await page.evaluate(readyMark)) || false, { interval: 10, what: 'sign-in ready' });
    navigated = await page.evaluate('Math.round(performance.timeOrigin)');
    cpu = cpuByPart(host.child.pid);
    page.close();
  } else {
    await sleep(500);  // the engine settles right after the load; keep sampling a moment
    clearInterval(sampler);
    peak = Math.max(peak, pssKb(processTree(host.child.pid)));
    memory = pssByKind(host.child.pid);
  }
  // The host's own steps, from its event log: the window shown, the start-up task's end (the update
  // check answered and the web client asked for), the moment the engine began the web client's
  // navigation (its page's time origin), the web client loaded (its pictures too) and the sign-in
  // page ready, which comes before the load ends.
  const at = (kind, text = '') => {
    const event = host.events().find((e) => e.kind === kind && e.text.startsWith(text));
    return event ? event.time - host.startedAt : NaN;
  };
  const steps = {
    'window shown': at('window', 'main'),
    'update check answered': at('startup', 'ended'),
    'web client asked for': navigated ? navigated - host.startedAt : NaN,
    'web client loaded': loaded.time - host.startedAt,
    'sign-in ready': ready - host.startedAt,
  };
  await host.stop();
  return { time: loaded.time - host.startedAt, ready: ready - host.startedAt, peakMb: peak / 1024, cpu, memory, steps };
}

async function startFloor({ sample = false } = {}) {
  const floor = await launchHost({ binary: floorBinary, home: floorHome, display: `:${displayNumber}` });
  let peak = 0;
  const sampler = sample && setInterval(() => { peak = Math.max(peak, pssKb(processTree(floor.child.pid))); }, 50);
  const loaded = await waitFor(() => floor.events().find((e) => e.kind === 'loaded' && e.text.startsWith('ok floor://')),
    { interval: 5, what: 'floor page loaded' });
  const ready = await waitFor(() => floor.events().find((e) => e.kind === 'ready'), { interval: 5, what: 'floor script ran' });
  const cpu = cpuByPart(floor.child.pid);
  let memory = null;
  if (sample) {
    await sleep(500);
    clearInterval(sampler);
    peak = Math.max(peak, pssKb(processTree(floor.child.pid)));
    memory = pssByKind(floor.child.pid);
  }
  await floor.stop();
  return { loaded: loaded.time - floor.startedAt, ready: ready.time - floor.startedAt, peakMb: peak / 1024, cpu, memory };
}

try {
  await startOnce({ sample: false });  // a warm-up creates the profile folders, as on an installed console
  await startFloor();
  // Host and floor alternate, so that a noisy moment of the machine falls on both alike. Timing runs
  // do not sample memory, so that reading /proc does not slow the start being timed.
  for (let run = 0; run < runs; run += 1) {
    const host = await startOnce({ sample: false });
    times.push(host.time);
    readyTimes.push(host.ready);
    hostCpu.push(host.cpu);
    hostSteps.push(host.steps);
    const floor = await startFloor();
    floorLoaded.push(floor.loaded);
    floorReady.push(floor.ready);
    floorCpu.push(floor.cpu);
  }
  for (let run = 0; run < 3; run += 1) {
    const host = await startOnce({ sample: true });
    peaks.push(host.peakMb);
    hostMemory = host.memory;
    const floor = await startFloor({ sample: true });
    floorPeaks.push(floor.peakMb);
    floorMemory = floor.memory;
  }
} finally {
  await server.close();
  xvfb.kill();
}
const ratio = (a, b) => (median(a) / median(b)).toFixed(2);
console.log(`host: process start to /index.html loaded (Xvfb, ${runs} runs): median ${median(times)} ms  [${times.join(', ')}]`);
console.log(`host: process start to sign-in ready for input: median ${median(readyTimes)} ms  [${readyTimes.join(', ')}]`);
console.log(`floor: process start to its page loaded: median ${median(floorLoaded)} ms  [${floorLoaded.join(', ')}]`);
console.log(`floor: process start to its script run: median ${median(floorReady)} ms  [${floorReady.join(', ')}]`);
console.log(`ratio to the floor: index.html loaded ${ratio(times, floorLoaded)} x, sign-in ready ${ratio(readyTimes, floorReady)} x (aim: at most 1.3 x)`);
console.log(`peak PSS of the process tree: median of 3 runs ${median(peaks).toFixed(1)} MB  [${peaks.map((p) => p.toFixed(1)).join(', ')}]`);
console.log(`peak PSS of the floor's process tree: median of 3 runs ${median(floorPeaks).toFixed(1)} MB  [${floorPeaks.map((p) => p.toFixed(1)).join(', ')}]`);
console.log(`ratio to the floor: peak PSS ${ratio(peaks, floorPeaks)} x (aim: at most 1.15 x)`);
const stepNames = Object.keys(hostSteps[0] || {});
console.log(`host steps from process start (medians, ms): ${stepNames.map((n) => `${n} ${median(hostSteps.map((s) => s[n]))}`).join(', ')}`);
const cpuLine = (runs) => {
  const parts = [...new Set(runs.flatMap((r) => Object.keys(r)))].filter((p) => p !== 'total');
  return `total ${median(runs.map((r) => r.total))}: ` + parts.map((p) => `${p} ${median(runs.map((r) => r[p] || 0))}`).join(', ');
};
console.log(`processor time used by the moment the first screen is ready (medians, ms; less load-dependent than the times above):`);
console.log(`  host ${cpuLine(hostCpu)}`);
console.log(`  floor ${cpuLine(floorCpu)}`);
console.log(`  ratio ${ratio(hostCpu.map((r) => r.total), floorCpu.map((r) => r.total))} x`);
const memoryLine = (kinds) => Object.entries(kinds).map(([kind, m]) => `${kind} ${m.pss.toFixed(1)} (anonymous ${m.anon.toFixed(1)})`).join(', ');
console.log(`PSS by process at the end of the last memory run (MB): host ${memoryLine(hostMemory)}; floor ${memoryLine(floorMemory)}`);
