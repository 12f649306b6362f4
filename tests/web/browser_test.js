// browser_test.js — the web build as a viewer meets it, in Debian's headless
// Chromium: the page loads and shows the loading bar, the canvas is
// letterboxed, a click starts the scene, frames read back from the canvas
// equal the native demo's --frame PNGs at the same visual time, the audio
// context runs and the music handed to it is the native stream's samples,
// full screen comes and goes on request, the picture follows the sound
// when the audio clock stalls, Escape ends the run, a second start plays
// the same frames again, and a run played to its end shows the native last
// frame; a second visit plays with the server gone (the service worker). Then, in a browser that lets sound start only on a real
// gesture: a tap in a phone's touch viewport starts the picture and the
// music; the single-file page plays from file://; and each failure is said
// on the page within 5 s: the module missing (404), no WebAssembly, the page
// opened from a file, no AudioContext (the demo then plays silently).
//
// Usage: node browser_test.js --page BUILD_WEB --chromium PATH
//                             --demo NATIVE_orbit565 --expected-pcm NATIVE_expected_pcm
// or, for a page some other server already serves (the unpacked web
// download), --url ADDRESS in place of --page: then without the offline
// visit, the single file and the failures, which need a server of our own.
// (NODE_PATH must reach puppeteer-core.)
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const puppeteer = require('puppeteer-core');

const WIDTH = 400;
const ROWS = 225;

function parseArgs(argv) {
  const args = {};
  for (let i = 2; i + 1 < argv.length; i += 2) args[argv[i].replace(/^--/, '')] = argv[i + 1];
  for (const key of ['chromium', 'demo', 'expected-pcm']) {
    if (!args[key]) throw new Error('missing --' + key);
  }
  if (!args.page === !args.url) throw new Error('give one of --page and --url');
  return args;
}

let failures = 0;
function check(condition, what, detail) {
  console.log((condition ? 'ok    ' : 'FAIL  ') + what + (detail ? ' (' + detail + ')' : ''));
  if (!condition) failures++;
}

// A static server for the page, on a free port of 127.0.0.1; the files in
// `missing` are answered with 404. `behaviour` may change between requests:
// its `missing` too, `vary` sends every answer with Vary: * (which no cache
// may keep) and a header saying so, `swExtra` is added to the service
// worker's text (a new release of it).
function serve(dir, missing = [], behaviour = {}) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                  '.webmanifest': 'application/manifest+json', '.svg': 'image/svg+xml', '.png': 'image/png' };
  const server = http.createServer((request, response) => {
    const name = path.basename(decodeURIComponent(request.url.split('?')[0])) || 'index.html';
    const file = path.join(dir, name);
    if (!(path.extname(name) in types) || !fs.existsSync(file) || missing.includes(name) ||
        (behaviour.missing || []).includes(name)) {
      response.writeHead(404);
      response.end();
      return;
    }
    const headers = { 'Content-Type': types[path.extname(name)] };
    if (behaviour.vary) Object.assign(headers, { 'Vary': '*', 'X-Orbit-Fresh': '1' });
    response.writeHead(200, headers);
    if (name === 'sw.js' && behaviour.swExtra) {
      response.end(fs.readFileSync(file, 'utf8') + behaviour.swExtra);
      return;
    }
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Decodes an 8-bit RGB or RGBA PNG into RGB bytes.
function readPng(file) {
  const data = fs.readFileSync(file);
  let offset = 8;
  let width = 0, height = 0, channels = 0;
  const idat = [];
  while (offset < data.length) {
    const length = data.readUInt32BE(offset);
    const type = data.toString('latin1', offset + 4, offset + 8);
    const body = data.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || (body[9] !== 2 && body[9] !== 6) || body[12] !== 0) {
        throw new Error(file + ': not an 8-bit RGB(A) non-interlaced PNG');
      }
      channels = body[9] === 2 ? 3 : 4;
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = pixels.subarray(y * stride, (y + 1) * stride);
    const above = y > 0 ? pixels.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? row[i - channels] : 0;
      const b = above[i];
      const c = i >= channels ? above[i - channels] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      } else if (filter !== 0) throw new Error(file + ': bad PNG filter ' + filter);
      row[i] = (line[i] + predictor) & 0xff;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let p = 0; p < width * height; p++) pixels.copy(rgb, p * 3, p * channels, p * channels + 3);
  return { width, height, rgb };
}

// The native demo's frame at visual time `ms`, as RGB bytes.
function nativeFrame(demo, ms, dir) {
  const out = path.join(dir, 'frame_' + ms + '.png');
  childProcess.execFileSync(demo, ['--frame', String(ms), '--out', out], { stdio: 'inherit' });
  return readPng(out);
}

// Compares the canvas's RGBA bytes with a native RGB frame; returns the
// number of differing pixels and the first one.
function compareFrames(rgba, native) {
  let differing = 0, first = '';
  for (let p = 0; p < WIDTH * ROWS; p++) {
    const same = rgba[4 * p] === native.rgb[3 * p] && rgba[4 * p + 1] === native.rgb[3 * p + 1] &&
                 rgba[4 * p + 2] === native.rgb[3 * p + 2] && rgba[4 * p + 3] === 255;
    if (!same) {
      if (!differing) {
        first = 'first at (' + (p % WIDTH) + ', ' + Math.floor(p / WIDTH) + '): canvas ' +
                Array.from(rgba.subarray(4 * p, 4 * p + 4)) + ', native ' +
                Array.from(native.rgb.subarray(3 * p, 3 * p + 3));
      }
      differing++;
    }
  }
  return { differing, first };
}

function pixel(rgba, x, y) {
  const i = 4 * (y * WIDTH + x);
  return [rgba[i], rgba[i + 1], rgba[i + 2]].join(',');
}

