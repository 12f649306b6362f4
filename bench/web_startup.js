// web_startup.js — how fast the web page is ready, against the native demo
// on the same machine in the same run. A measurement, not a test: it reports
// and never fails on a figure.
//
// Each web run is cold: a new Chromium profile (no HTTP cache, no compiled
// code cache, no service worker), the page served from 127.0.0.1. Reported
// per run and as medians, in milliseconds since the navigation started:
//   ready          the prompt is up and a gesture starts the demo
//   samples made   every sample of the song is on the page (ready + how long)
// and the steps on the way (module ready, content built, decoder ready,
// music decoded), the main thread's longest task, and each module's memory
// use (its highest address used against its linear memory).
// Then the native demo's start-up under Xvfb (bench/present_fps.py), whose
// "first frame" line is its first scene frame after exec.
//
// Usage: NODE_PATH=build-web/npm/node_modules node bench/web_startup.js
//          [--page build-web] [--chromium /usr/bin/chromium] [--runs 3] [--native build/src/orbit565]
//          [--native-size 1280x720]
// (make web and make test-web's web_test_deps install what it needs.)
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');
const { serve } = require('./serve_dir');

const HERE = __dirname;

function parseArgs(argv) {
  const args = {
    page: path.join(HERE, '..', 'build-web'),
    chromium: '/usr/bin/chromium',
    runs: '3',
    native: path.join(HERE, '..', 'build', 'src', 'orbit565'),
    'native-size': '1280x720',
  };
  for (let i = 2; i + 1 < argv.length; i += 2) args[argv[i].replace(/^--/, '')] = argv[i + 1];
  return args;
}

function median(values) {
  const sorted = values.slice().sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

async function coldRun(args, url, dir) {
  const browser = await puppeteer.launch({
    executablePath: args.chromium,
    headless: true,
    userDataDir: fs.mkdtempSync(path.join(dir, 'profile-')),
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--disable-dev-shm-usage', '--window-size=1280,720'],
  });
  try {
    const page = await browser.newPage();
    // The longest task on the page's main thread, from the browser's own
    // long-task reports.
    await page.evaluateOnNewDocument(() => {
      window.orbitLongestTask = 0;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) {
          window.orbitLongestTask = Math.max(window.orbitLongestTask, entry.duration);
        }
      }).observe({ type: 'longtask', buffered: true });
    });
    await page.goto(url);
    await page.waitForFunction(() => window.orbit565 && ['ready', 'failed'].includes(window.orbit565.state),
                               { timeout: 60000 });
    await page.waitForFunction(() => window.orbit565.state === 'failed' || window.orbit565.musicPulled(),
                               { timeout: 60000 });
    return await page.evaluate(() => ({
      state: window.orbit565.state, failure: window.orbit565.failure,
      timings: window.orbit565.timings, memory: window.orbit565.memory, longestTask: window.orbitLongestTask,
    }));
  } finally {
    await browser.close();
  }
}

function mib(bytes) { return (bytes / 1048576).toFixed(1) + ' MiB'; }

async function main() {
  const args = parseArgs(process.argv);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orbit565-web-bench-'));
  const server = await serve(args.page);
  const url = 'http://127.0.0.1:' + server.address().port + '/';
  const steps = ['scriptStarted', 'moduleReady', 'contentBuilt', 'decoderReady', 'musicDecoded', 'ready', 'musicPulled'];
  const runs = [];
  try {
    for (let i = 0; i < Number(args.runs); i++) {
      const run = await coldRun(args, url, dir);
      if (run.state === 'failed') throw new Error('the page failed: ' + run.failure);
      runs.push(run);
      const t = run.timings;
      console.log('web run ' + (i + 1) + ': ' + steps.map((s) => s + ' ' + t[s].toFixed(0)).join(', ') +
                  '; samples made ' + (t.musicPulled - t.ready).toFixed(0) + ' after ready' +
                  '; longest main-thread task ' + run.longestTask.toFixed(0));
      for (const part of [0, 1]) {
        console.log('  decoder ' + part + ': worker started ' + t['decoderStarted ' + part].toFixed(0) +
                    ', module ready ' + t['decoderReady ' + part].toFixed(0) +
                    ', its half made ' + t['decoderDone ' + part].toFixed(0));
      }
    }
  } finally {
    server.close();
  }
  const at = (step) => median(runs.map((r) => r.timings[step]));
  console.log('web, median of ' + runs.length + ' cold runs (ms since navigation): ' +
              steps.map((s) => s + ' ' + at(s).toFixed(0)).join(', '));
  console.log('web: navigation -> ready ' + at('ready').toFixed(0) + ' ms; samples made ' +
              median(runs.map((r) => r.timings.musicPulled - r.timings.ready)).toFixed(0) + ' ms after ready; ' +
              'longest main-thread task ' + median(runs.map((r) => r.longestTask)).toFixed(0) + ' ms');
  const memory = runs[runs.length - 1].memory;
  for (const name of Object.keys(memory)) {
    console.log('web memory, ' + name + ' module: highest address used ' + mib(memory[name].top) +
                ' of ' + mib(memory[name].bytes));
  }

  // The native demo's start-up on the same machine, now.
  if (fs.existsSync(args.native)) {
    console.log('native (' + args.native + ', Xvfb ' + args['native-size'] + '):');
    const out = childProcess.execFileSync('python3', [
      path.join(HERE, 'present_fps.py'), '--binary', args.native, '--sizes', args['native-size'],
      '--presenters', 'auto', '--startup-runs', args.runs, '--startup-wait', '4'], { encoding: 'utf8' });
    process.stdout.write(out);
  } else {
    console.log('native demo not found at ' + args.native + ': build it (make build) for its figures');
  }
  fs.rmSync(dir, { recursive: true, force: true });
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
