// Printing from the web client: print-js prints through a hidden frame; the host must print exactly
// that frame's content, on A4 portrait.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, test } from 'node:test';
import { connectEntryPage, launchHost, startServer, tempDir, waitFor } from './lib/harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const printJs = fs.readFileSync(path.join(root, 'web/node_modules/print-js/dist/print.js'), 'utf8');

const cleanups = [];
after(async () => { for (const cleanup of cleanups.reverse()) await cleanup(); });

test('print-js output reaches the printer alone, on A4 portrait', async () => {
  const updates = await startServer((req, res) => { res.statusCode = 204; res.end(); });
  cleanups.push(updates.close);
  const pdf = path.join(tempDir(), 'printed.pdf');
  const host = await launchHost({ env: { CORVANI_TEST_UPDATE_ORIGIN: updates.origin, CORVANI_TEST_PRINT_PDF: pdf } });
  cleanups.push(() => host.stop());
  const page = await connectEntryPage(host);

  // The debugging protocol evaluates outside the page's policy, so the library can be loaded as is.
  await page.evaluate(`${printJs}; true`);
  await page.evaluate(`(() => {
    const marker = document.createElement('div');
    marker.textContent = 'MAINPAGEONLY';
    document.body.appendChild(marker);
    const fragment = document.createElement('div');
    fragment.id = 'print-fragment';
    fragment.innerHTML = '<h1 style="color:#333">PRINTFRAGMENT</h1><p>筛查记录表 打印测试</p>';
    document.body.appendChild(fragment);
    printJS({ printable: 'print-fragment', type: 'html', scanStyles: true });
    return true;
  })()`);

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
