// The page in a real Chromium (headless): a song plays from the worklet with the native render's
// samples and lands exactly where it seeks; the keyboard reaches every control; an idle page costs
// no CPU; play after the end; one fetch of the module; files that are not songs refused by name.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { cli, sharedDir, sourceDir, webDir } from './support.js';
import { openPage, positionAtLeast, reference, sameAfterSilence, shots, shown, skip, song, servePages, until } from './page.js';

const served = servePages();

function nativeSamples(file, seconds) {
  const r = spawnSync(cli, ['render', file, '-o', '-', '-q', '--rate', '44100', '--loops', '1'], { maxBuffer: 1 << 30 });
  assert.equal(r.status, 0);
  return new Int16Array(r.stdout.buffer.slice(r.stdout.byteOffset + 44, r.stdout.byteOffset + 44 + seconds * 44100 * 2));
}

const time = (ms) => `${Math.floor(ms / 60000)}:${String(Math.floor(ms / 1000) % 60).padStart(2, '0')}`;

test('a song plays in the page as the native render, lands exactly where it seeks, and moves to the next subsong', { skip }, async () => {
  const { page, errors } = await openPage(served.browser, served.web.base);
  const file = song('corpus/d_runnin.d00');
  const continuous = await reference(file, { loops: 2 });
  await page.setInputFiles('#files', file);
  await page.waitForSelector('#playlist li');
  assert.equal((await shown(page)).details, 'd_runnin.d00 · D00 song, format version 4 · 70 ticks per second · subsong 1 of 2, 2:47 long');
  // The length shown is the samples the song renders.
  assert.equal((await shown(page)).time, `0:00 / ${time(Math.round((continuous.length * 1000) / 44100))}`);

  await page.evaluate(() => window.testCapture(true));
  await page.click('#play');
  await positionAtLeast(page, 2500);
  const scopeA = await page.locator('#scopes').screenshot({ path: path.join(shots, 'scopes-1.png') });
  await page.waitForTimeout(400);
  const scopeB = await page.locator('#scopes').screenshot({ path: path.join(shots, 'scopes-2.png') });
  assert.notDeepEqual(scopeA, scopeB, 'the scopes do not move');
  assert.ok((await page.locator('.scope.on').count()) > 0, 'no key-on light lit');
  const played = Int16Array.from(await page.evaluate(() => window.testCaptured()));
  assert.equal(sameAfterSilence(played, nativeSamples(file, 3), 2 * 44100), '', 'the worklet played other samples');

  // Forward and backward: the position shows at once, and what plays from there is the continuous
  // render's from that sample on.
  for (const ms of [60000, 10000]) {
    await page.keyboard.press(' ');
    await until(page, () => !document.body.classList.contains('playing'));
    await page.waitForTimeout(500); // what played before the pause has arrived
    await page.evaluate(() => window.testCapture(true));
    const at = await page.evaluate((ms) => {
      const seek = document.getElementById('seek');
      seek.value = String(ms);
      seek.dispatchEvent(new Event('change'));
      return [document.getElementById('time').textContent, document.body.classList.contains('seeking')];
    }, ms);
    assert.deepEqual(at, [`${time(ms)} / 2:47`, true]);
    await page.keyboard.press(' ');
    await positionAtLeast(page, ms + 1500);
    assert.equal(await page.evaluate(() => document.body.classList.contains('seeking')), false, 'still seeking');
    const after = Int16Array.from(await page.evaluate(() => window.testCaptured()));
    const from = Math.round((ms * 44100) / 1000);
    assert.equal(sameAfterSilence(after, continuous.subarray(from), 44100), '', `after a seek to ${ms} ms`);
  }

  await page.keyboard.press('n');
  await until(page, () => /subsong 2 of 2/.test(document.getElementById('details').textContent));
  const s = await shown(page);
  assert.ok(s.position < 10000 && s.playing, JSON.stringify(s));
  await page.keyboard.press(' ');
  await until(page, () => !document.body.classList.contains('playing'));
  assert.deepEqual(errors, []);
  await page.close();
});

