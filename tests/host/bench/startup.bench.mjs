// Benchmark (prints figures, never fails on them): cold start of the real host under Xvfb against a
// local update server answering 204, from process start until /index.html has finished loading, and
// the peak proportional set size of the host's whole process tree over that path.
//   CORVANI_HOST_TEST_BIN=build/host/corvani-test node --experimental-websocket tests/host/bench/startup.bench.mjs [runs]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { launchHost, sleep, startServer, tempDir, waitFor } from '../lib/harness.mjs';

const runs = Number(process.argv[2] || 5);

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
await sleep(800);
const server = await startServer((req, res) => { res.statusCode = 204; res.end(); });
const home = tempDir('corvani-bench-');
const times = [];
const peaks = [];

async function startOnce({ sample }) {
  const host = await launchHost({ home, display: `:${displayNumber}`, env: { CORVANI_TEST_UPDATE_ORIGIN: server.origin } });
  let peak = 0;
  const sampler = sample && setInterval(() => { peak = Math.max(peak, pssKb(processTree(host.child.pid))); }, 50);
  const loaded = await waitFor(() => host.events().find((e) => e.kind === 'loaded' && e.text.startsWith('ok app://localhost/index.html')),
    { interval: 5, what: 'web client loaded' });
  if (sample) {
    await sleep(500);  // the engine settles right after the load; keep sampling a moment
    clearInterval(sampler);
    peak = Math.max(peak, pssKb(processTree(host.child.pid)));
  }
  await host.stop();
  return { time: loaded.time - host.startedAt, peakMb: peak / 1024 };
}

try {
  await startOnce({ sample: false });  // a warm-up creates the profile folder, as on an installed console
  // Timing runs do not sample memory, so that reading /proc does not slow the start being timed.
  for (let run = 0; run < runs; run += 1) times.push((await startOnce({ sample: false })).time);
  for (let run = 0; run < 3; run += 1) peaks.push((await startOnce({ sample: true })).peakMb);
} finally {
  await server.close();
  xvfb.kill();
}
console.log(`cold start to /index.html loaded (Xvfb, ${runs} runs): median ${median(times)} ms  [${times.join(', ')}]`);
console.log(`peak PSS of the process tree: median of 3 runs ${median(peaks).toFixed(1)} MB  [${peaks.map((p) => p.toFixed(1)).join(', ')}]`);
