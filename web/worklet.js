// The audio thread's side of PellidorPlayer: the song lives and renders here; the page gets small
// snapshots (position, channel taps, key-ons) by message. Every call into the library here is bounded:
// the one scan, of the subsong's length (which a seek's start needs), runs where the output is silent
// anyway (on opening, on a change of subsong, or at a seek after a change of loops), and a seek is taken
// in steps of SEEK_STEP samples' worth (a fraction of a ms each), as many per render quantum as fill
// SEEK_SHARE of its time by the steps' cost measured so far, the quantum putting out silence. (The
// audio thread's only clock is Date.now(), in whole ms: good for an average over many steps.) As it
// plays, each quantum also prepares later seeks, PREPARE_PER_FRAME samples' worth for each sample it
// renders (a small fraction of the quantum), so that seeks soon land from a snapshot.
import { Pellidor, PREPARE_PER_FRAME, TAP_CHANNELS } from './pellidor.js';

const SNAPSHOT = 1024;   // tap frames per snapshot
const SEEK_STEP = 2048;  // silent rendering per step of a pending seek
const SEEK_SHARE = 0.5;  // of a quantum's time for a pending seek's steps
const MAX_STEPS = 16;    // per quantum, whatever the measured cost
const TIMED_STEPS = 48;  // steps per new measure of their cost

class PellidorProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.queue = [];
    this.song = null;
    this.playing = false;
    this.ended = false;
    this.seekTarget = -1; // the frame a pending seek goes to
    this.seekCount = 0;   // seeks taken, so the page can tell reports from before its latest one
    this.stepMs = 0.5;    // a seek step's cost, measured
    this.timed = { steps: 0, ms: 0 };
    this.scopes = true;
    this.mix = new Int16Array(128);
    this.taps = Array.from({ length: TAP_CHANNELS }, () => new Int16Array(128));
    this.ring = Array.from({ length: TAP_CHANNELS }, () => new Int16Array(SNAPSHOT));
    this.ringAt = 0;
    this.sinceSnapshot = 0;
    this.keys = 0;
    this.port.onmessage = (event) => (this.pellidor ? this.handle(event.data) : this.queue.push(event.data));
    Pellidor.load(options.processorOptions.module).then(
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
          this.closeSong();
          const song = this.pellidor.open(m.bytes, { sampleRate, name: m.name, sampleFile: m.sampleFile, loops: m.loops });
          if (m.subsong) song.selectSubsong(m.subsong);
          if (m.mask !== undefined) song.voiceMask = m.mask;
          void song.lengthFrames; // counted now, so that a seek's start stays cheap
          this.song = song;
          this.port.postMessage({ type: 'opened', id: m.id, subsong: song.subsong });
          break;
        }
        case 'play':
          if (!this.song) break;
          if (this.ended) this.restart(this.song.subsong);
          this.playing = true;
          break;
        case 'pause': this.playing = false; break;
        case 'seek':
          if (!this.song) break;
          this.seekCount = m.count;
          this.song.beginSeek(m.frame);
          this.seekTarget = m.frame;
          this.ended = false;
          break;
        case 'subsong':
          if (this.song) {
            this.restart(m.subsong);
            this.port.postMessage({ type: 'subsong', subsong: this.song.subsong });
          }
          break;
        case 'loops': if (this.song) this.song.setLoops(m.loops); break;
        case 'mask': if (this.song) this.song.voiceMask = m.mask; break;
        case 'scopes': this.scopes = !!m.on; break;
        case 'close': this.closeSong(); break;
      }
    } catch (error) {
      this.port.postMessage({ type: 'error', id: m.id, message: error.message });
    }
  }

  closeSong() {
    if (this.song) this.song.close();
    this.song = null;
    this.playing = false;
    this.ended = false;
    this.seekTarget = -1;
  }

  restart(subsong) {
    this.song.selectSubsong(subsong);
    void this.song.lengthFrames;
    this.ended = false;
    this.seekTarget = -1;
  }

  report() {
    const frame = this.seekTarget >= 0 ? this.seekTarget : this.song.positionFrame;
    this.port.postMessage({ type: 'position', frame, subsong: this.song.subsong, playing: this.playing, seeks: this.seekCount });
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

  // A quantum's steps of a pending seek; true once it has landed.
  seekSteps(frames) {
    const steps = Math.min(MAX_STEPS, Math.max(1, Math.floor((SEEK_SHARE * frames * 1000) / sampleRate / this.stepMs)));
    const start = Date.now();
    let landed = false;
    let done = 0;
    while (done < steps && !landed) {
      landed = this.song.continueSeek(SEEK_STEP);
      ++done;
    }
    this.timed.ms += Date.now() - start;
    this.timed.steps += done;
    if (this.timed.steps >= TIMED_STEPS) {
      this.stepMs = Math.max(0.02, this.timed.ms / this.timed.steps);
      this.timed = { steps: 0, ms: 0 };
    }
    return landed;
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (this.song && this.seekTarget >= 0) {
      if (!this.seekSteps(out.length)) {
        out.fill(0);
        return true;
      }
      this.seekTarget = -1;
      this.report();
    }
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
    if (n > 0) this.song.prepareSeeks(n * PREPARE_PER_FRAME);  // at once when done
    if (this.scopes) {
      this.keep(n);
      this.keys |= this.song.keys;
    }
    this.sinceSnapshot += out.length;
    if (this.sinceSnapshot >= 1536 || n < out.length) {
      this.sinceSnapshot = 0;
      this.report();
      if (this.scopes) this.snapshot();
    }
    if (n < out.length) {
      this.playing = false;
      this.ended = true;
      this.port.postMessage({ type: 'end', subsong: this.song.subsong });
    }
    return true;
  }
}

registerProcessor('pellidor', PellidorProcessor);
