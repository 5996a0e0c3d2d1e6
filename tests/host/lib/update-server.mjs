// The update server as the host tests play it: packages signed with the test key, and a loopback
// server announcing version 1.0.2 with one package.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { hostBinary, nextHostBinary, startServer } from './harness.mjs';

const keyDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../host/tests/fixtures/minisign');

export const MANIFEST_PATH = '/releases/desktop/latest/latest.json';

// Signs the package `file` with the test key under the trusted comment `comment`; returns the
// manifest's signature text.
export function signPackage(file, comment) {
  execFileSync('minisign', ['-S', '-s', path.join(keyDir, 'test.key'), '-m', file, '-x', `${file}.minisig`,
    '-t', comment], { stdio: 'ignore' });
  return fs.readFileSync(`${file}.minisig`).toString('base64');
}

// An installed test host in `work` and the signed 1.0.2 package beside it, as an update finds them.
export function stageUpdate(work) {
  const installed = path.join(work, 'corvani-test');
  fs.copyFileSync(hostBinary, installed);
  fs.chmodSync(installed, 0o755);
  const packageFile = path.join(work, 'corvani-test-1.0.2');
  fs.copyFileSync(nextHostBinary, packageFile);
  const signature = signPackage(packageFile, 'corvani 1.0.2');
  return { installed, packageFile, signature, packageBytes: fs.readFileSync(packageFile) };
}

// Serves a manifest announcing 1.0.2 with `signature` and `url` (by default the server's own
// `packagePath`), and `packageBytes` at `packagePath`. The caller closes the server.
export async function serveUpdate({ packagePath, signature, packageBytes, url }) {
  const server = await startServer((req, res) => {
    if (req.url === MANIFEST_PATH) {
      res.end(JSON.stringify({
        version: '1.0.2',
        notes: 'test release',
        pub_date: '2026-12-01T08:00:00Z',
        platforms: { 'linux-x86_64': { url: url ?? `${server.origin}${packagePath}`, signature } },
      }));
    } else if (req.url === packagePath && packageBytes) {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': packageBytes.length });
      res.end(packageBytes);
    } else {
      res.statusCode = 404;
      res.end();
    }
  });
  return server;
}
