// Renders one case with the package and answers the SHA-256 of its samples.
import { parentPort } from 'node:worker_threads';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { Pellidor } from '../pellidor.js';

const pellidor = await Pellidor.load();

// Hashes the first `frames` samples; renders one more to see whether the song goes on past them.
export function renderHash(p, { file, rate, subsong = 0, loops = 1, startMs = 0 }, frames) {
  const sampleName = path.join(path.dirname(file), p.sampleFileName(path.basename(file)));
  const sampleFile = file.endsWith('.d01') && existsSync(sampleName) ? readFileSync(sampleName) : undefined;
  const song = p.open(readFileSync(file), { name: file, sampleRate: rate, sampleFile, loops });
  if (subsong) song.selectSubsong(subsong);
  if (startMs) song.seek(startMs);
  const hash = createHash('sha256');
  const buffer = new Int16Array(16384);
  let done = 0;
  for (let n = buffer.length; n === buffer.length && done <= frames; ) {
    n = song.render(buffer.length > frames + 1 - done ? buffer.subarray(0, frames + 1 - done) : buffer);
    const kept = Math.max(0, Math.min(n, frames - done));
    hash.update(new Uint8Array(buffer.buffer, 0, kept * 2));
    done += n;
    if (n < Math.min(buffer.length, frames + 1 - (done - n))) break;
  }
  song.close();
  return { hash: hash.digest('hex'), frames: done };
}

parentPort.on('message', ({ id, c, frames }) => parentPort.postMessage({ id, result: renderHash(pellidor, c, frames) }));
