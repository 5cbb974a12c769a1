// Compiled against index.d.ts by types.test.js with strict checks: every documented call of the
// package, as a program uses it.
import Pellidor, {
  PellidorPlayer, PellidorError, TAP_CHANNELS, PREPARE_PER_FRAME, MIN_RATE, MAX_RATE, NATIVE_RATE, VOICES_ALL,
  type SongInfo, type SubsongInfo, type PositionDetail, type TapsDetail, type PlayerOptions,
} from 'pellidor';

export async function library(bytes: Uint8Array, samples: ArrayBuffer): Promise<number> {
  const module: WebAssembly.Module = await Pellidor.compile();
  const pellidor = await Pellidor.load(module);
  const other = await Pellidor.load(new URL('./pellidor.wasm', import.meta.url));
  const names: string[] = [...pellidor.voiceNames, pellidor.sampleFileName('tune.d01'), ...pellidor.sampleFileCandidates('TUNE.D01'), other.version];
  const song = pellidor.open(bytes, { sampleRate: Math.min(MAX_RATE, Math.max(MIN_RATE, NATIVE_RATE)), name: 'tune.d01', sampleFile: samples, loops: 2 });
  const info: SongInfo = song.info;
  const first: SubsongInfo = info.subsongs[0];
  const lengths: number[] = info.subsongs.map((s) => s.lengthMs + s.lengthFrames);
  song.selectSubsong(info.subsongs.length - 1);
  song.setLoops(1);
  song.attachSamples(new Uint8Array(samples));
  song.voiceMask = VOICES_ALL & ~(1 << pellidor.voiceNames.indexOf('fm1'));
  const taps = Array.from({ length: TAP_CHANNELS }, () => new Int16Array(4096));
  const frames = song.render(new Float32Array(4096)) + song.render(new Int16Array(4096), taps) + song.render(new Int16Array(16), [null, undefined]);
  song.seek(30000);
  song.seekFrame(song.frameOf(1000) + song.msOf(48000));
  song.beginSeek(48000);
  while (!song.continueSeek(2048));
  while (!song.prepareSeeks(PREPARE_PER_FRAME * 128));
  const vgm: Uint8Array = song.vgm();
  const at = song.position + song.positionFrame + song.keys + song.subsong + song.lengthFrames + song.loops + song.sampleRate + song.voiceMask;
  song.close();
  try {
    pellidor.open(new Uint8Array(10));
  } catch (e) {
    if (e instanceof PellidorError) return e.code + e.message.length;
  }
  return frames + lengths.length + first.index + at + vgm.length + names.length + info.tickRate + info.version + (info.d01 ? 1 : 0) +
    info.sampleSource.length + info.title.length + info.author.length + info.comments.length + (pellidor.probe(bytes, 'x.d00') ? 1 : 0);
}

export async function player(bytes: ArrayBuffer, context: AudioContext): Promise<string> {
  const options: PlayerOptions = { context, wasm: await Pellidor.compile(), destination: context.destination };
  const player = await PellidorPlayer.create(options);
  const other = await PellidorPlayer.create({ sampleRate: 48000 });
  const info = await player.load(bytes, { name: 'tune.d00', subsong: 1, loops: 2 });
  const onPosition = (e: CustomEvent<PositionDetail>) => console.log(e.detail.position, e.detail.frame, e.detail.subsong, e.detail.playing, e.detail.seeking);
  player.addEventListener('position', onPosition);
  player.addEventListener('taps', (e) => console.log(e.detail.channels.length, e.detail.keys), { passive: true });
  player.addEventListener('end', (e) => console.log(e.detail.subsong), { once: true });
  player.addEventListener('subsong', (e) => console.log(e.detail.subsong, e.detail.info.title));
  player.addEventListener('info', (e) => console.log(e.detail.info.subsongs.length));
  player.addEventListener('error', (e) => console.log(e.detail.message), true);
  player.addEventListener('custom', (e: Event) => console.log(e.type));
  player.removeEventListener('position', onPosition);
  player.removeEventListener('taps', (e: CustomEvent<TapsDetail>) => e.detail.keys, { capture: false });
  await player.play();
  player.pause();
  player.seek(1000);
  player.selectSubsong(0);
  player.scopes = false;
  player.volume = 0.5;
  player.muted = !player.muted;
  player.voiceMask = VOICES_ALL;
  if (!player.next()) player.previous();
  player.setLoops(3);
  const state = [player.position, player.positionFrame, player.subsong, player.playing, player.ended, player.seeking, player.volume, player.voiceMask,
    player.info?.title, player.context.sampleRate, player.node.numberOfOutputs];
  await player.close();
  await other.close();
  return `${info.title} ${state.join()}`;
}
