// loader.js — the page's start-up, run before the module's script
// (index.js); the build puts it inside the page where page.html names it, so
// it runs while the page is read. It holds the page's state (window.orbit565,
// also read by the tests), what the page says when something is missing, the
// music's two workers (one per half of the song, started first thing so that
// their download and decode run beside the module's), and the module's
// loader hooks. The rest of the platform (music.js, frames.js, controls.js,
// input.js, hooks.js) runs inside index.js (emscripten's --pre-js) and
// registers itself, as this file does, on the one namespace object
// window.orbitPage; no file declares any other global.
'use strict';

var orbitPage = window.orbitPage = {
  demo: {
    state: 'loading',        // loading, ready, running, ended, failed
    paused: false,           // a run held by the viewer (state stays running)
    seeks: 0,                // seeks this run (by the viewer or to catch up)
    catchUpSeeks: 0,         // of which to catch up after the page got no callbacks
    lastSeekMs: 0,           // how long the module took for the last seek
    maxStepsPerCallback: 0,  // most timeline steps played in one callback this run
    notices: [],             // every notice said on the page, in order
    endReason: '',           // escape, music, run time, full screen left, media stop
    failure: '',             // what the page said when it could not go on
    silent: false,           // no sound available: the demo plays without it
    runTimeMs: 0,
    lastFrameMs: 0,          // the last frame a run shows: where a seek past the end lands
    shownFrameMs: -1,        // visual time of the frame on the canvas (-1: none yet)
    framesShown: 0,
    maxLagMs: 0,             // largest clock - shownFrameMs seen at a callback
    lateMusicPieces: 0,      // pieces of music scheduled after their time (heard cut short)
    musicScheduled: false,   // the music of the current run is on the audio clock
    clockMoves: 0,           // times the visual clock was moved to the sound
    lastClockMoveMs: 0,      // by how much, the last time (positive: the picture waited)
    clockMovedMs: 0,         // by how much in all, this run
    timings: {},             // milliseconds since navigation at each milestone
    memory: {},              // each module's highest address used and its memory size
    audio: null,             // the AudioContext, once started
  },
  dom: {},
  env: {},
  loader: {},
};
window.orbit565 = orbitPage.demo;

// --- what the page says -------------------------------------------------------

orbitPage.loader.mark = function (name, at) {
  orbitPage.demo.timings[name] = at === undefined ? performance.now() : at;
};

orbitPage.loader.say = function (text) { orbitPage.dom.prompt.textContent = text; };

orbitPage.loader.tell = function (text) {
  orbitPage.dom.notice.textContent = text;
  if (text) orbitPage.demo.notices.push(text);
};

// The page's state as classes on the body, for the style sheet.
orbitPage.loader.setState = function (state) {
  document.body.classList.remove('ready', 'running', 'ended');
  orbitPage.demo.state = state;
  if (state === 'ready' || state === 'running' || state === 'ended') document.body.classList.add(state);
};

orbitPage.loader.fail = function (text) {
  const loader = orbitPage.loader;
  if (orbitPage.demo.state === 'failed') return;
  loader.setState('failed');
  orbitPage.demo.failure = text;
  loader.mark('failed');
  orbitPage.dom.notice.textContent = '';
  loader.say(text);
  document.body.classList.add('failed');
  for (const worker of loader.decoders.workers) worker.terminate();
  loader.decoders.workers = [];
};

// Why loading stopped, in words a viewer can act on.
orbitPage.loader.loadFailure = function (what, reason) {
  if (orbitPage.env.fromFile && !orbitPage.env.inlineDecoder) {
    return 'This browser does not let a page opened from a file load the demo. Serve the folder ' +
           'instead (for example run "python3 -m http.server" in it and open http://127.0.0.1:8000/), ' +
           'or open orbit565.html, the single-file page, which plays from a file.';
  }
  return 'The demo could not load: ' + what + (reason ? ' (' + reason + ')' : '') + '.';
};

// A script of the page that cannot be loaded (the module's own says
// everything after that).
orbitPage.loader.scriptMissing = function (event) {
  const target = event.target;
  if (!target || target.tagName !== 'SCRIPT' || !target.src) return;
  orbitPage.loader.fail(orbitPage.loader.loadFailure('its script ' + target.src + ' is missing'));
};

// --- the music's workers -------------------------------------------------------

// Started first thing: a script beside the page, or the single-file page's
// own copy of it. What they say before music.js takes them over is kept.
orbitPage.loader.decoders = { parts: 2, workers: [], events: [], take: null };

orbitPage.loader.startDecoders = function () {
  const loader = orbitPage.loader;
  const boot = loader.decoders;
  const inline = orbitPage.env.inlineDecoder;
  try {
    const url = inline ? URL.createObjectURL(new Blob([inline.textContent], { type: 'text/javascript' }))
                       : 'decode.js';
    for (let part = 0; part < boot.parts; part++) {
      const worker = new Worker(url);
      worker.onmessage = worker.onerror = loader.fromDecoder;
      worker.postMessage({ part: part, parts: boot.parts });
      boot.workers.push(worker);
    }
  } catch (error) {
    loader.fail(loader.loadFailure('the music\'s worker', error.message));
  }
};

orbitPage.loader.fromDecoder = function (event) {
  const loader = orbitPage.loader;
  if (event.type === 'error') {
    event.preventDefault();
    loader.fail(loader.loadFailure('the music\'s worker (decode.js)', event.message || 'it could not be loaded'));
  } else if (loader.decoders.take) {
    loader.decoders.take(event.data);
  } else {
    loader.decoders.events.push(event.data);
  }
};

