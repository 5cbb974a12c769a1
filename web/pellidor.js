// The library's C API over pellidor.wasm: songs opened from bytes, rendered into typed arrays.
// No DOM use, so the same module runs in a page, a worker, an AudioWorklet and Node.

const OK = 0;
const ERROR_INVALID = 2;
const ERROR_ARGUMENT = 3;
const CHUNK = 4096; // frames per call into the module

export const TAP_CHANNELS = 10;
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
  if (source instanceof WebAssembly.Module) return source;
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

export class Pellidor {
  // source: the module's URL or path (default: pellidor.wasm beside this file), its bytes or a
  // compiled WebAssembly.Module.
  static async load(source) {
    const code = await wasmBytes(source);
    const instance =
      code instanceof WebAssembly.Module
        ? await WebAssembly.instantiate(code, IMPORTS)
        : (await WebAssembly.instantiate(code, IMPORTS)).instance;
    return new Pellidor(instance);
  }

  constructor(instance) {
    this.exports = instance.exports;
    this.exports._initialize();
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
    const e = this.exports;
    return this.withString(name, (n) => {
      const length = e.pellidor_sample_file_name(n, 0, 0);
      if (!length) return '';
      const out = e.malloc(length + 1);
      e.pellidor_sample_file_name(n, out, length + 1);
      const text = this.string(out);
      e.free(out);
      return text;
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
    // Song texts are 8-bit characters, read as Latin-1 (an AudioWorklet has no TextDecoder).
    const memory = new Uint8Array(this.exports.memory.buffer);
    let text = '';
    for (let at = ptr; memory[at]; ++at) text += String.fromCharCode(memory[at]);
    return text;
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
    for (let n = 0; n < count; ++n) subsongs.push({ index: n, lengthMs: Number(e.pellidor_subsong_length_ms(h, n)) });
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

  // Replays silently to ms within the subsong.
  seek(ms) {
    this.e.pellidor_seek(this.live(), Math.max(0, Math.floor(ms)));
  }

  // The position in ms of the next sample render writes.
  get position() {
    return Number(this.e.pellidor_position_ms(this.live()));
  }

  close() {
    if (!this.handle) return;
    this.e.pellidor_close(this.handle);
    this.e.free(this.buffer);
    this.handle = 0;
  }
}

export default Pellidor;