test('the keyboard alone opens and plays a song, and reaches every control with a visible focus', { skip }, async () => {
  const { page, errors } = await openPage(served.browser, served.web.base);
  // The file chooser is caught from the start, well before a key opens it.
  const choosing = page.waitForEvent('filechooser', { timeout: 60000 });
  const tabTo = async (id) => {
    for (let i = 0; i < 80; ++i) {
      await page.keyboard.press('Tab');
      if (await page.evaluate((id) => document.activeElement?.id === id, id)) return;
    }
    assert.fail(`Tab never reaches #${id}`);
  };
  await tabTo('files');
  const ring = (selector) => page.evaluate((s) => getComputedStyle(document.querySelector(s)).outlineStyle, selector);
  assert.notEqual(await ring('.open'), 'none', 'no focus ring on the open control');
  await page.keyboard.press('Space');
  const chooser = await choosing;
  await chooser.setFiles(song('corpus/d_runnin.d00'));
  await page.waitForSelector('#playlist li');
  await tabTo('play');
  assert.notEqual(await ring('#play'), 'none', 'no focus ring on the play button');
  await page.keyboard.press('Enter');
  await positionAtLeast(page, 1000);
  assert.match(await page.getAttribute('#seek', 'aria-valuetext'), /^0:0\d of 2:47$/);
  await tabTo('seek');
  const before = (await shown(page)).position;
  await page.keyboard.press('ArrowRight');
  assert.ok((await shown(page)).position >= before + 4900, 'the arrow key does not seek');
  await page.keyboard.press('m');
  assert.equal(await page.getAttribute('#mute', 'aria-pressed'), 'true');
  await page.keyboard.press('m');
  assert.equal(await page.getAttribute('#mute', 'aria-pressed'), 'false');

  // Every control in the focus order.
  const order = [];
  for (let i = 0; i < 60; ++i) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => {
      const e = document.activeElement;
      return e.id || e.getAttribute('aria-label') || e.textContent.trim();
    }));
  }
  for (const control of ['files', 'previous', 'play', 'next', 'seek', 'mute', 'volume', 'repeat', 'shuffle', 'loops', 'rate', 'wav', 'vgm', 'all', 'share',
    'Mute fm1', 'Solo fm1', 'Mute sample', 'Mute bass drum (bd)', 'Remove d_runnin.d00', 'Play subsong 2 of d_runnin.d00', 'clear', 'Help']) {
    assert.ok(order.includes(control), `${control} is not reached with Tab (${order.join(', ')})`);
  }
  await page.focus('.scope .toggle');
  await page.keyboard.press('Enter');
  assert.equal(await page.getAttribute('.scope .toggle', 'aria-pressed'), 'true', 'Enter on a scope does not mute it');
  assert.deepEqual(errors, []);
  await page.close();
});

test('an idle or paused page takes no CPU', { skip }, async (t) => {
  const { page, errors } = await openPage(served.browser, served.web.base);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const processes = await served.browser.newBrowserCDPSession();
  const cpuTime = async () => (await processes.send('SystemInfo.getProcessInfo')).processInfo.reduce((n, p) => n + p.cpuTime, 0);
  // The share of one core the page's main thread was busy over three seconds, and the share the
  // browser's processes took in all (the audio thread among them).
  const busy = async () => {
    const a = await metrics();
    const cpu = await cpuTime();
    await page.waitForTimeout(3000);
    const b = await metrics();
    const all = (await cpuTime()) - cpu;
    return { page: (b.TaskDuration - a.TaskDuration) / (b.Timestamp - a.Timestamp), all: all / (b.Timestamp - a.Timestamp) };
  };
  await page.waitForTimeout(2000); // past the start (the service worker fills its cache)
  const empty = await busy();
  await page.setInputFiles('#files', song('corpus/d_runnin.d00'));
  await page.waitForSelector('#playlist li');
  await page.click('#play');
  await positionAtLeast(page, 1000);
  const playing = await busy();
  await page.keyboard.press(' ');
  await until(page, () => !document.body.classList.contains('playing'));
  await page.waitForTimeout(200);
  const paused = await busy();
  const pc = (x) => `${(x * 100).toFixed(2)}%`;
  t.diagnostic(`main thread: ${pc(empty.page)} with no song, ${pc(playing.page)} playing, ${pc(paused.page)} paused`);
  t.diagnostic(`all the browser's processes: ${pc(empty.all)} with no song, ${pc(playing.all)} playing, ${pc(paused.all)} paused`);
  assert.ok(empty.page < 0.02, `the page's thread takes ${pc(empty.page)} of a core with no song`);
  assert.ok(paused.page < 0.02, `the page's thread takes ${pc(paused.page)} of a core while paused`);
  assert.ok(paused.all < 0.05, `the browser takes ${pc(paused.all)} of a core while paused`);
  assert.deepEqual(errors, []);
  await page.close();
});