// FNV-1a over the bytes of a file, as the page hashes its samples.
function fnv1a(bytes) {
  let hash = 0x811c9dc5;
  for (let i = 0; i < bytes.length; i++) hash = Math.imul(hash ^ bytes[i], 0x01000193);
  return (hash >>> 0).toString(16);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function readFrame(page) {
  const frame = await page.evaluate(() => window.orbit565.readFrame());
  return { ms: frame.ms, state: frame.state, rgba: new Uint8Array(Buffer.from(frame.rgba, 'base64')) };
}

// Reads the canvas after `waitMs` of running and compares it with --frame.
async function checkFrameAgainstNative(page, args, dir, waitMs, label) {
  await sleep(waitMs);
  const frame = await readFrame(page);
  check(frame.state === 'running' && frame.ms > 0 && frame.ms % 20 === 0,
        label + ': the canvas holds a timeline step', 'visual time ' + frame.ms + ' ms');
  if (frame.ms <= 0) return;
  const result = compareFrames(frame.rgba, nativeFrame(args.demo, frame.ms, dir));
  check(result.differing === 0, label + ': the canvas equals the native --frame ' + frame.ms,
        result.differing + ' pixels differ' + (result.first ? '; ' + result.first : ''));
}

const CHROMIUM_ARGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                       '--disable-background-networking', '--disable-component-update', '--disable-sync',
                       '--disable-dev-shm-usage', '--window-size=1280,720'];

// Loads `url` in a new page (after `prepare`), waits until the page is ready
// or has failed, and says how long that took.
async function openPage(browser, url, prepare) {
  const page = await browser.newPage();
  if (prepare) await prepare(page);
  const begun = Date.now();
  await page.goto(url);
  await page.waitForFunction(() => window.orbit565 && ['ready', 'failed'].includes(window.orbit565.state),
                             { timeout: 60000 }).catch(() => {});
  const status = await page.evaluate(() => window.orbit565 ? {
    state: window.orbit565.state, failure: window.orbit565.failure || '',
    prompt: document.getElementById('prompt').textContent,
  } : { state: 'none', failure: '', prompt: '' });
  status.ms = Date.now() - begun;
  return { page, status };
}

// Each failure is said on the page, in words, within 5 s of the navigation.
async function checkFailures(browser, args) {
  const missing = await serve(args.page, ['index.wasm']);
  const missingMusic = await serve(args.page, ['decode.wasm']);
  const cases = [
    { what: 'a missing module (404)', url: 'http://127.0.0.1:' + missing.address().port + '/',
      words: /could not load.*index\.wasm: HTTP 404/ },
    { what: 'a missing music module (404)', url: 'http://127.0.0.1:' + missingMusic.address().port + '/',
      words: /could not load.*decode\.wasm: HTTP 404/ },
    { what: 'no WebAssembly', url: null, words: /no WebAssembly/,
      prepare: (page) => page.evaluateOnNewDocument(() => { delete window.WebAssembly; }) },
    { what: 'the page opened from a file', url: 'file://' + path.resolve(args.page, 'index.html'),
      words: /opened from a file.*Serve the folder.*http\.server/ },
  ];
  try {
    for (const c of cases) {
      const { page, status } = await openPage(browser, c.url || args.url, c.prepare);
      check(status.state === 'failed' && c.words.test(status.failure) && status.prompt === status.failure &&
            status.ms <= 5000, c.what + ' is said on the page within 5 s',
            status.state + ' after ' + status.ms + ' ms: "' + status.prompt + '"');
      await page.close();
    }
  } finally {
    missing.close();
    missingMusic.close();
  }

  // No AudioContext: the demo plays, silently, and says so.
  const { page, status } = await openPage(browser, args.url, (p) => Promise.all([p.evaluateOnNewDocument(() => {
    delete window.AudioContext;
    delete window.webkitAudioContext;
  }), recordMediaActions(p)]));
  await page.click('#screen');
  await page.waitForFunction(() => window.orbit565.framesShown > 3, { timeout: 10000 }).catch(() => {});
  const silent = await page.evaluate(() => ({
    state: window.orbit565.state, silent: window.orbit565.silent, frames: window.orbit565.framesShown,
    notice: document.getElementById('notice').textContent,
  }));
  check(status.state === 'ready' && silent.state === 'running' && silent.silent && silent.frames > 3 &&
        /without its music/.test(silent.notice), 'without an AudioContext the demo plays silently and says so',
        silent.state + ', ' + silent.frames + ' frames: "' + silent.notice + '"');
  // Played to its end, the silent run ends where one with sound does: the
  // music's end on the visual clock, after the last frame a run shows.
  await page.evaluate(() => window.mediaActions.seekto({ seekTime: (window.orbit565.lastFrameMs - 1000) / 1000 }));
  await page.waitForFunction(() => window.orbit565.state !== 'running', { timeout: 10000 }).catch(() => {});
  const end = await page.evaluate(() => ({ state: window.orbit565.state, reason: window.orbit565.endReason,
                                           ms: window.orbit565.shownFrameMs, last: window.orbit565.lastFrameMs }));
  check(end.state === 'ended' && end.reason === 'music' && end.ms === end.last,
        'without sound the run ends after the same last frame', end.state + ', ' + end.reason + ', last frame shown ' +
        end.ms + ' of ' + end.last + ' ms');
  await page.close();

  // The sound given up, said once, the run going on: a context whose
  // resume() never settles (a browser without a sound server), and buffers
  // the browser cannot make.
  const soundCases = [
    { what: 'an AudioContext whose resume() never settles', words: /did not start/,
      prepare: (p) => p.evaluateOnNewDocument(() => {
        // Such a context stays suspended whatever the autoplay rule.
        const Real = window.AudioContext;
        window.AudioContext = class extends Real {
          constructor(options) {
            super(options);
            Object.defineProperty(this, 'state', { get: () => 'suspended' });
          }
          resume() { return new Promise(() => {}); }
        };
      }) },
    { what: 'AudioBuffers that cannot be made', words: /could not take the music/,
      prepare: (p) => p.evaluateOnNewDocument(() => {
        window.AudioBuffer = function () { throw new RangeError('no room for it'); };
      }) },
  ];
  for (const c of soundCases) {
    const { page: soundPage } = await openPage(browser, args.url, c.prepare);
    await soundPage.click('#screen');
    await soundPage.waitForFunction(() => window.orbit565.notices.some((n) => /^No sound/.test(n)),
                                    { timeout: 10000 }).catch(() => {});
    await sleep(1000);
    const said = await soundPage.evaluate(() => ({
      state: window.orbit565.state, silent: window.orbit565.silent, frames: window.orbit565.framesShown,
      said: window.orbit565.notices.filter((n) => /^No sound/.test(n)),
      notice: document.getElementById('notice').textContent,
    }));
    const more = await soundPage.evaluate(async () => {
      const before = window.orbit565.framesShown;
      await new Promise((resolve) => setTimeout(resolve, 500));
      return window.orbit565.framesShown - before;
    });
    check(said.state === 'running' && said.silent && said.said.length === 1 && c.words.test(said.said[0]) &&
          said.notice === said.said[0] && more > 0, c.what + ': said once on the page, the run goes on silently',
          said.state + ', ' + said.frames + ' frames (+' + more + '), said ' + said.said.length + 'x: "' + said.said.join(' | ') + '"');
    await soundPage.close();
  }
}

