// The report window `report-pdf`: only addresses below the download base, the service's report in
// the engine's built-in viewer, no bridge, and the window's save and print.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, test } from 'node:test';
import { PageSession } from '../lib/devtools.mjs';
import { killRenderer, rendererPids } from '../lib/renderers.mjs';
import { startService } from '../service/harness.mjs';
import { connectEntryPage, launchHost, listTargets, outputDir, startServer, tempDir, waitFor } from './lib/harness.mjs';

const cleanups = [];
// Each test stops its hosts and servers before the next starts: the engine is heavy, and a host
// left running slows every later start on a small machine.
afterEach(async () => { for (const cleanup of cleanups.splice(0).reverse()) await cleanup(); });

async function startHost(serviceOrigin, env = {}) {
  const updates = await startServer((req, res) => { res.statusCode = 204; res.end(); });
  cleanups.push(updates.close);
  const host = await launchHost({
    commands: true,
    env: { CORVANI_TEST_UPDATE_ORIGIN: updates.origin, CORVANI_TEST_SERVICE_ORIGIN: serviceOrigin, ...env },
  });
  cleanups.push(() => host.stop());
  return host;
}

// Opens the report window from the web client's side and resolves with its creation error, if any,
// once the host has either refused the window or shown it.
const openReport = (url) => `(() => {
  const win = corvaniHost.createWindow('report-pdf', ${JSON.stringify({
    url, width: 1000, height: 700, title: '报表预览', center: true, resizable: true, maximizable: true, focus: true,
  })});
  return new Promise((resolve) => {
    win.once('creation-error', (e) => resolve({ error: e.payload }));
    corvaniHost.getWindow('report-pdf').then((w) => { if (w) resolve({ created: w.label }); });
  });
})()`;

const pdfText = (file) => execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });

test('a report address outside the download base opens no window', async () => {
  const files = await startServer((req, res) => { res.setHeader('Content-Type', 'application/pdf'); res.end('%PDF-1.4'); });
  cleanups.push(files.close);
  const other = await startServer((req, res) => { res.setHeader('Content-Type', 'application/pdf'); res.end('%PDF-1.4'); });
  cleanups.push(other.close);
  const host = await startHost(files.origin);
  const main = await connectEntryPage(host);
  const refused = [
    `${other.origin}/files/report.pdf`,
    files.origin.replace('127.0.0.1', 'localhost') + '/files/report.pdf',
    files.origin.replace('http:', 'https:') + '/files/report.pdf',
    files.origin.replace('http://', 'http://user:secret@') + '/files/report.pdf',
    'file:///etc/hostname',
    'app://localhost/index.html',
  ];
  for (const url of refused) {
    assert.deepEqual(await main.evaluate(openReport(url)), { error: '不支持的窗口地址' }, url);
    assert.equal(await main.evaluate("corvaniHost.getWindow('report-pdf')"), null, url);
  }
  assert.deepEqual(files.requests, []);
  assert.deepEqual(other.requests, []);
  assert.ok((await listTargets(host)).every((t) => t.url.startsWith('app://localhost/')));
  main.close();
});

test("the service's report in the built-in viewer: toolbar, no bridge, save into the download folder, print", async () => {
  const service = await startService();
  cleanups.push(() => service.dispose());
  const reports = path.join(service.dir, 'files/reports');
  const report = fs.readdirSync(reports, { recursive: true }).filter((f) => f.endsWith('.pdf')).sort()[0];
  const original = path.join(reports, report);
  const url = `${service.origin}/files/reports/${report}`;
  const printed = path.join(tempDir(), 'printed.pdf');
  const host = await startHost(service.origin, { CORVANI_TEST_PRINT_PDF: printed });
  const main = await connectEntryPage(host);

  assert.deepEqual(await main.evaluate(openReport(url)), { created: 'report-pdf' });
  // The viewer runs in its own extension frame; nothing on the way refused it.
  const viewerTarget = await waitFor(async () => (await listTargets(host)).find((t) => t.url.startsWith('chrome-extension://')),
    { what: 'viewer frame' });
  const viewer = await PageSession.open(viewerTarget);
  await viewer.waitFor("document.querySelector('pdf-viewer')?.loadState_ === 'success'", 60000);
  const toolbar = await viewer.evaluate(`(() => {
    const root = document.querySelector('pdf-viewer').shadowRoot;
    const bar = root.querySelector('viewer-toolbar').shadowRoot;
    return { pages: bar.querySelector('viewer-page-selector').docLength, zoom: !!bar.querySelector('#zoom-controls'),
      thumbnails: !!root.querySelector('viewer-pdf-sidenav') };
  })()`);
  const pages = Number(execFileSync('pdfinfo', [original], { encoding: 'utf8' }).match(/Pages:\s+(\d+)/)[1]);
  assert.deepEqual(toolbar, { pages, zoom: true, thumbnails: true });

  const reportTarget = (await listTargets(host)).find((t) => t.type === 'page' && t.url === url);
  assert.ok(reportTarget, 'report page');
  const page = await PageSession.open(reportTarget);
  fs.mkdirSync(outputDir, { recursive: true });
  await page.screenshot(path.join(outputDir, 'host-report-viewer.png'));
  await host.command(`grab report-pdf ${path.join(outputDir, 'host-report-window.png')}`);
  // No bridge in the report window, neither in its page nor in the viewer.
  for (const session of [page, viewer]) {
    assert.deepEqual(await session.evaluate("['corvaniHost', 'qt', 'QWebChannel'].filter((name) => name in window)"), []);
  }

  // Save, twice: the download folder gets the report under two names, never one over the other.
  const downloads = path.join(host.home, 'Downloads');
  const name = path.basename(report);
  const copy = name.replace(/\.pdf$/, ' (1).pdf');
  await host.command('click report-pdf 保存');
  // "保存" stays disabled while its fetch is on the way; the second press waits until it is back.
  await waitFor(() => host.command('click report-pdf 保存').then(() => true, () => false), { what: 'second save' });
  const bytes = fs.readFileSync(original);
  for (const file of [name, copy]) {
    await waitFor(() => fs.existsSync(path.join(downloads, file)) && fs.readFileSync(path.join(downloads, file)).equals(bytes),
      { what: `saved ${file}` });
  }
  assert.deepEqual(fs.readdirSync(downloads).sort(), [copy, name].sort());

  // Print (the test variant's printer writes a PDF file): the report's text, page for page.
  await host.command('click report-pdf 打印');
  await waitFor(() => fs.existsSync(printed) && pdfText(printed) === pdfText(original), { what: 'printed report' });

  // One window at a time: the label is taken until the window is closed.
  assert.deepEqual(await main.evaluate(openReport(url)), { error: '窗口已存在: report-pdf' });
  assert.equal(await main.evaluate(
    "corvaniHost.getWindow('report-pdf').then((w) => w.close()).then(() => corvaniHost.getWindow('report-pdf'))"), null);
  assert.deepEqual(await main.evaluate(openReport(url)), { created: 'report-pdf' });
  page.close();
  viewer.close();
  main.close();
});

