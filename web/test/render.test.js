// The package against the native command: every shared song renders to the same samples, at two
// rates, a second subsong and a start position; bad input throws an error that says what is wrong.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { Worker } from 'node:worker_threads';
import os from 'node:os';
import path from 'node:path';
import { Pellidor, PellidorError, NATIVE_RATE, TAP_CHANNELS } from '../pellidor.js';
import { cli, haveCli, haveShared, haveWasm, sharedDir, sourceDir } from './support.js';

const skip = !haveWasm ? 'pellidor.wasm is not built' : !haveShared ? 'the shared songs are absent' : !haveCli ? `no ${cli}` : false;

function songsIn(folder) {
  const dir = path.join(sharedDir, folder);
  return readdirSync(dir)
    .filter((n) => /\.d0[01]$/.test(n))
    .sort()
    .map((n) => path.join(dir, n));
}

function nativeHash({ file, rate, subsong = 0, loops = 1, startMs = 0 }) {
  const args = ['render', file, '-o', '-', '-q', '--rate', String(rate), '--subsong', String(subsong), '--loops', String(loops)];
  if (startMs) args.push('--start', String(startMs));
  return new Promise((resolve, reject) => {
    const child = spawn(cli, args, { stdio: ['ignore', 'pipe', 'inherit'] });
    const hash = createHash('sha256');
    let skipped = 0;
    let bytes = 0;
    child.stdout.on('data', (chunk) => {
      const header = Math.min(44 - skipped, chunk.length);
      skipped += header;
      hash.update(chunk.subarray(header));
      bytes += chunk.length - header;
    });
    child.on('error', reject);
    child.on('close', (code) => (code === 0 ? resolve({ hash: hash.digest('hex'), frames: bytes / 2 }) : reject(new Error(`${cli} ${args.join(' ')}: exit ${code}`))));
  });
}

function ticksOf(file) {
  return new Promise((resolve, reject) => {
    let out = '';
    const child = spawn(cli, ['length', file], { stdio: ['ignore', 'pipe', 'inherit'] });
    child.stdout.on('data', (d) => (out += d));
    child.on('error', reject);
    child.on('close', () => resolve(Number((/ticks (\d+)/.exec(out) || [])[1] || 0)));
  });
}

// Package renders on a few worker threads, native renders as processes beside them.
function pool(size) {
  const workers = Array.from({ length: size }, () => new Worker(new URL('./render-worker.js', import.meta.url)));
  const idle = [...workers];
  const waiting = [];
  let nextId = 0;
  const run = (c, frames) =>
    new Promise((resolve, reject) => {
      const go = (w) => {
        const id = nextId++;
        const done = (m) => {
          if (m.id !== id) return;
          w.off('message', done);
          w.off('error', reject);
          (waiting.length ? waiting.shift() : (x) => idle.push(x))(w);
          resolve(m.result);
        };
        w.on('message', done);
        w.on('error', reject);
        w.postMessage({ id, c, frames });
      };
      idle.length ? go(idle.pop()) : waiting.push(go);
    });
  return { run, close: () => Promise.all(workers.map((w) => w.terminate())) };
}

test('every shared song renders as the native command does', { skip }, async () => {
  const corpus = songsIn('corpus');
  const songs = songsIn('songs');
  const cases = [
    ...[...corpus, ...songs].map((file) => ({ file, rate: 44100 })),
    ...songs.map((file) => ({ file, rate: NATIVE_RATE, loops: 2 })),
    ...songs.map((file) => ({ file, rate: 22050 })),
    ...corpus.filter((f) => /d_runnin|d_e2m8\./.test(f)).map((file) => ({ file, rate: 48000, subsong: 1 })),
    { file: corpus.find((f) => f.endsWith('d_evil.d00')) || corpus[0], rate: 44100, startMs: 30000 },
  ];
  const workers = pool(Math.max(1, Math.min(4, os.availableParallelism() - 1)));
  try {
    const endless = new Set(await Promise.all([...corpus, ...songs].map(async (f) => ((await ticksOf(f)) >= 42000 ? f : ''))));
    const results = await Promise.all(
      cases.map(async (c) => {
        const native = await nativeHash(c);
        return [await workers.run(c, native.frames), native];
      }),
    );
    results.forEach(([ours, native], i) => {
      const c = cases[i];
      const what = `${path.basename(c.file)} at ${c.rate} Hz, subsong ${c.subsong || 0}, ${c.loops || 1} loop(s), from ${c.startMs || 0} ms`;
      assert.ok(native.frames > 0 || /oos_pattern/.test(c.file), `${what}: the native render is empty`);
      assert.equal(ours.hash, native.hash, `${what}: samples`);
      // The command stops a song that never reports its end at its scanned length; the library
      // may play such a song on.
      if (endless.has(c.file)) assert.ok(ours.frames >= native.frames, `${what}: frame count`);
      else assert.equal(ours.frames, native.frames, `${what}: frame count`);
    });
  } finally {
    await workers.close();
  }
});

