// Types of the pellidor package.

/** FM channels 0-8 (rhythm mode's instruments in 6-8) and the sampled voice 9. */
export const TAP_CHANNELS: 10;
/** Samples a player prepares (Song.prepareSeeks) for each sample it renders. */
export const PREPARE_PER_FRAME: 32;
export const MIN_RATE: 8000;
export const MAX_RATE: 192000;
/** The chip's own rate: samples rendered at it are not resampled. */
export const NATIVE_RATE: 49716;

/** Thrown for input the library refuses; the message says why in words. */
export class PellidorError extends Error {
  /** The library's result code (2: not a song, 3: a bad argument, ...), or 0. */
  readonly code: number;
}

/** Every voice sounding: the voice mask after opening. */
export const VOICES_ALL: 0x7fff;

export interface SubsongInfo {
  index: number;
  /** All passes at the current loop count, in samples at the song's rate: exactly what render gives. */
  lengthFrames: number;
  /** lengthFrames in ms, rounded. */
  lengthMs: number;
}

export interface SongInfo {
  title: string;
  author: string;
  comments: string;
  /** Format version 0-4 (5: the D01 replay). */
  version: number;
  d01: boolean;
  /** Replay ticks per second. */
  tickRate: number;
  sampleRate: number;
  /** Where a D01 song's samples come from. */
  sampleSource: 'none' | 'file' | 'built-in';
  subsongs: SubsongInfo[];
}

export interface OpenOptions {
  /** 8000 to 192000 Hz; default 44100. */
  sampleRate?: number;
  /** A D01 song's .s01 sample file. */
  sampleFile?: Uint8Array | ArrayBuffer;
  /** The file's name: "x.d01" makes a D01 song, and a known name picks built-in samples. */
  name?: string;
  /** Passes before the song ends, 1 to 10; default 2. */
  loops?: number;
}

export class Song {
  readonly info: SongInfo;
  readonly subsong: number;
  /** The current subsong's length at the loop count in force, in samples. */
  readonly lengthFrames: number;
  readonly loops: number;
  readonly sampleRate: number;
  /** Position of the next sample render writes, in ms (rounded). */
  readonly position: number;
  /** Position of the next sample render writes, in samples from the subsong's start through its passes. */
  readonly positionFrame: number;
  /** The voices that sound: bit v for Pellidor.voiceNames[v]; VOICES_ALL after opening. Muting never changes the chip. */
  voiceMask: number;
  /** Channels keyed on during the last render with taps: bit c for channel c. */
  readonly keys: number;
  /** Starts subsong n from its beginning; throws when the song lacks it. */
  selectSubsong(n: number): void;
  /** Passes through the song before it ends, 1 to 10 (others are clamped). */
  setLoops(n: number): void;
  /**
   * Fills buffer with mono samples (Float32Array in -1..1) and returns the frames written: fewer than
   * its length once the song has ended, then 0. taps: up to ten arrays at least as long as buffer
   * (null entries skipped) that receive each channel's share of the same frames.
   */
  render(buffer: Int16Array | Float32Array, taps?: ArrayLike<Int16Array | null | undefined>): number;
  /** The current subsong at the current loop count as a VGM 1.51 file (the FM part; VGM has no place for the sampled voice). */
  vgm(): Uint8Array;
  /** Moves to ms within the current subsong (sample round(ms x rate / 1000)), exactly where continuous playback is then. */
  seek(ms: number): void;
  /** Moves to a sample of the current subsong, exactly. */
  seekFrame(frame: number): void;
  /** A seek in steps, for a caller that bounds its work per call: takes the target. */
  beginSeek(frame: number): void;
  /** Replays at most maxFrames samples' worth toward a begun seek; true once it has landed. */
  continueSeek(maxFrames: number): boolean;
  /** Takes the subsong's snapshots ahead (at most maxFrames samples' worth) so later seeks are at once; true once done. */
  prepareSeeks(maxFrames: number): boolean;
  /** ms as a sample index at the song's rate: round(ms x rate / 1000). */
  frameOf(ms: number): number;
  /** A sample index in ms: round(frame x 1000 / rate). */
  msOf(frame: number): number;
  /** Gives a D01 song its sample file and restarts the subsong. */
  attachSamples(bytes: Uint8Array | ArrayBuffer): void;
  close(): void;
}

export type WasmSource = string | URL | ArrayBuffer | ArrayBufferView | WebAssembly.Module;

