// Printing from the web client: the page hands the host a whole document (its copy of a printable
// sheet); the host must print exactly that document, on A4 portrait.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, test } from 'node:test';
import { killRenderer, rendererPids } from '../lib/renderers.mjs';
import { connectEntryPage, connectPage, launchHost, startServer, tempDir, waitFor } from './lib/harness.mjs';

// Has the host print `body` as a whole document, the way the web client's print.js does; the page's
// `printEnds` gets each print's outcome ({ok, value}).
const printScript = (body) => `(() => {
  window.printEnds = window.printEnds || [];
  const html = '<!DOCTYPE html>\\n<html><head><meta charset="utf-8"><style>@page { size: 210mm 297mm; margin: 0 }</style></head><body>' +
    ${JSON.stringify(body)} + '</body></html>';
  corvaniHost.print(html, '测试').then((value) => printEnds.push({ ok: true, value }), (value) => printEnds.push({ ok: false, value }));
  return true;
})()`;

const cleanups = [];
// Each test stops its hosts and servers before the next starts: the engine is heavy, and a host
// left running slows every later start on a small machine.
afterEach(async () => { for (const cleanup of cleanups.splice(0).reverse()) await cleanup(); });

// A host with no update to offer whose prints go to a PDF file; stopped after the test.
async function startPrintingHost (env = {}) {
  const updates = await startServer((req, res) => { res.statusCode = 204; res.end(); });
  cleanups.push(updates.close);
  const pdf = path.join(tempDir(), 'printed.pdf');
  const host = await launchHost({ env: { CORVANI_TEST_UPDATE_ORIGIN: updates.origin, CORVANI_TEST_PRINT_PDF: pdf, ...env } });
  cleanups.push(() => host.stop());
  return { host, page: await connectEntryPage(host), pdf };
}

test('the document handed over reaches the printer alone, on A4 portrait', async () => {
  const { page, pdf } = await startPrintingHost();

  await page.evaluate(`(() => {
    const marker = document.createElement('div');
    marker.textContent = 'MAINPAGEONLY';
    document.body.appendChild(marker);
    return true;
  })()`);
  await page.evaluate(printScript('<h1 style="color:#333">PRINTFRAGMENT</h1><p>筛查记录表 打印测试</p>'));

  await waitFor(() => fs.existsSync(pdf) && fs.statSync(pdf).size > 0, { what: 'printed PDF' });
  await waitFor(() => {
    try { return execFileSync('pdftotext', [pdf, '-']).length > 0; } catch { return false; }
  }, { what: 'complete PDF' });
  const text = execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' });
  assert.match(text, /PRINTFRAGMENT/);
  assert.match(text, /筛查记录表 打印测试/);
  assert.doesNotMatch(text, /MAINPAGEONLY/);
  const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
  const [, width, height] = info.match(/Page size:\s+([\d.]+) x ([\d.]+) pts/);
  assert.ok(Math.abs(Number(width) - 595) < 2 && Math.abs(Number(height) - 842) < 2, info);
  page.close();
});

// Words of the PDF with their boxes (pdftotext's bounding-box output).
function pdfWords(pdf) {
  const xhtml = execFileSync('pdftotext', ['-bbox', pdf, '-'], { encoding: 'utf8' });
  return [...xhtml.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)]
    .map(([, xMin, yMin, xMax, yMax, text]) => ({ xMin: +xMin, yMin: +yMin, xMax: +xMax, yMax: +yMax, text }));
}

