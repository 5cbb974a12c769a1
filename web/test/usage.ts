// Compiled against index.d.ts by types.test.js: the README's uses of the package type-check.
import Pellidor, { PellidorPlayer, PellidorError, TAP_CHANNELS, type SongInfo } from 'pellidor';

export async function library(bytes: Uint8Array, samples: ArrayBuffer): Promise<number> {
  const pellidor = await Pellidor.load();
  const song = pellidor.open(bytes, { sampleRate: 44100, name: 'tune.d01', sampleFile: samples, loops: 2 });
  const info: SongInfo = song.info;
  const lengths: number[] = info.subsongs.map((s) => s.lengthMs);
  song.selectSubsong(info.subsongs.length - 1);
  song.setLoops(1);
  const taps = Array.from({ length: TAP_CHANNELS }, () => new Int16Array(4096));
  const frames = song.render(new Float32Array(4096)) + song.render(new Int16Array(4096), taps);
  song.seek(30000);
  const vgm: Uint8Array = song.vgm();
  song.close();
  try {
    pellidor.open(new Uint8Array(10));
  } catch (e) {
    if (e instanceof PellidorError) return e.code;
  }
  return frames + lengths.length + song.position + song.keys + vgm.length + (pellidor.probe(bytes, 'x.d00') ? 1 : 0);
}

export async function player(bytes: ArrayBuffer): Promise<string> {
  const player = await PellidorPlayer.create({ sampleRate: 48000 });
  const info = await player.load(bytes, { name: 'tune.d00', subsong: 1 });
  player.addEventListener('position', (e) => console.log(e.detail.position, e.detail.subsong));
  player.addEventListener('taps', (e) => console.log(e.detail.channels.length, e.detail.keys));
  player.addEventListener('end', (e) => console.log(e.detail.subsong));
  await player.play();
  player.pause();
  player.seek(1000);
  player.scopes = false;
  if (!player.next()) player.previous();
  player.setLoops(3);
  await player.close();
  return info.title;
}