test('play after the end starts the song again; repeat one plays it on; the playlist plays on to the next subsong and song', { skip }, async () => {
  const { page, errors } = await openPage(served.browser, served.web.base);
  await page.selectOption('#loops', '1');
  await page.setInputFiles('#files', song('songs/v4_notes.d00'));
  await page.waitForSelector('#playlist li');
  await page.click('#play');
  await positionAtLeast(page, 500);
  await until(page, () => !document.body.classList.contains('playing'));
  assert.equal((await shown(page)).time, '0:02 / 0:02');
  await page.click('#play');
  await until(page, () => document.body.classList.contains('playing') && Number(document.getElementById('seek').value) < 1000);
  await until(page, () => !document.body.classList.contains('playing'));

  await page.click('#repeat');
  await page.click('#repeat');
  assert.equal(await page.textContent('#repeat'), 'Repeat: one');
  await page.click('#play');
  await positionAtLeast(page, 1800);
  await until(page, () => Number(document.getElementById('seek').value) < 1000);
  assert.ok((await shown(page)).playing, 'repeat one stopped');
  await page.click('#repeat');
  assert.equal(await page.textContent('#repeat'), 'Repeat: off');

  // The end of a subsong goes on with the next subsong, then the next song.
  await page.setInputFiles('#files', song('corpus/d_runnin.d00'));
  await until(page, () => document.querySelectorAll('#playlist > li').length === 2);
  await page.click('#playlist li:nth-child(2) .subsongs button');
  const seek = (ms) => page.evaluate((ms) => {
    const s = document.getElementById('seek');
    s.value = String(ms);
    s.dispatchEvent(new Event('change'));
  }, ms);
  const reach = (current, details) =>
    until(page, ([c, d]) => {
      const li = [...document.querySelectorAll('#playlist > li')];
      const at = Number(document.getElementById('seek').value);
      return li[c].classList.contains('current') && document.getElementById('details').textContent.includes(d) && document.body.classList.contains('playing') && at > 100 && at < 5000;
    }, [current, details]);
  await reach(1, 'subsong 1 of 2');
  await seek(82500);
  await reach(1, 'subsong 2 of 2');
  await page.click('#repeat'); // all: after the last song, the first
  await seek(74500);
  await until(page, () => /v4_notes\.d00/.test(document.getElementById('details').textContent) && document.body.classList.contains('playing'));
  assert.deepEqual(errors, []);
  await page.close();
});

test('the page fetches and compiles the module once', { skip }, async () => {
  const context = await served.browser.newContext({ serviceWorkers: 'block', viewport: { width: 1200, height: 900 } });
  const before = served.web.requests.get('/pellidor.wasm') || 0;
  const { page, errors } = await openPage(served.browser, served.web.base, { context });
  await page.setInputFiles('#files', song('songs/v4_notes.d00'));
  await page.waitForSelector('#playlist li');
  await page.click('#play');
  await positionAtLeast(page, 500);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#wav')]);
  await download.path();
  assert.equal((served.web.requests.get('/pellidor.wasm') || 0) - before, 1, 'pellidor.wasm is fetched more than once');
  // No test hooks ship with the page or the player.
  assert.deepEqual(await page.evaluate(() => [typeof window.pellidorPage, typeof window.PellidorPlayer]), ['undefined', 'undefined']);
  for (const f of ['app.js', 'player.js', 'worklet.js']) assert.doesNotMatch(readFileSync(path.join(webDir, f), 'utf8'), /capture|pellidorPage/, f);
  assert.deepEqual(errors, []);
  await context.close();
});

// Beginnings of files of other kinds whose first byte is 0 or 1, as the old layout's is.
const NOT_SONGS = [
  ['movie.mp4', Buffer.concat([Buffer.from('000000186674797069736f6d00000200', 'hex'), Buffer.alloc(4000, 7)])],
  ['icon.ico', Buffer.concat([Buffer.from('00000100010010100000010020006804000016000000', 'hex'), Buffer.alloc(1128)])],
  ['zeros.d00', Buffer.alloc(4096)],
  ['tzdb.d00', Buffer.concat([Buffer.from('010004545a444200010005', 'hex'), Buffer.alloc(600, 1)])],
  ['noise.d00', Buffer.from('Not a song at all. '.repeat(200))],
  ['empty.d00', Buffer.alloc(0)],
];

