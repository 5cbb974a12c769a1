// The page in a real Chromium (headless): a song opened through the file input plays from the
// worklet with the native render's samples; seeking, the next subsong, errors in words; screenshots
// of the page playing, of moving scopes, and at phone size (under build/wasm/screenshots).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { buildDir, cli, haveCli, haveShared, haveWasm, sharedDir, webDir } from './support.js';

const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const skip = !haveWasm
  ? 'pellidor.wasm is not built'
  : !haveShared
    ? 'the shared songs are absent'
    : !haveCli
      ? `no ${cli}`
      : !existsSync(chromium)
        ? `no ${chromium}`
        : false;
const shots = path.join(buildDir, 'screenshots');
const song = path.join(sharedDir, 'corpus', 'd_runnin.d00');
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };

let server;
let base;
let browser;

before(async () => {
  if (skip) return;
  server = createServer((request, response) => {
    const name = path.normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)).replace(/^([/\\])+/, '');
    const file = path.join(webDir, name || 'index.html');
    if (!file.startsWith(webDir) || !existsSync(file) || !types[path.extname(file)]) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': types[path.extname(file)], 'cache-control': 'no-store' });
    response.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${server.address().port}/`;
  const { chromium: launcher } = await import('playwright-core');
  browser = await launcher.launch({
    executablePath: chromium,
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
  });
  mkdirSync(shots, { recursive: true });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

function nativeSamples(file, seconds) {
  const r = spawnSync(cli, ['render', file, '-o', '-', '-q', '--rate', '44100', '--loops', '1'], { maxBuffer: 1 << 30 });
  assert.equal(r.status, 0);
  return new Int16Array(r.stdout.buffer.slice(r.stdout.byteOffset + 44, r.stdout.byteOffset + 44 + seconds * 44100 * 2));
}

async function openPage(viewport) {
  const page = await browser.newPage({ viewport });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(base);
  return { page, errors };
}

const state = (page) => page.evaluate(() => {
  const s = window.pellidorPage.state;
  return { position: s.position, subsong: s.subsong, playing: s.playing, songs: s.playlist.length };
});

test('a song plays in the page as the native render, seeks and moves to the next subsong', { skip }, async () => {
  const { page, errors } = await openPage({ width: 1200, height: 900 });
  await page.setInputFiles('#files', song);
  await page.waitForFunction(() => window.pellidorPage.state.player && window.pellidorPage.state.playlist.length === 1);
  await page.waitForSelector('#playlist li');
  assert.match(await page.textContent('#details'), /subsong 1 of 2/);
  assert.match(await page.textContent('#playlist'), /2:46/);

  await page.evaluate(() => window.pellidorPage.capture(true));
  await page.click('#play');
  await page.waitForFunction(() => window.pellidorPage.state.position > 2500, null, { timeout: 20000 });
  await page.screenshot({ path: path.join(shots, 'playing.png') });
  const scopeA = await page.locator('#scopes').screenshot({ path: path.join(shots, 'scopes-1.png') });
  await page.waitForTimeout(400);
  const scopeB = await page.locator('#scopes').screenshot({ path: path.join(shots, 'scopes-2.png') });
  assert.notDeepEqual(scopeA, scopeB, 'the scopes do not move');
  assert.ok(await page.locator('.scope.on').count() > 0, 'no key-on indicator lit');

  // What the worklet played, from its first sample on, is the native render.
  const played = Int16Array.from(await page.evaluate(() => window.pellidorPage.captured()));
  const seconds = 2;
  assert.ok(played.length >= seconds * 44100, `only ${played.length} samples played`);
  const expected = nativeSamples(song, seconds);
  const first = played.findIndex((v, i) => v !== expected[i]);
  assert.equal(first >= 0 && first < expected.length ? first : -1, -1, 'the worklet played other samples');

  // The seek bar, then the next subsong.
  await page.evaluate(() => {
    const seek = document.getElementById('seek');
    seek.value = '60000';
    seek.dispatchEvent(new Event('change'));
  });
  await page.waitForFunction(() => window.pellidorPage.state.position >= 60000, null, { timeout: 10000 });
  assert.match(await page.textContent('#time'), /^1:0\d \/ 2:46/);
  await page.keyboard.press('n');
  await page.waitForFunction(() => window.pellidorPage.state.subsong === 1, null, { timeout: 10000 });
  assert.match(await page.textContent('#details'), /subsong 2 of 2/);
  const s = await state(page);
  assert.ok(s.position < 10000 && s.playing, JSON.stringify(s));
  await page.keyboard.press(' ');
  await page.waitForFunction(() => !window.pellidorPage.state.playing);
  assert.deepEqual(errors, []);
  await page.close();
});

test('files that cannot play are reported in words', { skip }, async () => {
  const { page, errors } = await openPage({ width: 1200, height: 900 });
  await page.setInputFiles('#files', { name: 'noise.d00', mimeType: 'application/octet-stream', buffer: Buffer.from('Not a song at all. '.repeat(200)) });
  await page.waitForSelector('#message:not([hidden])');
  assert.match(await page.textContent('#message'), /noise\.d00 is not a D00 or D01 song/);
  assert.equal((await state(page)).songs, 0);
  await page.setInputFiles('#files', path.join(sharedDir, 'songs', 'd01_samples.d01'));
  await page.waitForFunction(() => /needs its sample file/.test(document.getElementById('message').textContent));
  assert.match(await page.textContent('#message'), /d01_samples\.d01 needs its sample file d01_samples\.s01/);
  // Its samples, dropped afterwards, are matched by name.
  await page.setInputFiles('#files', path.join(sharedDir, 'songs', 'd01_samples.s01'));
  await page.waitForFunction(() => document.getElementById('message').hidden);
  assert.match(await page.textContent('#details'), /samples: file/);
  assert.deepEqual(errors, []);
  // Dropped on the page, a file is read as one opened.
  const dropped = await page.evaluateHandle((bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], 'dropped.d00'));
    return transfer;
  }, [...readFileSync(path.join(sharedDir, 'songs', 'v1_notes.d00'))]);
  await page.dispatchEvent('body', 'drop', { dataTransfer: dropped });
  await page.waitForFunction(() => /dropped\.d00/.test(document.getElementById('playlist').textContent));
  // A song named as one with built-in samples takes them.
  await page.setInputFiles('#files', { name: 'Crooner.d01', mimeType: 'application/octet-stream', buffer: readFileSync(path.join(sharedDir, 'songs', 'd01_samples.d01')) });
  await page.click('#playlist li:nth-child(3) .subsongs button');
  await page.waitForFunction(() => /Crooner\.d01/.test(document.getElementById('details').textContent));
  assert.match(await page.textContent('#details'), /samples: built-in/);
  assert.equal(await page.isHidden('#message'), true);
  // Opened as a file, the page says how to open it instead.
  await page.goto(`file://${path.join(webDir, 'index.html')}`);
  assert.match(await page.textContent('#message'), /must be served/);
  await page.close();
});

