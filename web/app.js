// The player page: a playlist of dropped songs, the transport, channel scopes and downloads.
import { Pellidor, TAP_CHANNELS } from './pellidor.js';
import { PellidorPlayer } from './player.js';

const $ = (id) => document.getElementById(id);
const ui = {
  files: $('files'), message: $('message'), hint: $('hint'), title: $('title'), author: $('author'),
  details: $('details'), play: $('play'), previous: $('previous'), next: $('next'), seek: $('seek'),
  time: $('time'), loops: $('loops'), rate: $('rate'), wav: $('wav'), vgm: $('vgm'), scopes: $('scopes'),
  playlist: $('playlist'), comments: $('comments'),
};

const state = {
  pellidor: null,     // the library on this thread: reading songs and downloads
  player: null,       // the worklet player, made on the first play
  playlist: [],       // { name, bytes, info, problem }
  samples: new Map(), // lower-case .s01 name -> bytes
  current: -1,
  subsong: 0,
  playing: false,
  seeking: false,
  position: 0,
  taps: null,
  keys: 0,
  keyTime: new Float64Array(TAP_CHANNELS),
  captured: [],
};

const NOT_SERVED = ui.message.dataset.notServed;
const served = location.protocol === 'http:' || location.protocol === 'https:';
const pellidorReady = Pellidor.load().then(
  (p) => (state.pellidor = p),
  (error) => {
    throw new Error(served ? `The player cannot start: ${error.message}` : NOT_SERVED);
  },
);

