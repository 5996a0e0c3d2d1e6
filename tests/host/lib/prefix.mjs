// What an install put into a prefix: the folder tree with kinds and permission bits, and the desktop
// entry, as the install tests compare and read them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

// Every folder, file and link below `dir` with its kind and permission bits; nothing when it is gone.
export function snapshot(dir) {
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir, { recursive: true }).sort().map((name) => {
    const stat = fs.lstatSync(path.join(dir, name));
    const kind = stat.isDirectory() ? 'dir' : stat.isSymbolicLink() ? 'link' : 'file';
    return `${name} ${kind} ${(stat.mode & 0o7777).toString(8)}`;
  });
}

// The installed entry: its application identifier (the file's name) and its keys.
export function installedEntry(prefix) {
  const folder = path.join(prefix, 'share/applications');
  const entries = fs.readdirSync(folder).filter((name) => name.endsWith('.desktop') && name !== 'other-tool.desktop');
  assert.equal(entries.length, 1, entries.join(', '));
  const file = path.join(folder, entries[0]);
  const keys = Object.fromEntries(fs.readFileSync(file, 'utf8').split('\n')
    .filter((line) => line.includes('=')).map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]));
  return { file, appId: entries[0].slice(0, -'.desktop'.length), keys };
}

// The freedesktop validator accepts the entry `file`.
export function assertValidEntry(file) {
  try {
    execFileSync('desktop-file-validate', [file], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (error) {
    assert.fail(`desktop-file-validate refuses the entry:\n${error.stdout}${error.stderr}`);
  }
}
