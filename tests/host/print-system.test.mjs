// Printing on paper as a clinic does: through the print dialog to a print queue, here the queue of a
// cupsd of the test's own (tests/lib/print-system.mjs) whose cups-pdf printer writes the paper as PDF
// files. The test presses the dialogs' buttons as the operator would, by their Chinese texts (the host
// runs under a Chinese locale). Each outcome reaches the page as the host's answer.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, test } from 'node:test';
import { isRendererOf, processTree, rendererPids } from '../lib/renderers.mjs';
import { assertSameLayout, missingPrintSystem, startPrintSystem } from '../lib/print-system.mjs';
import { startService } from '../service/harness.mjs';
import { connectEntryPage, launchHost, outputDir, startServer, waitFor } from './lib/harness.mjs';

// The print page's renderer: as the host's event log names it, else (an engine that did not tell
// the page of its process, seen under load) the one renderer of the host that is not the main
// window's.
function printRenderer (host) {
  const events = host.events().map((e) => `${e.kind} ${e.text}`);
  const named = rendererPids(events, 'print').at(-1);
  if (named) return named;
  const main = new Set(rendererPids(events, 'main'));
  const others = processTree(host.child.pid).filter((pid) => !main.has(pid) && isRendererOf(host.child.pid, pid));
  return others.length === 1 ? others[0] : undefined;
}

const cleanups = [];
afterEach(async () => { for (const cleanup of cleanups.splice(0).reverse()) await cleanup(); });

const CHINESE = { LANG: 'zh_CN.UTF-8', LC_ALL: 'zh_CN.UTF-8', LANGUAGE: 'zh_CN' };

async function printSystem (options) {
  const system = await startPrintSystem(options);
  cleanups.push(() => system.remove());
  return system;
}

async function startHost (system, env = {}) {
  const updates = await startServer((req, res) => { res.statusCode = 204; res.end(); });
  cleanups.push(updates.close);
  const host = await launchHost({
    commands: true,
    env: { CORVANI_TEST_UPDATE_ORIGIN: updates.origin, ...CHINESE, ...(system ? system.env : { CUPS_SERVER: '/nonexistent/cups.sock' }), ...env },
  });
  cleanups.push(() => host.stop());
  return { host, page: await connectEntryPage(host) };
}

// A sheet with text, as the web client hands it over: a whole document on A4 without margins.
const SHEET_TEXT = ['0～6岁儿童心理行为发育异常诊断记录表', '病史询问：足月顺产，出生体重三千二百克，一岁半后语言发育明显落后', 'CARS量表：36.5分'];
const sheet = (rows = 12) => '<!DOCTYPE html><html><head><meta charset="utf-8"><style>@page { size: 210mm 297mm; margin: 0 }' +
  ' body { margin: 0; font: 18px/26px sans-serif }</style></head><body><div style="width:1000px;padding:48px">' +
  SHEET_TEXT.map((t) => `<p>${t}</p>`).join('') +
  Array.from({ length: rows }, (_, i) => `<p>第${i + 1}行：呼名反应少，目光对视少，父亲幼时说话较晚。</p>`).join('') + '</div></body></html>';

// Starts a print in the page; `printEnd` later resolves with the host's answer ({ok, value}).
async function startPrint (page, title = '诊断记录表 编号20240001', rows = 12) {
  await page.evaluate(`(() => {
    window.printEnd = corvaniHost.print(${JSON.stringify(sheet(rows))}, ${JSON.stringify(title)})
      .then((value) => ({ ok: true, value }), (value) => ({ ok: false, value }));
    return true;
  })()`);
}
const printEnd = (page) => page.evaluate('window.printEnd');

// Waits for the host to show a dialog of `kind` ("print", "paper"), after `seen` events; its text.
async function dialogShown (host, kind, seen = 0) {
  const shown = await waitFor(() => host.events().slice(seen).find((e) => e.kind === 'dialog' && e.text.startsWith(kind + ' ')),
    { what: `the ${kind} dialog`, timeout: 30000 });
  return shown.text;
}

const pdfText = (file) => execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' }).replace(/\s+/g, '');
function pdfPages (file) {
  const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
  const [, width, height] = info.match(/Page size:\s+([\d.]+) x ([\d.]+) pts/);
  return { pages: Number(info.match(/^Pages:\s+(\d+)$/m)[1]), width: Math.round(Number(width)), height: Math.round(Number(height)) };
}

const pdfFilesUnder = (folder) => fs.readdirSync(folder, { recursive: true }).filter((name) => String(name).endsWith('.pdf'));

