// PellidorPlayer: plays songs through an AudioWorklet that renders them on the audio thread.
// Events: 'position' (detail: position ms, subsong, playing), 'taps' (detail: channels, ten Int16Arrays
// of the latest samples, and keys, bit c for a channel keyed on since the last one), 'subsong'
// (detail: subsong, info), 'end' (detail: subsong), 'error' (detail: message), 'capture' (tests).

export class PellidorPlayer extends EventTarget {
  // context: an AudioContext to play in (default: a new one at sampleRate); wasm: the module's URL or
  // bytes (default: pellidor.wasm beside this file).
  static async create({ context, sampleRate = 44100, wasm, destination } = {}) {
    const ctx = context || new AudioContext({ sampleRate, latencyHint: 'playback' });
    const bytes =
      wasm instanceof ArrayBuffer || ArrayBuffer.isView(wasm)
        ? wasm
        : await fetch(new URL(wasm || './pellidor.wasm', import.meta.url)).then((r) => {
            if (!r.ok) throw new Error(`cannot load the player module: HTTP ${r.status}`);
            return r.arrayBuffer();
          });
    await ctx.audioWorklet.addModule(new URL('./worklet.js', import.meta.url));
    const node = new AudioWorkletNode(ctx, 'pellidor', {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [1],
      processorOptions: { wasm: bytes },
    });
    node.connect(destination || ctx.destination);
    return new PellidorPlayer(ctx, node);
  }

  constructor(context, node) {
    super();
    this.context = context;
    this.node = node;
    this.info = null;
    this.subsong = 0;
    this.position = 0;
    this.playing = false;
    this.pending = new Map();
    this.nextId = 1;
    node.port.onmessage = (event) => this.receive(event.data);
  }

  receive(m) {
    const waiting = m.id && this.pending.get(m.id);
    if (waiting) this.pending.delete(m.id);
    switch (m.type) {
      case 'opened':
        this.info = m.info;
        this.subsong = m.subsong;
        this.position = 0;
        waiting.resolve(m.info);
        return;
      case 'error':
        if (waiting) waiting.reject(new Error(m.message));
        else this.emit('error', { message: m.message });
        return;
      case 'position':
        this.position = m.position;
        this.subsong = m.subsong;
        return this.emit('position', { position: m.position, subsong: m.subsong, playing: this.playing });
      case 'subsong':
        this.info = m.info;
        this.subsong = m.subsong;
        this.position = 0;
        return this.emit('subsong', { subsong: m.subsong, info: m.info });
      case 'info':
        this.info = m.info;
        return this.emit('info', { info: m.info });
      case 'end':
        this.playing = false;
        return this.emit('end', { subsong: m.subsong });
      default:
        return this.emit(m.type, m);
    }
  }

  emit(type, detail) {
    this.dispatchEvent(new CustomEvent(type, { detail }));
  }

  post(message, transfer) {
    this.node.port.postMessage(message, transfer || []);
  }

  // Opens a song (stopping the one before); resolves with its info, rejects with the reason in words.
  load(bytes, { name, sampleFile, subsong = 0, loops } = {}) {
    const id = this.nextId++;
    this.playing = false;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.post({ type: 'open', id, bytes, name, sampleFile, subsong, loops });
    });
  }

  async play() {
    if (this.context.state !== 'running') await this.context.resume();
    this.playing = true;
    this.post({ type: 'play' });
  }

  pause() {
    this.playing = false;
    this.post({ type: 'pause' });
  }

  seek(ms) {
    this.position = ms;
    this.post({ type: 'seek', ms });
  }

  selectSubsong(n) {
    this.post({ type: 'subsong', subsong: n });
  }

  // False when there is no subsong after (or before) the current one.
  next() {
    if (!this.info || this.subsong + 1 >= this.info.subsongs.length) return false;
    this.selectSubsong(this.subsong + 1);
    return true;
  }

  previous() {
    if (!this.info || this.subsong === 0) return false;
    this.selectSubsong(this.subsong - 1);
    return true;
  }

  setLoops(n) {
    this.post({ type: 'loops', loops: n });
  }

  // Channel taps for pictures ('taps' events); on by default.
  set scopes(on) {
    this.post({ type: 'scopes', on });
  }

  // Tests: every sample the worklet plays comes back in 'capture' events (detail.samples).
  set capture(on) {
    this.post({ type: 'capture', on });
  }

  async close() {
    this.post({ type: 'close' });
    this.node.disconnect();
  }
}

export default PellidorPlayer;
