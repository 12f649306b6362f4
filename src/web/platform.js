// platform.js — the demo's platform on a web page: the canvas that shows the
// frame, the loading sequence, the start gesture, the visual clock and the
// frame loop, the music through WebAudio, Escape and full screen, and what
// the page says when something is missing.
//
// It runs before the compiled module starts (emscripten's --pre-js) and calls
// the module's entry points (web_main.cpp) once the module is ready. The
// music comes from a second module in two workers (decode_worker.js), one
// per half of the song, started first thing so that their download and
// decode run beside this module's.
//
// Time: the visual clock starts when the viewer starts the demo; the timeline
// moves in exact 20 ms steps on that clock, and each animation callback shows
// the latest step, so every frame shown is the frame the native demo renders
// at that time, at any display rate. The music is heard 514 ms after the
// visual clock starts, as in the native demo, where opening the audio stream
// takes that long: it is scheduled where the browser says a sample is heard
// (its output timestamp, or its clock less the output latency it reports).
// While the music plays, the sound leads: when the visual clock and the sound
// as heard drift apart by more than a frame (a stalled audio thread, a tab in
// the background), the visual clock is moved to the sound. The timeline still
// moves in its exact steps, so the frames stay the frames of their times; a
// picture ahead of the sound holds until the sound has caught up.
//
// Sound: the workers decode the song with the native decoder, split where the
// native decode splits it, and send the samples as the native stream's
// callback makes them, in pieces of up to 16,384 frames; each piece becomes
// an AudioBuffer scheduled at its own frame's place on the audio clock,
// sample-exact at 44,100 Hz.
(function () {
  'use strict';

  const FRAME_WIDTH = 400;
  const VISIBLE_ROWS = 225;
  const FRAME_INTERVAL_MS = 20;
  const MUSIC_DELAY_MS = 514;
  const SAMPLE_RATE = 44100;
  // A hidden tab gets no animation callbacks; on return the timeline catches
  // up at most this many steps (2 s) per callback so the page stays responsive.
  const MAX_STEPS_PER_CALLBACK = 100;
  // How long the key hint stays up after the pointer moves during a run.
  const HINT_SHOWN_MS = 3000;

  const canvas = document.getElementById('screen');
  const prompt = document.getElementById('prompt');
  const notice = document.getElementById('notice');
  const screen = canvas.getContext('2d', { alpha: false });
  screen.fillStyle = '#000';
  screen.fillRect(0, 0, FRAME_WIDTH, VISIBLE_ROWS);

  // The single-file page carries the music's worker in the page itself.
  const inlineDecoder = document.getElementById('orbit-decoder');
  const fromFile = location.protocol === 'file:';
  const touchScreen = (window.matchMedia && matchMedia('(pointer: coarse)').matches) ||
                      navigator.maxTouchPoints > 0;
  const lessMotion = window.matchMedia && matchMedia('(prefers-reduced-motion: reduce)').matches;

  // The page's state, also read by the browser test.
  const demo = {
    state: 'loading',        // loading, ready, running, ended, failed
    endReason: '',           // escape, music, run time, full screen left
    failure: '',             // what the page said when it could not go on
    silent: false,           // no sound available: the demo plays without it
    runTimeMs: 0,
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
  };
  window.orbit565 = demo;
  mark('scriptStarted');

  // The song as it arrives from the workers: its length as the stream
  // states it, then, per part, its first frame, its frames and its pieces
  // ({ at: first frame, buffer }); the song's pieces in order as far as they
  // have come (`taken` of each part), and its decoded length once both are
  // done.
  const DECODE_PARTS = 2;
  const music = { opened: false, stated: 0, frames: 0, pieces: [], taken: [0, 0], decoded: false, parts: [] };
  for (let i = 0; i < DECODE_PARTS; i++) music.parts.push({ start: 0, frames: 0, pieces: [], done: false });
  let playing = null;        // { origin: audio time of the song's frame 0 as heard (null: not yet), next, sources }
  let startTime = 0;         // performance.now() at visual time 0
  let lastFrameTime = 0;     // visual time of the last timeline step
  let callbackId = 0;
  let leavingFullscreen = false;
  let contentBuilt = false;
  let audioMissing = false;
  let decoders = [];
  let hintTimer = 0;

  function mark(name, at) { demo.timings[name] = at === undefined ? performance.now() : at; }

  function say(text) { prompt.textContent = text; }

  function startWords() {
    return touchScreen ? 'tap to start' : 'click or press a key to start';
  }
  function keyHint() {
    return touchScreen ? 'double-tap: full screen' : 'F: full screen \u00b7 Esc: end \u00b7 ?: this hint';
  }

  function fail(text) {
    if (demo.state === 'failed') return;
    demo.state = 'failed';
    demo.failure = text;
    mark('failed');
    notice.textContent = '';
    say(text);
    document.body.classList.add('failed');
    for (const worker of decoders) worker.terminate();
    decoders = [];
  }

  // Why loading stopped, in words a viewer can act on.
  function loadFailure(what, reason) {
    if (fromFile && !inlineDecoder) {
      return 'This browser does not let a page opened from a file load the demo. Serve the folder ' +
             'instead (for example run "python3 -m http.server" in it and open http://127.0.0.1:8000/), ' +
             'or open orbit565.html, the single-file page, which plays from a file.';
    }
    return 'The demo could not load: ' + what + (reason ? ' (' + reason + ')' : '') + '.';
  }

  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    fail('This browser cannot play the demo: it has no WebAssembly, which the demo is made of.');
  }

  // The module's own loader calls this when it gives up (a missing or broken
  // .wasm, no WebAssembly); emscripten then stops the module.
  Module.onAbort = function (what) {
    const reason = String(what).replace(/^Aborted\((.*)\)$/, '$1');
    // The loader's words for a failed download name no cause: ask the
    // server once more for the module's status.
    const file = typeof wasmBinaryFile === 'string' ? wasmBinaryFile : 'index.wasm';
    if (/fetching of the wasm|failed to load wasm/.test(reason) && !fromFile && typeof fetch === 'function') {
      fetch(file, { method: 'HEAD', cache: 'no-store' }).then(function (response) {
        return response.ok ? reason : file + ': HTTP ' + response.status + (response.statusText ? ' ' + response.statusText : '');
      }, function (error) {
        return file + ': ' + error.message;
      }).then(function (cause) { fail(loadFailure('the module', cause)); });
      return;
    }
    fail(loadFailure('the module', reason));
  };

  // Called by the module with the address of 400 x 225 RGBA pixels.
  Module.orbitShowFrame = function (address) {
    const pixels = new Uint8ClampedArray(HEAPU8.buffer, address, FRAME_WIDTH * VISIBLE_ROWS * 4);
    screen.putImageData(new ImageData(pixels, FRAME_WIDTH, VISIBLE_ROWS), 0, 0);
  };

  // Lets the browser paint what has been drawn before the next long step.
  function nextPaint() {
    return new Promise(function (resolve) {
      let done = false;
      const finish = function () { if (!done) { done = true; resolve(); } };
      requestAnimationFrame(function () { setTimeout(finish, 0); });
      setTimeout(finish, 100);  // hidden tabs get no animation callbacks
    });
  }

  // The music's workers, started by the page before this script ran (or,
  // where the page did not, here): a script beside the page, or the page's
  // own copy of it.
  function startDecoders() {
    if (demo.state === 'failed') return;
    const boot = window.orbitDecoders || { parts: DECODE_PARTS, workers: [], events: [], error: null };
    if (boot.error) {
      fail(loadFailure('the music\'s worker', boot.error.message));
      return;
    }
    try {
      if (boot.workers.length === 0) {
        const url = inlineDecoder
          ? URL.createObjectURL(new Blob([inlineDecoder.textContent], { type: 'text/javascript' }))
          : 'decode.js';
        for (let part = 0; part < DECODE_PARTS; part++) {
          const worker = new Worker(url);
          worker.postMessage({ part: part, parts: DECODE_PARTS });
          boot.workers.push(worker);
        }
      }
    } catch (error) {
      fail(loadFailure('the music\'s worker', error.message));
      return;
    }
    decoders = boot.workers;
    const handle = function (event) {
      if (event.type === 'error') {
        event.preventDefault();
        fail(loadFailure('the music\'s worker (decode.js)', event.message || 'it could not be loaded'));
      } else {
        fromDecoder(event.data);
      }
    };
    for (const worker of decoders) worker.onmessage = worker.onerror = handle;
    for (const event of boot.events) handle(event);
    boot.events = [];
  }

  function pageTime(at) { return at - performance.timeOrigin; }

  function fromDecoder(message) {
    if (demo.state === 'failed') return;
    const part = music.parts[message.part];
    if (message.type === 'opened') {
      part.start = message.start;
      if (message.part === 0) {
        music.opened = true;
        music.stated = message.stated;
        music.frames = message.stated;
        becomeReady();
      }
    } else if (message.type === 'piece') {
      part.pieces.push({ at: message.at, buffer: makePiece(message.left, message.right) });
      takePieces();
    } else if (message.type === 'done') {
      part.frames = message.frames;
      part.done = true;
      demo.memory['decoder ' + message.part] = { top: message.memoryTop, bytes: message.memoryBytes };
      mark('decoderStarted ' + message.part, pageTime(message.times.workerStarted));
      mark('decoderReady ' + message.part, pageTime(message.times.decoderReady));
      mark('decoderDone ' + message.part, pageTime(message.times.made));
      decoders[message.part].terminate();
      takePieces();
      if (music.parts.every(function (p) { return p.done; })) songMade();
    } else if (message.type === 'failed') {
      fail(loadFailure('the music', message.reason));
    }
  }

  // The song's pieces in order as they come: the first half's, then, once
  // the first half is known to reach the middle (as the native decode joins
  // them), the second's. Each is scheduled at once if the demo is playing.
  function takePieces() {
    const first = music.parts[0];
    const second = music.parts[1];
    while (music.taken[0] < first.pieces.length) music.pieces.push(first.pieces[music.taken[0]++]);
    if (first.done && second.start > 0 && first.frames === second.start) {
      while (music.taken[1] < second.pieces.length) music.pieces.push(second.pieces[music.taken[1]++]);
    }
    if (playing && playing.origin === null) beginMusic();
    schedulePieces();
  }

  // Both halves are made: the song's length is what they decoded (the
  // stream's stated length gave the run time until now).
  function songMade() {
    const first = music.parts[0];
    const second = music.parts[1];
    let frames = first.frames;
    if (second.start > 0 && first.frames === second.start) frames += second.frames;
    music.frames = frames;
    music.decoded = true;
    mark('decoderReady', Math.min(demo.timings['decoderReady 0'], demo.timings['decoderReady 1']));
    mark('musicDecoded');
    mark('musicPulled');
    if (frames !== music.stated && demo.state !== 'loading') {
      Module._orbit_web_music_decoded(frames);
      demo.runTimeMs = Module._orbit_web_run_time_ms();
    }
    // The end of the music ends the demo: the last piece may already be
    // playing.
    if (playing && playing.last && playing.last.index === music.pieces.length - 1) endWithPiece(playing.last.source);
    becomeReady();
  }

  // One piece as an AudioBuffer; where the browser has no WebAudio, its
  // length only (the demo plays silently).
  function makePiece(left, right) {
    if (typeof AudioBuffer !== 'function') return null;
    const piece = new AudioBuffer({ numberOfChannels: 2, length: left.length, sampleRate: SAMPLE_RATE });
    piece.copyToChannel(left, 0);
    piece.copyToChannel(right, 1);
    return piece;
  }

  // Schedules the song's pieces, each at its frame's time. A piece whose
  // time has passed starts part-way (or not at all), so the sound stays in
  // step with the picture.
  function schedulePieces() {
    if (!playing || playing.origin === null) return;
    const audio = demo.audio;
    const last = music.pieces.length - 1;
    const now = audioNow(audio);
    while (playing.next < music.pieces.length) {
      const index = playing.next++;
      const piece = music.pieces[index].buffer;
      const when = playing.origin + music.pieces[index].at / SAMPLE_RATE;
      const late = now - when;
      if (late > 0) demo.lateMusicPieces++;
      if (late >= piece.duration) continue;
      const source = audio.createBufferSource();
      source.buffer = piece;
      source.connect(audio.destination);
      if (music.decoded && index === last) endWithPiece(source);
      if (late > 0) source.start(now, late);
      else source.start(when);
      playing.sources.push(source);
      playing.last = { index: index, source: source };
    }
  }

  // The end of the music ends the demo, as the native player's does.
  function endWithPiece(source) {
    const run = playing;
    // The end of the music ends the demo, as the native player's does.
    source.onended = function () {
      if (run === playing && runIsOver(performance.now() - startTime, true)) end('music');
    };
  }

  function stopMusic() {
    if (!playing) return;
    const sources = playing.sources;
    playing = null;
    demo.musicScheduled = false;
    for (const source of sources) {
      try { source.stop(); } catch (e) { /* already over */ }
    }
  }

  async function buildContent() {
    mark('moduleReady');
    Module._orbit_web_build_content();   // loading-bar steps 1 to 3
    mark('contentBuilt');
    await nextPaint();
    contentBuilt = true;
    becomeReady();
  }

  // Ready once the content is built and the song's length is known (the
  // run time follows from it): the decode goes on, far faster than the
  // music plays, and its pieces are scheduled as they come.
  function becomeReady() {
    if (demo.state !== 'loading' || !contentBuilt || !music.opened) return;
    Module._orbit_web_music_decoded(music.decoded ? music.frames : music.stated);  // step 4
    demo.runTimeMs = Module._orbit_web_run_time_ms();
    demo.memory.page = { top: Module._orbit_memory_top(), bytes: HEAP8.length };
    mark('ready');
    demo.state = 'ready';
    if (lessMotion) {
      notice.textContent = 'You asked for less motion: this demo is three minutes of fast turning ' +
                           'shapes and flashing text. It starts only when you ' + (touchScreen ? 'tap.' : 'click or press a key.');
    }
    say(startWords() + ' \u00b7 ' + keyHint());
    registerOffline();
  }

  // Offline support where the page is served: a service worker keeps its
  // files for the next visit.
  function registerOffline() {
    if (inlineDecoder || !('serviceWorker' in navigator) || !/^https?:$/.test(location.protocol)) return;
    navigator.serviceWorker.register('sw.js').catch(function () { /* the page works without it */ });
  }

  function createAudio() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return null;
    try {
      return new Context({ sampleRate: SAMPLE_RATE, latencyHint: 'playback' });
    } catch (e) {
      try { return new Context(); } catch (e2) { return null; }
    }
  }

  // The audio clock's time of the sample heard now. The output timestamp
  // pairs the heard sample's time with the performance clock; without it,
  // the context's clock less the output latency the browser reports.
  function audioNow(audio) {
    const stamp = audio.getOutputTimestamp ? audio.getOutputTimestamp() : null;
    if (stamp && stamp.performanceTime > 0 && stamp.contextTime > 0) {
      return stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000;
    }
    return audio.currentTime - (audio.outputLatency || audio.baseLatency || 0);
  }

  // Inside a gesture's handler (the only place a browser lets sound start):
  // makes the audio context, or asks a suspended one to run again.
  function wakeAudio() {
    if (audioMissing) return;
    if (!demo.audio) {
      demo.audio = createAudio();
      if (!demo.audio) {
        audioMissing = true;
        demo.silent = true;
        notice.textContent = 'No sound is available in this browser: the demo plays without its music.';
        return;
      }
      demo.audio.onstatechange = beginMusic;
    }
    if (demo.audio.state !== 'running' && demo.audio.state !== 'closed' &&
        (demo.state === 'ready' || demo.state === 'running' || demo.state === 'ended')) {
      demo.audio.resume().then(beginMusic, function () {});
    }
  }

  // Puts the current run's music on the audio clock, once the context runs:
  // heard at visual time 514 ms, or, when the context starts later than
  // that, from the song's sample of this moment.
  function beginMusic() {
    const audio = demo.audio;
    if (!playing || playing.origin !== null || !audio || audio.state !== 'running') return;
    if (music.pieces.length === 0 || !music.pieces[0].buffer) return;
    const heardNow = audioNow(audio);
    const musicAt = (startTime + MUSIC_DELAY_MS - performance.now()) / 1000;
    // On the context's own sample grid, so that every piece starts on a
    // whole sample and the pieces join without a seam.
    playing.origin = Math.round((heardNow + musicAt) * audio.sampleRate) / audio.sampleRate;
    demo.musicScheduled = true;
    mark('musicScheduled');
    schedulePieces();
  }

  // Where the sound is, as visual time: the song's sample heard now, placed
  // as the start placed it. Null while no music is heard.
  function visualTimeOfSound() {
    const audio = demo.audio;
    if (!playing || playing.origin === null || audio.state !== 'running') return null;
    const intoSong = audioNow(audio) - playing.origin;
    if (intoSong < 0 || intoSong * SAMPLE_RATE >= music.frames) return null;
    return MUSIC_DELAY_MS + intoSong * 1000;
  }

  function start() {
    notice.textContent = '';
    wakeAudio();
    if (demo.silent) setTimeout(function () { notice.textContent = ''; }, 8000);
    mark('started');
    Module._orbit_web_start();
    startTime = performance.now();
    lastFrameTime = 0;
    demo.shownFrameMs = -1;
    demo.framesShown = 0;
    demo.maxLagMs = 0;
    demo.lateMusicPieces = 0;
    demo.clockMoves = 0;
    demo.clockMovedMs = 0;
    demo.endReason = '';
    demo.state = 'running';
    playing = { origin: null, next: 0, sources: [], last: null };
    beginMusic();
    document.body.classList.add('running');
    hideHint();
    callbackId = requestAnimationFrame(frame);
  }

  // The player's rule for the end of a run: the run time has passed on the
  // visual clock, or the music has been played out.
  function runIsOver(elapsed, musicPlayedOut) {
    return Module._orbit_web_run_is_over(Math.floor(elapsed), musicPlayedOut ? 1 : 0) !== 0;
  }

  function frame() {
    if (demo.state !== 'running') return;
    // The sound leads: a visual clock more than a frame away from it is
    // moved onto it.
    const sound = visualTimeOfSound();
    if (sound !== null) {
      const drift = performance.now() - startTime - sound;
      if (Math.abs(drift) > FRAME_INTERVAL_MS) {
        startTime += drift;
        demo.clockMoves++;
        demo.lastClockMoveMs = Math.round(drift);
        demo.clockMovedMs += Math.round(drift);
      }
    }
    const elapsed = Math.floor(performance.now() - startTime);
    if (runIsOver(elapsed, false)) {
      end('run time');
      return;
    }
    let steps = 0;
    while (lastFrameTime + FRAME_INTERVAL_MS <= elapsed && steps < MAX_STEPS_PER_CALLBACK) {
      lastFrameTime += FRAME_INTERVAL_MS;
      Module._orbit_web_frame(lastFrameTime, FRAME_INTERVAL_MS);
      steps++;
    }
    if (steps > 0) {
      Module._orbit_web_present();
      if (demo.framesShown === 0) mark('firstSceneFrame');
      demo.shownFrameMs = lastFrameTime;
      demo.framesShown++;
    }
    demo.maxLagMs = Math.max(demo.maxLagMs, elapsed - lastFrameTime);
    callbackId = requestAnimationFrame(frame);
  }

  function end(reason) {
    if (demo.state !== 'running') return;
    demo.memory.page = { top: Module._orbit_memory_top(), bytes: HEAP8.length };
    demo.state = 'ended';
    demo.endReason = reason;
    mark('ended');
    cancelAnimationFrame(callbackId);
    stopMusic();
    if (demo.audio) demo.audio.suspend().catch(function () {});
    if (document.fullscreenElement) {
      leavingFullscreen = true;
      document.exitFullscreen().catch(function () {});
    }
    document.body.classList.remove('running');
    screen.fillStyle = '#000';
    screen.fillRect(0, 0, FRAME_WIDTH, VISIBLE_ROWS);
    say((touchScreen ? 'tap' : 'click or press a key') + ' to watch again \u00b7 ' + keyHint());
  }

  // The key hint during a run: on '?', or for a moment when the pointer moves.
  function showHint(forMs) {
    if (demo.state !== 'running') return;
    say(keyHint());
    document.body.classList.add('hint');
    clearTimeout(hintTimer);
    if (forMs) hintTimer = setTimeout(hideHint, forMs);
  }
  function hideHint() {
    clearTimeout(hintTimer);
    document.body.classList.remove('hint');
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      leavingFullscreen = true;
      document.exitFullscreen().catch(function () {});
      return;
    }
    const page = document.documentElement;
    if (!page.requestFullscreen) return;
    page.requestFullscreen().then(function () {
      // With the keyboard locked, Escape reaches the page instead of only
      // leaving full screen.
      if (navigator.keyboard && navigator.keyboard.lock) {
        navigator.keyboard.lock(['Escape']).catch(function () {});
      }
    }).catch(function () {});
  }

  document.addEventListener('fullscreenchange', function () {
    if (document.fullscreenElement) return;
    // Where Escape only leaves full screen and never reaches the page, that
    // is how the viewer ends the demo.
    if (!leavingFullscreen) end('full screen left');
    leavingFullscreen = false;
  });

  // Every gesture that lets a page start sound: a key, a mouse button going
  // down, a finger or pen lifting, a click. The first one starts the demo;
  // any later one wakes a context the browser kept suspended.
  function onGesture() {
    if (demo.state === 'ready' || demo.state === 'ended') start();
    else if (demo.state === 'running') wakeAudio();
  }

  window.addEventListener('keydown', function (event) {
    if (event.key === 'Escape') {
      event.preventDefault();
      end('escape');
    } else if (event.key === 'f' || event.key === 'F') {
      toggleFullscreen();
    } else if (event.key === '?') {
      if (document.body.classList.contains('hint')) hideHint();
      else showHint(0);
    } else if (!['Shift', 'Control', 'Alt', 'Meta', 'Tab'].includes(event.key)) {
      onGesture();
    }
  });
  document.addEventListener('pointerdown', function (event) {
    if (event.pointerType === 'mouse') onGesture();
  });
  document.addEventListener('pointerup', function (event) {
    if (event.pointerType !== 'mouse') onGesture();
  });
  document.addEventListener('touchend', onGesture);
  document.addEventListener('click', onGesture);
  document.addEventListener('pointermove', function (event) {
    if (event.pointerType === 'mouse') showHint(HINT_SHOWN_MS);
  });
  canvas.addEventListener('dblclick', toggleFullscreen);

  // Test helpers: the frame on the canvas with its visual time, and a hash of
  // the song as 16-bit samples (FNV-1a over interleaved little-endian bytes).
  demo.readFrame = function () {
    const pixels = screen.getImageData(0, 0, FRAME_WIDTH, VISIBLE_ROWS).data;
    let text = '';
    for (let i = 0; i < pixels.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, pixels.subarray(i, i + 0x8000));
    }
    return { ms: demo.shownFrameMs, state: demo.state, rgba: btoa(text) };
  };
  demo.musicPulled = function () { return music.decoded && music.frames > 0; };
  demo.musicHash = function () {
    let hash = 0x811c9dc5;
    let frames = 0;
    const add = function (sample) {
      const v = Math.round(sample * 32768) & 0xffff;
      hash = Math.imul(hash ^ (v & 0xff), 0x01000193);
      hash = Math.imul(hash ^ (v >>> 8), 0x01000193);
    };
    for (const entry of music.pieces) {
      const piece = entry.buffer;
      const left = piece.getChannelData(0);
      const right = piece.getChannelData(1);
      for (let i = 0; i < piece.length; i++) {
        add(left[i]);
        add(right[i]);
      }
      frames += piece.length;
    }
    return { frames: frames, hash: (hash >>> 0).toString(16) };
  };
  // The visual clock less the sound's place on it, in milliseconds (null
  // while no music is heard).
  demo.soundOffsetMs = function () {
    const sound = visualTimeOfSound();
    return sound === null ? null : performance.now() - startTime - sound;
  };

  Module.onRuntimeInitialized = function () {
    if (demo.state === 'failed') return;
    buildContent().catch(function (error) {
      fail('The demo could not start: ' + error + '.');
    });
  };

  startDecoders();
})();
