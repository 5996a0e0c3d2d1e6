// Writes while sign-ins are hammered: one client adds test users one after the other while 32 clients,
// each from its own loopback address, sign in with wrong passwords as fast as they are answered.
// Prints the write's latency figures and how the sign-ins were answered.
// Usage: node write-under-sign-ins.mjs PORT TOKEN [SECONDS] [CLIENTS]
import http from 'node:http';

const [port, token, secondsArg, clientsArg] = process.argv.slice(2);
const seconds = Number(secondsArg || 10);
const clients = Number(clientsArg || 32);
const pct = (sorted, p) => sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] : NaN;

function request(method, path, body, { localAddress = '127.0.0.1', headers = {} } = {}) {
  const data = body === undefined ? undefined : JSON.stringify(body);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: `/cognition-api/${path}`, method, localAddress, agent: false,
      headers: { 'Content-Type': 'application/json', ...(data ? { 'Content-Length': Buffer.byteLength(data) } : {}), ...headers } },
    (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => { try { resolve(JSON.parse(text)); } catch (e) { reject(e); } });
    });
    req.on('error', reject);
    req.end(data);
  });
}
const api = (method, path, body) => request(method, path, body, { headers: { jwtToken: token } });

let region = '';
for (let level = 0, parent = ''; level < 4; level++) {
  parent = (await api('GET', `region/parentCode?parentCode=${parent}`)).data[0].code;
  region = region ? `${region},${parent}` : parent;
}
const user = (i) => ({ name: `写入${i}`, sex: 1, birthday: Date.UTC(2020, 4, 1), phone: `137${String(i).padStart(8, '0')}`,
  idCard: '', hospitalId: '', region, address: '测速路1号', parents: [] });

const until = Date.now() + seconds * 1000;
const answers = { wrong: 0, refused: 0, other: 0 };
const hammer = async (client) => {
  for (let n = 0; Date.now() < until; n++) {
    const r = await request('POST', 'admin/login', { loginName: `1590${String(client * 10000 + n).padStart(7, '0')}`, password: 'Wrong@Pass1' },
      { localAddress: `127.0.1.${client + 1}` }).catch(() => ({}));
    if (r.code === 429) answers.refused++;
    else if (r.msg === '手机号或密码错误') answers.wrong++;
    else answers.other++;
  }
};
const write = async () => {
  const latencies = [];
  let failed = 0;
  for (let i = 0; Date.now() < until; i++) {
    const started = performance.now();
    const r = await api('POST', 'test/user/add', user(Date.now() % 1e8 + i)).catch(() => ({}));
    latencies.push(performance.now() - started);
    if (r.code !== 0) failed++;
  }
  return { latencies: latencies.sort((a, b) => a - b), failed };
};
const [{ latencies, failed }] = await Promise.all([write(), ...Array.from({ length: clients }, (_, c) => hammer(c))]);
console.log(`${'test/user/add under sign-ins'.padEnd(34)} ${String(clients).padStart(8)} ${pct(latencies, 0.5).toFixed(2).padStart(10)} ` +
  `${pct(latencies, 0.99).toFixed(2).padStart(10)} ${(latencies.length / seconds).toFixed(1).padStart(10)} ${String(failed).padStart(8)}`);
console.log(`sign-in answers: ${answers.wrong} wrong password, ${answers.refused} refused, ${answers.other} other`);
