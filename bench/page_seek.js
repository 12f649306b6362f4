// page_seek.js — how long a seek takes on the web page, anywhere in the run.
// A measurement, not a test: it reports and never fails on a figure.
//
// Loads the page in headless Chromium (served from 127.0.0.1), starts a run,
// pauses it, and then seeks as the page's controls do (the media session's
// seek-to, which asks the module for the exact frame and puts it on the
// canvas), to every STEP ms of the run and to STEP - 20 ms after each (the
// frame just before the next step, where a seek has the most to replay).
// Reported: the module's time per seek (the page's own measurement) as the
// worst, the median and the worst's time, and the page module's memory
// (highest address used, linear memory) before and after the seeks.
//
// Usage: NODE_PATH=build-web/npm/node_modules node bench/page_seek.js
//          [--page build-web] [--chromium /usr/bin/chromium] [--step 1000]
// (make web and make test-web's web_test_deps install what it needs.)
'use strict';

const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

function parseArgs(argv) {
  const args = { page: path.join(__dirname, '..', 'build-web'), chromium: '/usr/bin/chromium', step: '1000' };
  for (let i = 2; i + 1 < argv.length; i += 2) args[argv[i].replace(/^--/, '')] = argv[i + 1];
  return args;
}

function serve(dir) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                  '.webmanifest': 'application/manifest+json', '.svg': 'image/svg+xml', '.png': 'image/png' };
  const server = http.createServer((request, response) => {
    const name = path.basename(decodeURIComponent(request.url.split('?')[0])) || 'index.html';
    const file = path.join(dir, name);
    if (!(path.extname(name) in types) || !fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(name)], 'Cache-Control': 'no-cache' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function main() {
  const args = parseArgs(process.argv);
  const step = Number(args.step);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orbit565-seek-'));
  const server = await serve(args.page);
  const browser = await puppeteer.launch({
    executablePath: args.chromium, headless: true, userDataDir: path.join(dir, 'profile'),
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
           '--autoplay-policy=no-user-gesture-required', '--window-size=1280,720'],
  });
  try {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(() => {
      window.mediaActions = {};
      if (!navigator.mediaSession) return;
      const set = navigator.mediaSession.setActionHandler.bind(navigator.mediaSession);
      navigator.mediaSession.setActionHandler = (name, handler) => { window.mediaActions[name] = handler; set(name, handler); };
    });
    await page.goto('http://127.0.0.1:' + server.address().port + '/');
    await page.waitForFunction(() => window.orbit565 && window.orbit565.state === 'ready', { timeout: 120000 });
    await page.click('#screen');
    await page.waitForFunction(() => window.orbit565.framesShown > 0, { timeout: 10000 });
    await page.keyboard.press('Space');
    const memory = () => page.evaluate(() => ({ top: Module._orbit_memory_top(), bytes: HEAP8.length }));
    const before = await memory();
    const runTimeMs = await page.evaluate(() => window.orbit565.runTimeMs);
    const times = [];
    for (let t = 0; t < runTimeMs; t += step) times.push(t, t + step - 20);
    const results = [];
    for (const t of times) {
      const took = await page.evaluate((ms) => {
        window.mediaActions.seekto({ action: 'seekto', seekTime: ms / 1000 });
        return { ms: window.orbit565.shownFrameMs, took: window.orbit565.lastSeekMs };
      }, t);
      results.push(took);
    }
    const after = await memory();
    const sorted = results.map((r) => r.took).sort((a, b) => a - b);
    const worst = results.reduce((a, b) => (b.took > a.took ? b : a));
    const mib = (n) => (n / 1048576).toFixed(1) + ' MiB';
    console.log('page seeks: ' + results.length + ' over ' + (runTimeMs / 1000).toFixed(1) + ' s; worst ' +
                worst.took.toFixed(1) + ' ms (to ' + worst.ms + ' ms), median ' +
                sorted[Math.floor(sorted.length / 2)].toFixed(1) + ' ms');
    console.log('page module memory: highest address ' + mib(before.top) + ' -> ' + mib(after.top) +
                ', linear memory ' + mib(before.bytes) + ' -> ' + mib(after.bytes));
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
