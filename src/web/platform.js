// platform.js — the demo's platform on a web page: the canvas that shows the
// frame, the loading sequence, the start gesture, the visual clock and the
// frame loop, the music through WebAudio, the controls (play and pause, the
// position, volume, full screen; their keys and the system's media keys),
// Escape, and what the page says when something is missing.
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
// Pause and seek: a seek asks the module for the exact frame of its time
// (orbit_web_seek) and shows it; resuming, or playing on after a seek, holds
// that frame for a moment (the sound's lead, a little more than the output's
// latency), then starts the visual clock and the music from it together: the
// music from that frame's sample, on the audio clock, so both go on in step.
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
  // A hidden tab gets no animation callbacks. A timeline this far behind
  // jumps to its time with one exact seek rather than playing every step in
  // between (a visible stutter); should a seek itself take that long, the
  // next callback steps, at most this many steps (2 s), so the page stays
  // responsive.
  const CATCH_UP_BY_SEEK_MS = 500;
  const MAX_STEPS_PER_CALLBACK = 100;
  // How long the key hint and the controls stay up after the pointer moves
  // or a control is used during a run.
  const HINT_SHOWN_MS = 3000;
  // The keys' moves: Left/Right, then J/L as in video players.
  const SEEK_STEP_MS = 5000;
  const SEEK_JUMP_MS = 10000;
  // The sound starts at least this long after a resume or seek is asked for,
  // beyond the output's latency: time for the audio thread to take the
  // scheduled pieces, so the first sample is heard exactly where it belongs.
  const SOUND_LEAD_MARGIN_MS = 30;
  // A browser that never answers AudioContext.resume() (no sound server) is
  // taken as having no sound after this long.
  const AUDIO_RESUME_WAIT_MS = 3000;

  const canvas = document.getElementById('screen');
  const prompt = document.getElementById('prompt');
  const notice = document.getElementById('notice');
  const controls = document.getElementById('controls');
  const playButton = document.getElementById('play');
  const seekBar = document.getElementById('seek');
  const timeText = document.getElementById('time');
  const muteButton = document.getElementById('mute');
  const volumeBar = document.getElementById('volume');
  const fullscreenButton = document.getElementById('fullscreen');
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
  let controlsTimer = 0;
  let output = null;         // the gain node every piece plays through (volume, mute)
  let soundFailed = false;   // the sound was given up (said once)
  let seekedLastCallback = false;
  let clickTimer = 0;
  let scrubbing = false;     // the viewer is dragging the position
  let shownSecond = -1;
  let resumeTimer = 0;
  let soundNotice = '';       // why there is no sound, once that is known

  function mark(name, at) { demo.timings[name] = at === undefined ? performance.now() : at; }

  function say(text) { prompt.textContent = text; }

  function tell(text) {
    notice.textContent = text;
    if (text) demo.notices.push(text);
  }

  // The page's state as classes on the body, for the style sheet.
  function setState(state) {
    document.body.classList.remove('ready', 'running', 'ended');
    demo.state = state;
    if (state === 'ready' || state === 'running' || state === 'ended') document.body.classList.add(state);
  }

  function startWords() {
    return touchScreen ? 'tap to start' : 'click or press a key to start';
  }
  function keyHint() {
    return touchScreen ? 'tap: controls \u00b7 double-tap: full screen'
                       : 'Space: pause \u00b7 \u2190 \u2192: 5 s \u00b7 F: full screen \u00b7 M: mute \u00b7 Esc: end \u00b7 ?: this hint';
  }

  function fail(text) {
    if (demo.state === 'failed') return;
    setState('failed');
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
      demo.lastFrameMs = Module._orbit_web_last_frame_ms();
    }
    // The end of the music ends the demo: the last piece may already be
    // playing.
    if (playing && playing.last && playing.last.index === music.pieces.length - 1) endWithPiece(playing.last.source);
    becomeReady();
  }

  // One piece as an AudioBuffer; where the browser has no WebAudio, or
  // cannot make the buffer (out of memory, a rate it refuses), none: the
  // demo plays silently and says so, once.
  function makePiece(left, right) {
    if (typeof AudioBuffer !== 'function' || soundFailed) return null;
    try {
      const piece = new AudioBuffer({ numberOfChannels: 2, length: left.length, sampleRate: SAMPLE_RATE });
      piece.copyToChannel(left, 0);
      piece.copyToChannel(right, 1);
      return piece;
    } catch (error) {
      giveUpSound('the browser could not take the music (' + (error && error.message || error) + ')');
      return null;
    }
  }

  // The sound cannot be had after all: the run goes on silently, and the
  // page says why, once.
  function giveUpSound(why) {
    if (soundFailed) return;
    soundFailed = true;
    demo.silent = true;
    stopMusic();
    for (const entry of music.pieces) entry.buffer = null;
    for (const part of music.parts) for (const entry of part.pieces) entry.buffer = null;
    soundNotice = 'No sound: ' + why + '. The demo plays without its music.';
    tell(soundNotice);
  }

  // Schedules the song's pieces, each at its frame's time. A piece whose
  // time has passed starts part-way (or not at all), so the sound stays in
  // step with the picture.
  function schedulePieces() {
    if (!playing || playing.origin === null) return;
    const audio = demo.audio;
    const last = music.pieces.length - 1;
    const now = audioNow(audio);
    // After a seek or a resume nothing is heard before the frame the run
    // goes on from.
    const from = playing.origin + (playing.fromMs - MUSIC_DELAY_MS) / 1000;
    const floor = Math.max(now, from);
    while (playing.next < music.pieces.length) {
      const index = playing.next++;
      const piece = music.pieces[index].buffer;
      if (!piece) continue;
      const when = playing.origin + music.pieces[index].at / SAMPLE_RATE;
      const late = floor - when;
      if (now > when && when >= from) demo.lateMusicPieces++;
      if (late >= piece.duration) continue;
      const source = audio.createBufferSource();
      source.buffer = piece;
      source.connect(output || audio.destination);
      if (music.decoded && index === last) endWithPiece(source);
      if (late > 0) source.start(floor, late);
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
    demo.lastFrameMs = Module._orbit_web_last_frame_ms();
    demo.memory.page = { top: Module._orbit_memory_top(), bytes: HEAP8.length };
    mark('ready');
    setState('ready');
    showTime(0);
    prepareAudio();
    if (lessMotion) {
      tell('You asked for less motion: this demo is three minutes of fast turning ' +
           'shapes and flashing text. It starts only when you ' + (touchScreen ? 'tap.' : 'click or press a key.'));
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

  // The audio context is made as soon as the page is ready, before the
  // viewer's gesture: made inside the gesture's handler it holds up the start
  // (0.1-0.5 s in Chromium). The browser keeps it suspended until the
  // gesture resumes it.
  function prepareAudio() {
    if (demo.audio || audioMissing) return;
    demo.audio = createAudio();
    if (!demo.audio) {
      audioMissing = true;
      return;
    }
    mark('audioMade');
    output = demo.audio.createGain();
    output.connect(demo.audio.destination);
    applyVolume();
    demo.audio.onstatechange = beginMusic;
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
  // A browser without a sound server (Firefox) may never settle resume():
  // after a while the run goes on silently, and says so.
  function wakeAudio() {
    prepareAudio();
    if (audioMissing) {
      if (!demo.silent) {
        demo.silent = true;
        soundNotice = 'No sound is available in this browser: the demo plays without its music.';
        tell(soundNotice);
      }
      return;
    }
    if (soundFailed) return;
    const audio = demo.audio;
    if (audio.state !== 'running' && audio.state !== 'closed' &&
        (demo.state === 'ready' || demo.state === 'running' || demo.state === 'ended')) {
      audio.resume().then(beginMusic, function () {});
      if (!resumeTimer) {
        resumeTimer = setTimeout(function () {
          resumeTimer = 0;
          if (audio.state !== 'running' && demo.state === 'running') {
            giveUpSound('the browser\'s sound output did not start');
          }
        }, AUDIO_RESUME_WAIT_MS);
      }
    }
  }

  // Puts the current run's music on the audio clock, once the context runs:
  // heard at visual time 514 ms, or, when the context starts later than
  // that, from the song's sample of this moment.
  function beginMusic() {
    const audio = demo.audio;
    if (!playing || playing.origin !== null || !audio || audio.state !== 'running' || soundFailed) return;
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
    notice.textContent = soundNotice;
    wakeAudio();
    if (demo.silent) {
      setTimeout(function () { if (notice.textContent === soundNotice) notice.textContent = ''; }, 8000);
    }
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
    demo.seeks = 0;
    demo.catchUpSeeks = 0;
    demo.maxStepsPerCallback = 0;
    demo.endReason = '';
    demo.paused = false;
    setState('running');
    playing = { origin: null, fromMs: 0, next: 0, sources: [], last: null };
    beginMusic();
    hideHint();
    showControls(HINT_SHOWN_MS);
    showPlaying();
    startMediaSession();
    callbackId = requestAnimationFrame(frame);
  }

  // How long after now the sound can start exactly where it is scheduled:
  // the output's latency (the audio clock's time less that of the sample
  // heard now) and a margin.
  function soundLeadMs() {
    const audio = demo.audio;
    if (!audio || audio.state !== 'running' || soundFailed || music.pieces.length === 0) return 0;
    return Math.max(0, (audio.currentTime - audioNow(audio)) * 1000) + SOUND_LEAD_MARGIN_MS;
  }

  // Plays on from the frame on the canvas, at visual time fromMs: the frame
  // holds for the sound's lead, then the clock and the music start from it
  // together.
  function playFrom(fromMs) {
    stopMusic();
    cancelAnimationFrame(callbackId);
    startTime = performance.now() + soundLeadMs() - fromMs;
    playing = { origin: null, fromMs: fromMs, next: 0, sources: [], last: null };
    beginMusic();
    seekedLastCallback = false;
    callbackId = requestAnimationFrame(frame);
  }

  function pause() {
    if (demo.state !== 'running' || demo.paused) return;
    demo.paused = true;
    cancelAnimationFrame(callbackId);
    stopMusic();
    showPlaying();
    showControls(0);
  }

  function resume() {
    if (demo.state !== 'running' || !demo.paused) return;
    demo.paused = false;
    wakeAudio();
    playFrom(lastFrameTime);
    showPlaying();
    showControls(HINT_SHOWN_MS);
  }

  function togglePause() {
    if (demo.state === 'ready' || demo.state === 'ended') start();
    else if (demo.paused) resume();
    else pause();
  }

  // The last frame a seek may reach: the last one a run shows.
  function lastSeekableMs() {
    return demo.lastFrameMs;
  }

  // Shows the module's frame for visual time ms (rounded down to a step)
  // and returns that step's time.
  function showFrameAt(ms) {
    const began = performance.now();
    const shown = Module._orbit_web_seek(Math.floor(ms));
    demo.lastSeekMs = performance.now() - began;
    demo.seeks++;
    lastFrameTime = shown;
    if (shown > 0) {
      Module._orbit_web_present();
    } else {
      screen.fillStyle = '#000';
      screen.fillRect(0, 0, FRAME_WIDTH, VISIBLE_ROWS);
    }
    demo.shownFrameMs = shown;
    return shown;
  }

  // The viewer's seek: the exact frame of that time, and, unless paused,
  // the run goes on from it with its music.
  function seekTo(ms) {
    if (demo.state !== 'running') return;
    const shown = showFrameAt(Math.max(0, Math.min(ms, lastSeekableMs())));
    showTime(shown);
    if (!demo.paused) playFrom(shown);
    updateMediaPosition();
  }

  function seekBy(deltaMs) {
    if (demo.state !== 'running') return;
    seekTo(lastFrameTime + deltaMs);
    showControls(HINT_SHOWN_MS);
  }

  // The player's rule for the end of a run: the run time has passed on the
  // visual clock, or the music has been played out.
  function runIsOver(elapsed, musicPlayedOut) {
    return Module._orbit_web_run_is_over(Math.floor(elapsed), musicPlayedOut ? 1 : 0) !== 0;
  }

  function frame() {
    if (demo.state !== 'running' || demo.paused) return;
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
    if (elapsed - lastFrameTime >= CATCH_UP_BY_SEEK_MS && !seekedLastCallback) {
      // Far behind (the page got no callbacks): straight to the frame of
      // the time the seek will be done, should it take as long as the last
      // (a frame ahead of the clock holds until the clock reaches it).
      showFrameAt(elapsed + demo.lastSeekMs);
      demo.catchUpSeeks++;
      seekedLastCallback = true;
      demo.framesShown++;
    } else {
      seekedLastCallback = false;
      while (lastFrameTime + FRAME_INTERVAL_MS <= elapsed && steps < MAX_STEPS_PER_CALLBACK) {
        lastFrameTime += FRAME_INTERVAL_MS;
        Module._orbit_web_frame(lastFrameTime, FRAME_INTERVAL_MS);
        steps++;
      }
    }
    demo.maxStepsPerCallback = Math.max(demo.maxStepsPerCallback, steps);
    if (steps > 0) {
      Module._orbit_web_present();
      if (demo.framesShown === 0) mark('firstSceneFrame');
      demo.shownFrameMs = lastFrameTime;
      demo.framesShown++;
    }
    demo.maxLagMs = Math.max(demo.maxLagMs, elapsed - lastFrameTime);
    if (Math.floor(lastFrameTime / 1000) !== shownSecond) showTime(lastFrameTime);
    callbackId = requestAnimationFrame(frame);
  }

  function end(reason) {
    if (demo.state !== 'running') return;
    demo.memory.page = { top: Module._orbit_memory_top(), bytes: HEAP8.length };
    setState('ended');
    demo.paused = false;
    demo.endReason = reason;
    mark('ended');
    cancelAnimationFrame(callbackId);
    stopMusic();
    if (demo.audio) demo.audio.suspend().catch(function () {});
    if (document.fullscreenElement) {
      leavingFullscreen = true;
      document.exitFullscreen().catch(function () {});
    }
    screen.fillStyle = '#000';
    screen.fillRect(0, 0, FRAME_WIDTH, VISIBLE_ROWS);
    showPlaying();
    showTime(0);
    if ('mediaSession' in navigator) navigator.mediaSession.playbackState = 'none';
    say((touchScreen ? 'tap' : 'click or press a key') + ' to watch again \u00b7 ' + keyHint());
  }

  // --- the controls ---------------------------------------------------------

  function clock(ms) {
    const seconds = Math.floor(Math.max(0, ms) / 1000);
    return Math.floor(seconds / 60) + ':' + String(seconds % 60).padStart(2, '0');
  }

  // The position on the scrubber and as text.
  function showTime(ms) {
    shownSecond = Math.floor(ms / 1000);
    const length = lastSeekableMs();
    seekBar.max = String(length);
    if (!scrubbing) seekBar.value = String(ms);
    const text = clock(ms) + ' / ' + clock(demo.runTimeMs);
    timeText.textContent = text;
    seekBar.setAttribute('aria-valuetext', clock(ms) + ' of ' + clock(demo.runTimeMs));
  }

  function showPlaying() {
    const playingNow = demo.state === 'running' && !demo.paused;
    playButton.classList.toggle('paused', !playingNow);
    playButton.setAttribute('aria-label', playingNow ? 'Pause' : 'Play');
    playButton.title = (playingNow ? 'Pause' : 'Play') + ' (Space or K)';
    if ('mediaSession' in navigator && demo.state === 'running') {
      navigator.mediaSession.playbackState = playingNow ? 'playing' : 'paused';
      updateMediaPosition();
    }
  }

  // The controls come up for a while (forMs) or until a run plays on
  // (0); they stay while paused, or while the pointer rests on them.
  function showControls(forMs) {
    document.body.classList.add('controls');
    clearTimeout(controlsTimer);
    controlsTimer = 0;
    if (forMs) controlsTimer = setTimeout(hideControls, forMs);
  }
  function hideControlsNow() {
    clearTimeout(controlsTimer);
    controlsTimer = 0;
    if (!demo.paused) document.body.classList.remove('controls');
  }
  function hideControls() {
    clearTimeout(controlsTimer);
    controlsTimer = 0;
    if (demo.paused || controls.matches(':hover') || scrubbing) {
      controlsTimer = setTimeout(hideControls, HINT_SHOWN_MS);
      return;
    }
    document.body.classList.remove('controls');
  }

  function applyVolume() {
    const muted = muteButton.classList.contains('muted');
    if (output) output.gain.value = muted ? 0 : Number(volumeBar.value) / 100;
  }
  function toggleMute() {
    const muted = !muteButton.classList.contains('muted');
    muteButton.classList.toggle('muted', muted);
    muteButton.setAttribute('aria-label', muted ? 'Unmute' : 'Mute');
    muteButton.title = (muted ? 'Unmute' : 'Mute') + ' (M)';
    demo.muted = muted;
    applyVolume();
  }

  // Each control's own action, and no other: its events do not reach the
  // page's gesture handlers below (which would start or pause a run).
  function within(event) { return event.target instanceof Node && controls.contains(event.target); }
  playButton.addEventListener('click', function () { wakeAudio(); togglePause(); });
  muteButton.addEventListener('click', function () { wakeAudio(); toggleMute(); });
  fullscreenButton.addEventListener('click', function () { toggleFullscreen(); });
  volumeBar.addEventListener('input', function () {
    if (muteButton.classList.contains('muted') && Number(volumeBar.value) > 0) toggleMute();
    applyVolume();
  });
  seekBar.addEventListener('pointerdown', function () { scrubbing = true; });
  seekBar.addEventListener('input', function () { seekTo(Number(seekBar.value)); });
  seekBar.addEventListener('change', function () { scrubbing = false; });
  window.addEventListener('pointerup', function () { scrubbing = false; });
  controls.addEventListener('focusin', function () { showControls(HINT_SHOWN_MS); });
  controls.addEventListener('pointermove', function () { showControls(HINT_SHOWN_MS); });

  // The system's media controls and a headset's buttons.
  function startMediaSession() {
    if (!('mediaSession' in navigator)) return;
    const session = navigator.mediaSession;
    if (typeof MediaMetadata === 'function') {
      session.metadata = new MediaMetadata({
        title: 'orbit565', artist: 'orbit565', album: 'a real-time software-rendered demo',
        artwork: [{ src: 'icon-192.png', sizes: '192x192', type: 'image/png' },
                  { src: 'icon-512.png', sizes: '512x512', type: 'image/png' }],
      });
    }
    const actions = {
      play: function () { if (demo.paused) resume(); },
      pause: function () { pause(); },
      stop: function () { end('media stop'); },
      seekbackward: function (details) { seekBy(-((details && details.seekOffset) || SEEK_STEP_MS / 1000) * 1000); },
      seekforward: function (details) { seekBy(((details && details.seekOffset) || SEEK_STEP_MS / 1000) * 1000); },
      seekto: function (details) { seekTo(Math.round(details.seekTime * 1000)); },
    };
    for (const name in actions) {
      try { session.setActionHandler(name, actions[name]); } catch (e) { /* not in this browser */ }
    }
    showPlaying();
  }
  function updateMediaPosition() {
    if (!('mediaSession' in navigator) || !navigator.mediaSession.setPositionState || demo.state !== 'running') return;
    try {
      navigator.mediaSession.setPositionState({
        duration: demo.runTimeMs / 1000, playbackRate: 1,
        position: Math.min(lastFrameTime, demo.runTimeMs) / 1000,
      });
    } catch (e) { /* a browser that checks the numbers differently */ }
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
  // any later one wakes a context the browser kept suspended. The controls
  // act on their own events.
  let pressStarted = false;  // the press under way started the run: its click is not a pause
  let pointerKind = 'mouse';
  function onGesture(event) {
    if (event && within(event)) {
      if (demo.state === 'running') wakeAudio();
      return;
    }
    if (demo.state === 'ready' || demo.state === 'ended') {
      start();
      pressStarted = true;
    } else if (demo.state === 'running') {
      wakeAudio();
    }
  }

  const MODIFIERS = ['Shift', 'Control', 'Alt', 'Meta', 'Tab', 'CapsLock', 'AltGraph'];
  const RANGE_KEYS = ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown'];
  window.addEventListener('keydown', function (event) {
    const key = event.key;
    // A focused control's own keys: a button's Space and Enter, a slider's
    // arrows.
    if ((key === ' ' || key === 'Enter') && event.target instanceof HTMLButtonElement) return;
    if ((event.target === seekBar || event.target === volumeBar) && RANGE_KEYS.includes(key)) {
      showControls(HINT_SHOWN_MS);
      return;
    }
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    const running = demo.state === 'running';
    if (key === 'Escape') {
      event.preventDefault();
      end('escape');
    } else if (key === 'f' || key === 'F') {
      toggleFullscreen();
    } else if (key === 'm' || key === 'M') {
      wakeAudio();
      toggleMute();
      if (running) showControls(HINT_SHOWN_MS);
    } else if (key === '?') {
      if (document.body.classList.contains('hint')) hideHint();
      else showHint(0);
    } else if (running && (key === ' ' || key === 'k' || key === 'K')) {
      event.preventDefault();
      wakeAudio();
      togglePause();
    } else if (running && (key === 'ArrowLeft' || key === 'ArrowRight' || key === 'j' || key === 'J' ||
                           key === 'l' || key === 'L')) {
      event.preventDefault();
      wakeAudio();
      const step = key.startsWith('Arrow') ? SEEK_STEP_MS : SEEK_JUMP_MS;
      seekBy(key === 'ArrowLeft' || key === 'j' || key === 'J' ? -step : step);
    } else if (running && key === 'Home') {
      event.preventDefault();
      wakeAudio();
      seekTo(0);
      showControls(HINT_SHOWN_MS);
    } else if (!MODIFIERS.includes(key)) {
      if (key === ' ') event.preventDefault();
      onGesture(null);
    }
  });
  document.addEventListener('pointerdown', function (event) {
    pointerKind = event.pointerType;
    pressStarted = false;
    if (event.pointerType === 'mouse') onGesture(event);
  });
  document.addEventListener('pointerup', function (event) {
    if (event.pointerType !== 'mouse') onGesture(event);
  });
  document.addEventListener('touchend', onGesture);
  // During a run a click on the picture pauses or plays on, as on a video
  // (held back a moment, since a double click means full screen); a tap
  // brings the controls up, or puts them away.
  document.addEventListener('click', function (event) {
    if (within(event)) return;
    if (demo.state !== 'running') {
      onGesture(event);
      return;
    }
    wakeAudio();
    if (pressStarted) {
      pressStarted = false;
      return;
    }
    if (pointerKind === 'mouse') {
      clearTimeout(clickTimer);
      clickTimer = setTimeout(togglePause, 250);
      showControls(HINT_SHOWN_MS);
    } else if (document.body.classList.contains('controls')) {
      hideControlsNow();
    } else {
      showControls(HINT_SHOWN_MS);
    }
  });
  document.addEventListener('pointermove', function (event) {
    if (event.pointerType !== 'mouse') return;
    showHint(HINT_SHOWN_MS);
    showControls(HINT_SHOWN_MS);
  });
  canvas.addEventListener('dblclick', function () {
    clearTimeout(clickTimer);
    toggleFullscreen();
  });

  // Back from a hidden tab: straight to the frame of now (see frame()).
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'visible' && demo.state === 'running' && !demo.paused) {
      seekedLastCallback = false;
    }
  });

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
  demo.volume = function () { return output ? output.gain.value : null; };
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
