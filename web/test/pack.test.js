// `npm pack` makes a package that installs into a fresh folder and renders there, types, README and
// licence included; its README's example runs as it stands.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { haveShared, haveWasm, sharedDir, sourceDir, webDir } from './support.js';

test('the packed package installs and plays in a fresh folder', { skip: !haveWasm ? 'pellidor.wasm is not built' : !haveShared ? 'the shared songs are absent' : false }, () => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'pellidor-pack-'));
  try {
    const npm = (args, cwd) => execFileSync('npm', [...args, '--no-audit', '--no-fund', '--loglevel=error'], { cwd, encoding: 'utf8' });
    const tarball = npm(['pack', '--pack-destination', dir], webDir).trim().split('\n').pop();
    const app = path.join(dir, 'app');
    execFileSync('mkdir', [app]);
    writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name: 'app', version: '1.0.0', type: 'module', private: true }));
    npm(['install', '--offline', path.join(dir, tarball)], app);
    const installed = path.join(app, 'node_modules', 'pellidor');
    for (const f of ['index.js', 'index.d.ts', 'pellidor.wasm', 'worklet.js', 'player.js', 'README.md', 'LICENSE']) assert.ok(existsSync(path.join(installed, f)), f);
    assert.ok(!existsSync(path.join(installed, 'test')), 'the tests are packed');
    assert.ok(readFileSync(path.join(installed, 'LICENSE')).equals(readFileSync(path.join(sourceDir, 'LICENSE'))), 'the licence is not the project\'s');
    const meta = JSON.parse(readFileSync(path.join(installed, 'package.json'), 'utf8'));
    assert.equal(meta.license, 'MIT');
    assert.ok(meta.repository && meta.keywords.length && meta.engines.node, 'repository, keywords or engines missing');

    // The README's example, with a song named as it names one.
    const example = /```js\n([\s\S]*?)```/.exec(readFileSync(path.join(installed, 'README.md'), 'utf8'))[1];
    writeFileSync(path.join(app, 'example.js'), example);
    copyFileSync(path.join(sharedDir, 'songs', 'v4_notes.d00'), path.join(app, 'tune.d00'));
    assert.match(execFileSync('node', ['example.js'], { cwd: app, encoding: 'utf8' }), /^\S.* 44100 samples\n$/);
    writeFileSync(
      path.join(app, 'main.js'),
      `import { readFileSync } from 'node:fs';
import Pellidor, { PellidorPlayer } from 'pellidor';
const p = await Pellidor.load();
const song = p.open(readFileSync(process.argv[2]), { name: 'v4_notes.d00', sampleRate: 32000 });
const buffer = new Float32Array(32000);
let peak = 0;
const frames = song.render(buffer);
for (const v of buffer) peak = Math.max(peak, Math.abs(v));
console.log(JSON.stringify({ version: p.version, title: song.info.title, frames, peak, player: typeof PellidorPlayer }));
`,
    );
    const out = JSON.parse(execFileSync('node', ['main.js', path.join(sharedDir, 'songs', 'v4_notes.d00')], { cwd: app, encoding: 'utf8' }));
    assert.equal(out.version, JSON.parse(readFileSync(path.join(webDir, 'package.json'), 'utf8')).version);
    assert.equal(out.frames, 32000);
    assert.ok(out.peak > 0.01, `peak ${out.peak}`);
    assert.equal(out.player, 'function');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