function time(ms) {
  const s = Math.floor(ms / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

function showMessage(text) {
  ui.message.textContent = text;
  ui.message.hidden = !text;
}

// ---- Reading files --------------------------------------------------------------------------------

function baseName(name) {
  return name.replace(/^.*[\\/]/, '');
}

// A dropped file comes from some folder, as a file a player opens does: the library then picks the
// built-in samples its rule gives a D01 song of that name.
function libraryName(entry) {
  return `dropped/${entry.name}`;
}

function sampleFor(name) {
  return state.samples.get(state.pellidor.sampleFileName(baseName(name)).toLowerCase());
}

// Opens the song once on this thread: its info, or what is wrong with it in words.
function examine(entry) {
  const sampleFile = /\.d01$/i.test(entry.name) ? sampleFor(entry.name) : undefined;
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

async function addFiles(fileList) {
  const files = [...fileList];
  await pellidorReady;
  const problems = [];
  const read = await Promise.all(files.map(async (f) => ({ name: f.name, bytes: new Uint8Array(await f.arrayBuffer()) })));
  for (const f of read.filter((f) => /\.s01$/i.test(f.name))) state.samples.set(f.name.toLowerCase(), f.bytes);
  const firstNew = state.playlist.length;
  for (const f of read.filter((f) => !/\.s01$/i.test(f.name))) {
    try {
      const entry = { name: f.name, bytes: f.bytes };
      examine(entry);
      state.playlist.push(entry);
      if (entry.problem) problems.push(entry.problem);
    } catch (error) {
      problems.push(f.bytes.length === 0 ? `${f.name} is empty.` : `${error.message}.`.replace(/^the song/, f.name));
    }
  }
  // Samples that came after their songs.
  for (const entry of state.playlist.slice(0, firstNew)) {
    if (entry.problem && sampleFor(entry.name)) examine(entry);
  }
  const unmatched = read.filter((f) => /\.s01$/i.test(f.name) && !state.playlist.some((e) => /\.d01$/i.test(e.name) && sampleFor(e.name) === f.bytes));
  for (const f of unmatched) problems.push(`${f.name} is a sample file, but no D01 song of that name is in the playlist.`);
  showMessage(problems.join('\n'));
  renderPlaylist();
  if (state.playlist.length > firstNew && (state.current < 0 || !state.playing)) await start(firstNew, 0, state.current < 0 ? false : state.playing);
  else if (state.current >= 0 && state.playlist[state.current].problem === '' && state.currentProblem) await start(state.current, state.subsong, state.playing);
}

// ---- Playing --------------------------------------------------------------------------------------

async function ensurePlayer() {
  const rate = Number(ui.rate.value);
  if (state.player && state.player.context.sampleRate === rate) return state.player;
  if (state.player) {
    await state.player.close();
    await state.player.context.close();
  }
  const player = await PellidorPlayer.create({ sampleRate: rate });
  player.addEventListener('position', (e) => {
    state.position = e.detail.position;
    showPosition();
  });
  player.addEventListener('taps', (e) => {
    state.taps = e.detail.channels;
    const now = performance.now();
    for (let c = 0; c < TAP_CHANNELS; ++c) if (e.detail.keys & (1 << c)) state.keyTime[c] = now;
  });
  player.addEventListener('end', () => {
    // The worklet stops at the end of a subsong: go on with the next one, or the next song.
    if (player.next()) player.play();
    else if (!advanceSong(1)) setPlaying(false);
  });
  player.addEventListener('subsong', (e) => {
    state.subsong = e.detail.subsong;
    state.position = 0;
    showSong();
  });
  player.addEventListener('error', (e) => showMessage(e.detail.message));
  player.addEventListener('capture', (e) => state.captured.push(e.detail.samples));
  state.player = player;
  return player;
}

// Plays (or only loads, when play is false) subsong of playlist entry index.
async function start(index, subsong, play = true) {
  const entry = state.playlist[index];
  if (!entry) return;
  state.current = index;
  state.subsong = subsong;
  state.position = 0;
  state.currentProblem = entry.problem;
  showSong();
  try {
    const player = await ensurePlayer();
    await player.load(entry.bytes, { name: libraryName(entry), sampleFile: entry.sampleFile, subsong, loops: Number(ui.loops.value) });
    if (play) await setPlaying(true);
  } catch (error) {
    showMessage(`${entry.name}: ${error.message}`);
  }
}

async function setPlaying(on) {
  state.playing = on;
  if (state.player) on ? await state.player.play() : state.player.pause();
  document.body.classList.toggle('playing', on);
  ui.play.setAttribute('aria-label', on ? 'Pause' : 'Play');
}

function advanceSong(step) {
  const index = state.current + step;
  if (index < 0 || index >= state.playlist.length) return false;
  const subsong = step > 0 ? 0 : state.playlist[index].info.subsongs.length - 1;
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

function seekBy(ms) {
  if (!state.player || state.current < 0) return;
  const target = Math.max(0, Math.min(Number(ui.seek.max), state.position + ms));
  state.player.seek(target);
  state.position = target;
  showPosition();
}

// ---- Showing --------------------------------------------------------------------------------------

function lengthOf() {
  const entry = state.playlist[state.current];
  return entry ? entry.info.subsongs[state.subsong]?.lengthMs || 0 : 0;
}

function showPosition() {
  const length = lengthOf();
  if (!state.seeking) ui.seek.value = String(Math.min(state.position, length));
  const at = time(state.seeking ? Number(ui.seek.value) : state.position);
  ui.time.textContent = length ? `${at} / ${time(length)}` : at;
}

function showSong() {
  const entry = state.playlist[state.current];
  const has = !!entry;
  for (const b of [ui.play, ui.previous, ui.next, ui.seek, ui.wav, ui.vgm]) b.disabled = !has;
  ui.hint.hidden = state.playlist.length > 0;
  if (!has) return;
  const info = entry.info;
  ui.title.textContent = info.title || entry.name;
  ui.author.textContent = info.author ? `by ${info.author}` : '';
  const kind = info.d01 ? `D01, samples: ${info.sampleSource}` : `D00 version ${info.version}`;
  ui.details.textContent = `${entry.name} · ${kind} · ${info.tickRate} Hz ticks · subsong ${state.subsong + 1} of ${info.subsongs.length}`;
  ui.comments.textContent = info.comments.trim() || '(none)';
  ui.seek.max = String(lengthOf());
  document.title = `${info.title || entry.name} – Pellidor`;
  showPosition();
  renderPlaylist();
}

function renderPlaylist() {
  ui.playlist.replaceChildren(
    ...state.playlist.map((entry, index) => {
      const li = document.createElement('li');
      if (index === state.current) li.className = 'current';
      const name = document.createElement('div');
      name.className = 'name';
      name.textContent = entry.info.title ? `${entry.info.title} (${entry.name})` : entry.name;
      li.append(name);
      if (entry.problem) {
        const p = document.createElement('div');
        p.className = 'problem';
        p.textContent = `Missing ${state.pellidor.sampleFileName(entry.name)}`;
        li.append(p);
      }
      const subs = document.createElement('div');
      subs.className = 'subsongs';
      entry.info.subsongs.forEach((s) => {
        const b = document.createElement('button');
        b.textContent = `${s.index + 1} · ${s.lengthMs ? time(s.lengthMs) : 'under 1 s'}`;
        b.title = `Play subsong ${s.index + 1}`;
        if (index === state.current && s.index === state.subsong) b.className = 'current';
        b.onclick = () => start(index, s.index, true);
        subs.append(b);
      });
      li.append(subs);
      return li;
    }),
  );
}

const scopes = [];
function buildScopes() {
  for (let c = 0; c < TAP_CHANNELS; ++c) {
    const box = document.createElement('div');
    box.className = 'scope';
    box.innerHTML = `<header><span class="key"></span><span>${c < 9 ? `FM ${c + 1}` : 'Sample'}</span></header><canvas></canvas>`;
    ui.scopes.append(box);
    scopes.push({ box, canvas: box.querySelector('canvas') });
  }
}

function drawScopes() {
  const now = performance.now();
  scopes.forEach(({ box, canvas }, c) => {
    const width = Math.round(canvas.clientWidth * devicePixelRatio);
    const height = Math.round(canvas.clientHeight * devicePixelRatio);
    if (canvas.width !== width || canvas.height !== height) Object.assign(canvas, { width, height });
    const g = canvas.getContext('2d');
    g.clearRect(0, 0, width, height);
    g.strokeStyle = '#2e3342';
    g.beginPath();
    g.moveTo(0, height / 2);
    g.lineTo(width, height / 2);
    g.stroke();
    box.classList.toggle('on', state.playing && now - state.keyTime[c] < 120);
    const tap = state.taps && state.playing ? state.taps[c] : null;
    if (!tap) return;
    // A trigger on a rising zero crossing keeps a steady tone still; quiet voices are drawn larger.
    const span = Math.min(tap.length >> 1, 512);
    let from = 0;
    for (let i = 1; i < tap.length - span; ++i) if (tap[i - 1] < 0 && tap[i] >= 0) { from = i; break; }
    let peak = 2048;
    for (let i = from; i < from + span; ++i) peak = Math.max(peak, Math.abs(tap[i]));
    g.strokeStyle = '#5fd4a0';
    g.lineWidth = devicePixelRatio;
    g.beginPath();
    for (let x = 0; x < width; ++x) {
      const v = tap[from + Math.floor((x * span) / width)] / peak;
      const y = height / 2 - v * height * 0.45;
      x ? g.lineTo(x, y) : g.moveTo(x, y);
    }
    g.stroke();
  });
  requestAnimationFrame(drawScopes);
}

// ---- Downloads ------------------------------------------------------------------------------------

function download(bytes, name, type) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([bytes], { type }));
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

function stem() {
  const entry = state.playlist[state.current];
  const base = baseName(entry.name).replace(/\.[^.]*$/, '');
  return entry.info.subsongs.length > 1 ? `${base}-${state.subsong + 1}` : base;
}

async function downloadWav() {
  const entry = state.playlist[state.current];
  ui.wav.disabled = true;
  ui.wav.textContent = 'Rendering…';
  const worker = new Worker(new URL('./export-worker.js', import.meta.url), { type: 'module' });
  const name = `${stem()}.wav`;
  try {
    const reply = await new Promise((resolve, reject) => {
      worker.onmessage = (e) => resolve(e.data);
      worker.onerror = (e) => reject(new Error(e.message || 'the renderer failed'));
      worker.postMessage({ bytes: entry.bytes, name: libraryName(entry), sampleFile: entry.sampleFile, sampleRate: Number(ui.rate.value),
        loops: Number(ui.loops.value), subsong: state.subsong });
    });
    if (reply.error) throw new Error(reply.error);
    download(reply.wav, name, 'audio/wav');
  } catch (error) {
    showMessage(`The WAV file cannot be made: ${error.message}`);
  } finally {
    worker.terminate();
    ui.wav.disabled = false;
    ui.wav.textContent = 'WAV';
  }
}

function downloadVgm() {
  const entry = state.playlist[state.current];
  try {
    const song = state.pellidor.open(entry.bytes, { name: libraryName(entry), loops: Number(ui.loops.value) });
    song.selectSubsong(state.subsong);
    const bytes = song.vgm();
    song.close();
    download(bytes, `${stem()}.vgm`, 'audio/x-vgm');
    if (entry.info.d01) showMessage('The VGM file holds the FM part only: VGM has no place for the sampled voice.');
  } catch (error) {
    showMessage(`The VGM file cannot be made: ${error.message}`);
  }
}

// ---- Wiring ---------------------------------------------------------------------------------------

for (let n = 1; n <= 10; ++n) ui.loops.add(new Option(String(n), String(n), n === 2, n === 2));
buildScopes();
requestAnimationFrame(drawScopes);
showSong();
if (!served || !window.isSecureContext) showMessage(NOT_SERVED);
else if (!window.AudioWorkletNode) showMessage('This browser cannot play here: it has no AudioWorklet.');
pellidorReady.catch((error) => showMessage(error.message));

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
  addFiles(e.dataTransfer.files).catch((error) => showMessage(error.message));
});
ui.play.onclick = () => (state.current < 0 ? null : setPlaying(!state.playing));
ui.next.onclick = () => nextTrack(1);
ui.previous.onclick = () => nextTrack(-1);
ui.seek.addEventListener('input', () => {
  state.seeking = true;
  showPosition();
});
ui.seek.addEventListener('change', () => {
  state.seeking = false;
  state.position = Number(ui.seek.value);
  if (state.player) state.player.seek(state.position);
  showPosition();
});
ui.loops.onchange = () => {
  const loops = Number(ui.loops.value);
  for (const entry of state.playlist) examine(entry);
  if (state.player) state.player.setLoops(loops);
  showSong();
};
ui.rate.onchange = () => {
  if (state.current >= 0) {
    const at = state.position;
    start(state.current, state.subsong, state.playing).then(() => at && state.player.seek(at));
  }
};
ui.wav.onclick = downloadWav;
ui.vgm.onclick = downloadVgm;
document.addEventListener('keydown', (e) => {
  if (e.target instanceof HTMLInputElement && e.target.type !== 'range') return;
  if (e.target instanceof HTMLSelectElement || e.ctrlKey || e.metaKey || e.altKey) return;
  const actions = {
    ' ': () => state.current >= 0 && setPlaying(!state.playing),
    ArrowLeft: () => seekBy(-5000),
    ArrowRight: () => seekBy(5000),
    ArrowUp: () => advanceSong(-1),
    ArrowDown: () => advanceSong(1),
    n: () => nextTrack(1),
    p: () => nextTrack(-1),
  };
  const action = actions[e.key];
  if (!action) return;
  e.preventDefault();
  action();
});

// For the browser tests: what the worklet played, and the page's state.
window.pellidorPage = {
  state,
  capture(on) {
    state.captured = [];
    state.player.capture = on;
  },
  captured() {
    const total = state.captured.reduce((n, c) => n + c.length, 0);
    const all = new Int16Array(total);
    let at = 0;
    for (const c of state.captured) all.set(c, (at += c.length) - c.length);
    return Array.from(all);
  },
};
