// Seeks land exactly: after a seek to sample n, the package renders what a continuous render gives
// from sample n on, bit for bit, whether the seek goes forward or back, after reading some or none,
// whether it is taken at once or in bounded steps (as the worklet takes it), and once the seeks are
// prepared (as the worklet prepares them while it plays).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { Pellidor, PREPARE_PER_FRAME } from '../pellidor.js';
import { haveShared, haveWasm, sharedDir } from './support.js';

const skip = !haveWasm ? 'pellidor.wasm is not built' : !haveShared ? 'the shared songs are absent' : false;
const COMPARED = 3000; // samples compared after each seek
const STEP = 2048;     // the worklet's budget per render quantum

function open(p, file, rate, loops = 2) {
  const samples = file.replace(/\.d01$/, '.s01');
  const sampleFile = file.endsWith('.d01') && existsSync(samples) ? readFileSync(samples) : undefined;
  return p.open(readFileSync(file), { name: file, sampleRate: rate, sampleFile, loops });
}

function renderAll(song) {
  const out = new Int16Array(song.info.subsongs[song.subsong].lengthFrames + 1);
  return out.subarray(0, song.render(out));
}

// The targets: 0, inside the first tick, tick boundaries, across the end of the first pass, and the
// last sample; in an order that seeks forward and back.
function targets(song, continuous, pass) {
  const perTick = Math.floor(song.sampleRate / song.info.tickRate);
  const last = continuous.length - 1;
  return [
    ['a tick boundary', 40 * perTick],
    ['inside the first tick', Math.floor(perTick / 2)],
    ['just before the end of the first pass', Math.max(0, pass - 1000)],
    ['the start of the second pass', pass],
    ['the first tick boundary', perTick],
    ['the last sample', last],
    ['0', 0],
    ['a later tick boundary', Math.min(last, 400 * perTick)],
    ['a tick boundary again, from later', 40 * perTick],
  ].filter(([, frame]) => frame <= last);
}

const SONGS = ['corpus/d_runnin.d00', 'corpus/d_runnin_v2.d00', 'songs/d01_samples.d01', 'songs/v4_spfx_chain.d00'];

test('seeks land where continuous playback is, bit for bit', { skip }, async (t) => {
  const p = await Pellidor.load();
  const steps = [];
  for (const name of SONGS) {
    for (const rate of [44100, 48000]) {
      const file = path.join(sharedDir, name);
      const reference = open(p, file, rate);
      const continuous = renderAll(reference);
      reference.setLoops(1);
      const pass = reference.lengthFrames; // where the second pass starts
      reference.close();
      const moving = open(p, file, rate);
      const buffer = new Int16Array(COMPARED);
      moving.render(buffer.subarray(0, 777)); // some read before the first seek
      // Prepared as the worklet prepares, a quantum's worth rendered between the steps.
      const prepared = open(p, file, rate);
      const quantum = new Int16Array(128);
      for (let at = 0; !prepared.prepareSeeks(128 * PREPARE_PER_FRAME); at += 128) {
        const n = prepared.render(quantum);
        assert.ok(quantum.subarray(0, n).every((v, i) => v === continuous[at + i]), `${name}: rendered while preparing`);
      }
      for (const [where, frame] of targets(moving, continuous, pass)) {
        const what = `${name} at ${rate} Hz, ${where} (sample ${frame})`;
        const expected = continuous.subarray(frame, frame + COMPARED);
        // On a song that has moved about, and on one just opened, taken in steps.
        moving.seekFrame(frame);
        assert.equal(moving.positionFrame, frame, `${what}: position`);
        const n = moving.render(buffer);
        assert.equal(n, expected.length, `${what}: samples after the seek`);
        assert.ok(buffer.subarray(0, n).every((v, i) => v === expected[i]), `${what}: the samples differ`);
        const fresh = open(p, file, rate);
        fresh.beginSeek(frame);
        for (let done = false; !done; ) {
          const start = performance.now();
          done = fresh.continueSeek(STEP);
          steps.push(performance.now() - start);
        }
        const m = fresh.render(buffer);
        assert.ok(m === expected.length && buffer.subarray(0, m).every((v, i) => v === expected[i]), `${what}: in steps`);
        fresh.close();
        // Prepared: from a snapshot, in a few steps.
        prepared.beginSeek(frame);
        let count = 1;
        while (!prepared.continueSeek(STEP)) ++count;
        assert.ok(count <= 20, `${what}: ${count} steps after preparing`);
        const k = prepared.render(buffer);
        assert.ok(k === expected.length && buffer.subarray(0, k).every((v, i) => v === expected[i]), `${what}: prepared`);
      }
      moving.close();
      prepared.close();
    }
  }
  steps.sort((a, b) => a - b);
  const at = (q) => steps[Math.min(steps.length - 1, Math.floor(q * steps.length))].toFixed(2);
  t.diagnostic(`steps of ${STEP} samples: ${steps.length}, median ${at(0.5)} ms, 99th percentile ${at(0.99)} ms, longest ${at(1)} ms`);
});
