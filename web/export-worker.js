// Renders subsongs to WAV files off the page's thread, with the voices the page lets sound.
import { Pellidor } from './pellidor.js';
import { wavFile } from './wav.js';

let ready = null;

function render(song, subsong, sampleRate) {
  song.selectSubsong(subsong);
  const pieces = [];
  let frames = 0;
  for (let n = 1; n > 0; ) {
    const piece = new Int16Array(sampleRate * 10);
    n = song.render(piece);
    pieces.push(piece.subarray(0, n));
    frames += n;
  }
  return wavFile(pieces, frames, sampleRate);
}

// module: the page's compiled module, so the worker fetches nothing.
onmessage = async ({ data: { module, bytes, name, sampleFile, sampleRate, loops, subsongs, mask } }) => {
  try {
    ready = ready || Pellidor.load(module);
    const song = (await ready).open(bytes, { name, sampleFile, sampleRate, loops });
    song.voiceMask = mask;
    const wavs = subsongs.map((n) => render(song, n, sampleRate));
    song.close();
    postMessage({ wavs }, wavs.map((w) => w.buffer));
  } catch (error) {
    postMessage({ error: error.message });
  }
};
