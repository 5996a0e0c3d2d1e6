// A print system of the test's own: cupsd listening only on a socket in the test's folder, with a
// cups-pdf queue as its default, its configuration, spool, logs and paper (the PDF files cups-pdf
// writes) all under that folder. cups-pdf reads its configuration from a fixed folder (/etc/cups),
// so cupsd runs in a mount namespace of its own where the test's configuration folder stands there;
// nothing outside the test's folder is changed. Hosts reach it with CUPS_SERVER set to the socket.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const CUPSD = '/usr/sbin/cupsd';
const CUPS_PDF = '/usr/lib/cups/backend/cups-pdf';
const PPD = '/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd';

// Why this machine cannot run a print system of the test's own, or nothing.
export function missingPrintSystem() {
  for (const file of [CUPSD, CUPS_PDF, PPD, '/usr/sbin/lpadmin']) if (!fs.existsSync(file)) return `${file} is not installed`;
  if (os.userInfo().uid !== 0) return 'cupsd of the test\'s own needs a mount namespace (root)';
  return false;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(what, probe, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (probe()) return;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// Starts cupsd in a folder of its own with one cups-pdf queue named `queue`, the default, whose paper
// is `paper` (A4 unless told); without `withQueue`, no queue at all; with `broken`, a printer that
// takes jobs but cannot write its paper, and a queue that then drops the job. The folder is readable
// by the print system's filters (they run as another user) and goes with `remove()`.
export async function startPrintSystem({ queue = 'paper', paper = 'A4', withQueue = true, broken = false } = {}) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'corvani-cups-'));
  const dir = (name) => {
    const full = path.join(folder, name);
    fs.mkdirSync(full, { recursive: true });
    fs.chmodSync(full, 0o755);
    return full;
  };
  fs.chmodSync(folder, 0o755);
  const etc = dir('etc');
  const spool = dir('spool');
  dir('spool/tmp');
  fs.chmodSync(path.join(spool, 'tmp'), 0o1777);
  const out = dir('paper');
  fs.chmodSync(out, 0o1777);
  const logs = dir('log');
  const socket = path.join(folder, 'cups.sock');
  fs.mkdirSync(path.join(etc, 'ppd'), { recursive: true });
  fs.writeFileSync(path.join(etc, 'cupsd.conf'), [
    'LogLevel warn', `Listen ${socket}`, 'Browsing No', 'WebInterface No', 'DefaultAuthType None',
    'PreserveJobFiles Yes', 'PreserveJobHistory Yes', 'MaxJobs 0', 'PageLogFormat %j %{job-name}',
    '<Location />', '  Order allow,deny', '  Allow all', '</Location>',
    '<Policy default>', '  <Limit All>', '    Order deny,allow', '  </Limit>', '</Policy>', ''].join('\n'));
  fs.writeFileSync(path.join(etc, 'cups-files.conf'), [
    `RequestRoot ${spool}`, `TempDir ${path.join(spool, 'tmp')}`, `CacheDir ${dir('cache')}`, `StateDir ${dir('state')}`,
    `AccessLog ${path.join(logs, 'access_log')}`, `ErrorLog ${path.join(logs, 'error_log')}`,
    `PageLog ${path.join(logs, 'page_log')}`,
    'User lp', 'Group lp', 'SystemGroup root', ''].join('\n'));
  // cups-pdf: the paper goes to the test's folder, whoever prints, each job's under a name of its own.
  const blocked = path.join(folder, 'not-a-folder');
  fs.writeFileSync(blocked, '');
  fs.writeFileSync(path.join(etc, 'cups-pdf.conf'), [
    `Out ${broken ? path.join(blocked, 'paper') : out}`, `AnonDirName ${out}`, `Spool ${dir('cups-pdf-spool')}`, `Log ${logs}`, 'UserUMask 0000',
    'Grp root', 'LogType 3', 'Label 2', ''].join('\n'));
  for (const name of fs.readdirSync('/etc/cups')) {
    const target = path.join(etc, name);
    if (!fs.existsSync(target) && /\.(types|convs)$/.test(name)) fs.copyFileSync(path.join('/etc/cups', name), target);
  }

  const child = spawn('unshare', ['--mount', '--propagation', 'private', '--', 'sh', '-c',
    'mount --bind "$0" /etc/cups && exec "$1" -f -c /etc/cups/cupsd.conf -s /etc/cups/cups-files.conf', etc, CUPSD],
  { stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let output = '';
  child.stdout.on('data', (chunk) => { output += chunk; });
  child.stderr.on('data', (chunk) => { output += chunk; });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  let gone = false;
  exited.then(() => { gone = true; });
  await until('cupsd\'s socket', () => {
    if (gone) throw new Error(`cupsd ended: ${output} ${readLog(logs)}`);
    return fs.existsSync(socket);
  });
  const env = { CUPS_SERVER: socket };
  const lpadmin = (...args) => execFileSync('lpadmin', args, { env: { ...process.env, ...env }, encoding: 'utf8' });
  if (withQueue) {
    lpadmin('-p', queue, '-E', '-v', 'cups-pdf:/', '-P', PPD, '-o', `PageSize=${paper}`, '-o', `media-default=${paper}`,
      '-o', 'printer-error-policy=abort-job');
    lpadmin('-d', queue);
  }

  const system = {
    socket,
    env,
    out,
    spool,
    queue,
    log: () => readLog(logs),
    // The document files of every job the queue was given (cupsd keeps them: PreserveJobFiles).
    jobFiles: () => fs.readdirSync(spool).filter((name) => /^d\d+-\d+$/.test(name)).sort().map((name) => path.join(spool, name)),
    // The PDF files cups-pdf has written whole, oldest first.
    papers: () => fs.readdirSync(out).filter((name) => name.endsWith('.pdf')).map((name) => path.join(out, name))
      .sort((a, b) => fs.statSync(a).mtimeMs - fs.statSync(b).mtimeMs),
    // The names of the jobs that printed pages, by job id (from the page log).
    jobNames: () => Object.fromEntries(readFile(path.join(logs, 'page_log')).split('\n').filter(Boolean)
      .map((line) => [Number(line.split(' ')[0]), line.slice(line.indexOf(' ') + 1)])),
    // The paper cups-pdf has written whole for the `count`th job (it says so in its log).
    paper: (count) => until(`the paper of job ${count}`, () => system.papers().length >= count &&
      (readFile(path.join(logs, `cups-pdf-${queue}_log`)).match(/PDF creation successfully finished/g) || []).length >= count,
    60000).then(() => system.papers()[count - 1]),
    jobs: () => execFileSync('lpstat', ['-W', 'all', '-o'], { env: { ...process.env, ...env }, encoding: 'utf8' }),
    // cupsd stands still (a stuck print system) or goes on: it still takes connections meanwhile.
    pause: () => process.kill(child.pid, 'SIGSTOP'),
    resume: () => process.kill(child.pid, 'SIGCONT'),
    async stop() {
      if (gone) return;
      try { process.kill(child.pid, 'SIGCONT'); process.kill(-child.pid, 'SIGTERM'); } catch { /* gone */ }
      await Promise.race([exited, sleep(5000)]);
      if (!gone) try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ }
      await exited;
    },
    // Stops cupsd if it still runs, and removes its folder.
    async remove() {
      await system.stop();
      fs.rmSync(folder, { recursive: true, force: true });
    },
  };
  return system;
}

