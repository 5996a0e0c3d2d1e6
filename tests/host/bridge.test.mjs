// The bridge of the real host: device identity, quitting, report windows, links and navigation.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import {
  connectEntryPage, connectPage, launchHost, listTargets, makePdf, outputDir, sleep, splashState, startServer,
  tempDir, waitFor,
} from './lib/harness.mjs';

const cleanups = [];
after(async () => { for (const cleanup of cleanups.reverse()) await cleanup(); });

async function server(answer) {
  const s = await startServer(answer);
  cleanups.push(s.close);
  return s;
}

async function startHost(updates, options = {}) {
  const host = await launchHost({ ...options, env: { CORVANI_TEST_UPDATE_ORIGIN: updates.origin, ...options.env } });
  cleanups.push(() => host.stop());
  return host;
}

const noUpdate = (delay = 0) => (req, res) => setTimeout(() => { res.statusCode = 204; res.end(); }, delay);

describe('get_auth_state', () => {
  test('is refused on the splash page while the identity is not known yet', async () => {
    const updates = await server(noUpdate(3000));
    const host = await startHost(updates);
    const splash = await connectPage(host, (t) => t.url.startsWith('app://localhost/splash.html'));
    const outcome = await splash.evaluate(
      "corvaniHost.invoke('get_auth_state').then((v) => ({ ok: v }), (e) => ({ error: String(e) }))");
    assert.equal(outcome.ok, undefined);
    assert.match(outcome.error, /[\u4e00-\u9fff]/);
    splash.close();
  });

  test('answers one stable device_id: to two calls at once and in a second run', async () => {
    const updates = await server(noUpdate());
    const home = tempDir('corvani-home-');
    const ids = [];
    for (let run = 0; run < 2; run += 1) {
      const host = await startHost(updates, { home });
      const page = await connectEntryPage(host);
      const pair = await page.evaluate(
        "Promise.all([corvaniHost.invoke('get_auth_state'), corvaniHost.invoke('get_auth_state')])");
      assert.deepEqual(pair[0], pair[1]);
      assert.match(pair[0].device_id, /^[0-9a-f]{64}$/);
      ids.push(pair[0].device_id);
      page.close();
      await host.stop();
    }
    assert.equal(ids[0], ids[1]);
  });
});

test('quit_application ends the process with status 1 without answering', async () => {
  const updates = await server(noUpdate());
  const host = await startHost(updates);
  const page = await connectEntryPage(host);
  // The process may be gone before the evaluation itself is answered.
  await page.evaluate("corvaniHost.invoke('quit_application'); true").catch(() => {});
  const { code } = await Promise.race([host.exited, sleep(10000).then(() => ({ code: 'still running' }))]);
  assert.equal(code, 1);
});

describe('report window', () => {
  test('shows a PDF from loopback, has no bridge, refuses a second window of the same label', async () => {
    const updates = await server(noUpdate());
    const files = await server((req, res) => {
      res.setHeader('Content-Type', 'application/pdf');
      res.end(makePdf('Corvani report preview'));
    });
    const grabs = tempDir('corvani-grab-');
    const host = await startHost(updates, {
      env: { CORVANI_TEST_SERVICE_ORIGIN: files.origin, CORVANI_TEST_GRAB_DIR: grabs },
    });
    const main = await connectEntryPage(host);
    const options = JSON.stringify({
      url: `${files.origin}/report/1.pdf`, width: 1000, height: 700, title: '报表预览',
      center: true, resizable: true, maximizable: true, focus: true,
    });
    const open = `(() => {
      const win = corvaniHost.createWindow('report-pdf', ${options});
      return new Promise((resolve) => {
        win.once('creation-error', (e) => resolve({ error: e.payload }));
        setTimeout(() => resolve({ created: win.label }), 1500);
      });
    })()`;

    assert.deepEqual(await main.evaluate(open), { created: 'report-pdf' });
    const grabbed = await waitFor(() => host.events().find((e) => e.kind === 'grabbed'), { what: 'report shown' });
    assert.equal(grabbed.text, `ok ${grabs}/report-pdf.png`);
    fs.mkdirSync(outputDir, { recursive: true });
    fs.copyFileSync(`${grabs}/report-pdf.png`, path.join(outputDir, 'host-report-window.png'));
    // The document is shown natively: no page of another origin exists that could reach the bridge.
    assert.ok(!(await listTargets(host)).some((t) => t.url.startsWith(files.origin)));
    assert.deepEqual(files.requests, ['/report/1.pdf']);

    const second = await main.evaluate(open);
    assert.match(second.error, /report-pdf/);

    assert.equal(await main.evaluate(
      "corvaniHost.getWindow('report-pdf').then((w) => w.close()).then(() => corvaniHost.getWindow('report-pdf'))"),
    null);
    assert.deepEqual(await main.evaluate(open), { created: 'report-pdf' });
    assert.equal(await main.evaluate("corvaniHost.getWindow('report-pdf').then((w) => w && w.label)"), 'report-pdf');
    main.close();
  });
});