export class Pellidor {
  /** source: the module's URL or path (default pellidor.wasm beside the package), its bytes or a compiled module. */
  static load(source?: WasmSource): Promise<Pellidor>;
  /** The compiled module, fetched and compiled once per URL: hand it to load() and PellidorPlayer.create() to share it. */
  static compile(source?: WasmSource): Promise<WebAssembly.Module>;
  readonly version: string;
  /** The voice names: "fm1".."fm9", "sample", "bd", "sd", "tt", "cy", "hh"; bit v of a voice mask is voiceNames[v]. */
  readonly voiceNames: string[];
  /** True when bytes look like a song open() takes under that name. */
  probe(bytes: Uint8Array | ArrayBuffer, name?: string): boolean;
  /** The sample file a D01 song of that name takes: "tune.d01" -> "tune.s01". */
  sampleFileName(name: string): string;
  /** The sample file names a D01 song of that name takes, in the order to try them ("TUNE.D01": "TUNE.s01", "TUNE.S01", ...). */
  sampleFileCandidates(name: string): string[];
  /** Opens a song from its file's bytes; throws a PellidorError for anything but a song. */
  open(bytes: Uint8Array | ArrayBuffer, options?: OpenOptions): Song;
}
export default Pellidor;

export interface PlayerOptions {
  context?: AudioContext;
  /** The rate of a new AudioContext; default 44100. */
  sampleRate?: number;
  /** pellidor.wasm's URL, bytes or compiled module (Pellidor.compile()). */
  wasm?: WasmSource;
  destination?: AudioNode;
}

/** seeking: the position is a seek's target, which the audio thread is still reaching (silent meanwhile). */
export interface PositionDetail { position: number; frame: number; subsong: number; playing: boolean; seeking: boolean }
export interface TapsDetail { channels: Int16Array[]; keys: number }

export interface PellidorPlayerEventMap {
  position: CustomEvent<PositionDetail>;
  taps: CustomEvent<TapsDetail>;
  end: CustomEvent<{ subsong: number }>;
  subsong: CustomEvent<{ subsong: number; info: SongInfo }>;
  info: CustomEvent<{ info: SongInfo }>;
  error: CustomEvent<{ message: string }>;
}

export class PellidorPlayer extends EventTarget {
  static create(options?: PlayerOptions): Promise<PellidorPlayer>;
  readonly context: AudioContext;
  readonly node: AudioWorkletNode;
  readonly info: SongInfo | null;
  readonly subsong: number;
  /** In ms; shows a seek's target at once. */
  readonly position: number;
  readonly positionFrame: number;
  readonly playing: boolean;
  /** True after the song has ended; play() then starts it again. */
  readonly ended: boolean;
  /** True from a seek until the audio thread has reached its target. */
  readonly seeking: boolean;
  /** 0 to 1. */
  volume: number;
  muted: boolean;
  /** The voices that sound (see Pellidor.voiceNames); from the next sample on. */
  voiceMask: number;
  /** Opens a song, stopping the one before; rejects with the reason in words. */
  load(bytes: Uint8Array | ArrayBuffer, options?: Omit<OpenOptions, 'sampleRate'> & { subsong?: number }): Promise<SongInfo>;
  /** Plays on; after the end, from the start of the subsong again. */
  play(): Promise<void>;
  pause(): void;
  /** Moves to ms exactly; the audio thread takes it in bounded steps. */
  seek(ms: number): void;
  selectSubsong(n: number): void;
  /** False when there is no subsong after the current one. */
  next(): boolean;
  /** False when the current subsong is the first. */
  previous(): boolean;
  setLoops(n: number): void;
  /** 'taps' events on or off; on by default. */
  set scopes(on: boolean);
  close(): Promise<void>;
  addEventListener<K extends keyof PellidorPlayerEventMap>(
    type: K,
    listener: (this: PellidorPlayer, event: PellidorPlayerEventMap[K]) => void,
    options?: boolean | AddEventListenerOptions,
  ): void;
  addEventListener(type: string, listener: EventListenerOrEventListenerObject | null, options?: boolean | AddEventListenerOptions): void;
  removeEventListener<K extends keyof PellidorPlayerEventMap>(
    type: K,
    listener: (this: PellidorPlayer, event: PellidorPlayerEventMap[K]) => void,
    options?: boolean | EventListenerOptions,
  ): void;
  removeEventListener(type: string, listener: EventListenerOrEventListenerObject | null, options?: boolean | EventListenerOptions): void;
}