// A phone: a tap, as real touch input in a 390 x 844 touch viewport, starts
// the picture and the music together.
async function checkTouchStart(browser, args) {
  const page = await browser.newPage();
  await page.emulate({
    viewport: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
    userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) ' +
               'Chrome/124.0 Mobile Safari/537.36',
  });
  // This viewer asks for less motion: the page says what is coming, and
  // the viewer still decides.
  await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
  await page.goto(args.url);
  await page.waitForFunction(() => window.orbit565 && window.orbit565.state === 'ready', { timeout: 60000 });
  const prompt = await page.$eval('#prompt', (e) => e.textContent);
  const notice = await page.$eval('#notice', (e) => e.textContent);
  check(/^tap to start/.test(prompt), 'a touch screen is asked for a tap', prompt);
  check(/less motion/.test(notice), 'a viewer who asks for less motion is told before the start', notice);
  const readyAudio = await page.evaluate(() => window.orbit565.audio ? window.orbit565.audio.state : 'none');
  const box = await page.$eval('#screen', (e) => { const r = e.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; });
  await page.touchscreen.tap(Math.round(box[0] + box[2] / 2), Math.round(box[1] + box[3] / 2));
  await page.waitForFunction(() => window.orbit565.musicScheduled && window.orbit565.framesShown > 0,
                             { timeout: 5000 }).catch(() => {});
  await sleep(800);
  const started = await page.evaluate(() => ({
    state: window.orbit565.state, frames: window.orbit565.framesShown,
    audio: window.orbit565.audio ? window.orbit565.audio.state : 'none',
    scheduled: window.orbit565.musicScheduled,
  }));
  started.offset = await steadyOffset(page);
  check(started.state === 'running' && started.frames > 0 && started.audio === 'running' && started.scheduled &&
        started.offset !== null && Math.abs(started.offset) <= 20 && readyAudio !== 'none',
        'a tap starts the picture and the music together (the context made before it)',
        'context ' + readyAudio + ' before the tap; ' +
        started.state + ', ' + started.frames + ' frames, audio ' + started.audio + ', music scheduled ' +
        started.scheduled + ', picture - sound ' + (started.offset === null ? 'none' : started.offset.toFixed(1) + ' ms'));

  // The controls by touch at a phone's size: a tap on the picture brings
  // them up or puts them away; each is on screen and big enough for a
  // finger; a tap on the play button pauses and plays on in step.
  const tapAt = async (selector) => {
    const r = await page.$eval(selector, (e) => { const b = e.getBoundingClientRect(); return [b.x, b.y, b.width, b.height]; });
    await page.touchscreen.tap(Math.round(r[0] + r[2] / 2), Math.round(r[1] + r[3] / 2));
  };
  const shownBefore = await page.evaluate(() => document.body.classList.contains('controls'));
  await tapAt('#screen');
  const shownAfter = await page.evaluate(() => document.body.classList.contains('controls'));
  if (!shownAfter) await tapAt('#screen');
  const boxes = await page.evaluate(() => ['play', 'seek', 'mute', 'fullscreen'].map((id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return { id, fits: r.left >= 0 && r.right <= innerWidth && r.bottom <= innerHeight && r.height >= 44 && r.width >= 44 };
  }));
  check(shownAfter !== shownBefore && boxes.every((b) => b.fits),
        'a tap toggles the controls, each on screen and at least 44 px at 390 x 844',
        'shown ' + shownBefore + ' -> ' + shownAfter + '; ' + boxes.map((b) => b.id + (b.fits ? ' fits' : ' does not fit')).join(', '));
  await tapAt('#play');
  const tapPaused = await page.evaluate(() => window.orbit565.paused);
  await tapAt('#play');
  await sleep(900);
  const tapResumed = await page.evaluate(() => ({ paused: window.orbit565.paused }));
  tapResumed.offset = await steadyOffset(page);
  check(tapPaused && !tapResumed.paused && tapResumed.offset !== null && Math.abs(tapResumed.offset) <= 20,
        'a tap on the play button pauses, another plays on in step with the sound',
        'paused ' + tapPaused + ', then paused ' + tapResumed.paused + ', picture - sound ' +
        (tapResumed.offset === null ? 'none' : tapResumed.offset.toFixed(1) + ' ms'));
  await page.close();
}

// The single-file page, opened from disk, plays: the picture is the native
// frame and the music runs.
async function checkSingleFile(browser, args, dir) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto('file://' + path.resolve(args.page, 'orbit565.html'));
  await page.waitForFunction(() => window.orbit565 && ['ready', 'failed'].includes(window.orbit565.state),
                             { timeout: 60000 }).catch(() => {});
  const state = await page.evaluate(() => window.orbit565 ? window.orbit565.state + ' ' + window.orbit565.failure : 'none');
  check(state.startsWith('ready'), 'the single-file page loads from file://', state);
  if (!state.startsWith('ready')) return;
  await page.click('#screen');
  await page.waitForFunction(() => window.orbit565.musicScheduled && window.orbit565.framesShown > 0,
                             { timeout: 5000 }).catch(() => {});
  const audio = await page.evaluate(() => window.orbit565.audio ? window.orbit565.audio.state : 'none');
  check(audio === 'running', 'the single-file page plays its music', audio);
  await checkFrameAgainstNative(page, args, dir, 600, 'single file');
  check(errors.length === 0, 'no errors on the single-file page', errors.join(' | '));
  await page.close();
}

