// The library's C API over pellidor.wasm: songs opened from bytes, rendered into typed arrays.
// No DOM use, so the same module runs in a page, a worker, an AudioWorklet and Node.

const OK = 0;
const ERROR_INVALID = 2;
const ERROR_ARGUMENT = 3;
const CHUNK = 4096; // frames per call into the module

export const TAP_CHANNELS = 10;
export const PREPARE_PER_FRAME = 32;
export const MIN_RATE = 8000;
export const MAX_RATE = 192000;
export const NATIVE_RATE = 49716;
const SAMPLE_SOURCES = ['none', 'file', 'built-in'];

export class PellidorError extends Error {
  constructor(message, code = 0) {
    super(message);
    this.name = 'PellidorError';
    this.code = code;
  }
}

// The module's few imports: it never touches files or the console, so these only answer "no".
const IMPORTS = {
  env: { emscripten_notify_memory_growth() {} },
  wasi_snapshot_preview1: {
    fd_write: () => 52,
    fd_read: () => 52,
    fd_close: () => 52,
    fd_seek: () => 52,
  },
};

async function wasmBytes(source) {
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return source;
  const url = source ? new URL(String(source), import.meta.url) : new URL('./pellidor.wasm', import.meta.url);
  if (url.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new PellidorError(`cannot load ${url}: HTTP ${response.status}`);
  return response.arrayBuffer();
}

const compiled = new Map(); // URL -> Promise<WebAssembly.Module>, so a page fetches the module once

export class Pellidor {
  // source: the module's URL or path (default: pellidor.wasm beside this file), its bytes or a
  // compiled WebAssembly.Module.
  static async load(source) {
    return new Pellidor(await WebAssembly.instantiate(await Pellidor.compile(source), IMPORTS));
  }

  // The compiled module, fetched and compiled once per URL; instances made from it share nothing.
  static compile(source) {
    if (source instanceof WebAssembly.Module) return Promise.resolve(source);
    if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return WebAssembly.compile(source);
    const key = String(source ? new URL(String(source), import.meta.url) : new URL('./pellidor.wasm', import.meta.url));
    if (!compiled.has(key)) {
      const module = wasmBytes(key).then((bytes) => WebAssembly.compile(bytes));
      module.catch(() => compiled.delete(key));
      compiled.set(key, module);
    }
    return compiled.get(key);
  }

  constructor(instance) {
    this.exports = instance.exports;
    this.exports._initialize();
    // 64-bit positions cross as BigInt where the module keeps them 64-bit.
    this.wide = typeof this.exports.pellidor_position_frame(0) === 'bigint';
  }

  int64(n) {
    return this.wide ? BigInt(n) : n;
  }

  // The voice names, for mute and solo: bit v of a voice mask is voiceNames[v].
  get voiceNames() {
    const names = [];
    for (let v = 0, p; (p = this.exports.pellidor_voice_name(v)); ++v) names.push(this.string(p));
    return names;
  }

  get version() {
    return this.string(this.exports.pellidor_library_version());
  }

  // True when bytes look like a song open() takes under that name.
  probe(bytes, name) {
    return this.withBytes(bytes, (ptr, size) => this.withString(name, (n) => this.exports.pellidor_probe(ptr, size, n))) === 1;
  }

  // The name of the sample file a D01 song of that name takes ("tune.d01" -> "tune.s01").
  sampleFileName(name) {
    return this.sampleFileCandidates(name)[0] || '';
  }

  // The sample file names a D01 song of that name takes, in the order to try them.
  sampleFileCandidates(name) {
    const e = this.exports;
    return this.withString(name, (n) => {
      const names = [];
      for (let index = 0; ; ++index) {
        const length = e.pellidor_sample_file_candidate(n, index, 0, 0);
        if (!length) return names;
        const out = e.malloc(length + 1);
        e.pellidor_sample_file_candidate(n, index, out, length + 1);
        names.push(this.string(out));
        e.free(out);
      }
    });
  }

  // Opens a song from its file's bytes. name (the file name) decides D01 and the built-in samples;
  // sampleFile gives a D01 song its .s01 bytes.
  open(bytes, { sampleRate = 44100, sampleFile, name, loops } = {}) {
    const data = toBytes(bytes, 'song');
    if (data.length === 0) throw new PellidorError(`${name || 'the song'} is empty`, ERROR_ARGUMENT);
    if (!Number.isInteger(sampleRate) || sampleRate < MIN_RATE || sampleRate > MAX_RATE)
      throw new PellidorError(`the sample rate must be a whole number of ${MIN_RATE} to ${MAX_RATE} Hz`, ERROR_ARGUMENT);
    const e = this.exports;
    const slot = e.malloc(4);
    const result = this.withBytes(data, (ptr, size) =>
      this.withString(name, (n) => e.pellidor_open_memory(ptr, size, n, sampleRate, slot)),
    );
    const handle = this.view(Uint32Array, slot, 1)[0];
    e.free(slot);
    if (result !== OK) throw this.error(result, name || 'the song');
    const song = new Song(this, handle);
    try {
      if (sampleFile) song.attachSamples(sampleFile);
      if (loops !== undefined) song.setLoops(loops);
    } catch (error) {
      song.close();
      throw error;
    }
    return song;
  }

  error(result, what) {
    const text = this.string(this.exports.pellidor_error_message(result));
    return new PellidorError(result === ERROR_INVALID ? `${what} is ${text}` : `${what}: ${text}`, result);
  }

  view(Type, ptr, length) {
    return new Type(this.exports.memory.buffer, ptr, length);
  }

  string(ptr) {
    const memory = new Uint8Array(this.exports.memory.buffer);
    let end = ptr;
    while (memory[end]) ++end;
    return fromUtf8(memory.subarray(ptr, end));
  }

  withBytes(bytes, use) {
    const data = toBytes(bytes, 'data');
    const ptr = this.exports.malloc(Math.max(data.length, 1));
    if (!ptr) throw new PellidorError('out of memory');
    try {
      new Uint8Array(this.exports.memory.buffer).set(data, ptr);
      return use(ptr, data.length);
    } finally {
      this.exports.free(ptr);
    }
  }

  withString(text, use) {
    if (text === undefined || text === null) return use(0);
    const bytes = utf8(String(text) + '\0');
    return this.withBytes(bytes, (ptr) => use(ptr));
  }
}

// UTF-8 without TextEncoder, which an AudioWorklet lacks.
function utf8(text) {
  const out = [];
  for (const ch of text) {
    const c = ch.codePointAt(0);
    if (c < 0x80) out.push(c);
    else if (c < 0x800) out.push(0xc0 | (c >> 6), 0x80 | (c & 63));
    else if (c < 0x10000) out.push(0xe0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
    else out.push(0xf0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
  }
  return new Uint8Array(out);
}

// The library's texts are UTF-8; decoded by hand, since an AudioWorklet has no TextDecoder.
function fromUtf8(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; ) {
    const b = bytes[i++];
    const extra = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : b >= 0xc0 ? 1 : 0;
    let c = extra ? b & (0x3f >> extra) : b;
    let k = 0;
    for (; k < extra && (bytes[i] & 0xc0) === 0x80; ++k) c = (c << 6) | (bytes[i++] & 63);
    text += (b >= 0x80 && b < 0xc0) || k < extra || c > 0x10ffff ? '\ufffd' : String.fromCodePoint(c);
  }
  return text;
}

function toBytes(bytes, what) {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  throw new PellidorError(`the ${what} must be a Uint8Array or an ArrayBuffer`, ERROR_ARGUMENT);
}

export class Song {
  constructor(pellidor, handle) {
    this.pellidor = pellidor;
    this.e = pellidor.exports;
    this.handle = handle;
    // One block of mono samples, ten tap blocks and the table pointing at them.
    this.buffer = this.e.malloc(CHUNK * 2 * (1 + TAP_CHANNELS) + 4 * TAP_CHANNELS);
    if (!this.buffer) throw new PellidorError('out of memory');
    this.tapTable = this.buffer + CHUNK * 2 * (1 + TAP_CHANNELS);
    const table = pellidor.view(Uint32Array, this.tapTable, TAP_CHANNELS);
    for (let c = 0; c < TAP_CHANNELS; ++c) table[c] = this.buffer + CHUNK * 2 * (1 + c);
    this.keys = 0;
  }

  live() {
    if (!this.handle) throw new PellidorError('the song is closed');
    return this.handle;
  }

  attachSamples(bytes) {
    const r = this.pellidor.withBytes(toBytes(bytes, 'sample file'), (ptr, size) => this.e.pellidor_attach_samples(this.live(), ptr, size));
    if (r === ERROR_INVALID) throw new PellidorError('the sample file is not a D01 sample file', r);
    if (r !== OK) throw this.pellidor.error(r, 'the sample file');
  }

  get info() {
    const e = this.e;
    const h = this.live();
    const count = e.pellidor_subsong_count(h);
    const subsongs = [];
    for (let n = 0; n < count; ++n) {
      const lengthFrames = Number(e.pellidor_subsong_length_frames(h, n));
      subsongs.push({ index: n, lengthFrames, lengthMs: e.pellidor_subsong_length_ms(h, n) });
    }
    return {
      title: this.pellidor.string(e.pellidor_title(h)).trim(),
      author: this.pellidor.string(e.pellidor_author(h)).trim(),
      comments: this.pellidor.string(e.pellidor_comments(h)),
      version: e.pellidor_version(h),
      d01: e.pellidor_is_d01(h) === 1,
      tickRate: e.pellidor_tick_rate(h),
      sampleRate: e.pellidor_sample_rate(h),
      sampleSource: SAMPLE_SOURCES[e.pellidor_sample_source(h)] || 'none',
      subsongs,
    };
  }

  get subsong() {
    return this.e.pellidor_current_subsong(this.live());
  }

  // The current subsong's length at the loop count in force, in samples (counted once, then kept).
  get lengthFrames() {
    const h = this.live();
    return Number(this.e.pellidor_subsong_length_frames(h, this.e.pellidor_current_subsong(h)));
  }

  get loops() {
    return this.e.pellidor_loop_count(this.live());
  }

  get sampleRate() {
    return this.e.pellidor_sample_rate(this.live());
  }

  // Starts subsong n from its beginning.
  selectSubsong(n) {
    const r = this.e.pellidor_select_subsong(this.live(), n | 0);
    if (r === ERROR_ARGUMENT) throw new PellidorError(`the song has no subsong ${n}`, r);
    if (r !== OK) throw this.pellidor.error(r, 'selecting a subsong');
  }

  // Passes through the song before it ends, 1 to 10.
  setLoops(n) {
    this.e.pellidor_set_loop_count(this.live(), n | 0);
  }

  // Fills buffer (Int16Array, or Float32Array in -1..1) with mono samples; returns the frames written,
  // fewer than its length once the song has ended. taps, when given, is up to ten Int16Arrays (null
  // entries skipped) that receive each channel's share of the same frames; song.keys then holds the
  // channels keyed on during them (bit c for channel c; 9 is the sampled voice).
  render(buffer, taps) {
    const h = this.live();
    const float = buffer instanceof Float32Array;
    if (!float && !(buffer instanceof Int16Array)) throw new PellidorError('render takes an Int16Array or a Float32Array', ERROR_ARGUMENT);
    let done = 0;
    let keys = 0;
    while (done < buffer.length) {
      const want = Math.min(CHUNK, buffer.length - done);
      const got = taps ? this.e.pellidor_render_taps(h, this.buffer, want, this.tapTable) : this.e.pellidor_render(h, this.buffer, want);
      if (got < 0) throw this.pellidor.error(-got, 'render');
      if (got === 0) break;
      const samples = this.pellidor.view(Int16Array, this.buffer >>> 0, got);
      if (float) for (let i = 0; i < got; ++i) buffer[done + i] = samples[i] / 32768;
      else buffer.set(samples, done);
      if (taps) {
        keys |= this.e.pellidor_channel_keys(h);
        for (let c = 0; c < TAP_CHANNELS; ++c) {
          if (taps[c]) taps[c].set(this.pellidor.view(Int16Array, this.buffer + CHUNK * 2 * (1 + c), Math.min(got, taps[c].length - done)), done);
        }
      }
      done += got;
      if (got < want) break;
    }
    this.keys = keys;
    return done;
  }

  // The current subsong at the current loop count as a VGM file (the FM part: VGM has no place for the
  // sampled voice). The song plays on undisturbed.
  vgm() {
    const h = this.live();
    const size = this.e.pellidor_vgm(h, 0, 0);
    if (size < 0) throw this.pellidor.error(-size, 'the VGM file');
    const ptr = this.e.malloc(size);
    if (!ptr) throw new PellidorError('out of memory');
    try {
      const written = this.e.pellidor_vgm(h, ptr, size);
      if (written !== size) throw this.pellidor.error(written < 0 ? -written : 0, 'the VGM file');
      return this.pellidor.view(Uint8Array, ptr, size).slice();
    } finally {
      this.e.free(ptr);
    }
  }

  // Moves to ms within the subsong: sample round(ms x rate / 1000), exactly where continuous playback
  // would be there.
  seek(ms) {
    const r = this.e.pellidor_seek(this.live(), Math.min(Math.max(0, Math.round(ms)), 0x7fffffff));
    if (r !== OK) throw this.pellidor.error(r, 'seek');
  }

  seekFrame(frame) {
    const r = this.e.pellidor_seek_frame(this.live(), this.pellidor.int64(clampFrame(frame)));
    if (r !== OK) throw this.pellidor.error(r, 'seek');
  }

  // A seek in steps, for a caller that must bound its work per call: beginSeek takes the target,
  // each continueSeek replays at most maxFrames samples' worth and says whether the target is reached.
  beginSeek(frame) {
    const r = this.e.pellidor_seek_frame_begin(this.live(), this.pellidor.int64(clampFrame(frame)));
    if (r !== OK) throw this.pellidor.error(r, 'seek');
  }

  continueSeek(maxFrames) {
    const r = this.e.pellidor_seek_continue(this.live(), Math.max(1, maxFrames | 0));
    if (r < 0) throw this.pellidor.error(-r, 'seek');
    return r === 1;
  }

  // Takes the subsong's snapshots ahead, at most maxFrames samples' worth a call, so that later seeks
  // are at once; true once they reach the end. A player calls it as it plays, PREPARE_PER_FRAME
  // samples for each sample rendered.
  prepareSeeks(maxFrames) {
    const r = this.e.pellidor_prepare_seeks(this.live(), Math.max(1, maxFrames | 0));
    if (r < 0) throw this.pellidor.error(-r, 'prepare');
    return r === 1;
  }

  // ms as a sample index and back, by the library's one rule: round(ms x rate / 1000).
  frameOf(ms) {
    return Number(this.e.pellidor_frame_of_ms(this.live(), this.pellidor.int64(clampFrame(Math.round(ms)))));
  }

  msOf(frame) {
    return Number(this.e.pellidor_ms_of_frame(this.live(), this.pellidor.int64(clampFrame(frame))));
  }

  // The position of the next sample render writes: in samples, and in ms.
  get positionFrame() {
    return Number(this.e.pellidor_position_frame(this.live()));
  }

  get position() {
    return this.e.pellidor_position_ms(this.live());
  }

  // The voices that sound: bit v for Pellidor.voiceNames[v]; all after opening.
  get voiceMask() {
    return this.e.pellidor_voice_mask(this.live()) >>> 0;
  }

  set voiceMask(mask) {
    const r = this.e.pellidor_set_voice_mask(this.live(), mask >>> 0);
    if (r !== OK) throw this.pellidor.error(r, 'the voice mask');
  }

  close() {
    if (!this.handle) return;
    this.e.pellidor_close(this.handle);
    this.e.free(this.buffer);
    this.handle = 0;
  }
}

function clampFrame(frame) {
  return Math.min(Number.MAX_SAFE_INTEGER, Math.max(0, Math.floor(Number(frame) || 0)));
}

export const VOICES_ALL = 0x7fff;

export default Pellidor;
