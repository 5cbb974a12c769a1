// Renders a subsong to a WAV file off the page's thread.
import { Pellidor } from './pellidor.js';
import { wavFile } from './wav.js';

const ready = Pellidor.load();

onmessage = async ({ data: { bytes, name, sampleFile, sampleRate, loops, subsong } }) => {
  try {
    const song = (await ready).open(bytes, { name, sampleFile, sampleRate, loops });
    song.selectSubsong(subsong);
    const pieces = [];
    let frames = 0;
    for (let n = 1; n > 0; ) {
      const piece = new Int16Array(sampleRate * 10);
      n = song.render(piece);
      pieces.push(piece.subarray(0, n));
      frames += n;
    }
    song.close();
    const wav = wavFile(pieces, frames, sampleRate);
    postMessage({ wav }, [wav.buffer]);
  } catch (error) {
    postMessage({ error: error.message });
  }
};