test('the report window reloads its report when its renderer ends and closes when it ends again; the main window goes on', async () => {
  const service = await startService();
  cleanups.push(() => service.dispose());
  const reports = path.join(service.dir, 'files/reports');
  const report = fs.readdirSync(reports, { recursive: true }).filter((f) => f.endsWith('.pdf')).sort()[0];
  const url = `${service.origin}/files/reports/${report}`;
  const host = await startHost(service.origin);
  const main = await connectEntryPage(host);
  const pids = (label) => rendererPids(host.events().map((e) => `${e.kind} ${e.text}`), label);
  const mainRenderer = pids('main').at(-1);
  const reportLoaded = () => waitFor(async () => (await listTargets(host)).some((t) => t.type === 'page' && t.url === url),
    { what: 'report page' });

  assert.deepEqual(await main.evaluate(openReport(url)), { created: 'report-pdf' });
  await reportLoaded();
  const first = await waitFor(() => pids('report-pdf').at(-1), { what: 'report renderer' });
  killRenderer(host.child.pid, first);
  const second = await waitFor(() => pids('report-pdf').find((pid) => pid !== first), { what: 'report renderer again' });
  await reportLoaded();
  assert.match(host.stderr, /\[ERROR\] 报表窗口页面进程已结束: 被强制结束/);
  assert.equal(await main.evaluate("corvaniHost.getWindow('report-pdf').then((w) => w && w.label)"), 'report-pdf');

  killRenderer(host.child.pid, second);
  await waitFor(() => main.evaluate("corvaniHost.getWindow('report-pdf').then((w) => w === null)"), { what: 'report window closed' });
  assert.equal(host.stderr.match(/\[ERROR\] 报表窗口页面进程已结束/g).length, 2);
  // The main window kept its renderer and its page throughout.
  assert.equal(pids('main').at(-1), mainRenderer);
  assert.equal(await main.evaluate('location.pathname'), '/index.html');
  assert.doesNotMatch(host.stderr, /主窗口页面进程已结束/);
  main.close();
});

test('"保存" follows a redirect only below the download base', async () => {
  const pdf = '%PDF-1.4\n%%EOF\n';
  const other = await startServer((req, res) => { res.setHeader('Content-Type', 'application/pdf'); res.end(pdf); });
  cleanups.push(other.close);
  const files = await startServer((req, res) => {
    const moved = { '/files/inside.pdf': '/files/moved/real.pdf', '/files/outside.pdf': `${other.origin}/files/stolen.pdf` }[req.url];
    if (moved) {
      res.writeHead(302, { Location: moved });
      res.end();
      return;
    }
    res.setHeader('Content-Type', 'application/pdf');
    res.end(pdf);
  });
  cleanups.push(files.close);
  const host = await startHost(files.origin);
  const main = await connectEntryPage(host);
  const downloads = path.join(host.home, 'Downloads');

  assert.deepEqual(await main.evaluate(openReport(`${files.origin}/files/inside.pdf`)), { created: 'report-pdf' });
  await host.command('click report-pdf 保存');
  await waitFor(() => fs.existsSync(path.join(downloads, 'real.pdf')), { what: 'saved report' });
  assert.equal(fs.readFileSync(path.join(downloads, 'real.pdf'), 'utf8'), pdf);
  await main.evaluate("corvaniHost.getWindow('report-pdf').then((w) => w.close())");

  const before = other.requests.length;
  assert.deepEqual(await main.evaluate(openReport(`${files.origin}/files/outside.pdf`)), { created: 'report-pdf' });
  await host.command('click report-pdf 保存');
  // The save fails with a note in the window (its button is pressed to close it).
  await waitFor(() => host.command('click report-pdf OK').then(() => true, () => false), { what: 'failure note' });
  assert.deepEqual(fs.readdirSync(downloads), ['real.pdf']);
  assert.equal(other.requests.length, before);
  main.close();
});
