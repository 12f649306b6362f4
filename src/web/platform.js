// platform.js — the demo's platform on a web page: the canvas that shows the
// frame, the loading sequence, the start gesture, the visual clock and the
// frame loop, the music through WebAudio, Escape and full screen.
//
// It runs before the compiled module starts (emscripten's --pre-js) and calls
// the module's entry points (web_main.cpp) once the module is ready.
//
// Time: the visual clock starts when the viewer starts the demo; the timeline
// moves in exact 20 ms steps on that clock, and each animation callback shows
// the latest step, so every frame shown is the frame the native demo renders
// at that time, at any display rate. The music starts 514 ms after the visual
// clock, as in the native demo, where opening the audio stream takes that long.
//
// Sound: the module decodes the whole song behind the loading bar; its
// samples, as the native stream's callback makes them, then come in pieces of
// 16,384 frames while the page waits and plays (making them takes a few
// seconds of WebAssembly), each piece an AudioBuffer scheduled right after the
// one before on the audio clock, sample-exact at 44,100 Hz.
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

  const canvas = document.getElementById('screen');
  const prompt = document.getElementById('prompt');
  const screen = canvas.getContext('2d', { alpha: false });
  screen.fillStyle = '#000';
  screen.fillRect(0, 0, FRAME_WIDTH, VISIBLE_ROWS);

  // The page's state, also read by the browser test.
  const demo = {
    state: 'loading',        // loading, ready, starting, running, ended
    endReason: '',           // escape, music, run time, full screen left
    runTimeMs: 0,
    shownFrameMs: -1,        // visual time of the frame on the canvas (-1: none yet)
    framesShown: 0,
    maxLagMs: 0,             // largest clock - shownFrameMs seen at a callback
    lateMusicPieces: 0,      // pieces of music made after their time (heard cut short)
    timings: {},             // performance.now() at each milestone
    audio: null,             // the AudioContext, once started
  };
  window.orbit565 = demo;

  // The song's pieces, in order; all of them once `pulled` reaches `frames`.
  const music = { frames: 0, pieceFrames: 0, pieces: [], pulled: 0 };
  let playing = null;        // { origin: audio time of the song's frame 0, next piece, sources }
  let startTime = 0;         // performance.now() at visual time 0
  let lastFrameTime = 0;     // visual time of the last timeline step
  let callbackId = 0;
  let leavingFullscreen = false;

  function mark(name) { demo.timings[name] = performance.now(); }

  function say(text) { prompt.textContent = text; }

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

  // Gives the browser a turn (input, painting) between long pieces of work;
  // unlike a timer, a message is not slowed down in a hidden tab.
  const yieldChannel = new MessageChannel();
  const yieldWaiters = [];
  yieldChannel.port1.onmessage = function () { yieldWaiters.shift()(); };
  function yieldToBrowser() {
    return new Promise(function (resolve) {
      yieldWaiters.push(resolve);
      yieldChannel.port2.postMessage(0);
    });
  }

  // The song as the native stream's callback would play it, piece by piece,
  // in WebAudio's floating-point samples (s / 32768, exact for every 16-bit
  // value). Each piece is scheduled at once if the demo is playing.
  async function pullMusic() {
    while (music.pulled < music.frames) {
      const n = Math.min(music.pieceFrames, music.frames - music.pulled);
      const piece = new AudioBuffer({ numberOfChannels: 2, length: n, sampleRate: SAMPLE_RATE });
      const left = piece.getChannelData(0);
      const right = piece.getChannelData(1);
      const first = Module._orbit_web_pull_music(n) >> 1;
      const samples = HEAP16.subarray(first, first + 2 * n);
      for (let i = 0; i < n; i++) {
        left[i] = samples[2 * i] / 32768;
        right[i] = samples[2 * i + 1] / 32768;
      }
      music.pieces.push(piece);
      music.pulled += n;
      schedulePieces();
      await yieldToBrowser();
    }
    mark('musicPulled');
  }

  // Schedules every piece made so far that is not yet scheduled. A piece that
  // comes too late for its time starts part-way, so the sound stays in step.
  function schedulePieces() {
    if (!playing) return;
    const audio = demo.audio;
    const last = Math.ceil(music.frames / music.pieceFrames) - 1;
    while (playing.next < music.pieces.length) {
      const index = playing.next++;
      const piece = music.pieces[index];
      const when = playing.origin + (index * music.pieceFrames) / SAMPLE_RATE;
      const late = audio.currentTime - when;
      if (late > 0) demo.lateMusicPieces++;
      if (late >= piece.duration) continue;
      const source = audio.createBufferSource();
      source.buffer = piece;
      source.connect(audio.destination);
      if (index === last) {
        const run = playing;
        // The end of the music ends the demo, as the native player's does.
        source.onended = function () {
          if (run === playing && runIsOver(performance.now() - startTime, true)) end('music');
        };
      }
      if (late > 0) source.start(audio.currentTime, late);
      else source.start(when);
      playing.sources.push(source);
    }
  }

  function stopMusic() {
    if (!playing) return;
    const sources = playing.sources;
    playing = null;
    for (const source of sources) {
      try { source.stop(); } catch (e) { /* already over */ }
    }
  }

  async function load() {
    mark('moduleReady');
    Module._orbit_web_build_content();   // loading-bar steps 1 to 3
    mark('contentBuilt');
    await nextPaint();
    music.frames = Module._orbit_web_decode_music();  // step 4; 0: a silent run
    music.pieceFrames = Module._orbit_web_pull_chunk_frames();
    demo.runTimeMs = Module._orbit_web_run_time_ms();
    mark('musicDecoded');
    await nextPaint();
    mark('ready');
    demo.state = 'ready';
    say('click or press a key to start \u00b7 F full screen \u00b7 Esc ends');
    await pullMusic();
  }

  function createAudio() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return null;
    try {
      return new Context({ sampleRate: SAMPLE_RATE });
    } catch (e) {
      try { return new Context(); } catch (e2) { return null; }
    }
  }

  // The audio clock's time at which a sample is heard at performance time `ms`.
  function audioTimeAt(audio, ms) {
    const stamp = audio.getOutputTimestamp ? audio.getOutputTimestamp() : null;
    if (stamp && stamp.performanceTime > 0) {
      return stamp.contextTime + (ms - stamp.performanceTime) / 1000;
    }
    return audio.currentTime + (ms - performance.now()) / 1000;
  }

  function withTimeout(promise, ms) {
    return Promise.race([promise, new Promise(function (resolve) { setTimeout(resolve, ms); })]);
  }

  async function start() {
    demo.state = 'starting';
    // The gesture that got us here lets the audio start; resume it at once.
    if (!demo.audio) demo.audio = createAudio();
    const audio = demo.audio;
    if (audio) {
      const resumed = audio.resume();
      await withTimeout(resumed.catch(function () {}), 2000);
    }
    mark('started');
    Module._orbit_web_start();
    startTime = performance.now();
    lastFrameTime = 0;
    demo.shownFrameMs = -1;
    demo.framesShown = 0;
    demo.maxLagMs = 0;
    demo.lateMusicPieces = 0;
    demo.endReason = '';
    demo.state = 'running';
    if (audio && music.frames > 0 && audio.state === 'running') {
      // On the context's own sample grid, so that every piece starts on a
      // whole sample and the pieces join without a seam.
      const origin = Math.round(audioTimeAt(audio, startTime + MUSIC_DELAY_MS) * audio.sampleRate) / audio.sampleRate;
      playing = { origin: origin, next: 0, sources: [] };
      schedulePieces();
    }
    document.body.classList.add('running');
    callbackId = requestAnimationFrame(frame);
  }

  // The player's rule for the end of a run: the run time has passed on the
  // visual clock, or the music has been played out.
  function runIsOver(elapsed, musicPlayedOut) {
    return Module._orbit_web_run_is_over(Math.floor(elapsed), musicPlayedOut ? 1 : 0) !== 0;
  }

  function frame() {
    if (demo.state !== 'running') return;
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
    say('click or press a key to watch again');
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

  function startOnGesture() {
    if (demo.state === 'ready' || demo.state === 'ended') start();
  }

  window.addEventListener('keydown', function (event) {
    if (event.key === 'Escape') {
      event.preventDefault();
      end('escape');
    } else if (event.key === 'f' || event.key === 'F') {
      toggleFullscreen();
    } else if (!['Shift', 'Control', 'Alt', 'Meta', 'Tab'].includes(event.key)) {
      startOnGesture();
    }
  });
  canvas.addEventListener('pointerdown', startOnGesture);
  document.addEventListener('pointerdown', function (event) {
    if (event.target !== canvas) startOnGesture();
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
  demo.musicPulled = function () { return music.frames > 0 && music.pulled === music.frames; };
  demo.musicHash = function () {
    let hash = 0x811c9dc5;
    let frames = 0;
    const add = function (sample) {
      const v = Math.round(sample * 32768) & 0xffff;
      hash = Math.imul(hash ^ (v & 0xff), 0x01000193);
      hash = Math.imul(hash ^ (v >>> 8), 0x01000193);
    };
    for (const piece of music.pieces) {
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

  Module.onRuntimeInitialized = function () {
    load().catch(function (error) {
      demo.state = 'failed';
      say('the demo could not start: ' + error);
    });
  };
})();
