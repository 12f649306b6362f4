// frames.js — the visual clock and the frame loop (runs inside index.js,
// emscripten's --pre-js, after loader.js).
//
// The visual clock starts when the viewer starts the demo; the timeline moves
// in exact 20 ms steps on that clock, and each animation callback shows the
// latest step, so every frame shown is the frame the native demo renders at
// that time, at any display rate. While the music plays, the sound leads:
// when the visual clock and the sound as heard drift apart by more than a
// frame (a stalled audio thread, a tab in the background), the visual clock
// is moved to the sound. The timeline still moves in its exact steps, so the
// frames stay the frames of their times; a picture ahead of the sound holds
// until the sound has caught up.
//
// The end of a run follows the native live loop: the callback that finds the
// run time passed still shows the frames that were due (up to the last frame
// a run shows, LastFrameMs: no frame at or after the music's end); the music
// heard to its end ends the run after the frames due before it. That frame is
// painted, and then the run ends.
//
// Pause and seek: a seek asks the module for the exact frame of its time
// (orbit_web_seek) and shows it; resuming, or playing on after a seek, holds
// that frame for a moment (the sound's lead, a little more than the output's
// latency), then starts the visual clock and the music from it together: the
// music from that frame's sample, on the audio clock, so both go on in step.
orbitPage.frames = {
  FRAME_WIDTH: 400,
  VISIBLE_ROWS: 225,
  FRAME_INTERVAL_MS: 20,
  // A hidden tab gets no animation callbacks. A timeline this far behind
  // jumps to its time with one exact seek rather than playing every step in
  // between (a visible stutter); should a seek itself take that long, the
  // next callback steps, at most this many steps (2 s), so the page stays
  // responsive.
  CATCH_UP_BY_SEEK_MS: 500,
  MAX_STEPS_PER_CALLBACK: 100,

  clock: {
    startTime: 0,              // performance.now() at visual time 0
    lastFrameTime: 0,          // visual time of the last timeline step
    callbackId: 0,
    seekedLastCallback: false,
    finishing: false,          // the run's last frame is drawn; it ends once that is painted
    run: 0,                    // counts starts, pauses and seeks: a late end belongs to an older one
  },
};

// --- the module's frame on the canvas ----------------------------------------------

// Called by the module with the address of 400 x 225 RGBA pixels.
orbitPage.frames.showRgba = function (address) {
  const frames = orbitPage.frames;
  const pixels = new Uint8ClampedArray(HEAPU8.buffer, address, frames.FRAME_WIDTH * frames.VISIBLE_ROWS * 4);
  orbitPage.dom.screen.putImageData(new ImageData(pixels, frames.FRAME_WIDTH, frames.VISIBLE_ROWS), 0, 0);
};

orbitPage.frames.clearScreen = function () {
  const screen = orbitPage.dom.screen;
  screen.fillStyle = '#000';
  screen.fillRect(0, 0, orbitPage.frames.FRAME_WIDTH, orbitPage.frames.VISIBLE_ROWS);
};

orbitPage.frames.memoryUse = function () {
  return { top: Module._orbit_memory_top(), bytes: HEAP8.length };
};

// The song's length in frames, and what follows from it: the run time and
// the last frame a run shows (the first call draws loading-bar step 4).
orbitPage.frames.setMusicLength = function (songFrames) {
  const demo = orbitPage.demo;
  Module._orbit_web_music_decoded(songFrames);
  demo.runTimeMs = Module._orbit_web_run_time_ms();
  demo.lastFrameMs = Module._orbit_web_last_frame_ms();
};

// The player's rule for the end of a run at visual time `elapsed`: the run
// time has passed, or the music has been played out (found at that time as
// the native output finds it; musicHeardOut: the page has heard it to its
// end).
orbitPage.frames.runIsOver = function (elapsed, musicHeardOut) {
  return Module._orbit_web_run_is_over(Math.floor(elapsed), musicHeardOut ? 1 : 0) !== 0;
};

// Shows the module's frame for visual time ms (rounded down to a step, and
// no later than the last frame a run shows) and returns that step's time.
orbitPage.frames.showFrameAt = function (ms) {
  const demo = orbitPage.demo;
  const began = performance.now();
  const shown = Module._orbit_web_seek(Math.floor(ms));
  demo.lastSeekMs = performance.now() - began;
  demo.seeks++;
  orbitPage.frames.clock.lastFrameTime = shown;
  if (shown > 0) Module._orbit_web_present();
  else orbitPage.frames.clearScreen();
  demo.shownFrameMs = shown;
  return shown;
};