describe('links and navigation of the main window', () => {
  test('a target=_blank https link goes to the system handler, not into a webview window', async () => {
    const updates = await server(noUpdate());
    const linkLog = path.join(tempDir(), 'links.txt');
    const host = await startHost(updates, { env: { CORVANI_TEST_LINK_LOG: linkLog } });
    const main = await connectEntryPage(host);
    const box = await main.evaluate(`(() => {
      const a = document.createElement('a');
      a.href = 'https://clinic.example.org/help?x=1';
      a.target = '_blank';
      a.textContent = 'help';
      a.style = 'position:fixed;left:20px;top:20px;width:120px;height:40px;display:block;z-index:99999;background:#fff';
      document.body.appendChild(a);
      const r = a.getBoundingClientRect();
      return { x: r.left + 10, y: r.top + 10 };
    })()`);
    const targetsBefore = (await listTargets(host)).length;
    for (const type of ['mousePressed', 'mouseReleased']) {
      await main.send('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'left', clickCount: 1 });
    }
    await waitFor(() => fs.existsSync(linkLog), { what: 'link opener' });
    assert.equal(fs.readFileSync(linkLog, 'utf8').trim(), 'https://clinic.example.org/help?x=1');
    await sleep(300);
    assert.equal((await listTargets(host)).length, targetsBefore);
    assert.equal(await main.evaluate('location.origin'), 'app://localhost');
    main.close();
  });

  test("a link to one of the service's files is saved to the download folder, never over a file", async () => {
    const updates = await server(noUpdate());
    const files = await server((req, res) => {
      res.setHeader('Content-Type', 'application/octet-stream');
      res.setHeader('Content-Disposition', 'attachment; filename="eeg-1.edf"');
      res.end('0       EDF-CONTENT');
    });
    const host = await startHost(updates, { env: { CORVANI_TEST_SERVICE_ORIGIN: files.origin } });
    const main = await connectEntryPage(host);
    const click = `(() => {
      const link = document.createElement('a');
      link.href = '${files.origin}/files/eeg/1.edf';
      document.body.appendChild(link);
      link.click();
      link.remove();
      return location.href;
    })()`;
    const downloads = path.join(host.home, 'Downloads');
    const saved = () => (fs.existsSync(downloads) ? fs.readdirSync(downloads).filter((f) => f.endsWith('.edf')).sort() : []);
    await main.evaluate(click);
    await waitFor(() => saved().length === 1, { what: 'first download' });
    await main.evaluate(click);
    await waitFor(() => saved().length === 2, { what: 'second download' });
    assert.deepEqual(saved(), ['eeg-1 (1).edf', 'eeg-1.edf']);
    await waitFor(() => fs.readFileSync(path.join(downloads, 'eeg-1 (1).edf'), 'utf8') === '0       EDF-CONTENT',
      { what: 'complete file' });
    assert.equal(await main.evaluate('location.origin'), 'app://localhost');
    main.close();
  });

  test('the main window never leaves the host origin, so no foreign page sees the bridge', async () => {
    const updates = await server(noUpdate());
    const foreign = await server((req, res) => { res.setHeader('Content-Type', 'text/html'); res.end('<p>foreign</p>'); });
    const host = await startHost(updates);
    const main = await connectEntryPage(host);
    await main.evaluate(`location.href = '${foreign.origin}/foreign.html'; true`);
    await sleep(1000);
    const page = await connectPage(host, (t) => t.url.startsWith('app://localhost/'));
    assert.equal(await page.evaluate('location.origin'), 'app://localhost');
    assert.deepEqual(foreign.requests, []);
    page.close();
  });
});