// music.js takes the workers' messages from here on, those kept first.
orbitPage.loader.takeDecoders = function (take) {
  const boot = orbitPage.loader.decoders;
  boot.take = take;
  for (const message of boot.events.splice(0)) take(message);
};

// --- the module -------------------------------------------------------------

// The module's own loader calls this when it gives up (a missing or broken
// .wasm, no WebAssembly); emscripten then stops the module. The loader's
// words for a failed download name no cause: ask the server once more for
// the module's status.
orbitPage.loader.moduleAborted = function (what) {
  const loader = orbitPage.loader;
  const reason = String(what).replace(/^Aborted\((.*)\)$/, '$1');
  const file = typeof wasmBinaryFile === 'string' ? wasmBinaryFile : 'index.wasm';
  if (!/fetching of the wasm|failed to load wasm/.test(reason) || orbitPage.env.fromFile || typeof fetch !== 'function') {
    loader.fail(loader.loadFailure('the module', reason));
    return;
  }
  fetch(file, { method: 'HEAD', cache: 'no-store' }).then(function (response) {
    return response.ok ? reason : file + ': HTTP ' + response.status + (response.statusText ? ' ' + response.statusText : '');
  }, function (error) {
    return file + ': ' + error.message;
  }).then(function (cause) { loader.fail(loader.loadFailure('the module', cause)); });
};

orbitPage.loader.moduleReady = function () {
  const loader = orbitPage.loader;
  if (orbitPage.demo.state === 'failed') return;
  loader.buildContent().catch(function (error) {
    loader.fail('The demo could not start: ' + error + '.');
  });
};

// Lets the browser paint what has been drawn before the next long step.
orbitPage.loader.nextPaint = function () {
  return new Promise(function (resolve) {
    let done = false;
    const finish = function () { if (!done) { done = true; resolve(); } };
    requestAnimationFrame(function () { setTimeout(finish, 0); });
    setTimeout(finish, 100);  // hidden tabs get no animation callbacks
  });
};

orbitPage.loader.buildContent = async function () {
  const loader = orbitPage.loader;
  loader.mark('moduleReady');
  Module._orbit_web_build_content();   // loading-bar steps 1 to 3
  loader.mark('contentBuilt');
  await loader.nextPaint();
  loader.contentBuilt = true;
  loader.becomeReady();
};

// Ready once the content is built and the song's length is known (the run
// time follows from it): the decode goes on, far faster than the music
// plays, and its pieces are scheduled as they come.
orbitPage.loader.becomeReady = function () {
  const loader = orbitPage.loader;
  const demo = orbitPage.demo;
  const song = orbitPage.music.song;
  if (demo.state !== 'loading' || !loader.contentBuilt || !song.opened) return;
  orbitPage.frames.setMusicLength(song.decoded ? song.frames : song.stated);  // step 4
  demo.memory.page = orbitPage.frames.memoryUse();
  loader.mark('ready');
  loader.setState('ready');
  orbitPage.controls.showTime(0);
  orbitPage.music.prepareAudio();
  if (orbitPage.env.lessMotion) {
    loader.tell('You asked for less motion: this demo is three minutes of fast turning shapes and ' +
                'flashing text. It starts only when you ' + (orbitPage.env.touchScreen ? 'tap.' : 'click or press a key.'));
  }
  loader.say(orbitPage.controls.startWords() + ' \u00b7 ' + orbitPage.controls.keyHint());
  loader.registerOffline();
};

// Offline support where the page is served: a service worker keeps its
// files for the next visit.
orbitPage.loader.registerOffline = function () {
  if (orbitPage.env.inlineDecoder || !('serviceWorker' in navigator) || !/^https?:$/.test(location.protocol)) return;
  navigator.serviceWorker.register('sw.js').catch(function () { /* the page works without it */ });
};

// --- start-up -----------------------------------------------------------------

orbitPage.loader.findPage = function () {
  const dom = orbitPage.dom;
  for (const id of ['prompt', 'notice', 'controls', 'play', 'seek', 'time', 'mute', 'volume', 'fullscreen']) {
    dom[id] = document.getElementById(id);
  }
  dom.canvas = document.getElementById('screen');
  const env = orbitPage.env;
  // The single-file page carries the music's worker in the page itself.
  env.inlineDecoder = document.getElementById('orbit-decoder');
  env.fromFile = location.protocol === 'file:';
  env.touchScreen = (window.matchMedia && matchMedia('(pointer: coarse)').matches) || navigator.maxTouchPoints > 0;
  env.lessMotion = window.matchMedia && matchMedia('(prefers-reduced-motion: reduce)').matches;
};

orbitPage.loader.begin = function () {
  const loader = orbitPage.loader;
  const dom = orbitPage.dom;
  loader.findPage();
  loader.mark('scriptStarted');
  window.addEventListener('error', loader.scriptMissing, true);
  // The module's script (index.js, next in the page) takes these up.
  window.Module = {
    onAbort: loader.moduleAborted,
    onRuntimeInitialized: loader.moduleReady,
    orbitShowFrame: function (address) { orbitPage.frames.showRgba(address); },
  };
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    loader.fail('This browser cannot play the demo: it has no WebAssembly, which the demo is made of.');
  } else {
    loader.startDecoders();
  }
  // The canvas's drawing context after the workers are on their way: making
  // it takes a moment.
  dom.screen = dom.canvas.getContext('2d', { alpha: false });
  dom.screen.fillStyle = '#000';
  dom.screen.fillRect(0, 0, dom.canvas.width, dom.canvas.height);
};

orbitPage.loader.begin();