// Plays the timeline's steps due by visual time `to` (at most `most` of
// them); returns how many.
orbitPage.frames.playSteps = function (to, most) {
  const clock = orbitPage.frames.clock;
  const interval = orbitPage.frames.FRAME_INTERVAL_MS;
  let steps = 0;
  while (clock.lastFrameTime + interval <= to && steps < most) {
    clock.lastFrameTime += interval;
    Module._orbit_web_frame(clock.lastFrameTime, interval);
    steps++;
  }
  return steps;
};

// The frame the timeline stands at, on the canvas.
orbitPage.frames.present = function () {
  const demo = orbitPage.demo;
  Module._orbit_web_present();
  if (demo.framesShown === 0) orbitPage.loader.mark('firstSceneFrame');
  demo.shownFrameMs = orbitPage.frames.clock.lastFrameTime;
  demo.framesShown++;
};

// --- the frame loop --------------------------------------------------------------

// The sound leads: a visual clock more than a frame away from it is moved
// onto it.
orbitPage.frames.followSound = function () {
  const demo = orbitPage.demo;
  const clock = orbitPage.frames.clock;
  const sound = orbitPage.music.visualTimeOfSound();
  if (sound === null) return;
  const drift = performance.now() - clock.startTime - sound;
  if (Math.abs(drift) <= orbitPage.frames.FRAME_INTERVAL_MS) return;
  clock.startTime += drift;
  demo.clockMoves++;
  demo.lastClockMoveMs = Math.round(drift);
  demo.clockMovedMs += Math.round(drift);
};

orbitPage.frames.frame = function () {
  const frames = orbitPage.frames;
  const demo = orbitPage.demo;
  if (demo.state !== 'running' || demo.paused) return;
  frames.followSound();
  const elapsed = Math.floor(performance.now() - frames.clock.startTime);
  if (frames.runIsOver(elapsed, false)) {
    frames.finishRun(Math.min(elapsed, demo.lastFrameMs), elapsed >= demo.runTimeMs ? 'run time' : 'music');
    return;
  }
  frames.advance(elapsed);
  demo.maxLagMs = Math.max(demo.maxLagMs, elapsed - frames.clock.lastFrameTime);
  frames.clock.callbackId = requestAnimationFrame(frames.frame);
};

// Brings the picture to visual time `elapsed`: the steps due, or, far
// behind (the page got no callbacks), straight to the frame of the time the
// seek will be done, should it take as long as the last (a frame ahead of
// the clock holds until the clock reaches it).
orbitPage.frames.advance = function (elapsed) {
  const frames = orbitPage.frames;
  const demo = orbitPage.demo;
  const clock = frames.clock;
  let steps = 0;
  if (elapsed - clock.lastFrameTime >= frames.CATCH_UP_BY_SEEK_MS && !clock.seekedLastCallback) {
    frames.showFrameAt(elapsed + demo.lastSeekMs);
    demo.catchUpSeeks++;
    clock.seekedLastCallback = true;
    demo.framesShown++;
  } else {
    clock.seekedLastCallback = false;
    steps = frames.playSteps(elapsed, frames.MAX_STEPS_PER_CALLBACK);
  }
  demo.maxStepsPerCallback = Math.max(demo.maxStepsPerCallback, steps);
  if (steps > 0) frames.present();
  orbitPage.controls.tickTime(clock.lastFrameTime);
};

// The run is over: the frames due up to lastMs are drawn (the last one a
// run shows at the most), and once the browser has painted that frame the
// run ends.
orbitPage.frames.finishRun = function (lastMs, reason) {
  const frames = orbitPage.frames;
  const clock = frames.clock;
  clock.finishing = true;
  if (lastMs - clock.lastFrameTime >= frames.CATCH_UP_BY_SEEK_MS) {
    frames.showFrameAt(lastMs);
    orbitPage.demo.framesShown++;
  } else if (frames.playSteps(lastMs, Infinity) > 0) {
    frames.present();
  }
  orbitPage.controls.tickTime(clock.lastFrameTime);
  const run = clock.run;
  orbitPage.loader.nextPaint().then(function () {
    if (clock.run === run && !orbitPage.demo.paused) frames.end(reason);
  });
};

// The music's last piece has been heard to its end.
orbitPage.frames.musicHeardOut = function () {
  const frames = orbitPage.frames;
  const demo = orbitPage.demo;
  const clock = frames.clock;
  if (demo.state !== 'running' || demo.paused || clock.finishing) return;
  if (!frames.runIsOver(performance.now() - clock.startTime, true)) return;
  cancelAnimationFrame(clock.callbackId);
  frames.finishRun(demo.lastFrameMs, 'music');
};

