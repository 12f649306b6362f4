// web_seek.js — how fast the web page's module moves a run to a frame
// (orbit_web_seek), in headless Chromium: the first seek to the last frame,
// with no snapshot kept yet, and then every frame of the run sought once in
// a scattered order: the mean, the 99th percentile and the slowest (on a
// busy machine the slowest is the scheduler's, not the seek's). A measurement, not a test: it
// reports and never fails on a figure.
//
// Usage: NODE_PATH=build-web/npm/node_modules node bench/web_seek.js
//          [--page build-web] [--chromium /usr/bin/chromium]
// (make web and make test-web's web_test_deps install what it needs.)
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');
const { serve } = require('./serve_dir');

function parseArgs(argv) {
  const args = { page: path.join(__dirname, '..', 'build-web'), chromium: '/usr/bin/chromium' };
  for (let i = 2; i + 1 < argv.length; i += 2) args[argv[i].replace(/^--/, '')] = argv[i + 1];
  return args;
}

async function main() {
  const args = parseArgs(process.argv);
  const server = await serve(args.page);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orbit565-web-seek-'));
  const browser = await puppeteer.launch({
    executablePath: args.chromium,
    headless: true,
    userDataDir: dir,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-dev-shm-usage'],
  });
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForFunction(() => window.orbit565 && ['ready', 'failed'].includes(window.orbit565.state),
                               { timeout: 120000 });
    const result = await page.evaluate(() => {
      const seek = (ms) => Module._orbit_web_seek(ms);
      const runTime = Module._orbit_web_run_time_ms();
      let begin = performance.now();
      const last = seek(1 << 30);  // clamped to the last frame
      const cold = performance.now() - begin;
      const frames = last / 20;
      let worst = 0, worstAt = 0, total = 0;
      const times = [];
      for (let i = 0, f = 0; i < frames; ++i, f = (f + 4099) % frames) {
        const ms = (f + 1) * 20;
        begin = performance.now();
        seek(ms);
        const took = performance.now() - begin;
        total += took;
        times.push(took);
        if (took > worst) { worst = took; worstAt = ms; }
      }
      times.sort((a, b) => a - b);
      const p99 = times[Math.floor(times.length * 0.99)];
      return { state: window.orbit565.state, runTime, last, cold, mean: total / frames, p99, worst, worstAt, frames };
    });
    console.log(`web seek (${result.state}, run time ${result.runTime} ms): first seek to the last frame ` +
                `(${result.last} ms) ${result.cold.toFixed(1)} ms; every frame (${result.frames}) sought once: ` +
                `mean ${result.mean.toFixed(3)} ms, 99th percentile ${result.p99.toFixed(1)} ms, worst ${result.worst.toFixed(1)} ms (at ${result.worstAt} ms)`);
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