test('song information, subsongs, exact lengths, positions and taps', { skip }, async () => {
  const p = await Pellidor.load();
  const file = path.join(sharedDir, 'corpus', 'd_runnin.d00');
  const song = p.open(readFileSync(file), { name: 'd_runnin.d00', loops: 1 });
  const info = song.info;
  assert.equal(info.subsongs.length, 2);
  assert.equal(info.d01, false);
  assert.equal(info.sampleSource, 'none');
  assert.ok(info.tickRate > 0 && info.title.length > 0);
  // A length is the samples a render gives: frames exactly, ms rounded.
  const counted = p.open(readFileSync(file), { name: 'd_runnin.d00', sampleRate: 48000 });
  const block = new Int16Array(1 << 16);
  for (const loops of [1, 3]) {
    counted.setLoops(loops);
    for (const { index, lengthFrames, lengthMs } of counted.info.subsongs) {
      counted.selectSubsong(index);
      let frames = 0;
      for (let n; (n = counted.render(block)) > 0; ) frames += n;
      assert.equal(lengthFrames, frames, `subsong ${index}, ${loops} loop(s)`);
      assert.equal(lengthMs, Math.round((frames * 1000) / 48000));
    }
  }
  counted.close();
  song.selectSubsong(1);
  assert.equal(song.subsong, 1);
  song.seek(10000);
  assert.deepEqual([song.position, song.positionFrame], [10000, 441000]);
  song.seekFrame(441001);
  assert.deepEqual([song.position, song.positionFrame], [10000, 441001]);

  // Float output is the same samples scaled; taps sum to about the mix at the chip's own rate.
  const a = p.open(readFileSync(file), { sampleRate: NATIVE_RATE });
  const b = p.open(readFileSync(file), { sampleRate: NATIVE_RATE });
  const ints = new Int16Array(NATIVE_RATE);
  const floats = new Float32Array(NATIVE_RATE);
  const taps = Array.from({ length: TAP_CHANNELS }, () => new Int16Array(NATIVE_RATE));
  assert.equal(a.render(ints, taps), NATIVE_RATE);
  assert.equal(b.render(floats), NATIVE_RATE);
  let worst = 0;
  for (let i = 0; i < ints.length; ++i) {
    assert.equal(floats[i], ints[i] / 32768);
    let sum = 0;
    for (let c = 0; c < 9; ++c) sum += taps[c][i];
    worst = Math.max(worst, Math.abs(Math.max(-32768, Math.min(32767, sum)) - ints[i]));
  }
  assert.ok(worst < 64, `taps differ from the mix by ${worst}`);
  assert.notEqual(a.keys & 0x1ff, 0);
  for (const s of [song, a, b]) s.close();
  assert.throws(() => song.render(ints), /closed/);
});

// Files that are not songs, though their first byte is 0 or 1 as the old layout's is, or that break a
// song's header; each is refused by probe() and open().
function notSongs() {
  const signed = haveShared ? readFileSync(path.join(sharedDir, 'songs', 'v4_notes.d00')) : new Uint8Array(0);
  const changed = (at, value) => Uint8Array.from(signed, (b, i) => (i === at ? value : b));
  let seed = 1;
  const random = () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24;
  return [
    ['4 KB of zeros', new Uint8Array(4096)],
    ['a time-zone database', Uint8Array.from([0x01, 0x00, 0x04, 0x54, 0x5a, 0x44, 0x42, 0x00, 0x01, 0x00, 0x05, ...new Uint8Array(600).fill(1)])],
    ['an icon', Uint8Array.from([0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0x68, 4, 0, 0, 22, 0, 0, 0, ...new Uint8Array(1128)])],
    ['old-layout-shaped random bytes', Uint8Array.from({ length: 2048 }, (_, i) => (i === 0 ? 1 : random()))],
    ...(haveShared ? [['a tick rate of 0', changed(8, 0)], ['no subsong', changed(9, 0)]] : []),
  ];
}

