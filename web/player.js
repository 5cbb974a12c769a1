// PellidorPlayer: plays songs through an AudioWorklet that renders them on the audio thread.
// Events: 'position' (detail: position ms, frame, subsong, playing, seeking), 'taps' (detail: channels, ten
// Int16Arrays of the latest samples, and keys, bit c for a channel keyed on since the last one),
// 'subsong' (detail: subsong, info), 'info' (detail: info), 'end' (detail: subsong), 'error'
// (detail: message). A player that made its own AudioContext suspends it while paused.
import { Pellidor, VOICES_ALL } from './pellidor.js';

export class PellidorPlayer extends EventTarget {
  // context: an AudioContext to play in (default: a new one at sampleRate); wasm: the module's URL,
  // bytes or compiled WebAssembly.Module (default: pellidor.wasm beside this file), fetched and
  // compiled once for the page and the audio thread alike.
  static async create({ context, sampleRate = 44100, wasm, destination } = {}) {
    const module = await Pellidor.compile(wasm);
    const ctx = context || new AudioContext({ sampleRate, latencyHint: 'playback' });
    const [pellidor] = await Promise.all([Pellidor.load(module), ctx.audioWorklet.addModule(new URL('./worklet.js', import.meta.url))]);
    const node = new AudioWorkletNode(ctx, 'pellidor', {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [1],
      processorOptions: { module },
    });
    const gain = ctx.createGain();
    node.connect(gain).connect(destination || ctx.destination);
    const player = new PellidorPlayer(ctx, node, gain, pellidor);
    player.ownsContext = !context;
    return player;
  }

  constructor(context, node, gain, pellidor) {
    super();
    this.context = context;
    this.ownsContext = false; // a context of its own sleeps while paused
    this.sleeping = null;     // its suspension under way
    this.node = node;
    this.gain = gain;
    this.pellidor = pellidor; // this thread's copy of the song answers for its info
    this.song = null;
    this.info = null;
    this.subsong = 0;
    this.positionFrame = 0;
    this.playing = false;
    this.ended = false;
    this.seeking = false; // a seek's target shown, its samples still being reached
    this.seeks = 0;
    this.volumeLevel = 1;
    this.isMuted = false;
    this.mask = VOICES_ALL;
    this.pending = new Map();
    this.nextId = 1;
    node.port.onmessage = (event) => this.receive(event.data);
  }

  get position() {
    return this.song ? this.song.msOf(this.positionFrame) : 0;
  }

  receive(m) {
    const waiting = m.id && this.pending.get(m.id);
    if (waiting) this.pending.delete(m.id);
    switch (m.type) {
      case 'opened':
        waiting.resolve();
        return;
      case 'error':
        if (waiting) waiting.reject(new Error(m.message));
        else this.emit('error', { message: m.message });
        return;
      case 'position':
        // Until the audio thread reports from the latest seek on, its target stays shown.
        if (m.seeks !== this.seeks) return;
        this.seeking = false;
        this.positionFrame = m.frame;
        this.subsong = m.subsong;
        return this.emitPosition();
      case 'subsong':
        this.subsong = m.subsong;
        this.positionFrame = 0;
        this.song.selectSubsong(m.subsong);
        return this.emit('subsong', { subsong: m.subsong, info: this.info });
      case 'end':
        this.playing = false;
        this.ended = true;
        return this.emit('end', { subsong: m.subsong });
      default:
        return this.emit(m.type, m);
    }
  }

  emit(type, detail) {
    this.dispatchEvent(new CustomEvent(type, { detail }));
  }

  emitPosition() {
    this.emit('position', { position: this.position, frame: this.positionFrame, subsong: this.subsong, playing: this.playing, seeking: this.seeking });
  }

  post(message, transfer) {
    this.node.port.postMessage(message, transfer || []);
  }

  // Opens a song (stopping the one before); resolves with its info, rejects with the reason in words.
  async load(bytes, { name, sampleFile, subsong = 0, loops } = {}) {
    const song = this.pellidor.open(bytes, { name, sampleFile, loops, sampleRate: this.context.sampleRate });
    try {
      if (subsong) song.selectSubsong(subsong);
      const id = this.nextId++;
      this.playing = false;
      this.ended = false;
      const opened = new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
      this.post({ type: 'open', id, bytes, name, sampleFile, subsong, loops, mask: this.mask });
      await opened;
    } catch (error) {
      song.close();
      throw error;
    }
    if (this.song) this.song.close();
    this.song = song;
    this.info = song.info;
    this.subsong = subsong;
    this.positionFrame = 0;
    return this.info;
  }

  // Plays on; after the end of the song, from its start again.
  async play() {
    if (!this.song) return;
    const sleeping = this.sleeping;
    this.sleeping = null;
    if (sleeping) await sleeping;
    if (this.context.state !== 'running') await this.context.resume();
    if (this.ended) this.positionFrame = 0;
    this.playing = true;
    this.ended = false;
    this.post({ type: 'play' });
  }

  pause() {
    this.playing = false;
    this.post({ type: 'pause' });
    if (this.ownsContext) this.sleeping = this.context.suspend().catch(() => {});
  }

  // Moves to ms (sample round(ms x rate / 1000)) exactly; the new position holds from now on.
  seek(ms) {
    if (!this.song) return;
    this.positionFrame = this.song.frameOf(ms);
    this.ended = false;
    this.seeking = true;
    this.post({ type: 'seek', frame: this.positionFrame, count: ++this.seeks });
    this.emitPosition();
  }

  selectSubsong(n) {
    if (!this.info || n < 0 || n >= this.info.subsongs.length) throw new RangeError(`the song has no subsong ${n}`);
    this.ended = false;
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
    if (!this.song) return;
    this.song.setLoops(n);
    this.info = this.song.info;
    this.emit('info', { info: this.info });
  }

  // The voices that sound: bit v for pellidor.voiceNames[v].
  get voiceMask() {
    return this.mask;
  }

  set voiceMask(mask) {
    this.mask = mask >>> 0;
    this.post({ type: 'mask', mask: this.mask });
  }

  // 0 to 1, through a gain after the worklet; muted keeps the level for unmuting.
  get volume() {
    return this.volumeLevel;
  }

  set volume(level) {
    this.volumeLevel = Math.min(1, Math.max(0, Number(level) || 0));
    this.applyGain();
  }

  get muted() {
    return this.isMuted;
  }

  set muted(on) {
    this.isMuted = !!on;
    this.applyGain();
  }

  applyGain() {
    this.gain.gain.value = this.isMuted ? 0 : this.volumeLevel;
  }

  // Channel taps for pictures ('taps' events); on by default.
  set scopes(on) {
    this.post({ type: 'scopes', on });
  }

  async close() {
    this.post({ type: 'close' });
    this.node.disconnect();
    this.gain.disconnect();
    if (this.song) this.song.close();
    this.song = null;
  }
}

export default PellidorPlayer;
