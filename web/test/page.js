// The page's test bench: a local server for web/ (and the shared songs under /songs/ and /corpus/)
// that counts requests, headless Chromium, a recorder for what the worklet plays (added by the test,
// never shipped), and reference renders by the package in Node.
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { after, before } from 'node:test';
import path from 'node:path';
import { Pellidor } from '../pellidor.js';
import { buildDir, cli, haveCli, haveShared, haveWasm, sharedDir, webDir } from './support.js';

export const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
export const skip = !haveWasm
  ? 'pellidor.wasm is not built'
  : !haveShared
    ? 'the shared songs are absent'
    : !haveCli
      ? `no ${cli}`
      : !existsSync(chromium)
        ? `no ${chromium}`
        : false;
export const shots = path.join(buildDir, 'screenshots');
export const song = (name) => path.join(sharedDir, name);

const types = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json', '.svg': 'image/svg+xml',
};

// Serves web/ at / and the shared folders' songs; requests counts the requests for each path.
export async function startServer() {
  const requests = new Map();
  const server = createServer((request, response) => {
    const pathname = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    requests.set(pathname, (requests.get(pathname) || 0) + 1);
    const name = path.normalize(pathname).replace(/^([/\\])+/, '');
    const shared = /^(songs|corpus)[/\\]/.test(name);
    const root = shared ? sharedDir : webDir;
    const file = path.join(root, name || 'index.html');
    const type = shared ? 'application/octet-stream' : types[path.extname(file)];
    if (!file.startsWith(root) || !existsSync(file) || !type) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': type, 'cache-control': 'no-store' });
    response.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, requests, base: `http://127.0.0.1:${server.address().port}/` };
}

// The server and a browser for the tests of one file: started before them, closed after them.
export function servePages() {
  const served = { web: null, browser: null };
  before(async () => {
    if (skip) return;
    served.web = await startServer();
    served.browser = await launch();
  });
  after(async () => {
    if (served.browser) await served.browser.close();
    if (served.web) served.web.server.close();
  });
  return served;
}

export async function launch() {
  const { chromium: launcher } = await import('playwright-core');
  mkdirSync(shots, { recursive: true });
  return launcher.launch({ executablePath: chromium, args: ['--autoplay-policy=no-user-gesture-required'] });
}

// Records, from the page's start, every sample the player's worklet node puts out, before the volume:
// window.testCapture(on) starts (clearing) or stops it, window.testCaptured() gives the samples.
const RECORDER = `
registerProcessor('test-recorder', class extends AudioWorkletProcessor {
  constructor() { super(); this.on = false; this.port.onmessage = (e) => (this.on = e.data); }
  process(inputs) {
    const x = inputs[0] && inputs[0][0];
    if (this.on && x) this.port.postMessage(Int16Array.from(x, (v) => Math.round(v * 32768)));
    return true;
  }
});`;

function recorder(source) {
  const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
  const addModule = AudioWorklet.prototype.addModule;
  AudioWorklet.prototype.addModule = async function (module, options) {
    await addModule.call(this, url);
    return addModule.call(this, module, options);
  };
  let chunks = [];
  let port = null;
  let on = false; // for a player not made yet
  const Node = window.AudioWorkletNode;
  window.AudioWorkletNode = new Proxy(Node, {
    construct(target, args) {
      const node = Reflect.construct(target, args);
      if (args[1] === 'pellidor') {
        const tap = new target(args[0], 'test-recorder', { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1] });
        node.connect(tap);
        tap.connect(args[0].destination);
        tap.port.onmessage = (e) => chunks.push(e.data);
        port = tap.port;
        port.postMessage(on);
      }
      return node;
    },
  });
  window.testCapture = (capture) => {
    chunks = [];
    on = capture;
    if (port) port.postMessage(on);
  };
  window.testCaptured = () => chunks.flatMap((c) => Array.from(c));
}

export async function openPage(browser, base, { viewport = { width: 1200, height: 900 }, url = '', context } = {}) {
  const page = await (context || browser).newPage(context ? undefined : { viewport });
  if (context) await page.setViewportSize(viewport);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.addInitScript(recorder, RECORDER);
  await page.goto(base + url);
  await page.waitForSelector('body[data-ready]');
  return { page, errors };
}

// The page's state as it shows it.
export const shown = (page) =>
  page.evaluate(() => ({
    position: Number(document.getElementById('seek').value),
    time: document.getElementById('time').textContent,
    playing: document.body.classList.contains('playing'),
    details: document.getElementById('details').textContent,
    songs: document.querySelectorAll('#playlist > li').length,
    current: [...document.querySelectorAll('#playlist > li')].findIndex((li) => li.classList.contains('current')),
    message: document.getElementById('message').hidden ? '' : document.getElementById('message').textContent,
  }));

export const until = (page, test, arg, timeout = 40000) => page.waitForFunction(test, arg, { timeout, polling: 50 });

export const positionAtLeast = (page, ms) => until(page, (ms) => Number(document.getElementById('seek').value) >= ms, ms);

let pellidor = null;

// A continuous render of a subsong by the package: all its samples at rate.
export async function reference(file, { rate = 44100, loops = 1, subsong = 0, mask } = {}) {
  pellidor ||= await Pellidor.load();
  const s = pellidor.open(readFileSync(file), { name: file, sampleRate: rate, loops });
  s.selectSubsong(subsong);
  if (mask !== undefined) s.voiceMask = mask;
  const out = new Int16Array(s.info.subsongs[subsong].lengthFrames + rate);
  const n = s.render(out);
  s.close();
  return out.subarray(0, n);
}

// What was played agrees with what was expected after their silences: the expected's leading one,
// and the first pause of at least 2048 samples in what was played (a paused or seeking worklet plays
// zeros; what it played before it took the pause may still arrive after a capture began).
export function sameAfterSilence(played, expected, count) {
  let quiet = 0;
  let p = -1;
  for (let i = 0; i < played.length && p < 0; ++i) {
    if (played[i] === 0) ++quiet;
    else if (quiet >= 2048 || (quiet === i && i > 0)) p = i;
    else quiet = 0;
  }
  const e = expected.findIndex((v) => v !== 0);
  if (p < 0 || e < 0) return `no sound (played ${p}, expected ${e})`;
  if (played.length - p < count) return `only ${played.length - p} samples played`;
  if (expected.length - e < count) return `only ${expected.length - e} samples expected`;
  for (let i = 0; i < count; ++i) if (played[p + i] !== expected[e + i]) return `sample ${i} after the silence differs`;
  return '';
}
