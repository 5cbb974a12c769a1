// The audio thread's side of PellidorPlayer: the song lives and renders here; the page gets small
// snapshots (position, channel taps, key-ons) by message.
import { Pellidor, TAP_CHANNELS } from './pellidor.js';

const SNAPSHOT = 1024; // tap frames per snapshot
const CAPTURE = 8192;  // captured frames per message (tests)

class PellidorProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.queue = [];
    this.song = null;
    this.playing = false;
    this.scopes = true;
    this.capture = null;
    this.mix = new Int16Array(128);
    this.taps = Array.from({ length: TAP_CHANNELS }, () => new Int16Array(128));
    this.ring = Array.from({ length: TAP_CHANNELS }, () => new Int16Array(SNAPSHOT));
    this.ringAt = 0;
    this.sinceSnapshot = 0;
    this.keys = 0;
    this.port.onmessage = (event) => (this.pellidor ? this.handle(event.data) : this.queue.push(event.data));
    Pellidor.load(options.processorOptions.wasm).then(
      (pellidor) => {
        this.pellidor = pellidor;
        for (const message of this.queue.splice(0)) this.handle(message);
      },
      (error) => this.port.postMessage({ type: 'error', message: `the player cannot start: ${error.message}` }),
    );
  }

  handle(m) {
    try {
      switch (m.type) {
        case 'open': {
          if (this.song) this.song.close();
          this.song = null;
          this.playing = false;
          const song = this.pellidor.open(m.bytes, { sampleRate, name: m.name, sampleFile: m.sampleFile, loops: m.loops });
          if (m.subsong) song.selectSubsong(m.subsong);
          this.song = song;
          this.port.postMessage({ type: 'opened', id: m.id, info: song.info, subsong: song.subsong });
          break;
        }
        case 'play': this.playing = !!this.song; break;
        case 'pause': this.playing = false; break;
        case 'seek': if (this.song) this.song.seek(m.ms); this.report(); break;
        case 'subsong':
          if (this.song) {
            this.song.selectSubsong(m.subsong);
            this.port.postMessage({ type: 'subsong', subsong: m.subsong, info: this.song.info });
          }
          break;
        case 'loops':
          if (this.song) {
            this.song.setLoops(m.loops);
            this.port.postMessage({ type: 'info', info: this.song.info });
          }
          break;
        case 'scopes': this.scopes = !!m.on; break;
        case 'capture': this.capture = m.on ? { samples: new Int16Array(CAPTURE), at: 0 } : null; break;
        case 'close': if (this.song) this.song.close(); this.song = null; this.playing = false; break;
      }
    } catch (error) {
      this.port.postMessage({ type: 'error', id: m.id, message: error.message });
    }
  }

  report() {
    this.port.postMessage({ type: 'position', position: this.song.position, subsong: this.song.subsong, playing: this.playing });
  }

  snapshot() {
    // Oldest first, so the page draws left to right.
    const channels = this.ring.map((r) => {
      const out = new Int16Array(SNAPSHOT);
      out.set(r.subarray(this.ringAt));
      out.set(r.subarray(0, this.ringAt), SNAPSHOT - this.ringAt);
      return out;
    });
    this.port.postMessage({ type: 'taps', channels, keys: this.keys }, channels.map((c) => c.buffer));
    this.keys = 0;
  }

  keep(n) {
    for (let c = 0; c < TAP_CHANNELS; ++c) {
      const ring = this.ring[c];
      const tap = this.taps[c];
      for (let i = 0, at = this.ringAt; i < n; ++i, at = (at + 1) % SNAPSHOT) ring[at] = tap[i];
    }
    this.ringAt = (this.ringAt + n) % SNAPSHOT;
  }

  record(n) {
    const c = this.capture;
    for (let i = 0; i < n; ++i) {
      c.samples[c.at++] = this.mix[i];
      if (c.at === CAPTURE) {
        this.port.postMessage({ type: 'capture', samples: c.samples }, [c.samples.buffer]);
        c.samples = new Int16Array(CAPTURE);
        c.at = 0;
      }
    }
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (!this.song || !this.playing) {
      out.fill(0);
      return true;
    }
    if (this.mix.length !== out.length) {
      this.mix = new Int16Array(out.length);
      this.taps = this.taps.map(() => new Int16Array(out.length));
    }
    const mix = this.mix;
    const n = this.song.render(mix, this.scopes ? this.taps : undefined);
    for (let i = 0; i < n; ++i) out[i] = mix[i] / 32768;
    out.fill(0, n);
    if (this.scopes) {
      this.keep(n);
      this.keys |= this.song.keys;
    }
    if (this.capture) this.record(n);
    this.sinceSnapshot += out.length;
    if (this.sinceSnapshot >= 1536 || n < out.length) {
      this.sinceSnapshot = 0;
      this.report();
      if (this.scopes) this.snapshot();
    }
    if (n < out.length) {
      this.playing = false;
      if (this.capture && this.capture.at) {
        this.port.postMessage({ type: 'capture', samples: this.capture.samples.slice(0, this.capture.at) });
        this.capture.at = 0;
      }
      this.port.postMessage({ type: 'end', subsong: this.song.subsong });
    }
    return true;
  }
}

registerProcessor('pellidor', PellidorProcessor);
