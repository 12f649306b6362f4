// browser_test.js — the web build as a viewer meets it, in Debian's headless
// Chromium: the page loads and shows the loading bar, the canvas is
// letterboxed, a click starts the scene, frames read back from the canvas
// equal the native demo's --frame PNGs at the same visual time, the audio
// context runs and the music handed to it is the native stream's samples,
// full screen comes and goes on request, Escape ends the run, and a second
// start plays the same frames again.
//
// Usage: node browser_test.js --page BUILD_WEB --chromium PATH
//                             --demo NATIVE_orbit565 --expected-pcm NATIVE_expected_pcm
// or, for a page some other server already serves (the unpacked web
// download), --url ADDRESS in place of --page.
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

// A static server for the page, on a free port of 127.0.0.1.
function serve(dir) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
  const server = http.createServer((request, response) => {
    const name = path.basename(decodeURIComponent(request.url.split('?')[0])) || 'index.html';
    const file = path.join(dir, name);
    if (!(path.extname(name) in types) || !fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(name)] });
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

async function main() {
  const args = parseArgs(process.argv);
  for (const file of [args.demo, args['expected-pcm']]) {
    if (!fs.existsSync(file)) throw new Error(file + ' is missing: build the native demo first (make build)');
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orbit565-web-'));
  const server = args.page ? await serve(args.page) : null;
  const url = server ? 'http://127.0.0.1:' + server.address().port + '/' : args.url;
  // The network is closed and the profile must be new: no updates, no sync,
  // no first-run work; the autoplay rule is lifted so the test's synthetic
  // click needs no real user.
  const browser = await puppeteer.launch({
    executablePath: args.chromium,
    headless: true,
    userDataDir: path.join(dir, 'profile'),
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--disable-dev-shm-usage', '--autoplay-policy=no-user-gesture-required', '--window-size=1280,720'],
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

    const report = await page.evaluate(() => window.orbit565);
    const t = report.timings;
    console.log('timings (ms since navigation): module ready ' + t.moduleReady.toFixed(0) +
                ', content built ' + t.contentBuilt.toFixed(0) + ', music decoded ' + t.musicDecoded.toFixed(0) +
                ', ready ' + t.ready.toFixed(0) + ', music made ' + t.musicPulled.toFixed(0) +
                '; start to first scene frame ' +
                (t.firstSceneFrame - t.started).toFixed(0) + '; largest clock lag ' + report.maxLagMs + ' ms');
    check(pageErrors.length === 0, 'no errors on the page', pageErrors.join(' | '));
  } finally {
    await browser.close();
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