orbitPage.frames.end = function (reason) {
  const frames = orbitPage.frames;
  const demo = orbitPage.demo;
  if (demo.state !== 'running') return;
  demo.memory.page = frames.memoryUse();
  orbitPage.loader.setState('ended');
  demo.paused = false;
  demo.endReason = reason;
  orbitPage.loader.mark('ended');
  frames.clock.run++;
  cancelAnimationFrame(frames.clock.callbackId);
  orbitPage.music.stopMusic();
  if (demo.audio) demo.audio.suspend().catch(function () {});
  orbitPage.controls.leaveFullscreen();
  frames.clearScreen();
  orbitPage.controls.runEnded();
};

// --- starting, pausing and seeking --------------------------------------------------

orbitPage.frames.resetRun = function () {
  const demo = orbitPage.demo;
  for (const name of ['framesShown', 'maxLagMs', 'lateMusicPieces', 'clockMoves', 'clockMovedMs', 'seeks',
                      'catchUpSeeks', 'maxStepsPerCallback']) {
    demo[name] = 0;
  }
  demo.shownFrameMs = -1;
  demo.endReason = '';
  demo.paused = false;
};

orbitPage.frames.start = function () {
  const frames = orbitPage.frames;
  const clock = frames.clock;
  orbitPage.dom.notice.textContent = orbitPage.music.soundNotice;
  orbitPage.music.wakeAudio();
  orbitPage.controls.fadeSoundNotice();
  orbitPage.loader.mark('started');
  Module._orbit_web_start();
  clock.startTime = performance.now();
  clock.lastFrameTime = 0;
  clock.finishing = false;
  clock.run++;
  frames.resetRun();
  orbitPage.loader.setState('running');
  orbitPage.music.playFrom(0);
  orbitPage.controls.runStarted();
  clock.callbackId = requestAnimationFrame(frames.frame);
};

// Plays on from the frame on the canvas, at visual time fromMs: the frame
// holds for the sound's lead, then the clock and the music start from it
// together.
orbitPage.frames.playFrom = function (fromMs) {
  const frames = orbitPage.frames;
  const clock = frames.clock;
  orbitPage.music.stopMusic();
  cancelAnimationFrame(clock.callbackId);
  clock.startTime = performance.now() + orbitPage.music.soundLeadMs() - fromMs;
  clock.finishing = false;
  clock.run++;
  orbitPage.music.playFrom(fromMs);
  clock.seekedLastCallback = false;
  clock.callbackId = requestAnimationFrame(frames.frame);
};

orbitPage.frames.pause = function () {
  const demo = orbitPage.demo;
  if (demo.state !== 'running' || demo.paused) return;
  demo.paused = true;
  orbitPage.frames.clock.run++;
  orbitPage.frames.clock.finishing = false;
  cancelAnimationFrame(orbitPage.frames.clock.callbackId);
  orbitPage.music.stopMusic();
  orbitPage.controls.showPlaying();
  orbitPage.controls.showControls(0);
};

orbitPage.frames.resume = function () {
  const demo = orbitPage.demo;
  if (demo.state !== 'running' || !demo.paused) return;
  demo.paused = false;
  orbitPage.music.wakeAudio();
  orbitPage.frames.playFrom(orbitPage.frames.clock.lastFrameTime);
  orbitPage.controls.showPlaying();
  orbitPage.controls.showControls(orbitPage.controls.HINT_SHOWN_MS);
};

orbitPage.frames.togglePause = function () {
  const demo = orbitPage.demo;
  if (demo.state === 'ready' || demo.state === 'ended') orbitPage.frames.start();
  else if (demo.paused) orbitPage.frames.resume();
  else orbitPage.frames.pause();
};

// The viewer's seek: the exact frame of that time (from 0 to the last frame
// a run shows), and, unless paused, the run goes on from it with its music.
orbitPage.frames.seekTo = function (ms) {
  const demo = orbitPage.demo;
  if (demo.state !== 'running') return;
  const shown = orbitPage.frames.showFrameAt(Math.max(0, Math.min(ms, demo.lastFrameMs)));
  orbitPage.controls.showTime(shown);
  if (!demo.paused) orbitPage.frames.playFrom(shown);
  orbitPage.controls.updateMediaPosition();
};

orbitPage.frames.seekBy = function (deltaMs) {
  if (orbitPage.demo.state !== 'running') return;
  orbitPage.frames.seekTo(orbitPage.frames.clock.lastFrameTime + deltaMs);
  orbitPage.controls.showControls(orbitPage.controls.HINT_SHOWN_MS);
};
