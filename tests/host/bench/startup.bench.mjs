// Benchmark (prints figures, never fails on them): cold start of the real host under Xvfb against a
// local update server answering 204, from process start until /index.html has finished loading and
// until the sign-in page is ready for input, and the peak proportional set size of the host's whole
// process tree over that path. In the same run and under the same Xvfb it measures the floor: a
// minimal Qt WebEngine program that shows one page from its own scheme and runs one script.
//   CORVANI_HOST_TEST_BIN=build/host/corvani-test CORVANI_STARTUP_FLOOR_BIN=build/host/tests/bench/startup_floor \
//     node --experimental-websocket tests/host/bench/startup.bench.mjs [runs]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { connectPage, launchHost, sleep, startServer, tempDir, waitFor } from '../lib/harness.mjs';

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

// The sign-in page marks the moment it is ready for input; the mark's wall-clock time is exact
// whenever it is read.
const readyMark = `(() => { const m = performance.getEntriesByName('sign-in-interactive')[0];
  return m ? Math.round(performance.timeOrigin + m.startTime) : 0; })()`;

async function startOnce({ sample }) {
  const host = await launchHost({ home, display: `:${displayNumber}`, env: { CORVANI_TEST_UPDATE_ORIGIN: server.origin } });
  let peak = 0;
  const sampler = sample && setInterval(() => { peak = Math.max(peak, pssKb(processTree(host.child.pid))); }, 50);
  const loaded = await waitFor(() => host.events().find((e) => e.kind === 'loaded' && e.text.startsWith('ok app://localhost/index.html')),
    { interval: 5, what: 'web client loaded' });
  let ready = 0;
  if (!sample) {
    const page = await connectPage(host, (t) => t.url.startsWith('app://localhost/index.html'));
    ready = await waitFor(async () => (await page.evaluate(readyMark)) || false, { what: 'sign-in ready' });
    page.close();
  } else {
    await sleep(500);  // the engine settles right after the load; keep sampling a moment
    clearInterval(sampler);
    peak = Math.max(peak, pssKb(processTree(host.child.pid)));
  }
  await host.stop();
  return { time: loaded.time - host.startedAt, ready: ready - host.startedAt, peakMb: peak / 1024 };
}

async function startFloor({ sample = false } = {}) {
  const floor = await launchHost({ binary: floorBinary, home: floorHome, display: `:${displayNumber}` });
  let peak = 0;
  const sampler = sample && setInterval(() => { peak = Math.max(peak, pssKb(processTree(floor.child.pid))); }, 50);
  const loaded = await waitFor(() => floor.events().find((e) => e.kind === 'loaded' && e.text.startsWith('ok floor://')),
    { interval: 5, what: 'floor page loaded' });
  const ready = await waitFor(() => floor.events().find((e) => e.kind === 'ready'), { interval: 5, what: 'floor script ran' });
  if (sample) {
    await sleep(500);
    clearInterval(sampler);
    peak = Math.max(peak, pssKb(processTree(floor.child.pid)));
  }
  await floor.stop();
  return { loaded: loaded.time - floor.startedAt, ready: ready.time - floor.startedAt, peakMb: peak / 1024 };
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
    const floor = await startFloor();
    floorLoaded.push(floor.loaded);
    floorReady.push(floor.ready);
  }
  for (let run = 0; run < 3; run += 1) {
    peaks.push((await startOnce({ sample: true })).peakMb);
    floorPeaks.push((await startFloor({ sample: true })).peakMb);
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
console.log(`ratio to the floor: index.html loaded ${ratio(times, floorLoaded)} x, sign-in ready ${ratio(readyTimes, floorReady)} x (goal: at most 1.6 x)`);
console.log(`peak PSS of the process tree: median of 3 runs ${median(peaks).toFixed(1)} MB  [${peaks.map((p) => p.toFixed(1)).join(', ')}] (goal: at most 200 MB)`);
console.log(`peak PSS of the floor's process tree: median of 3 runs ${median(floorPeaks).toFixed(1)} MB  [${floorPeaks.map((p) => p.toFixed(1)).join(', ')}]`);
