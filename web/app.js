// The player page: a playlist of opened, dropped and linked songs (kept across visits), the transport,
// voice scopes with mute and solo, downloads and links.
import { Pellidor, TAP_CHANNELS, VOICES_ALL } from './pellidor.js';
import { PellidorPlayer } from './player.js';
import { drawScope } from './scope.js';
import { loadPlaylist, savePlaylist } from './store.js';
import { showInMediaSession, showPlaybackState } from './media.js';
import { zipFile } from './zip.js';

const $ = (id) => document.getElementById(id);
const ui = {
  files: $('files'), message: $('message'), hint: $('hint'), title: $('title'), author: $('author'),
  details: $('details'), play: $('play'), previous: $('previous'), next: $('next'), seek: $('seek'),
  time: $('time'), loops: $('loops'), rate: $('rate'), wav: $('wav'), vgm: $('vgm'), all: $('all'),
  share: $('share'), shareLink: $('share-link'), scopes: $('scopes'), playlist: $('playlist'),
  comments: $('comments'), clear: $('clear'), mute: $('mute'), volume: $('volume'), repeat: $('repeat'),
  shuffle: $('shuffle'), rhythm: $('rhythm'),
};

const state = {
  pellidor: null,     // the library on this thread: reading songs and downloads
  player: null,       // the worklet player, made on the first song
  playlist: [],       // { name, bytes, sampleFile, url, info, problem }
  samples: new Map(), // sample file name -> bytes
  current: -1,
  subsong: 0,
  playing: false,
  seeking: false,
  loading: false,     // a song is being handed to the player
  position: 0,
  taps: null,
  keyTime: new Float64Array(TAP_CHANNELS),
  mask: VOICES_ALL,
  repeat: 'off',      // 'off', 'all' (the playlist) or 'one' (the current subsong)
  shuffle: false,
  volume: Number(localStorage.getItem('pellidor.volume') ?? 100),
  muted: localStorage.getItem('pellidor.muted') === '1',
};

const NOT_SERVED = ui.message.dataset.notServed;
const served = location.protocol === 'http:' || location.protocol === 'https:';
// One fetch and one compile of the module, shared by this thread, the worklet and the export worker.
const moduleReady = Pellidor.compile();
const pellidorReady = moduleReady.then(Pellidor.load).then(
  (p) => (state.pellidor = p),
  (error) => {
    throw new Error(served ? `The player cannot start: ${error.message}` : NOT_SERVED);
  },
);

// The voices of each scope: its FM channel, and in rhythm mode the instruments it plays.
const RHYTHM = [['bd', 'bass drum'], ['sd', 'snare drum'], ['tt', 'tom-tom'], ['cy', 'top cymbal'], ['hh', 'hi-hat']];
const SCOPE_VOICES = [['fm1'], ['fm2'], ['fm3'], ['fm4'], ['fm5'], ['fm6'], ['fm7', 'bd'], ['fm8', 'sd', 'hh'], ['fm9', 'tt', 'cy'], ['sample']];
const REPEAT_NEXT = { off: 'all', all: 'one', one: 'off' };
const REPEAT_WORDS = { off: 'Repeat: off', all: 'Repeat: all', one: 'Repeat: one' };