function readFile(file) {
  try { return fs.readFileSync(file, 'utf8'); } catch { return ''; }
}

const readLog = (logs) => readFile(path.join(logs, 'error_log'));

// Where a PDF's first page carries ink at 30 dpi: its rows with ink and the box around all ink. cups-pdf
// draws the paper anew through PostScript, which keeps the layout (glyphs come out a little bolder)
// but not the text of the engine's fonts, so the text is read in what the queue was given.
function ink (file) {
  const data = execFileSync('pdftoppm', ['-gray', '-r', '30', '-f', '1', '-l', '1', '-singlefile', file], { stdio: ['ignore', 'pipe', 'ignore'] });
  const [, w, h] = data.subarray(0, 32).toString('latin1').match(/^P5\s+(\d+)\s+(\d+)\s+255\s/);
  const [width, height] = [Number(w), Number(h)];
  const pixels = data.subarray(data.length - width * height);
  const rows = [];
  const box = { left: width, top: height, right: -1, bottom: -1 };
  for (let y = 0; y < height; y++) {
    let any = false;
    for (let x = 0; x < width; x++) {
      if (pixels[y * width + x] >= 160) continue;
      any = true;
      box.left = Math.min(box.left, x); box.right = Math.max(box.right, x);
      box.top = Math.min(box.top, y); box.bottom = Math.max(box.bottom, y);
    }
    rows.push(any);
  }
  return { rows, box };
}

// The paper has the layout of the document: the same ink box within 2 px, and ink on a row of one
// only where the other has ink within a row of it (the bolder glyphs).
export function assertSameLayout (paperFile, document) {
  const [one, two] = [ink(paperFile), ink(document)];
  for (const side of ['left', 'top', 'right', 'bottom']) assert.ok(Math.abs(one.box[side] - two.box[side]) <= 2, `${side}: ${JSON.stringify([one.box, two.box])}`);
  const near = (rows, y) => rows[y - 1] || rows[y] || rows[y + 1];
  const differ = one.rows.filter((row, y) => (row && !near(two.rows, y)) || (two.rows[y] && !near(one.rows, y))).length;
  assert.ok(differ <= 2, `${differ} of ${one.rows.length} rows differ`);
}