// The files the service worker keeps, once it has kept them all in its one
// cache (run in the page).
async function keptFiles() {
  await navigator.serviceWorker.ready;
  for (let i = 0; i < 100; i++) {
    const names = (await caches.keys()).filter((name) => name.startsWith('orbit565'));
    if (names.length === 1) {
      const keys = await (await caches.open(names[0])).keys();
      if (keys.length >= 11) return keys.length;
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return 0;
}

// Records the handlers the page gives the system's media controls, so the
// test can press them as a headset would.
function recordMediaActions(page) {
  return page.evaluateOnNewDocument(() => {
    window.mediaActions = {};
    if (!navigator.mediaSession) return;
    const set = navigator.mediaSession.setActionHandler.bind(navigator.mediaSession);
    navigator.mediaSession.setActionHandler = (name, handler) => {
      window.mediaActions[name] = handler;
      set(name, handler);
    };
  });
}

// The picture less the sound as the viewer has it: the median of five reads
// 40 ms apart (null while no music is heard). One read between two frame
// callbacks can catch the audio clock mid-step on a loaded machine; the page
// moves its clock back within a frame at the next callback.
async function steadyOffset(page) {
  return page.evaluate(async () => {
    const reads = [];
    for (let i = 0; i < 5; i++) {
      const offset = window.orbit565.soundOffsetMs();
      if (offset === null) return null;
      reads.push(offset);
      if (i < 4) await new Promise((resolve) => setTimeout(resolve, 40));
    }
    return reads.sort((a, b) => a - b)[2];
  });
}

async function playState(page) {
  const state = await page.evaluate(() => ({
    state: window.orbit565.state, paused: window.orbit565.paused, ms: window.orbit565.shownFrameMs,
    seeks: window.orbit565.seeks,
    shown: document.body.classList.contains('controls'),
    label: document.getElementById('play').getAttribute('aria-label'),
    volume: window.orbit565.volume(), runTimeMs: window.orbit565.runTimeMs,
    lastFrameMs: window.orbit565.lastFrameMs,
  }));
  state.offset = await steadyOffset(page);
  return state;
}

function describe(state) {
  return state.state + (state.paused ? ' paused' : '') + ' at ' + state.ms + ' ms, picture - sound ' +
         (state.offset === null ? 'none' : state.offset.toFixed(1) + ' ms');
}

// The canvas is the native --frame of its time (expected: that time), or,
// at 0 ms, black.
async function checkCanvas(page, args, dir, label, expected) {
  const frame = await readFrame(page);
  const right = expected === undefined || frame.ms === expected;
  if (frame.ms === 0) {
    check(right && pixel(frame.rgba, 200, 112) === '0,0,0' && pixel(frame.rgba, 0, 0) === '0,0,0',
          label + ': the canvas is black at 0 ms', pixel(frame.rgba, 200, 112));
    return;
  }
  if (frame.ms < 0) {
    check(false, label + ': the canvas holds a frame', 'none');
    return;
  }
  const result = compareFrames(frame.rgba, nativeFrame(args.demo, frame.ms, dir));
  check(right && result.differing === 0, label + ': the canvas equals the native --frame ' + frame.ms,
        (right ? '' : 'expected ' + expected + ' ms; ') + result.differing + ' pixels differ' +
        (result.first ? '; ' + result.first : ''));
}

// The controls during a run: by keyboard (Space/K, arrows, J/L, Home, M,
// Tab to each control), by the system's media controls, by the mouse; each
// seek shows the native frame of its time, and playing on after a pause or
// a seek keeps the picture within a frame of the sound.
async function checkControls(page, args, dir) {
  // A seek lands on a frame the run shows: from 20 ms to its last frame.
  const lastFrame = (await playState(page)).lastFrameMs;

  // Space pauses: the picture holds, the music stops, the controls stay.
  await page.keyboard.press('Space');
  await sleep(400);
  const paused = await playState(page);
  await sleep(400);
  const held = await playState(page);
  check(paused.paused && held.ms === paused.ms && held.offset === null && held.label === 'Play' && held.shown,
        'Space pauses: the picture holds, the music stops, the controls stay up',
        describe(paused) + ', then ' + describe(held) + ', button "' + held.label + '"');
  await checkCanvas(page, args, dir, 'paused', held.ms);

  // The keys move by their steps while paused, to exact frames.
  let at = held.ms;
  for (const [key, delta] of [['ArrowRight', 5000], ['l', 10000], ['ArrowLeft', -5000], ['j', -10000]]) {
    await page.keyboard.press(key);
    const after = await playState(page);
    const expected = Math.max(20, Math.min(at + delta, lastFrame));
    check(after.paused && after.ms === expected, key + ' seeks ' + delta / 1000 + ' s', describe(after));
    await checkCanvas(page, args, dir, key, expected);
    at = after.ms;
  }
  await page.keyboard.press('Home');
  await checkCanvas(page, args, dir, 'Home', 20);

  // The system's media controls: seek to a table of times (the last one past
  // the end, kept to the last frame), back by the default step, and play.
  const actions = await page.evaluate(() => Object.keys(window.mediaActions).sort().join(' '));
  check(['pause', 'play', 'seekbackward', 'seekforward', 'seekto'].every((name) => actions.includes(name)),
        'the page answers the system\'s media controls', actions);
  for (const [ms, expected] of [[20, 20], [9990, 9980], [100010, 100000], [10000000, lastFrame]]) {
    await page.evaluate((t) => window.mediaActions.seekto({ action: 'seekto', seekTime: t / 1000 }), ms);
    await checkCanvas(page, args, dir, 'media seek to ' + ms + ' ms', expected);
  }
  await page.evaluate(() => window.mediaActions.seekbackward({ action: 'seekbackward' }));
  await checkCanvas(page, args, dir, 'media seek backward', lastFrame - 5000);
  await page.evaluate(() => window.mediaActions.seekto({ action: 'seekto', seekTime: 30 }));
  await page.evaluate(() => window.mediaActions.play({ action: 'play' }));
  await sleep(900);
  const resumed = await playState(page);
  check(!resumed.paused && resumed.ms > 30000 && resumed.offset !== null && Math.abs(resumed.offset) <= 20 &&
        resumed.label === 'Pause', 'playing on after a seek: picture and sound in step', describe(resumed));
  await checkCanvas(page, args, dir, 'after playing on');

  // Seeks while playing: the music follows.
  const before = await playState(page);
  await page.keyboard.press('ArrowRight');
  await sleep(900);
  const moved = await playState(page);
  // (Under 10 s on: the frames played while the keys and the seek were on
  // their way, on a loaded machine up to a few seconds, are not a 10 s jump.)
  check(moved.seeks > before.seeks && moved.ms >= before.ms + 5000 && moved.ms < before.ms + 9000 &&
        moved.offset !== null && Math.abs(moved.offset) <= 20,
        'Right while playing: 5 s on, the sound with the picture', describe(before) + ' -> ' + describe(moved));
  await checkCanvas(page, args, dir, 'after Right while playing');

  // Pause and resume through the media controls, then K: both in step.
  await page.evaluate(() => window.mediaActions.pause({ action: 'pause' }));
  const mediaPaused = await playState(page);
  await sleep(300);
  await page.keyboard.press('k');
  await sleep(900);
  const kResumed = await playState(page);
  check(mediaPaused.paused && !kResumed.paused && kResumed.ms > mediaPaused.ms && kResumed.offset !== null &&
        Math.abs(kResumed.offset) <= 20, 'media pause, then K plays on in step with the sound',
        describe(mediaPaused) + ' -> ' + describe(kResumed));

  // Keyboard alone: Tab reaches every control in order, each labelled.
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  const reached = [];
  for (let i = 0; i < 5; i++) {
    await page.keyboard.press('Tab');
    reached.push(await page.evaluate(() => {
      const e = document.activeElement;
      return e.id + ':' + (e.getAttribute('aria-label') || '') + ':' + document.body.classList.contains('controls');
    }));
  }
  check(reached.join(' ') === 'play:Pause:true seek:Position:true mute:Mute:true volume:Volume:true ' +
        'fullscreen:Full screen:true', 'Tab reaches each labelled control, and they show', reached.join(' '));
  // On the volume slider (reached above, one back): its own arrows; M mutes.
  await page.keyboard.down('Shift');
  await page.keyboard.press('Tab');
  await page.keyboard.up('Shift');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  const lower = await playState(page);
  await page.keyboard.press('m');
  const muted = await playState(page);
  const muteLabel = await page.$eval('#mute', (e) => e.getAttribute('aria-label'));
  await page.keyboard.press('m');
  const unmuted = await playState(page);
  check(Math.abs(lower.volume - 0.9) < 1e-6 && muted.volume === 0 && muteLabel === 'Unmute' &&
        Math.abs(unmuted.volume - 0.9) < 1e-6, 'the volume slider by its keys, M mutes and unmutes',
        lower.volume + ', ' + muted.volume + ' "' + muteLabel + '", ' + unmuted.volume);
  // Enter on the focused play button pauses and plays on.
  await page.focus('#play');
  await page.keyboard.press('Enter');
  const enterPaused = await playState(page);
  await page.keyboard.press('Enter');
  await sleep(900);
  const enterResumed = await playState(page);
  check(enterPaused.paused && !enterResumed.paused && Math.abs(enterResumed.offset) <= 20,
        'Enter on the play button pauses and plays on', describe(enterPaused) + ' -> ' + describe(enterResumed));
  await page.evaluate(() => document.activeElement && document.activeElement.blur());

  // The mouse: the mute button, a click on the position bar.
  await page.click('#mute');
  const clickMuted = await playState(page);
  await page.click('#mute');
  const clickUnmuted = await playState(page);
  check(clickMuted.volume === 0 && Math.abs(clickUnmuted.volume - 0.9) < 1e-6, 'a click on the mute button mutes and unmutes',
        clickMuted.volume + ', ' + clickUnmuted.volume);
  await page.click('#fullscreen');
  await page.waitForFunction(() => document.fullscreenElement !== null, { timeout: 5000 }).catch(() => {});
  const fullOn = await page.evaluate(() => document.fullscreenElement !== null);
  await page.click('#fullscreen');
  await page.waitForFunction(() => document.fullscreenElement === null, { timeout: 5000 }).catch(() => {});
  const fullOff = await playState(page);
  const fullOffNow = await page.evaluate(() => document.fullscreenElement !== null);
  check(fullOn && !fullOffNow && fullOff.state === 'running' && !fullOff.paused,
        'the full screen button enters and leaves full screen, the run goes on', 'entered ' + fullOn + ', then ' + describe(fullOff));
  const bar = await page.$eval('#seek', (e) => { const r = e.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; });
  await page.mouse.click(Math.round(bar[0] + bar[2] / 4), Math.round(bar[1] + bar[3] / 2));
  const clicked = await playState(page);
  const said = await page.$eval('#seek', (e) => e.getAttribute('aria-valuetext'));
  check(Math.abs(clicked.ms - lastFrame / 4) < lastFrame / 20 && /^\d+:\d\d of 2:47$/.test(said),
        'a click a quarter along the position bar seeks there, and it says where', describe(clicked) + ', "' + said + '"');
  await checkCanvas(page, args, dir, 'position bar');

  // Out of the way while watching: gone 3 s after the pointer rests on the
  // picture, back when it moves.
  await page.mouse.move(640, 300);
  await sleep(3600);
  const faded = await page.evaluate(() => ({
    shown: document.body.classList.contains('controls'),
    opacity: getComputedStyle(document.getElementById('controls')).opacity,
  }));
  await page.mouse.move(650, 310);
  const back = await playState(page);
  check(!faded.shown && Number(faded.opacity) < 0.05 && back.shown,
        'the controls fade while watching and come back with the pointer',
        'shown ' + faded.shown + ', opacity ' + faded.opacity + ', then shown ' + back.shown);

  // A page that got no callbacks for 1.5 s (a hidden tab) jumps to the frame
  // of now with one exact seek instead of playing 75 steps at once.
  await page.evaluate(() => {
    window.orbit565.maxStepsPerCallback = 0;
    window.orbit565.catchUpSeeks = 0;
    const until = performance.now() + 1500;
    while (performance.now() < until) { /* no callbacks */ }
  });
  await sleep(2000);
  const caught = await page.evaluate(() => ({ seeks: window.orbit565.catchUpSeeks, steps: window.orbit565.maxStepsPerCallback }));
  check(caught.seeks >= 1 && caught.steps <= 25, 'after 1.5 s without callbacks the picture jumps there in one seek',
        caught.seeks + ' catch-up seek(s), at most ' + caught.steps + ' steps in a callback');
  await checkCanvas(page, args, dir, 'after catching up');
}

// The end of a run, as the native live loop ends it: played on from 2 s
// before the end, the run's last frame on the canvas is the last frame a run
// shows (LastFrameMs, 166,900 ms with the embedded music, the frame before
// the music's end), the native --frame of that time, and then the run ends
// with the music.
async function checkRunEnd(page, args, dir) {
  const lastFrame = (await playState(page)).lastFrameMs;
  // Every frame put on the canvas, kept as it was shown (the end clears it).
  await page.evaluate(() => {
    const show = window.Module.orbitShowFrame;
    window.Module.orbitShowFrame = (address) => {
      show(address);
      window.lastShownRgba = window.orbit565.readFrame().rgba;
    };
  });
  await page.evaluate((t) => window.mediaActions.seekto({ action: 'seekto', seekTime: t / 1000 }), lastFrame - 2000);
  await page.waitForFunction(() => window.orbit565.state !== 'running', { timeout: 15000 }).catch(() => {});
  const ended = await page.evaluate(() => ({
    state: window.orbit565.state, reason: window.orbit565.endReason, ms: window.orbit565.shownFrameMs,
    rgba: window.lastShownRgba,
  }));
  check(ended.state === 'ended' && ended.reason === 'music' && ended.ms === lastFrame,
        'the run ends with the music after showing its last frame, ' + lastFrame + ' ms',
        ended.state + ', ' + ended.reason + ', last frame shown ' + ended.ms + ' ms');
  const result = compareFrames(new Uint8Array(Buffer.from(ended.rgba || '', 'base64')),
                               nativeFrame(args.demo, lastFrame, dir));
  check(result.differing === 0, 'the last frame shown equals the native --frame ' + lastFrame,
        result.differing + ' pixels differ' + (result.first ? '; ' + result.first : ''));
}

// The service worker over releases and a server's bad answers: a new
// release's worker deletes the older caches and the files its list no
// longer names; a 404 for a file it keeps is answered from the cache; an
// answer no cache may keep (Vary: *) still reaches the page.
async function checkServiceWorker(browser, args) {
  const behaviour = { missing: [], vary: false, swExtra: '' };
  const server = await serve(args.page, [], behaviour);
  const url = 'http://127.0.0.1:' + server.address().port + '/';
  const page = await browser.newPage();
  const ready = () => page.waitForFunction(() => window.orbit565 && ['ready', 'failed'].includes(window.orbit565.state),
                                           { timeout: 60000 }).then(() => page.evaluate(() => window.orbit565.state + ' ' +
                                           window.orbit565.failure), () => 'not ready');
  try {
    await page.goto(url);
    await ready();
    const kept = await page.evaluate(keptFiles);
    // What an older release left: its own cache, and a hashed file this
    // release no longer names.
    await page.evaluate(async () => {
      await (await caches.open('orbit565-0.0.1')).put('index.0123456789.wasm', new Response('old'));
      const name = (await caches.keys()).find((n) => n.startsWith('orbit565-') && n !== 'orbit565-0.0.1');
      await (await caches.open(name)).put('decode.0123456789.wasm', new Response('old'));
    });
    behaviour.swExtra = '\n// the next release\n';
    const pruned = await page.evaluate(async () => {
      const registration = await navigator.serviceWorker.getRegistration();
      const old = registration.active;
      await registration.update();
      for (let i = 0; i < 100 && registration.active === old; i++) await new Promise((r) => setTimeout(r, 100));
      for (let i = 0; i < 50 && registration.active && registration.active.state !== 'activated'; i++) {
        await new Promise((r) => setTimeout(r, 100));
      }
      const names = (await caches.keys()).filter((n) => n.startsWith('orbit565'));
      const files = names.length === 1 ? (await (await caches.open(names[0])).keys()).map((r) => r.url) : [];
      return { replaced: registration.active !== old, names, files: files.length,
               stale: files.filter((f) => /0123456789/.test(f)).length };
    });
    check(kept >= 11 && pruned.replaced && pruned.names.length === 1 && pruned.files >= 11 && pruned.stale === 0,
          'a new service worker deletes the older caches and the files no longer named',
          kept + ' files kept; replaced ' + pruned.replaced + ', caches ' + pruned.names.join(' ') + ', ' +
          pruned.files + ' files, ' + pruned.stale + ' stale');

    // The server answers 404 for both modules: the kept copies answer.
    behaviour.swExtra = '';
    behaviour.missing = ['index.wasm', 'decode.wasm', 'index.js'];
    await page.reload();
    const fallback = await ready();
    check(fallback.startsWith('ready'), 'a 404 for a file the service worker keeps is answered from its copy', fallback);

    // Answers no cache may keep: the page still gets the network's.
    behaviour.missing = [];
    behaviour.vary = true;
    await page.reload();
    const refused = await ready();
    const fresh = await page.evaluate(async () => (await fetch('manifest.webmanifest')).headers.get('X-Orbit-Fresh'));
    check(refused.startsWith('ready') && fresh === '1', 'answers the cache refuses still reach the page',
          refused + ', network answer ' + fresh);
  } finally {
    await page.close();
    server.close();
  }
}

async function main() {
  const args = parseArgs(process.argv);
  for (const file of [args.demo, args['expected-pcm']]) {
    if (!fs.existsSync(file)) throw new Error(file + ' is missing: build the native demo first (make build)');
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orbit565-web-'));
  // A page some other server already serves (--url: the unpacked web
  // download) gets the checks that need no server of our own.
  const server = args.page ? await serve(args.page) : null;
  const url = server ? 'http://127.0.0.1:' + server.address().port + '/' : args.url;
  args.url = url;
  // The network is closed and the profile must be new: no updates, no sync,
  // no first-run work; the autoplay rule is lifted so the test's synthetic
  // click needs no real user.
  const browser = await puppeteer.launch({
    executablePath: args.chromium,
    headless: true,
    userDataDir: path.join(dir, 'profile'),
    args: CHROMIUM_ARGS.concat(['--autoplay-policy=no-user-gesture-required']),
  });
  // Sound only after a real gesture, as a browser treats a page by default.
  const strict = await puppeteer.launch({
    executablePath: args.chromium,
    headless: true,
    userDataDir: path.join(dir, 'strict-profile'),
    args: CHROMIUM_ARGS.concat(['--autoplay-policy=user-gesture-required']),
  });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 720 });
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(String(error)));
    page.on('console', (message) => {
      if (message.type() === 'error') pageErrors.push(message.text());
    });

    // Loading: the bar is on the canvas once the page is ready.
    await recordMediaActions(page);
    await page.goto(url);
    await page.waitForFunction(() => window.orbit565 && ['ready', 'failed'].includes(window.orbit565.state),
                               { timeout: 120000 });
    const loaded = await readFrame(page);
    check(loaded.state === 'ready', 'the page loads, builds its content and decodes the music');
    check(pixel(loaded.rgba, 60, 113) === '248,156,88' && pixel(loaded.rgba, 149, 112) === '248,156,88',
          'the loading bar shows four steps', 'x 60: ' + pixel(loaded.rgba, 60, 113) + ', x 149: ' +
          pixel(loaded.rgba, 149, 112));
    check(pixel(loaded.rgba, 151, 113) === '0,0,8' && pixel(loaded.rgba, 10, 10) === '0,0,8',
          'the loading frame is dark blue beyond the bar', pixel(loaded.rgba, 151, 113));
    const conventions = await page.evaluate(() => ({
      title: document.title, live: document.getElementById('prompt').getAttribute('aria-live'),
      label: document.getElementById('screen').getAttribute('aria-label') || '',
      prompt: document.getElementById('prompt').textContent,
    }));
    // The version label is legible (WCAG AA: contrast 4.5 on black), and
    // the audio context is made before the start gesture.
    const version = await page.evaluate(() => ({
      color: getComputedStyle(document.getElementById('version')).color,
      audio: window.orbit565.audio ? window.orbit565.audio.constructor.name : 'none',
    }));
    const channel = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
    const [r, g, b] = version.color.match(/\d+/g).map(Number);
    const contrast = (0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b) + 0.05) / 0.05;
    check(contrast >= 4.5, 'the version label has AA contrast on black', version.color + ': ' + contrast.toFixed(2));
    check(version.audio === 'AudioContext', 'the audio context is made before the start gesture', version.audio);
    // Installable: the manifest names PNG icons of 192 and 512 px and a
    // maskable one, each the size it says (the browser's copy of it).
    const manifest = await page.evaluate(async () => {
      const link = document.querySelector('link[rel=manifest]');
      const text = await (await fetch(link.href)).json();
      return text.icons;
    });
    const icons = [];
    for (const icon of manifest.filter((i) => i.type === 'image/png')) {
      const file = path.join(dir, 'manifest-' + path.basename(icon.src));
      const body = await page.evaluate(async (src) => {
        const bytes = new Uint8Array(await (await fetch(src)).arrayBuffer());
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        return btoa(text);
      }, icon.src);
      fs.writeFileSync(file, Buffer.from(body, 'base64'));
      const png = readPng(file);
      icons.push(icon.sizes + ' ' + (icon.purpose || 'any') + (icon.sizes === png.width + 'x' + png.height ? '' : ' but ' +
                 png.width + 'x' + png.height));
    }
    check(icons.includes('192x192 any') && icons.includes('512x512 any') && icons.includes('512x512 maskable'),
          'the manifest names PNG icons of 192 and 512 px and a maskable one', icons.join(', '));
    check(/demo/.test(conventions.title) && conventions.live === 'polite' && conventions.label.length > 20 &&
          /^click or press a key to start/.test(conventions.prompt),
          'the page says what it is: title, labelled canvas, a live prompt',
          conventions.title + ' / ' + conventions.live + ' / ' + conventions.prompt);

    // The picture keeps its 16:9 shape in any window, centred with black bars.
    const boxes = [];
    for (const [width, height] of [[1000, 800], [1200, 400]]) {
      await page.setViewport({ width, height });
      boxes.push(await page.evaluate(() => {
        const r = document.getElementById('screen').getBoundingClientRect();
        return [r.left, r.top, r.width, r.height].map((v) => Math.round(v * 10) / 10).join(' ');
      }));
    }
    await page.setViewport({ width: 1280, height: 720 });
    check(boxes[0] === '0 118.8 1000 562.5' && boxes[1] === '244.4 0 711.1 400',
          'the canvas is scaled with the page and letterboxed', boxes.join(' / '));

    // The start gesture: the scene replaces the loading bar.
    await page.click('#screen');
    await page.waitForFunction(() => window.orbit565.framesShown > 0, { timeout: 10000 });
    const first = await readFrame(page);
    check(first.state === 'running' && pixel(first.rgba, 0, 0) === '8,4,24' && pixel(first.rgba, 399, 224) === '8,4,24',
          'a click starts the scene over its dark blue background', pixel(first.rgba, 0, 0));

    const audio = await page.evaluate(async () => {
      const context = window.orbit565.audio;
      const before = context.currentTime;
      await new Promise((resolve) => setTimeout(resolve, 300));
      return { state: context.state, advanced: context.currentTime - before, rate: context.sampleRate };
    });
    check(audio.state === 'running' && audio.advanced > 0, 'the audio context runs',
          audio.state + ', ' + audio.advanced.toFixed(3) + ' s in 0.3 s at ' + audio.rate + ' Hz');

    await checkFrameAgainstNative(page, args, dir, 700, 'first run, early');

    // Full screen on request, and back, without ending the run.
    await page.keyboard.press('f');
    await page.waitForFunction(() => document.fullscreenElement !== null, { timeout: 5000 }).catch(() => {});
    const entered = await page.evaluate(() => document.fullscreenElement !== null);
    await page.keyboard.press('f');
    await page.waitForFunction(() => document.fullscreenElement === null, { timeout: 5000 }).catch(() => {});
    const left = await page.evaluate(() => ({ full: document.fullscreenElement !== null, state: window.orbit565.state }));
    check(entered && !left.full && left.state === 'running', 'F enters and leaves full screen, the run goes on',
          'entered ' + entered + ', then full screen ' + left.full + ', ' + left.state);

    await checkFrameAgainstNative(page, args, dir, 1000, 'first run, later');

    // The music handed to WebAudio while it played: the native stream's
    // samples, every one.
    await page.waitForFunction(() => window.orbit565.musicPulled(), { timeout: 120000 });
    const music = await page.evaluate(() => window.orbit565.musicHash());
    const pcmFile = path.join(dir, 'expected.raw');
    childProcess.execFileSync(args['expected-pcm'], [pcmFile], { stdio: 'inherit' });
    const pcm = fs.readFileSync(pcmFile);
    check(music.frames === pcm.length / 4 && music.hash === fnv1a(pcm),
          'the page plays the native stream\'s samples',
          music.frames + ' frames, hash ' + music.hash + ' vs ' + pcm.length / 4 + ', ' + fnv1a(pcm));
    const late = await page.evaluate(() => window.orbit565.lateMusicPieces);
    check(late === 0, 'every piece of music was made before its time', late + ' late');
    await checkFrameAgainstNative(page, args, dir, 0, 'first run, after the music is made');

    // The audio clock stalls for 600 ms: the picture waits for the sound and
    // then goes on with it, its frames still the exact frames of their times.
    // On a loaded machine the move may come in more than one step: what
    // counts is how far the clock moved in all.
    const before = await page.evaluate(() => ({ moves: window.orbit565.clockMoves,
                                                moved: window.orbit565.clockMovedMs }));
    await page.evaluate(async () => {
      await window.orbit565.audio.suspend();
      await new Promise((resolve) => setTimeout(resolve, 600));
      await window.orbit565.audio.resume();
    });
    await sleep(600);
    const sync = await page.evaluate(() => ({
      moves: window.orbit565.clockMoves, moved: window.orbit565.clockMovedMs,
    }));
    sync.offset = await steadyOffset(page);
    check(sync.moves > before.moves && sync.moved - before.moved >= 400 && sync.offset !== null && Math.abs(sync.offset) <= 20,
          'after the audio clock stalls the picture is back on the sound',
          'moved ' + (sync.moves - before.moves) + ' time(s), by ' + (sync.moved - before.moved) +
          ' ms in all; picture - sound ' +
          (sync.offset === null ? 'none' : sync.offset.toFixed(1) + ' ms'));
    await checkFrameAgainstNative(page, args, dir, 0, 'first run, after the stall');

    // Escape ends the run: the loop stops, the sound stops, the canvas clears.
    await page.keyboard.press('Escape');
    await sleep(300);
    const ended = await page.evaluate(() => ({
      state: window.orbit565.state, reason: window.orbit565.endReason,
      audio: window.orbit565.audio.state, shown: window.orbit565.shownFrameMs,
    }));
    await sleep(300);
    const after = await readFrame(page);
    check(ended.state === 'ended' && ended.reason === 'escape', 'Escape ends the demo', ended.state + ', ' + ended.reason);
    check(ended.audio === 'suspended', 'the sound stops with it', ended.audio);
    check(after.ms === ended.shown && pixel(after.rgba, 200, 112) === '0,0,0', 'no frame is drawn after it',
          'shown ' + ended.shown + ' then ' + after.ms);

    // A key starts it again, from the start of the sequence.
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.orbit565.state === 'running' && window.orbit565.framesShown > 0,
                               { timeout: 10000 });
    await checkFrameAgainstNative(page, args, dir, 500, 'second run');

    // The keys again during a run: '?' shows them, and again hides them.
    await page.keyboard.press('?');
    const hint = await page.evaluate(() => ({
      shown: getComputedStyle(document.getElementById('prompt')).display !== 'none',
      text: document.getElementById('prompt').textContent, state: window.orbit565.state,
    }));
    await page.keyboard.press('?');
    const hidden = await page.evaluate(() => getComputedStyle(document.getElementById('prompt')).display === 'none');
    check(hint.shown && /Esc/.test(hint.text) && hint.state === 'running' && hidden,
          '? shows the keys during a run and hides them again', hint.text);

    await checkControls(page, args, dir);
    await checkRunEnd(page, args, dir);

    const report = await page.evaluate(() => window.orbit565);
    const t = report.timings;
    console.log('timings (ms since navigation): module ready ' + t.moduleReady.toFixed(0) +
                ', content built ' + t.contentBuilt.toFixed(0) + ', decoder ready ' + t.decoderReady.toFixed(0) +
                ', music decoded ' + t.musicDecoded.toFixed(0) +
                ', ready ' + t.ready.toFixed(0) + ', music made ' + t.musicPulled.toFixed(0) +
                '; start to first scene frame ' +
                (t.firstSceneFrame - t.started).toFixed(0) + '; largest clock lag ' + report.maxLagMs + ' ms');
    check(pageErrors.length === 0, 'no errors on the page', pageErrors.join(' | '));

    if (!server) {
      await page.close();
      await checkTouchStart(strict, args);
    } else {
      // A second visit with no network at all: the service worker kept the
      // page's files on the first.
      const kept = await page.evaluate(keptFiles);
      // The page's network off where the browser can do that, and the server
      // gone in any case (the service worker's own fetches are not the page's).
      await page.setOfflineMode(true).catch(() => {});
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
      await page.reload();
      await page.waitForFunction(() => window.orbit565 && ['ready', 'failed'].includes(window.orbit565.state),
                                 { timeout: 60000 }).catch(() => {});
      await page.click('#screen');
      await page.waitForFunction(() => window.orbit565.framesShown > 0 && window.orbit565.musicScheduled,
                                 { timeout: 10000 }).catch(() => {});
      const offline = await page.evaluate(() => ({
        state: window.orbit565.state, frames: window.orbit565.framesShown, failure: window.orbit565.failure,
      }));
      check(kept >= 11 && offline.state === 'running' && offline.frames > 0,
            'a second visit plays with no network', kept + ' files kept; ' + offline.state + ' ' + offline.failure);
      await page.close();

      const again = await serve(args.page);
      args.url = 'http://127.0.0.1:' + again.address().port + '/';
      try {
        await checkTouchStart(strict, args);
        await checkServiceWorker(browser, args);
        await checkSingleFile(strict, args, dir);
        await checkFailures(strict, args);
      } finally {
        again.close();
      }
    }
  } finally {
    await browser.close();
    await strict.close();
    if (server) server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  if (failures) {
    console.log(failures + ' check(s) failed');
    process.exit(1);
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