test('the playlist plays on to the next subsong and the next song', { skip }, async () => {
  const { page, errors } = await openPage({ width: 1200, height: 900 });
  await page.selectOption('#loops', '1');
  await page.setInputFiles('#files', [song, path.join(sharedDir, 'songs', 'v4_notes.d00')]);
  await page.waitForFunction(() => window.pellidorPage.state.playlist.length === 2 && window.pellidorPage.state.player);
  await page.click('#play');
  const seek = (ms) => page.evaluate((ms) => window.pellidorPage.state.player.seek(ms), ms);
  const reach = (current, subsong) =>
    page.waitForFunction(([c, n]) => {
      const s = window.pellidorPage.state;
      return s.current === c && s.subsong === n && s.playing && s.position > 200 && s.position < 5000;
    }, [current, subsong], { timeout: 20000 });
  await seek(82500); // the first subsong is 83 s long
  await reach(0, 1);
  await seek(74500); // the second 75 s
  await reach(1, 0);
  assert.match(await page.textContent('#details'), /v4_notes\.d00/);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the current subsong downloads as the commands write it', { skip }, async () => {
  const { page, errors } = await openPage({ width: 1200, height: 900 });
  const file = path.join(sharedDir, 'songs', 'v4_notes.d00');
  await page.selectOption('#loops', '1');
  await page.selectOption('#rate', '22050');
  await page.setInputFiles('#files', file);
  await page.waitForSelector('#playlist li');
  const fetch = async (button) => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
    return [download.suggestedFilename(), readFileSync(await download.path())];
  };
  const [wavName, wav] = await fetch('#wav');
  const [vgmName, vgm] = await fetch('#vgm');
  assert.deepEqual([wavName, vgmName], ['v4_notes.wav', 'v4_notes.vgm']);
  const native = (args) => spawnSync(cli, [...args], { maxBuffer: 1 << 28 }).stdout;
  // The command streams to stdout with unknown sizes in its header; the page's header has them.
  const pcm = native(['render', file, '-o', '-', '-q', '--rate', '22050', '--loops', '1']).subarray(44);
  assert.ok(wav.subarray(44).equals(pcm), 'the WAV samples differ');
  assert.deepEqual([wav.readUInt32LE(4), wav.readUInt32LE(24), wav.readUInt32LE(40)], [36 + pcm.length, 22050, pcm.length]);
  const out = path.join(shots, 'v4_notes.vgm');
  native(['vgm', file, '-o', out, '--loops', '1']);
  assert.ok(vgm.equals(readFileSync(out)), 'the VGM file differs');
  assert.deepEqual(errors, []);
  await page.close();
});

test('the page at phone size', { skip }, async () => {
  const { page, errors } = await openPage({ width: 390, height: 844 });
  await page.setInputFiles('#files', song);
  await page.waitForSelector('#playlist li');
  await page.click('#play');
  await page.waitForFunction(() => window.pellidorPage.state.position > 1000, null, { timeout: 20000 });
  await page.screenshot({ path: path.join(shots, 'phone.png'), fullPage: true });
  // Nothing sticks out sideways.
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'the page is wider than the phone');
  assert.deepEqual(errors, []);
  await page.close();
});
