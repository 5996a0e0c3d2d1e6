// Push-channel benchmark: N consoles each run one assessment at the same moment; measures how the
// "timeDomain" frames reach them (latency from the service's time stamp to arrival, frames per
// console, time to "over"). Usage: node --experimental-websocket ws-fanout.mjs PORT TOKEN [N]
const [port, token, countArg] = process.argv.slice(2);
const consoles = Number(countArg || 50);
const api = `http://127.0.0.1:${port}/cognition-api/`;
const req = async (method, path, body) => {
  const r = await fetch(api + path, { method, headers: { jwtToken: token, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body) });
  const j = await r.json();
  if (j.code !== 0) throw new Error(`${path}: ${j.msg}`);
  return j.data;
};
const pct = (sorted, p) => sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] : NaN;

const users = [];
for (let page = 1; users.length < consoles; page++) {
  users.push(...(await req('GET', `test/user/list?page=${page}&pageSize=100&status=&name=&phone=`)).rows);
}
const runs = [];
for (let i = 0; i < consoles; i++) {
  const deviceId = `bench-console-${String(i).padStart(2, '0')}`;
  const user = users[i];
  const task = await req('POST', 'task/add', { scale: 5, taskName: `bench-${i}`, beginTime: Date.now(), endTime: Date.now(),
    testUserIds: String(user.id), assessConfig: {} });
  const [terminal] = await req('GET', `device/subdevices/${deviceId}`);
  const ws = new WebSocket(`ws://127.0.0.1:${port}/cognition-api/ws/${deviceId}`);
  const run = { ws, task, terminal, user, frames: 0, latencies: [], firstFrameAt: 0, overAt: 0, lastFrameAt: 0 };
  run.done = new Promise((resolve) => {
    ws.addEventListener('message', (e) => {
      const now = Date.now();
      const m = JSON.parse(e.data);
      if (m.dataType === 'timeDomain') {
        run.frames++;
        run.latencies.push(now - m.data.time);
        run.firstFrameAt ||= now;
        run.lastFrameAt = now;
      } else if (m.dataType === 'over') {
        run.overAt = now;
        resolve();
      }
    });
  });
  await new Promise((resolve, reject) => { ws.addEventListener('open', resolve); ws.addEventListener('error', reject); });
  runs.push(run);
}

const started = Date.now();
await Promise.all(runs.map((r) => req('PUT', 'task/enable', { taskId: r.task.id, deviceId: r.terminal.id, testUserId: r.user.id })
  .then(() => { r.enabledAt = Date.now(); })));
await Promise.race([Promise.all(runs.map((r) => r.done)), new Promise((r) => setTimeout(r, 120000))]);
const elapsed = (Date.now() - started) / 1000;
for (const r of runs) r.ws.close();

const latencies = runs.flatMap((r) => r.latencies).sort((a, b) => a - b);
const frames = runs.map((r) => r.frames).sort((a, b) => a - b);
const toFirst = runs.map((r) => r.firstFrameAt - r.enabledAt).sort((a, b) => a - b);
const toOver = runs.filter((r) => r.overAt).map((r) => r.overAt - r.lastFrameAt).sort((a, b) => a - b);
console.log(`consoles: ${consoles}, assessments finished: ${toOver.length}/${consoles}, wall time ${elapsed.toFixed(1)} s`);
console.log(`timeDomain messages: ${latencies.length} (${(latencies.length / elapsed).toFixed(0)}/s), per console min ${frames[0]} max ${frames.at(-1)}`);
console.log(`delivery latency: median ${pct(latencies, 0.5)} ms, p99 ${pct(latencies, 0.99)} ms, max ${latencies.at(-1)} ms`);
console.log(`enable to first frame: median ${pct(toFirst, 0.5)} ms, p99 ${pct(toFirst, 0.99)} ms`);
console.log(`last frame to "over": median ${pct(toOver, 0.5)} ms, p99 ${pct(toOver, 0.99)} ms`);
