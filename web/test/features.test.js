// What listeners use, in a real Chromium (headless): links and sharing, the playlist kept across
// reloads, volume, voices muted and soloed into the downloads, the system's media controls, themes,
// reduced motion and the phone layout (screenshots under build/wasm/screenshots), offline use and
// the app manifest.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { cli } from './support.js';
import { openPage, positionAtLeast, reference, shots, shown, skip, song, servePages, until } from './page.js';
import { VOICES_ALL } from '../pellidor.js';

const served = servePages();

const names = (page) => page.$$eval('#playlist > li .name', (n) => n.map((e) => e.textContent));

// Reloads once the page's store holds count entries (it saves a change as it happens, but not at once).
async function reloadWhenStored(page, count) {
  await until(page, (count) => new Promise((resolve) => {
    const request = indexedDB.open('pellidor');
    request.onsuccess = () => {
      const get = request.result.transaction('playlist').objectStore('playlist').get('entries');
      get.onsuccess = () => {
        request.result.close();
        resolve((get.result || []).length === count);
      };
    };
  }), count);
  await page.reload();
  await page.waitForSelector('body[data-ready]');
}

test('songs open from links, with the sample file beside them; a shared link opens the song where it was', { skip }, async () => {
  const { page, errors } = await openPage(served.browser, served.web.base, { url: '?song=songs/d01_samples.d01' });
  await until(page, () => /d01_samples\.d01/.test(document.getElementById('details').textContent));
  assert.match((await shown(page)).details, /with samples from its sample file/);

  await page.goto(`${served.web.base}?song=${encodeURIComponent(`${served.web.base}corpus/d_runnin.d00`)}&subsong=2&t=30`);
  await page.waitForSelector('body[data-ready]');
  await until(page, () => /subsong 2 of 2/.test(document.getElementById('details').textContent));
  assert.match((await shown(page)).time, /^0:30 \//);
  await page.click('#play');
  await positionAtLeast(page, 31500);
  await page.click('#share');
  const link = new URL(await page.inputValue('#share-link'));
  assert.equal(link.searchParams.get('song'), `${served.web.base}corpus/d_runnin.d00`);
  assert.equal(link.searchParams.get('subsong'), '2');
  const t = Number(link.searchParams.get('t'));
  assert.ok(t >= 31.5 && t < 40, `t=${t}`);
  await page.goto(link.href);
  await page.waitForSelector('body[data-ready]');
  await until(page, (t) => Math.abs(Number(document.getElementById('seek').value) - t * 1000) < 100, t);

  // A link dropped on the page.
  const dropped = await page.evaluateHandle((url) => {
    const transfer = new DataTransfer();
    transfer.setData('text/uri-list', url);
    return transfer;
  }, `${served.web.base}songs/v1_notes.d00`);
  await page.dispatchEvent('body', 'drop', { dataTransfer: dropped });
  await until(page, () => /v1_notes\.d00/.test(document.getElementById('playlist').textContent));
  assert.deepEqual(errors, []);
  await page.close();
});

test('the playlist and the volume are kept across reloads; entries move, go and clear; shuffle', { skip }, async () => {
  const { page, errors } = await openPage(served.browser, served.web.base);
  await page.setInputFiles('#files', ['songs/v1_notes.d00', 'songs/v3_notes.d00', 'songs/v4_notes.d00'].map(song));
  await until(page, () => document.querySelectorAll('#playlist > li').length === 3);
  await page.fill('#volume', '40');
  await reloadWhenStored(page, 3);
  await until(page, () => document.querySelectorAll('#playlist > li').length === 3);
  assert.deepEqual((await names(page)).map((n) => /\((.*)\)/.exec(n)?.[1] || n), ['v1_notes.d00', 'v3_notes.d00', 'v4_notes.d00']);
  assert.equal(await page.inputValue('#volume'), '40');

  await page.click('[aria-label="Move v1_notes.d00 down"]');
  await page.click('[aria-label="Remove v4_notes.d00"]');
  await reloadWhenStored(page, 2);
  await until(page, () => document.querySelectorAll('#playlist > li').length === 2);
  assert.deepEqual((await names(page)).map((n) => /\((.*)\)/.exec(n)?.[1] || n), ['v3_notes.d00', 'v1_notes.d00']);

  // Shuffle picks another song for the next one.
  await page.click('#shuffle');
  assert.equal(await page.getAttribute('#shuffle', 'aria-pressed'), 'true');
  await page.click('#playlist li:nth-child(2) .subsongs button');
  await until(page, () => document.querySelectorAll('#playlist > li')[1].classList.contains('current'));
  await page.keyboard.press('ArrowDown');
  await until(page, () => document.querySelectorAll('#playlist > li')[0].classList.contains('current'));

  await page.click('#clear');
  await reloadWhenStored(page, 0);
  assert.equal((await shown(page)).songs, 0);
  assert.deepEqual(errors, []);
  await page.close();
});

// Whether a WAV file holds exactly these samples.
const holds = (wav, samples) => wav.subarray(44).equals(Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength));