test('files that are not songs are refused by name; sample files found by the library\'s rule; texts in UTF-8', { skip }, async () => {
  const { page, errors } = await openPage(served.browser, served.web.base);
  await page.setInputFiles('#files', NOT_SONGS.map(([name, buffer]) => ({ name, mimeType: 'application/octet-stream', buffer })));
  await page.waitForSelector('#message:not([hidden])');
  const message = await page.textContent('#message');
  for (const [name, buffer] of NOT_SONGS) {
    const words = buffer.length ? 'is not a D00 or D01 song' : 'is empty';
    assert.match(message, new RegExp(`^${name.replace('.', '\\.')} ${words}\\.$`, 'm'), message);
  }
  assert.equal((await shown(page)).songs, 0);

  await page.setInputFiles('#files', path.join(sharedDir, 'songs', 'd01_samples.d01'));
  await until(page, () => /needs its sample file/.test(document.getElementById('message').textContent));
  assert.match(await page.textContent('#message'), /^d01_samples\.d01 needs its sample file d01_samples\.s01/);
  // Its samples, opened afterwards, are matched by name.
  await page.setInputFiles('#files', path.join(sharedDir, 'songs', 'd01_samples.s01'));
  await until(page, () => document.getElementById('message').hidden);
  assert.match((await shown(page)).details, /with samples from its sample file/);
  // Upper-case names: the library's candidates include the other case of the extension.
  const d01 = readFileSync(path.join(sharedDir, 'songs', 'd01_samples.d01'));
  const s01 = readFileSync(path.join(sharedDir, 'songs', 'd01_samples.s01'));
  await page.setInputFiles('#files', [
    { name: 'SAMPLES.D01', mimeType: 'application/octet-stream', buffer: d01 },
    { name: 'SAMPLES.S01', mimeType: 'application/octet-stream', buffer: s01 },
  ]);
  await page.click('#playlist li:nth-child(2) .subsongs button');
  await until(page, () => /SAMPLES\.D01/.test(document.getElementById('details').textContent));
  assert.match((await shown(page)).details, /with samples from its sample file/);
  assert.equal(await page.isHidden('#message'), true);
  // A song named as one with built-in samples takes them.
  await page.setInputFiles('#files', { name: 'Crooner.d01', mimeType: 'application/octet-stream', buffer: d01 });
  await page.click('#playlist li:nth-child(3) .subsongs button');
  await until(page, () => /Crooner\.d01/.test(document.getElementById('details').textContent));
  assert.match((await shown(page)).details, /with built-in samples/);

  // Title, author and comments as the library converts them: no control character reaches the page.
  await page.setInputFiles('#files', path.join(sourceDir, 'tests', 'fixtures', 'text.d00'));
  await page.click('#playlist li:nth-child(4) .subsongs button');
  await until(page, () => /text\.d00/.test(document.getElementById('details').textContent));
  const [title, author, comments] = await Promise.all(['#title', '#author', '#comments'].map((s) => page.textContent(s)));
  assert.match(title, /^Café Müller £░/);
  assert.match(author, /^by Jürgen/);
  assert.match(comments, /^╔══╗ Line one: naïve\nLine two/);
  for (const text of [title, author, comments]) assert.doesNotMatch(text, /[\x00-\x09\x0b-\x1f\x7f]/, JSON.stringify(text));
  assert.deepEqual(errors, []);

  // Opened as a file, the page says how to open it instead.
  await page.goto(`file://${path.join(webDir, 'index.html')}`);
  assert.match(await page.textContent('#message'), /must be served/);
  await page.close();
});

test('scope triggers hold every waveform the chip makes still', { skip }, async () => {
  const { page } = await openPage(served.browser, served.web.base);
  // Each wave with its own period in samples: the chip's four waveforms, and FM of a sine.
  const worst = await page.evaluate(async () => {
    const { triggerAt } = await import('./scope.js');
    const waves = [
      ['sine', (p) => Math.sin(p), 1],
      ['half sine', (p) => Math.max(0, Math.sin(p)), 1],
      ['absolute sine', (p) => Math.abs(Math.sin(p)), 0.5],
      ['pulse', (p) => ((((p % Math.PI) + Math.PI) % Math.PI) < Math.PI / 2 ? Math.abs(Math.sin(p)) : 0), 0.5],
      ['modulated', (p) => Math.sin(p + 1.5 * Math.sin(2 * p)), 1],
    ];
    const out = {};
    for (const [name, wave, share] of waves) {
      for (const cycle of [8.9, 37.3, 101.7, 240.2]) {
        const period = cycle * share;
        const phases = [];
        for (let shift = 0; shift < 500; shift += 13.7) {
          const tap = Int16Array.from({ length: 1024 }, (_, i) => Math.round(6000 * wave((2 * Math.PI * (i + shift)) / cycle)));
          phases.push((triggerAt(tap, 512) + shift) % period);
        }
        out[`${name} of ${cycle} samples`] = Math.max(...phases.map((p) => Math.min(Math.abs(p - phases[0]), period - Math.abs(p - phases[0]))));
      }
    }
    return out;
  });
  for (const [wave, samples] of Object.entries(worst)) assert.ok(samples < 0.5, `${wave}: the picture moves by ${samples.toFixed(2)} samples`);
  await page.close();
});