describe('printing through a print system', { skip: missingPrintSystem() }, () => {
  test('a sheet of text goes to the default queue as the engine\'s PDF: A4, its text, a small job; cancelling is told', async () => {
    const system = await printSystem();
    const { host, page } = await startHost(system);

    await startPrint(page);
    // The dialog speaks the operator's language.
    const buttons = (await dialogShown(host, 'print')).slice('print '.length).split('|');
    assert.ok(buttons.includes('打印') && buttons.includes('取消'), buttons.join(' '));
    const pressed = Date.now();
    await host.command('modal 打印');
    assert.deepEqual(await printEnd(page), { ok: true, value: { state: 'sent', message: '已发送到打印机' } });
    const file = await system.paper(1);
    const sent = Date.now() - pressed;

    // What the queue was given is the engine's PDF with its text, not pictures of its pages.
    const [job] = system.jobFiles();
    const jobBytes = fs.statSync(job).size;
    assert.ok(jobBytes < 1024 * 1024, `${jobBytes} bytes`);
    const text = pdfText(job);
    for (const expected of SHEET_TEXT) assert.ok(text.includes(expected.replace(/\s+/g, '')), `${expected} in ${text}`);
    for (let i = 1; i <= 12; i++) assert.ok(text.includes(`第${i}行：呼名反应少`), `row ${i}`);
    // The paper: one A4 page that looks like it.
    assert.deepEqual(pdfPages(file), { pages: 1, width: 595, height: 842 });
    assert.deepEqual(pdfPages(job), { pages: 1, width: 595, height: 842 });
    assertSameLayout(file, job);
    console.log(`# job file ${jobBytes} B, paper ${fs.statSync(file).size} B, from "打印" to paper ${sent} ms`);
    // The job is named after the form and its number.
    assert.deepEqual(system.jobNames(), { 1: '诊断记录表 编号20240001' });
    fs.mkdirSync(outputDir, { recursive: true });
    fs.copyFileSync(file, path.join(outputDir, 'host-cups-sheet.pdf'));

    // Cancelled in the dialog: told, and nothing more reaches the queue.
    const seen = host.events().length;
    await startPrint(page, '另一份');
    await dialogShown(host, 'print', seen);
    await host.command('modal 取消');
    assert.deepEqual(await printEnd(page), { ok: false, value: '已取消打印' });
    assert.equal(system.jobFiles().length, 1);
    assert.deepEqual(pdfFilesUnder(host.home), []);
    page.close();
  });

  test('the service\'s report goes to the queue as the report itself', async () => {
    const system = await printSystem();
    const service = await startService();
    cleanups.push(() => service.dispose());
    const reports = path.join(service.dir, 'files/reports');
    const report = fs.readdirSync(reports, { recursive: true }).filter((f) => String(f).endsWith('.pdf')).sort()[0];
    const original = path.join(reports, report);
    const { host, page } = await startHost(system, { CORVANI_TEST_SERVICE_ORIGIN: service.origin });
    await page.evaluate(`(() => { corvaniHost.createWindow('report-pdf', ${JSON.stringify({
      url: `${service.origin}/files/reports/${report}`, width: 1000, height: 700, title: '报表预览',
    })}); return true; })()`);
    await waitFor(() => host.command('click report-pdf 打印').then(() => true, () => false), { what: 'the report window' });
    await dialogShown(host, 'print');
    await host.command('modal 打印');
    await waitFor(() => host.events().some((e) => e.kind === 'report-print' && e.text === '已发送到打印机'), { what: 'the report sent' });
    const file = await system.paper(1);
    // The queue was given the report itself; the paper looks like it, page for page.
    const [job] = system.jobFiles();
    assert.ok(fs.readFileSync(job).equals(fs.readFileSync(original)));
    const { pages } = pdfPages(original);
    assert.equal(pdfPages(file).pages, pages);
    assertSameLayout(file, original);
    const jobBytes = fs.statSync(job).size;
    assert.ok(jobBytes < pages * 1024 * 1024, `${jobBytes} bytes for ${pages} pages`);
    assert.deepEqual(system.jobNames(), { 1: `报表 ${path.basename(report)}` });
    page.close();
  });

  test('a queue whose paper is Letter: the operator is told before anything is printed, and the sheet stays A4', async () => {
    const system = await printSystem({ paper: 'Letter' });
    const { host, page } = await startHost(system);
    await startPrint(page);
    await dialogShown(host, 'print');
    await host.command('modal 打印');
    const notice = await dialogShown(host, 'paper');
    assert.match(notice, /打印机纸张不是A4（paper：(Letter|US Letter)）/);
    assert.equal(system.jobFiles().length, 0, 'nothing sent before the operator answered');
    await host.command('modal 继续打印');
    assert.equal((await printEnd(page)).value.state, 'sent');
    assert.deepEqual(pdfPages(await system.paper(1)), { pages: 1, width: 595, height: 842 });
    page.close();
  });

  test('no queue at all: "没有可用的打印机", no dialog and no file in the home folder', async () => {
    const system = await printSystem({ withQueue: false });
    const { host, page } = await startHost(system);
    await startPrint(page);
    assert.deepEqual(await printEnd(page), { ok: false, value: '没有可用的打印机' });
    assert.ok(!host.events().some((e) => e.kind === 'dialog'));
    assert.deepEqual(pdfFilesUnder(host.home), []);
    page.close();
  });

  test('the print system gone before it took the job: the page is told it failed, and why', async () => {
    const system = await printSystem();
    const { host, page } = await startHost(system);
    await startPrint(page);
    await dialogShown(host, 'print');
    await system.stop();
    await host.command('modal 打印');
    const end = await printEnd(page);
    assert.equal(end.ok, false);
    assert.match(end.value, /^打印失败：无法连接打印服务（.+）$/);
    page.close();
  });

  test('a print system that does not answer: the job is told as still waiting, never as failed, and its late word comes after', async () => {
    // A Letter queue: its question comes after the print dialog, which itself asks the print system
    // while it closes, and before the job is sent.
    const system = await printSystem({ paper: 'Letter' });
    const { host, page } = await startHost(system, { CORVANI_TEST_PRINT_TIMEOUT_MS: '4000' });
    await startPrint(page);
    await dialogShown(host, 'print');
    await host.command('modal 打印');
    await dialogShown(host, 'paper');
    system.pause();
    try {
      await host.command('modal 继续打印');
      assert.deepEqual(await printEnd(page), {
        ok: true, value: { state: 'waiting', message: '打印任务仍在等待打印服务（打印机：paper），请勿重复打印' }
      });
    } finally {
      system.resume();
    }
    // The print system takes the job once it goes on; the operator learns of it, and it prints once.
    await waitFor(() => host.events().some((e) => e.kind === 'notice' && e.text === '已发送到打印机（paper：诊断记录表 编号20240001）'),
      { what: 'the late word', timeout: 30000 });
    await system.paper(1);
    assert.equal(system.jobFiles().length, 1);
    page.close();
  });

  test('a job the queue takes and then drops: told after the page\'s answer, with the print system\'s reason', async () => {
    const system = await printSystem({ broken: true });
    const { host, page } = await startHost(system);
    await startPrint(page);
    await dialogShown(host, 'print');
    await host.command('modal 打印');
    assert.equal((await printEnd(page)).value.state, 'sent');
    const notice = await waitFor(() => host.events().find((e) => e.kind === 'notice'), { what: 'the late word', timeout: 60000 });
    assert.match(notice.text, /^打印失败：.+（paper：诊断记录表 编号20240001）$/);
    assert.ok(host.events().some((e) => e.kind === 'print-job-ended' && e.text === 'failed'));
    page.close();
  });

  test('a print still being made when its time limit passes fails with "打印失败", and the console goes on', async () => {
    const system = await printSystem();
    const { host, page } = await startHost(system, { CORVANI_TEST_PRINT_TIMEOUT_MS: '4000' });
    await startPrint(page);
    await dialogShown(host, 'print');
    // The print page's renderer stands still: the engine cannot finish the PDF it is asked for.
    const renderer = await waitFor(() => printRenderer(host), { what: 'the print page\'s renderer' });
    process.kill(renderer, 'SIGSTOP');
    try {
      await host.command('modal 打印');
      assert.deepEqual(await printEnd(page), { ok: false, value: '打印失败' });
      assert.match(host.stderr, /\[ERROR\] 打印未在时限内完成/);
    } finally {
      process.kill(renderer, 'SIGCONT');
    }
    // The engine ends the PDF it was making for the page it still holds; nothing of it is printed,
    // and the next print gets a fresh page.
    const seen = host.events().length;
    await startPrint(page, '下一份');
    await dialogShown(host, 'print', seen);
    await host.command('modal 打印');
    assert.equal((await printEnd(page)).value.state, 'sent');
    await system.paper(1);
    assert.equal(system.jobFiles().length, 1);
    assert.equal(host.child.exitCode, null, 'the console still runs');
    page.close();
  });
});