// The files of a stored ZIP: name -> bytes.
function unzip(bytes) {
  const files = new Map();
  for (let at = 0; bytes.readUInt32LE(at) === 0x04034b50; ) {
    const size = bytes.readUInt32LE(at + 18);
    const nameLength = bytes.readUInt16LE(at + 26);
    const extra = bytes.readUInt16LE(at + 28);
    const name = bytes.subarray(at + 30, at + 30 + nameLength).toString('utf8');
    files.set(name, bytes.subarray(at + 30 + nameLength + extra, at + 30 + nameLength + extra + size));
    at += 30 + nameLength + extra + size;
  }
  return files;
}

test('a click on a scope mutes its voices, Solo plays them alone, and the downloads hold what sounds', { skip }, async () => {
  const { page, errors } = await openPage(served.browser, served.web.base);
  const file = song('songs/v4_notes.d00');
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

  // fm1 muted by a click on its scope.
  await page.click('.scope:nth-child(1) .toggle');
  assert.equal(await page.getAttribute('.scope:nth-child(1) .toggle', 'aria-pressed'), 'true');
  assert.match(await page.textContent('.scope:nth-child(1) .state'), /muted/);
  const [mutedName, muted] = await fetch('#wav');
  assert.equal(mutedName, 'v4_notes-without-fm1.wav');
  const withoutFm1 = await reference(file, { rate: 22050, mask: VOICES_ALL & ~1 });
  assert.ok(holds(muted, withoutFm1), 'the download is not the render without fm1');
  assert.ok(!muted.equals(wav), 'muting fm1 changes nothing');
  // Solo fm2: every other scope shows muted.
  await page.click('.scope:nth-child(2) .solo');
  assert.equal(await page.locator('.scope.muted').count(), 9);
  const [soloName, solo] = await fetch('#wav');
  assert.equal(soloName, 'v4_notes-solo-fm2.wav');
  assert.ok(holds(solo, await reference(file, { rate: 22050, mask: 2 })), 'the download is not the render of fm2 alone');
  await page.click('.scope:nth-child(2) .solo');
  assert.equal(await page.locator('.scope.muted').count(), 0);
  // One rhythm instrument alone.
  await page.click('#rhythm [data-voice=sd]');
  assert.equal(await page.getAttribute('#rhythm [data-voice=sd]', 'aria-pressed'), 'true');
  const [snareName, snare] = await fetch('#wav');
  assert.equal(snareName, 'v4_notes-without-sd.wav');
  assert.ok(holds(snare, await reference(file, { rate: 22050, mask: VOICES_ALL & ~(1 << 11) })), 'the download is not the render without sd');
  await page.click('#rhythm [data-voice=sd]');

  // All subsongs of a song, with fm3 muted, in one ZIP file.
  const runnin = song('corpus/d_runnin.d00');
  await page.setInputFiles('#files', runnin);
  await page.click('#playlist li:nth-child(2) .subsongs button');
  await until(page, () => /d_runnin/.test(document.getElementById('details').textContent));
  await page.click('.scope:nth-child(3) .toggle');
  const [zipName, zip] = await fetch('#all');
  assert.equal(zipName, 'd_runnin-without-fm3.zip');
  const files = unzip(zip);
  assert.deepEqual([...files.keys()], ['d_runnin-1-without-fm3.wav', 'd_runnin-2-without-fm3.wav']);
  assert.ok(holds(files.get('d_runnin-2-without-fm3.wav'), await reference(runnin, { rate: 22050, subsong: 1, mask: VOICES_ALL & ~4 })), 'the second subsong differs');
  assert.match(await page.textContent('#help'), /fm1.*fm9.*bd.*sd.*hh.*tt.*cy.*sample/s);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the system\'s media controls show the song with a picture and drive the player', { skip }, async () => {
  const context = await served.browser.newContext({ viewport: { width: 1200, height: 900 } });
  await context.addInitScript(() => {
    window.testMediaActions = {};
    const set = MediaSession.prototype.setActionHandler;
    MediaSession.prototype.setActionHandler = function (action, handler) {
      window.testMediaActions[action] = handler;
      return set.call(this, action, handler);
    };
  });
  const { page, errors } = await openPage(served.browser, served.web.base, { context });
  await page.setInputFiles('#files', song('corpus/d_runnin.d00'));
  await page.waitForSelector('#playlist li');
  await page.click('#play');
  await positionAtLeast(page, 500);
  const metadata = await page.evaluate(() => {
    const m = navigator.mediaSession.metadata;
    return { title: m.title, artist: m.artist, art: m.artwork[0].src, state: navigator.mediaSession.playbackState };
  });
  assert.equal(metadata.title, 'D_RUNNIN');
  assert.equal(metadata.artist, 'Freedoom');
  assert.match(metadata.art, /^data:image\/png;base64,/);
  assert.equal(metadata.state, 'playing');
  await page.evaluate(() => window.testMediaActions.nexttrack());
  await until(page, () => /subsong 2 of 2/.test(document.getElementById('details').textContent));
  await page.evaluate(() => window.testMediaActions.pause());
  await until(page, () => !document.body.classList.contains('playing'));
  await page.evaluate(() => window.testMediaActions.previoustrack());
  await until(page, () => /subsong 1 of 2/.test(document.getElementById('details').textContent) && document.body.classList.contains('playing'));
  assert.deepEqual(errors, []);
  await context.close();
});

test('dark and light themes, reduced motion, and the phone layout', { skip }, async () => {
  const { page, errors } = await openPage(served.browser, served.web.base);
  await page.setInputFiles('#files', song('corpus/d_runnin.d00'));
  await page.waitForSelector('#playlist li');
  await page.click('#play');
  await positionAtLeast(page, 1500);
  const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.waitForTimeout(200);
  await page.screenshot({ path: path.join(shots, 'dark.png') });
  assert.equal(await background(), 'rgb(20, 22, 28)');
  await page.emulateMedia({ colorScheme: 'light' });
  await page.waitForTimeout(200);
  await page.screenshot({ path: path.join(shots, 'light.png') });
  assert.equal(await background(), 'rgb(244, 245, 248)');

  // Reduced motion: the pictures hold still while the lights go on showing the voices.
  await page.emulateMedia({ reducedMotion: 'reduce' });
  const pictures = () => page.$$eval('.scope canvas', (c) => c.map((e) => e.toDataURL()).join());
  await page.waitForTimeout(100);
  const a = await pictures();
  await page.waitForTimeout(500);
  assert.equal(await pictures(), a, 'the scopes move with reduced motion');
  await until(page, () => document.querySelectorAll('.scope.on').length > 0, undefined, 3000);
  await page.emulateMedia({ reducedMotion: 'no-preference' });

  await page.setViewportSize({ width: 390, height: 844 });
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.waitForTimeout(300);
  await page.screenshot({ path: path.join(shots, 'phone.png'), fullPage: true });
  const layout = await page.evaluate(() => ({
    wide: document.documentElement.scrollWidth > window.innerWidth,
    strip: document.getElementById('scopes').getBoundingClientRect().height,
    playlist: document.querySelector('#playlist li').getBoundingClientRect().bottom,
  }));
  assert.equal(layout.wide, false, 'the page is wider than the phone');
  assert.ok(layout.strip < 80, `the scopes take ${layout.strip} px`);
  assert.ok(layout.playlist < 844, `the playlist starts below the first screen (${layout.playlist} px)`);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the page works offline once loaded and installs as an app', { skip }, async () => {
  const context = await served.browser.newContext({ viewport: { width: 1200, height: 900 } });
  const { page, errors } = await openPage(served.browser, served.web.base, { context });
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.setInputFiles('#files', song('songs/v4_notes.d00'));
  await page.waitForSelector('#playlist li');
  const manifest = await (await page.request.get(`${served.web.base}manifest.webmanifest`)).json();
  assert.equal(manifest.name, 'Pellidor');
  assert.equal(manifest.display, 'standalone');
  assert.ok(manifest.icons.length > 0 && manifest.start_url);
  const cdp = await context.newCDPSession(page);
  // Test browsers run in private mode, which the browser names as its only objection.
  const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
  assert.deepEqual(installabilityErrors.map((e) => e.errorId).filter((id) => id !== 'in-incognito'), []);

  await context.setOffline(true);
  await page.reload();
  await page.waitForSelector('body[data-ready]');
  await until(page, () => document.querySelectorAll('#playlist > li').length === 1);
  await page.click('#play');
  await positionAtLeast(page, 500);
  assert.deepEqual(errors, []);
  await context.close();
});
