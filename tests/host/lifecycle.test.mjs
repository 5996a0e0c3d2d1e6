// A desktop logout or shutdown (SIGTERM), Ctrl+C (SIGINT) or a closed terminal (SIGHUP) ends the
// host as closing its window does: status 0, and what the web client stored is there next time.
import assert from 'node:assert/strict';
import { afterEach, test } from 'node:test';
import { connectEntryPage, launchHost, startServer, tempDir } from './lib/harness.mjs';

const cleanups = [];
// Each test stops its hosts and servers before the next starts: the engine is heavy, and a host
// left running slows every later start on a small machine.
afterEach(async () => { for (const cleanup of cleanups.splice(0).reverse()) await cleanup(); });

test('a value written to local storage just before the signal is there at the next start', async () => {
  const updates = await startServer((req, res) => { res.statusCode = 204; res.end(); });
  cleanups.push(updates.close);
  for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
    const home = tempDir('corvani-home-');
    const env = { CORVANI_TEST_UPDATE_ORIGIN: updates.origin };
    const first = await launchHost({ home, env });
    cleanups.push(() => first.stop());
    const page = await connectEntryPage(first);
    const value = `${signal}-${Date.now()}`;
    await page.evaluate(`localStorage.setItem('probe', ${JSON.stringify(value)}); true`);
    process.kill(first.child.pid, signal);
    assert.deepEqual(await first.exited, { code: 0, signal: null }, signal);
    assert.doesNotMatch(first.stderr, /\[ERROR\]|Segmentation|Aborted/, signal);
    page.close();

    const second = await launchHost({ home, env });
    cleanups.push(() => second.stop());
    const again = await connectEntryPage(second);
    assert.equal(await again.evaluate("localStorage.getItem('probe')"), value, signal);
    again.close();
    await second.stop();
  }
});