test('the printed document is in standards mode and a bordered table keeps its screen column widths', async () => {
  const { host, page, pdf } = await startPrintingHost();

  // Auto-sized columns follow their text, and a table inherits the body's font size only in
  // standards mode: in quirks mode the printed columns come out narrower than on screen.
  const table = '<div style="font-size:22px"><table style="border-collapse:collapse;border:1px solid #000">' +
    '<tr><td style="border:1px solid #000;width:120px">COLA</td>' +
    '<td style="border:1px solid #000">COLB wide wide wide wide</td>' +
    '<td style="border:1px solid #000">COLC</td></tr></table></div>';
  const screen = await page.evaluate(`(() => {
    const fragment = document.createElement('div');
    fragment.innerHTML = ${JSON.stringify(table)};
    document.body.style.margin = '0';
    document.body.appendChild(fragment);
    return [...fragment.querySelectorAll('td')].map((td) => td.getBoundingClientRect().left);
  })()`);
  await page.evaluate(printScript(table));

  await waitFor(() => {
    try { return pdfWords(pdf).some((w) => w.text === 'COLC'); } catch { return false; }
  }, { what: 'printed table' });
  const words = pdfWords(pdf);
  const left = (text) => words.find((w) => w.text === text).xMin;
  const printed = [left('COLA'), left('COLB'), left('COLC')];
  const screenRatio = (screen[1] - screen[0]) / (screen[2] - screen[0]);
  const printedRatio = (printed[1] - printed[0]) / (printed[2] - printed[0]);
  assert.ok(Math.abs(screenRatio - printedRatio) < 0.02,
    `column starts: screen ${screen.map(Math.round)}, printed ${printed.map(Math.round)}`);

  // The print page stays loaded after printing; its document shows the mode it rendered in.
  const printPage = await connectPage(host, (t) => t.url.startsWith('app://localhost/__print__/'));
  assert.equal(await printPage.evaluate('document.compatMode'), 'CSS1Compat');
  printPage.close();
  page.close();
});

test('the print page\'s renderer ending leaves the main window alone, and the next print writes its PDF on a fresh page', async () => {
  const { host, page, pdf } = await startPrintingHost();
  const print = (id, html) => page.evaluate(printScript(html));
  const printed = (text) => waitFor(() => {
    try { return execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' }).includes(text); } catch { return false; }
  }, { what: `the print of ${text}` });
  const printRenderers = () => rendererPids(host.events().map((e) => `${e.kind} ${e.text}`), 'print');

  // Killed between prints: a renderer killed while the engine writes a PDF can take the whole host
  // with it in this engine version, and one killed before its document is committed goes unreported;
  // those prints end on the print's time limit (next test).
  await print('first', '<h1>FIRSTPRINT</h1>');
  await printed('FIRSTPRINT');
  fs.rmSync(pdf);
  const killed = await waitFor(() => printRenderers()[0], { what: 'print page renderer' });
  killRenderer(host.child.pid, killed);
  await waitFor(() => /\[ERROR\] 打印页面进程已结束: 被强制结束/.test(host.stderr), { what: 'the renderer end in the log' });

  await print('next', '<h1>NEXTPRINT</h1>');
  await printed('NEXTPRINT');
  assert.notEqual(printRenderers().at(-1), killed);
  // The main window was not touched.
  assert.equal(await page.evaluate('location.pathname'), '/index.html');
  page.close();
});

test('a print that does not end in time fails with "打印失败" instead of holding every later print', async () => {
  // A time limit of 1 ms: no print ends in time, so each one ends on the limit, and the page is told.
  const { host, page, pdf } = await startPrintingHost({ CORVANI_TEST_PRINT_TIMEOUT_MS: '1' });
  for (const [at, id] of ['first', 'second'].entries()) {
    await page.evaluate(printScript(`<h1>${id}</h1>`));
    await waitFor(async () => (await page.evaluate('printEnds.length')) > at, { what: `the end of the ${id} print` });
  }
  assert.deepEqual(await page.evaluate('printEnds'), [{ ok: false, value: '打印失败' }, { ok: false, value: '打印失败' }]);
  assert.match(host.stderr, /\[ERROR\] 打印未在时限内完成/);
  assert.ok(!fs.existsSync(pdf), 'nothing was printed');
  page.close();
});