test('bad input throws an error that says what is wrong', { skip: haveWasm ? false : 'pellidor.wasm is not built' }, async () => {
  const p = await Pellidor.load();
  for (const [what, bytes] of notSongs()) {
    assert.equal(p.probe(bytes, 'x.d00'), false, `${what}: probe`);
    assert.throws(() => p.open(bytes, { name: 'x.d00' }), (e) => e instanceof PellidorError && /^x\.d00 is not a D00 or D01 song$/.test(e.message), what);
  }
  const garbage = new TextEncoder().encode('Not a song at all. '.repeat(200));
  const cases = [
    [() => p.open(garbage, { name: 'noise.d00' }), /noise\.d00 is not a D00 or D01 song/],
    [() => p.open(new Uint8Array(0), { name: 'empty.d00' }), /empty\.d00 is empty/],
    [() => p.open('text'), /must be a Uint8Array or an ArrayBuffer/],
    [() => p.open(garbage, { sampleRate: 4000 }), /sample rate must be/],
    [() => p.open(garbage, { sampleRate: 44100.5 }), /sample rate must be/],
  ];
  for (const [call, message] of cases) {
    assert.throws(call, (e) => e instanceof PellidorError && message.test(e.message), String(message));
  }
  assert.equal(p.probe(garbage, 'noise.d00'), false);
  assert.equal(p.sampleFileName('music/tune.d01'), 'music/tune.s01');
  assert.deepEqual(p.sampleFileCandidates('TUNE.D01').slice(0, 2), ['TUNE.s01', 'TUNE.S01']);
  if (!haveShared) return;
  const song = p.open(readFileSync(path.join(sharedDir, 'songs', 'v4_notes.d00')), { name: 'v4_notes.d00' });
  assert.throws(() => song.selectSubsong(5), /has no subsong 5/);
  assert.throws(() => song.render(new Uint8Array(4)), /Int16Array or a Float32Array/);
  song.close();
  const d01 = readFileSync(path.join(sharedDir, 'songs', 'd01_samples.d01'));
  assert.throws(() => p.open(d01, { name: 'tune.d01', sampleFile: garbage }), /not a D01 sample file/);
});

test('texts arrive as UTF-8 without control characters', { skip: haveWasm ? false : 'pellidor.wasm is not built' }, async () => {
  const p = await Pellidor.load();
  const song = p.open(readFileSync(path.join(sourceDir, 'tests', 'fixtures', 'text.d00')), { name: 'text.d00' });
  const { title, author, comments } = song.info;
  song.close();
  assert.match(title, /^Café Müller £░/);
  assert.match(author, /^Jürgen/);
  assert.match(comments, /^╔══╗ Line one: naïve\nLine two \ufffd\[2J\ufffd end/);
  for (const text of [title, author, comments]) assert.doesNotMatch(text, /[\x00-\x09\x0b-\x1f\x7f]/, JSON.stringify(text));
});

test('a VGM file is the one the vgm command writes', { skip }, async () => {
  const p = await Pellidor.load();
  const dir = mkdtempSync(path.join(os.tmpdir(), 'pellidor-vgm-'));
  try {
    for (const [name, subsong, loops] of [['corpus/d_runnin.d00', 1, 1], ['songs/d01_samples.d01', 0, 2], ['songs/v2_speeds.d00', 0, 1]]) {
      const file = path.join(sharedDir, name);
      const out = path.join(dir, 'out.vgm');
      const r = spawnSync(cli, ['vgm', file, '-o', out, '--subsong', String(subsong), '--loops', String(loops)]);
      assert.equal(r.status, 0, String(r.stderr));
      const song = p.open(readFileSync(file), { name: file, loops });
      song.selectSubsong(subsong);
      const ours = song.vgm();
      song.close();
      assert.ok(Buffer.from(ours).equals(readFileSync(out)), `${name}: the VGM files differ`);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