function time(ms) {
  const s = Math.floor(ms / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

function showMessage(text) {
  ui.message.textContent = text;
  ui.message.hidden = !text;
}

// ---- Reading songs ----------------------------------------------------------------------------------

function baseName(name) {
  return name.replace(/^.*[\\/]/, '');
}

// A dropped file comes from some folder, as a file a player opens does: the library then picks the
// built-in samples its rule gives a D01 song of that name.
function libraryName(entry) {
  return `dropped/${entry.name}`;
}

// The sample file the library's rule gives a D01 song, among the files opened so far.
function sampleFor(name) {
  for (const candidate of state.pellidor.sampleFileCandidates(baseName(name))) {
    if (state.samples.has(candidate)) return state.samples.get(candidate);
  }
  return undefined;
}

const isSampleFile = (name) => /\.s01$/i.test(name);

// What is wrong with a file the library refuses, in words, with the file's own name.
function refusal(name, bytes, error) {
  if (bytes.length === 0) return `${name} is empty.`;
  if (!error || error.code === 2) return `${name} is not a D00 or D01 song.`;
  return `${name}: ${error.message}.`;
}

// Reads the song once on this thread: its info, and whether it lacks its samples.
function examine(entry) {
  const sampleFile = entry.sampleFile || (/\.d01$/i.test(entry.name) ? sampleFor(entry.name) : undefined);
  const song = state.pellidor.open(entry.bytes, { name: libraryName(entry), sampleFile, loops: Number(ui.loops.value) });
  try {
    entry.info = song.info;
    entry.sampleFile = sampleFile;
    entry.problem =
      entry.info.d01 && entry.info.sampleSource === 'none'
        ? `${entry.name} needs its sample file ${state.pellidor.sampleFileName(entry.name)}: open or drop it with the song (it plays without its samples until then).`
        : '';
  } finally {
    song.close();
  }
}

// Adds files read as { name, bytes, url }: songs to the playlist, sample files to their songs.
async function addRead(read, problems = []) {
  await pellidorReady;
  for (const f of read.filter((f) => isSampleFile(f.name))) state.samples.set(f.name, f.bytes);
  const firstNew = state.playlist.length;
  for (const f of read.filter((f) => !isSampleFile(f.name))) {
    const entry = { name: f.name, bytes: f.bytes, url: f.url };
    if (!state.pellidor.probe(f.bytes, libraryName(entry))) {
      problems.push(refusal(f.name, f.bytes));
      continue;
    }
    try {
      examine(entry);
      state.playlist.push(entry);
      if (entry.problem) problems.push(entry.problem);
    } catch (error) {
      problems.push(refusal(f.name, f.bytes, error));
    }
  }
  // Samples that came after their songs.
  let current = false;
  for (const [index, entry] of state.playlist.slice(0, firstNew).entries()) {
    if (entry.problem && sampleFor(entry.name)) {
      examine(entry);
      current ||= index === state.current;
    }
  }
  const used = new Set(state.playlist.map((e) => e.sampleFile));
  for (const f of read.filter((f) => isSampleFile(f.name) && !used.has(f.bytes))) {
    problems.push(`${f.name} is a sample file, but no D01 song of that name is in the playlist.`);
  }
  showMessage(problems.join('\n'));
  playlistChanged();
  if (state.playlist.length > firstNew && (state.current < 0 || !state.playing)) await start(firstNew, 0, state.current >= 0 && state.playing);
  else if (current) await start(state.current, state.subsong, state.playing, state.position);
  return state.playlist.length > firstNew ? firstNew : -1;
}

async function addFiles(fileList) {
  const read = await Promise.all([...fileList].map(async (f) => ({ name: f.name, bytes: new Uint8Array(await f.arrayBuffer()) })));
  return addRead(read);
}

async function fetchBytes(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

// Adds songs from links; a D01 song takes the sample file the library's rule names beside it.
async function addUrls(urls) {
  await pellidorReady;
  const read = [];
  const problems = [];
  for (const link of urls) {
    const url = new URL(link, location.href);
    const name = decodeURIComponent(baseName(url.pathname)) || url.hostname;
    try {
      read.push({ name, bytes: await fetchBytes(url), url: url.href });
    } catch (error) {
      problems.push(`${url.href} cannot be loaded: ${error.message}.`);
      continue;
    }
    if (!/\.d01$/i.test(name)) continue;
    for (const candidate of state.pellidor.sampleFileCandidates(name)) {
      const bytes = await fetchBytes(new URL(encodeURIComponent(candidate), url)).catch(() => null);
      if (bytes) {
        read.push({ name: candidate, bytes });
        break;
      }
    }
  }
  return addRead(read, problems);
}

// ---- Playing ----------------------------------------------------------------------------------------

async function ensurePlayer() {
  const rate = Number(ui.rate.value);
  if (state.player && state.player.context.sampleRate === rate) return state.player;
  if (state.player) {
    await state.player.close();
    await state.player.context.close();
  }
  const player = await PellidorPlayer.create({ sampleRate: rate, wasm: await moduleReady });
  player.volume = state.volume / 100;
  player.muted = state.muted;
  player.voiceMask = state.mask;
  player.addEventListener('position', (e) => {
    state.position = e.detail.position;
    document.body.classList.toggle('seeking', e.detail.seeking);
    showPosition();
  });
  player.addEventListener('taps', (e) => {
    state.taps = e.detail.channels;
    state.fresh = true;
    const now = performance.now();
    for (let c = 0; c < TAP_CHANNELS; ++c) if (e.detail.keys & (1 << c)) state.keyTime[c] = now;
  });
  player.addEventListener('end', () => {
    // The worklet stops at the end of a subsong: again, the next subsong, or the next song.
    if (state.repeat === 'one') player.play();
    else if (player.next()) player.play();
    else if (!advanceSong(1)) setPlaying(false);
  });
  player.addEventListener('subsong', (e) => {
    state.subsong = e.detail.subsong;
    state.position = 0;
    showSong();
  });
  player.addEventListener('error', (e) => showMessage(e.detail.message));
  state.player = player;
  return player;
}

// Plays (or only loads, when play is false) a subsong of playlist entry index, from at ms.
async function start(index, subsong, play = true, at = 0) {
  const entry = state.playlist[index];
  if (!entry) return;
  state.current = index;
  state.subsong = subsong;
  state.position = at;
  state.playing = play;
  state.loading = true;
  showSong();
  showPlaying();
  try {
    const player = await ensurePlayer();
    await player.load(entry.bytes, { name: libraryName(entry), sampleFile: entry.sampleFile, subsong, loops: Number(ui.loops.value) });
    if (at) player.seek(at);
    // Play or pause as asked last: the button may have been pressed meanwhile.
    state.loading = false;
    await setPlaying(state.playing);
  } catch (error) {
    state.loading = false;
    showMessage(`${entry.name}: ${error.message}`);
  }
}

async function setPlaying(on) {
  state.playing = on;
  showPlaying();
  if (state.player && !state.loading) on ? await state.player.play() : state.player.pause();
}

function showPlaying() {
  document.body.classList.toggle('playing', state.playing);
  ui.play.setAttribute('aria-label', state.playing ? 'Pause' : 'Play');
  showPlaybackState(state.playing);
  redraw();
}

function togglePlaying() {
  if (state.current >= 0) setPlaying(!state.playing);
}

// The next song (or previous, step -1): in order, or at random with shuffle; around with repeat all.
function advanceSong(step) {
  const count = state.playlist.length;
  let index = state.current + step;
  if (state.shuffle && count > 1) index = (state.current + 1 + Math.floor(Math.random() * (count - 1))) % count;
  else if (state.repeat === 'all' && count) index = (index + count) % count;
  if (index < 0 || index >= count) return false;
  const subsong = step > 0 || state.shuffle ? 0 : state.playlist[index].info.subsongs.length - 1;
  start(index, subsong, true);
  return true;
}

function nextTrack(step) {
  if (state.current < 0) return;
  const count = state.playlist[state.current].info.subsongs.length;
  const subsong = state.subsong + step;
  if (subsong >= 0 && subsong < count) {
    state.player.selectSubsong(subsong);
    if (!state.playing) setPlaying(true);
  } else {
    advanceSong(step);
  }
}

function seekTo(ms) {
  if (!state.player || state.current < 0) return;
  state.position = Math.max(0, Math.min(lengthOf(), ms));
  state.player.seek(state.position);
  showPosition();
}

function setVolume(level, muted) {
  state.volume = level;
  state.muted = muted;
  localStorage.setItem('pellidor.volume', String(level));
  localStorage.setItem('pellidor.muted', muted ? '1' : '0');
  if (state.player) {
    state.player.volume = level / 100;
    state.player.muted = muted;
  }
  showVolume();
}

// ---- Voices -----------------------------------------------------------------------------------------

function voiceBits(names) {
  return names.reduce((mask, name) => mask | (1 << state.pellidor.voiceNames.indexOf(name)), 0);
}

function setMask(mask) {
  state.mask = mask & VOICES_ALL;
  if (state.player) state.player.voiceMask = state.mask;
  showVoices();
}

function toggleMute(c) {
  const bits = voiceBits(SCOPE_VOICES[c]);
  setMask(state.mask & bits ? state.mask & ~bits : state.mask | bits);
}

function toggleVoice(name) {
  setMask(state.mask ^ voiceBits([name]));
}

function toggleSolo(c) {
  const bits = voiceBits(SCOPE_VOICES[c]);
  setMask(state.mask === bits ? VOICES_ALL : bits);
}

// How a download's name tells the voices it holds: "-solo-fm3", "-without-fm1-bd", or nothing.
function maskSuffix() {
  if (state.mask === VOICES_ALL) return '';
  const solo = SCOPE_VOICES.findIndex((names) => voiceBits(names) === state.mask);
  if (solo >= 0) return `-solo-${SCOPE_VOICES[solo][0]}`;
  return `-without-${state.pellidor.voiceNames.filter((_, v) => !(state.mask & (1 << v))).join('-')}`;
}

// ---- Showing ----------------------------------------------------------------------------------------

function lengthOf() {
  const entry = state.playlist[state.current];
  return entry ? entry.info.subsongs[state.subsong]?.lengthMs || 0 : 0;
}

function showPosition() {
  const length = lengthOf();
  const at = Math.min(state.seeking ? Number(ui.seek.value) : state.position, length);
  if (!state.seeking) ui.seek.value = String(at);
  ui.time.textContent = length ? `${time(at)} / ${time(length)}` : time(at);
  ui.seek.setAttribute('aria-valuetext', `${time(at)} of ${time(length)}`);
}

function showVolume() {
  ui.volume.value = String(state.volume);
  ui.volume.setAttribute('aria-valuetext', state.muted ? `${state.volume}%, muted` : `${state.volume}%`);
  ui.mute.setAttribute('aria-pressed', String(state.muted));
  ui.mute.textContent = state.muted ? 'Unmute' : 'Mute';
}

function plainDetails(entry) {
  const info = entry.info;
  const samples = { file: 'with samples from its sample file', 'built-in': 'with built-in samples', none: 'without its samples' };
  const kind = info.d01 ? `D01 song ${samples[info.sampleSource]}` : `D00 song, format version ${info.version}`;
  const subsongs = info.subsongs.length === 1 ? 'one subsong' : `subsong ${state.subsong + 1} of ${info.subsongs.length}`;
  return `${entry.name} · ${kind} · ${info.tickRate} ticks per second · ${subsongs}, ${time(lengthOf())} long`;
}

function showSong() {
  const entry = state.playlist[state.current];
  const has = !!entry;
  for (const b of [ui.play, ui.previous, ui.next, ui.seek, ui.wav, ui.vgm, ui.all, ui.share]) b.disabled = !has;
  ui.hint.hidden = state.playlist.length > 0;
  ui.shareLink.hidden = true;
  if (!has) {
    ui.title.textContent = 'No song';
    ui.author.textContent = ui.details.textContent = ui.comments.textContent = '';
    document.title = 'Pellidor';
    showPosition();
    renderPlaylist();
    return;
  }
  const info = entry.info;
  ui.title.textContent = info.title || entry.name;
  ui.author.textContent = info.author ? `by ${info.author}` : '';
  ui.details.textContent = plainDetails(entry);
  ui.comments.textContent = info.comments.trim() || '(none)';
  ui.seek.max = String(lengthOf());
  ui.all.disabled = info.subsongs.length < 2;
  ui.share.title = entry.url ? 'A link to this song at this position' : 'Only a song opened from a link can be shared as one';
  document.title = `${info.title || entry.name} – Pellidor`;
  showInMediaSession(
    { title: info.title || entry.name, artist: info.author, album: `${entry.name}, subsong ${state.subsong + 1} of ${info.subsongs.length}` },
    state.playing,
    { play: () => setPlaying(true), pause: () => setPlaying(false), previous: () => nextTrack(-1), next: () => nextTrack(1) },
  );
  showPosition();
  renderPlaylist();
  redraw();
}

function button(text, label, action) {
  const b = document.createElement('button');
  b.textContent = text;
  if (label) b.setAttribute('aria-label', label);
  b.title = label || text;
  b.onclick = action;
  return b;
}

function renderPlaylist() {
  ui.clear.disabled = state.playlist.length === 0;
  ui.playlist.replaceChildren(
    ...state.playlist.map((entry, index) => {
      const li = document.createElement('li');
      if (index === state.current) li.className = 'current';
      const row = document.createElement('div');
      row.className = 'row';
      const name = document.createElement('div');
      name.className = 'name';
      name.textContent = entry.info.title ? `${entry.info.title} (${entry.name})` : entry.name;
      const up = button('↑', `Move ${entry.name} up`, () => moveEntry(index, -1));
      const down = button('↓', `Move ${entry.name} down`, () => moveEntry(index, 1));
      up.disabled = index === 0;
      down.disabled = index === state.playlist.length - 1;
      row.append(name, up, down, button('✕', `Remove ${entry.name}`, () => removeEntry(index)));
      li.append(row);
      if (entry.problem) {
        const p = document.createElement('div');
        p.className = 'problem';
        p.textContent = `Missing ${state.pellidor.sampleFileName(entry.name)}`;
        li.append(p);
      }
      const subs = document.createElement('div');
      subs.className = 'subsongs';
      for (const s of entry.info.subsongs) {
        const b = button(`${s.index + 1} · ${s.lengthMs >= 1000 ? time(s.lengthMs) : 'under 1 s'}`, `Play subsong ${s.index + 1} of ${entry.name}`, () => start(index, s.index, true));
        if (index === state.current && s.index === state.subsong) b.className = 'current';
        subs.append(b);
      }
      li.append(subs);
      return li;
    }),
  );
}

// ---- The playlist's changes -------------------------------------------------------------------------

function playlistChanged() {
  savePlaylist(state.playlist);
  renderPlaylist();
  ui.hint.hidden = state.playlist.length > 0;
}

function moveEntry(index, step) {
  const to = index + step;
  if (to < 0 || to >= state.playlist.length) return;
  const [entry] = state.playlist.splice(index, 1);
  state.playlist.splice(to, 0, entry);
  if (state.current === index) state.current = to;
  else if (state.current === to) state.current = index;
  playlistChanged();
}

function removeEntry(index) {
  state.playlist.splice(index, 1);
  if (index < state.current) --state.current;
  else if (index === state.current) {
    setPlaying(false);
    state.current = -1;
    if (state.playlist.length) start(Math.min(index, state.playlist.length - 1), 0, false);
    else showSong();
  }
  playlistChanged();
}

function clearPlaylist() {
  state.playlist = [];
  state.samples.clear();
  state.current = -1;
  setPlaying(false);
  showMessage('');
  showSong();
  playlistChanged();
}

// ---- Scopes -----------------------------------------------------------------------------------------

const scopes = [];
const still = matchMedia('(prefers-reduced-motion: reduce)');
let colours = null;
let drawing = false;

function buildScopes() {
  SCOPE_VOICES.forEach((names, c) => {
    const box = document.createElement('div');
    box.className = 'scope';
    const header = document.createElement('header');
    const key = document.createElement('span');
    key.className = 'key';
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = names.join(' · ');
    const status = document.createElement('span');
    status.className = 'state';
    const solo = button('Solo', `Solo ${names.join(', ')}`, () => toggleSolo(c));
    solo.className = 'solo';
    header.append(key, name, status, solo);
    const toggle = document.createElement('button');
    toggle.className = 'toggle';
    toggle.setAttribute('aria-label', `Mute ${names.join(', ')}`);
    toggle.setAttribute('aria-pressed', 'false');
    toggle.onclick = () => toggleMute(c);
    const canvas = document.createElement('canvas');
    toggle.append(canvas);
    box.append(header, toggle);
    ui.scopes.append(box);
    scopes.push({ box, canvas, toggle, solo, status });
  });
  for (const [name, words] of RHYTHM) {
    const b = button(name, `Mute ${words} (${name})`, () => toggleVoice(name));
    b.dataset.voice = name;
    b.setAttribute('aria-pressed', 'false');
    ui.rhythm.append(b);
  }
}

function showVoices() {
  scopes.forEach(({ box, toggle, solo, status }, c) => {
    const bits = voiceBits(SCOPE_VOICES[c]);
    const muted = (state.mask & bits) === 0;
    box.classList.toggle('muted', muted);
    toggle.setAttribute('aria-pressed', String(muted));
    solo.setAttribute('aria-pressed', String(state.mask === bits));
    status.textContent = muted ? 'muted' : '';
  });
  for (const b of ui.rhythm.querySelectorAll('button')) b.setAttribute('aria-pressed', String((state.mask & voiceBits([b.dataset.voice])) === 0));
}

// Draws once now; goes on each frame only while playing, so a paused page costs nothing.
function redraw() {
  if (drawing) return;
  drawing = true;
  requestAnimationFrame(drawFrame);
}

function drawFrame() {
  drawing = false;
  colours ||= { line: cssValue('--line'), wave: cssValue('--accent') };
  const now = performance.now();
  // Pictures change with a new snapshot (or a change of state), the lights with time.
  const pictures = state.fresh || !state.playing;
  state.fresh = false;
  scopes.forEach(({ box, canvas }, c) => {
    box.classList.toggle('on', state.playing && now - state.keyTime[c] < 120);
    // With reduced motion the scopes stay still: only the lights show the voices.
    if (pictures) drawScope(canvas, state.taps && state.playing && !still.matches ? state.taps[c] : null, colours);
  });
  if (state.playing) redraw();
}

function cssValue(name) {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

// ---- Downloads and links ----------------------------------------------------------------------------

function download(bytes, name, type) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([bytes], { type }));
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

function stem(entry, subsong) {
  const base = baseName(entry.name).replace(/\.[^.]*$/, '');
  return entry.info.subsongs.length > 1 ? `${base}-${subsong + 1}` : base;
}

// Renders subsongs of the current song to WAV files in a worker, with the voices as set.
async function renderWavs(subsongs) {
  const entry = state.playlist[state.current];
  const worker = new Worker(new URL('./export-worker.js', import.meta.url), { type: 'module' });
  try {
    const reply = await new Promise((resolve, reject) => {
      worker.onmessage = (e) => resolve(e.data);
      worker.onerror = (e) => reject(new Error(e.message || 'the renderer failed'));
      moduleReady.then((module) =>
        worker.postMessage({ module, bytes: entry.bytes, name: libraryName(entry), sampleFile: entry.sampleFile, sampleRate: Number(ui.rate.value),
          loops: Number(ui.loops.value), subsongs, mask: state.mask }),
      );
    });
    if (reply.error) throw new Error(reply.error);
    return reply.wavs;
  } finally {
    worker.terminate();
  }
}

async function busy(control, work) {
  const text = control.textContent;
  control.disabled = true;
  control.textContent = 'Rendering…';
  try {
    await work();
  } catch (error) {
    showMessage(`The file cannot be made: ${error.message}`);
  } finally {
    control.disabled = false;
    control.textContent = text;
  }
}

function downloadWav() {
  const entry = state.playlist[state.current];
  const subsong = state.subsong;
  return busy(ui.wav, async () => {
    const [wav] = await renderWavs([subsong]);
    download(wav, `${stem(entry, subsong)}${maskSuffix()}.wav`, 'audio/wav');
  });
}

function downloadAll() {
  const entry = state.playlist[state.current];
  const suffix = maskSuffix();
  return busy(ui.all, async () => {
    const subsongs = entry.info.subsongs.map((s) => s.index);
    const wavs = await renderWavs(subsongs);
    const base = baseName(entry.name).replace(/\.[^.]*$/, '');
    download(zipFile(wavs.map((bytes, i) => ({ name: `${stem(entry, subsongs[i])}${suffix}.wav`, bytes }))), `${base}${suffix}.zip`, 'application/zip');
  });
}

function downloadVgm() {
  const entry = state.playlist[state.current];
  try {
    const song = state.pellidor.open(entry.bytes, { name: libraryName(entry), loops: Number(ui.loops.value) });
    song.selectSubsong(state.subsong);
    const bytes = song.vgm();
    song.close();
    download(bytes, `${stem(entry, state.subsong)}.vgm`, 'audio/x-vgm');
    const notes = [];
    if (entry.info.d01) notes.push('The VGM file holds the FM part only: VGM has no place for the sampled voice.');
    if (state.mask !== VOICES_ALL) notes.push('The VGM file holds every voice: it is the chip\'s register writes, which muting leaves alone.');
    showMessage(notes.join('\n'));
  } catch (error) {
    showMessage(`The VGM file cannot be made: ${error.message}`);
  }
}

// A link that opens the current song at the current position.
function shareLink() {
  const entry = state.playlist[state.current];
  if (!entry.url) {
    showMessage(`${entry.name} was opened from this computer: only a song opened from a link can be shared as one.`);
    return;
  }
  const link = new URL(location.pathname, location.origin);
  link.searchParams.set('song', entry.url);
  if (state.subsong) link.searchParams.set('subsong', String(state.subsong + 1));
  link.searchParams.set('t', (state.position / 1000).toFixed(1));
  ui.shareLink.value = link.href;
  ui.shareLink.hidden = false;
  ui.shareLink.select();
  navigator.clipboard?.writeText(link.href).catch(() => {});
}

// ?song=URL[&subsong=N][&t=SECONDS]: the song from a link, ready at that place.
async function openFromAddress() {
  const params = new URLSearchParams(location.search);
  const song = params.get('song');
  if (!song) return;
  const index = await addUrls([song]);
  if (index < 0) return;
  const subsong = Math.max(0, (Number(params.get('subsong')) || 1) - 1);
  const at = Math.max(0, Number(params.get('t')) || 0) * 1000;
  if (subsong < state.playlist[index].info.subsongs.length && (subsong || at)) await start(index, subsong, false, at);
}

function droppedLinks(transfer) {
  const text = transfer.getData('text/uri-list') || transfer.getData('text/plain');
  return text.split(/\r?\n/).map((l) => l.trim()).filter((l) => /^https?:\/\//i.test(l));
}

// ---- Wiring -----------------------------------------------------------------------------------------

for (let n = 1; n <= 10; ++n) ui.loops.add(new Option(String(n), String(n), n === 2, n === 2));
buildScopes();
showVolume();
showSong();
ui.repeat.textContent = REPEAT_WORDS[state.repeat];
if (!served || !window.isSecureContext) showMessage(NOT_SERVED);
else if (!window.AudioWorkletNode) showMessage('This browser cannot play here: it has no AudioWorklet.');
if (served && 'serviceWorker' in navigator) navigator.serviceWorker.register('sw.js').catch(() => {});
pellidorReady.then(
  async () => {
    showVoices();
    const kept = await loadPlaylist();
    for (const entry of kept) {
      try {
        examine(entry);
        state.playlist.push(entry);
      } catch {
        // A stored entry the library no longer takes.
      }
    }
    if (state.playlist.length) await start(0, 0, false);
    await openFromAddress();
    document.body.dataset.ready = 'true';
  },
  (error) => showMessage(error.message),
);
still.addEventListener('change', redraw);
matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => {
  colours = null;
  redraw();
});

ui.files.addEventListener('change', () => {
  addFiles(ui.files.files).catch((e) => showMessage(e.message));
  ui.files.value = '';
});
document.addEventListener('dragover', (e) => {
  e.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', (e) => {
  if (!e.relatedTarget) document.body.classList.remove('dragging');
});
document.addEventListener('drop', (e) => {
  e.preventDefault();
  document.body.classList.remove('dragging');
  const links = e.dataTransfer.files.length ? [] : droppedLinks(e.dataTransfer);
  (links.length ? addUrls(links) : addFiles(e.dataTransfer.files)).catch((error) => showMessage(error.message));
});
ui.play.onclick = togglePlaying;
ui.next.onclick = () => nextTrack(1);
ui.previous.onclick = () => nextTrack(-1);
ui.seek.addEventListener('input', () => {
  state.seeking = true;
  showPosition();
});
ui.seek.addEventListener('change', () => {
  state.seeking = false;
  seekTo(Number(ui.seek.value));
});
ui.volume.addEventListener('input', () => setVolume(Number(ui.volume.value), false));
ui.mute.onclick = () => setVolume(state.volume, !state.muted);
ui.repeat.onclick = () => {
  state.repeat = REPEAT_NEXT[state.repeat];
  ui.repeat.dataset.mode = state.repeat;
  ui.repeat.textContent = REPEAT_WORDS[state.repeat];
};
ui.shuffle.onclick = () => {
  state.shuffle = !state.shuffle;
  ui.shuffle.setAttribute('aria-pressed', String(state.shuffle));
};
ui.clear.onclick = clearPlaylist;
ui.loops.onchange = () => {
  for (const entry of state.playlist) examine(entry);
  if (state.player) state.player.setLoops(Number(ui.loops.value));
  showSong();
};
ui.rate.onchange = () => {
  if (state.current >= 0) start(state.current, state.subsong, state.playing, state.position);
};
ui.wav.onclick = downloadWav;
ui.all.onclick = downloadAll;
ui.vgm.onclick = downloadVgm;
ui.share.onclick = shareLink;
document.addEventListener('keydown', (e) => {
  if (e.ctrlKey || e.metaKey || e.altKey || e.defaultPrevented) return;
  const t = e.target;
  // Typing goes to the field, and a focused control takes its own keys.
  if ((t instanceof HTMLInputElement && t.type !== 'range') || t instanceof HTMLSelectElement) return;
  if ((t instanceof HTMLButtonElement || t instanceof HTMLElement && t.tagName === 'SUMMARY') && (e.key === ' ' || e.key === 'Enter')) return;
  if (t === ui.volume && e.key.startsWith('Arrow')) return;
  const actions = {
    ' ': togglePlaying,
    ArrowLeft: () => seekTo(state.position - 5000),
    ArrowRight: () => seekTo(state.position + 5000),
    ArrowUp: () => advanceSong(-1),
    ArrowDown: () => advanceSong(1),
    n: () => nextTrack(1),
    p: () => nextTrack(-1),
    m: () => setVolume(state.volume, !state.muted),
  };
  const action = actions[e.key];
  if (!action) return;
  e.preventDefault();
  action();
});
