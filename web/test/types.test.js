// The hand-written types: every documented call compiles against them with strict checks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { webDir } from './support.js';

const tsc = path.join(webDir, 'node_modules', 'typescript', 'bin', 'tsc');

test('index.d.ts types the package as it is used', { skip: existsSync(tsc) ? false : 'no typescript (npm ci)' }, () => {
  const r = spawnSync(process.execPath, [tsc, '--noEmit', '--strict', '--target', 'es2022', '--lib', 'es2022,dom',
    '--module', 'nodenext', '--moduleResolution', 'nodenext', path.join(webDir, 'test', 'usage.ts')], { cwd: webDir, encoding: 'utf8' });
  assert.equal(r.status, 0, r.stdout + r.stderr);
});
