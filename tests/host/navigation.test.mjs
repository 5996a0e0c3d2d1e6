// The main window stays on the web client: every main-frame navigation away from the host's own
// origin is refused, whether a script, a form or a meta refresh asks for it, while links to the
// service's files still download and external links still go to the system's handler.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, test } from 'node:test';
import { connectEntryPage, launchHost, listTargets, startServer, tempDir, waitFor } from './lib/harness.mjs';

const cleanups = [];
// Each test stops its hosts and servers before the next starts: the engine is heavy, and a host
// left running slows every later start on a small machine.
afterEach(async () => { for (const cleanup of cleanups.splice(0).reverse()) await cleanup(); });

async function server(answer) {
  const s = await startServer(answer);
  cleanups.push(s.close);
  return s;
}

async function startHost(env = {}) {
  const updates = await server((req, res) => { res.statusCode = 204; res.end(); });
  const host = await launchHost({ env: { CORVANI_TEST_UPDATE_ORIGIN: updates.origin, ...env } });
  cleanups.push(() => host.stop());
  return host;
}

const ways = {
  script: (url) => `location.href = ${JSON.stringify(url)}; true`,
  form: (url) => `(() => {
    const form = document.createElement('form');
    form.method = 'get';
    form.action = ${JSON.stringify(url)};
    document.body.appendChild(form);
    form.submit();
    return true;
  })()`,
  'meta refresh': (url) => `(() => {
    const meta = document.createElement('meta');
    meta.httpEquiv = 'refresh';
    meta.content = '0;url=' + ${JSON.stringify(url)};
    document.head.appendChild(meta);
    return true;
  })()`,
};

test('script, form and meta refresh cannot take the main window off the web client', async () => {
  const foreign = await server((req, res) => { res.setHeader('Content-Type', 'text/html'); res.end('<p>foreign</p>'); });
  const host = await startHost();
  const page = await connectEntryPage(host);
  // The engine itself refuses top-level data: and file: navigations (with a security message);
  // the host refuses the rest.
  const security = [];
  page.on('Log.entryAdded', ({ entry }) => { if (entry.source === 'security') security.push(entry.text); });
  await page.send('Log.enable');
  await page.evaluate("location.hash = '#/login'; true");
  const destinations = ['about:blank', 'data:text/html,<p>data</p>', 'file:///etc/hostname', `${foreign.origin}/foreign.html`];
  for (const [way, navigate] of Object.entries(ways)) {
    for (const destination of destinations) {
      const seen = host.events().length;
      security.length = 0;
      await page.evaluate(navigate(destination)).catch(() => {});
      const scheme = destination.slice(0, destination.indexOf(':') + 1);
      await waitFor(() => host.events().slice(seen).some((e) => e.kind === 'refused' && e.text.startsWith(scheme)) ||
        security.some((text) => text.startsWith('Not allowed') && text.includes(scheme)),
      { what: `${way} to ${destination} refused` });
      // Still (or again) the web client on its route, with a working bridge.
      await page.waitFor("location.origin === 'app://localhost' && location.hash === '#/login' && document.readyState === 'complete' && typeof corvaniHost === 'object'");
      const identity = await page.evaluate("corvaniHost.invoke('get_auth_state')");
      assert.match(identity.device_id, /^[0-9a-f]{64}$/, `${way} to ${destination}`);
    }
  }
  assert.deepEqual(foreign.requests, []);
  assert.ok((await listTargets(host)).every((t) => t.url.startsWith('app://localhost/')));
  page.close();
});

describe('links', () => {
  test('a target=_blank https link goes to the system handler, not into a webview window', async () => {
    const linkLog = path.join(tempDir(), 'links.txt');
    const host = await startHost({ CORVANI_TEST_LINK_LOG: linkLog });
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
    assert.equal((await listTargets(host)).length, targetsBefore);
    assert.equal(await main.evaluate('location.origin'), 'app://localhost');
    main.close();
  });

  test("a link to one of the service's files is saved to the download folder, never over a file", async () => {
    const files = await server((req, res) => {
      res.setHeader('Content-Type', 'application/octet-stream');
      res.setHeader('Content-Disposition', 'attachment; filename="eeg-1.edf"');
      res.end('0       EDF-CONTENT');
    });
    const host = await startHost({ CORVANI_TEST_SERVICE_ORIGIN: files.origin });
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
});
