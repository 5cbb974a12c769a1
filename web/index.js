// The pellidor package: the library (Pellidor, Song) and the AudioWorklet player.
export { Pellidor, Song, PellidorError, TAP_CHANNELS, PREPARE_PER_FRAME, MIN_RATE, MAX_RATE, NATIVE_RATE, VOICES_ALL } from './pellidor.js';
export { PellidorPlayer } from './player.js';
export { Pellidor as default } from './pellidor.js';
