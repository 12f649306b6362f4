// controls.js — what the page shows around the picture (runs inside index.js,
// emscripten's --pre-js, after loader.js): the controls (play and pause, the
// position, volume, full screen), the key hint, the words of the prompt, and
// the system's media session. The keys and gestures that drive them are in
// input.js.
orbitPage.controls = {
  // How long the key hint and the controls stay up after the pointer moves
  // or a control is used during a run.
  HINT_SHOWN_MS: 3000,
  // How long a start without sound keeps saying why.
  SOUND_NOTICE_SHOWN_MS: 8000,
  hintTimer: 0,
  controlsTimer: 0,
  scrubbing: false,            // the viewer is dragging the position
  shownSecond: -1,
  leavingFullscreen: false,    // the page itself leaves full screen (no end of the run)
};

// --- words -------------------------------------------------------------------------

orbitPage.controls.startWords = function () {
  return orbitPage.env.touchScreen ? 'tap to start' : 'click or press a key to start';
};

orbitPage.controls.keyHint = function () {
  return orbitPage.env.touchScreen
    ? 'tap: controls \u00b7 double-tap: full screen'
    : 'Space: pause \u00b7 \u2190 \u2192: 5 s \u00b7 F: full screen \u00b7 M: mute \u00b7 Esc: end \u00b7 ?: this hint';
};

// A run without sound says why for a while after it starts.
orbitPage.controls.fadeSoundNotice = function () {
  const notice = orbitPage.dom.notice;
  const said = orbitPage.music.soundNotice;
  if (!orbitPage.demo.silent) return;
  setTimeout(function () { if (notice.textContent === said) notice.textContent = ''; },
             orbitPage.controls.SOUND_NOTICE_SHOWN_MS);
};

// --- the position ------------------------------------------------------------------

orbitPage.controls.clock = function (ms) {
  const seconds = Math.floor(Math.max(0, ms) / 1000);
  return Math.floor(seconds / 60) + ':' + String(seconds % 60).padStart(2, '0');
};

// The position on the scrubber and as text.
orbitPage.controls.showTime = function (ms) {
  const controls = orbitPage.controls;
  const dom = orbitPage.dom;
  const runTime = controls.clock(orbitPage.demo.runTimeMs);
  controls.shownSecond = Math.floor(ms / 1000);
  dom.seek.max = String(orbitPage.demo.lastFrameMs);
  if (!controls.scrubbing) dom.seek.value = String(ms);
  dom.time.textContent = controls.clock(ms) + ' / ' + runTime;
  dom.seek.setAttribute('aria-valuetext', controls.clock(ms) + ' of ' + runTime);
};

// The position as the timeline moves: once a second.
orbitPage.controls.tickTime = function (ms) {
  if (Math.floor(ms / 1000) !== orbitPage.controls.shownSecond) orbitPage.controls.showTime(ms);
};

orbitPage.controls.showPlaying = function () {
  const demo = orbitPage.demo;
  const button = orbitPage.dom.play;
  const playingNow = demo.state === 'running' && !demo.paused;
  button.classList.toggle('paused', !playingNow);
  button.setAttribute('aria-label', playingNow ? 'Pause' : 'Play');
  button.title = (playingNow ? 'Pause' : 'Play') + ' (Space or K)';
  if ('mediaSession' in navigator && demo.state === 'running') {
    navigator.mediaSession.playbackState = playingNow ? 'playing' : 'paused';
    orbitPage.controls.updateMediaPosition();
  }
};

// --- showing and hiding ------------------------------------------------------------

// The controls come up for a while (forMs) or until a run plays on (0);
// they stay while paused, or while the pointer rests on them.
orbitPage.controls.showControls = function (forMs) {
  const controls = orbitPage.controls;
  document.body.classList.add('controls');
  clearTimeout(controls.controlsTimer);
  controls.controlsTimer = forMs ? setTimeout(controls.hideControls, forMs) : 0;
};

orbitPage.controls.hideControlsNow = function () {
  clearTimeout(orbitPage.controls.controlsTimer);
  orbitPage.controls.controlsTimer = 0;
  if (!orbitPage.demo.paused) document.body.classList.remove('controls');
};

orbitPage.controls.hideControls = function () {
  const controls = orbitPage.controls;
  clearTimeout(controls.controlsTimer);
  controls.controlsTimer = 0;
  if (orbitPage.demo.paused || orbitPage.dom.controls.matches(':hover') || controls.scrubbing) {
    controls.controlsTimer = setTimeout(controls.hideControls, controls.HINT_SHOWN_MS);
    return;
  }
  document.body.classList.remove('controls');
};

// The key hint during a run: on '?', or for a moment when the pointer moves.
orbitPage.controls.showHint = function (forMs) {
  const controls = orbitPage.controls;
  if (orbitPage.demo.state !== 'running') return;
  orbitPage.loader.say(controls.keyHint());
  document.body.classList.add('hint');
  clearTimeout(controls.hintTimer);
  if (forMs) controls.hintTimer = setTimeout(controls.hideHint, forMs);
};

orbitPage.controls.hideHint = function () {
  clearTimeout(orbitPage.controls.hintTimer);
  document.body.classList.remove('hint');
};

// --- volume and full screen ------------------------------------------------------------

orbitPage.controls.applyVolume = function () {
  const dom = orbitPage.dom;
  orbitPage.music.setVolume(dom.mute.classList.contains('muted') ? 0 : Number(dom.volume.value) / 100);
};

orbitPage.controls.toggleMute = function () {
  const button = orbitPage.dom.mute;
  const muted = !button.classList.contains('muted');
  button.classList.toggle('muted', muted);
  button.setAttribute('aria-label', muted ? 'Unmute' : 'Mute');
  button.title = (muted ? 'Unmute' : 'Mute') + ' (M)';
  orbitPage.demo.muted = muted;
  orbitPage.controls.applyVolume();
};

orbitPage.controls.leaveFullscreen = function () {
  if (!document.fullscreenElement) return;
  orbitPage.controls.leavingFullscreen = true;
  document.exitFullscreen().catch(function () {});
};

orbitPage.controls.toggleFullscreen = function () {
  if (document.fullscreenElement) {
    orbitPage.controls.leaveFullscreen();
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
};

// Where Escape only leaves full screen and never reaches the page, that is
// how the viewer ends the demo.
orbitPage.controls.fullscreenChanged = function () {
  if (document.fullscreenElement) return;
  if (!orbitPage.controls.leavingFullscreen) orbitPage.frames.end('full screen left');
  orbitPage.controls.leavingFullscreen = false;
};

// --- the run's start and end, and the system's media controls ----------------------------

orbitPage.controls.runStarted = function () {
  const controls = orbitPage.controls;
  controls.hideHint();
  controls.showControls(controls.HINT_SHOWN_MS);
  controls.showPlaying();
  controls.startMediaSession();
};

orbitPage.controls.runEnded = function () {
  const controls = orbitPage.controls;
  controls.showPlaying();
  controls.showTime(0);
  if ('mediaSession' in navigator) navigator.mediaSession.playbackState = 'none';
  orbitPage.loader.say((orbitPage.env.touchScreen ? 'tap' : 'click or press a key') + ' to watch again \u00b7 ' +
                       controls.keyHint());
};

// The system's media controls and a headset's buttons.
orbitPage.controls.mediaActions = {
  play: function () { if (orbitPage.demo.paused) orbitPage.frames.resume(); },
  pause: function () { orbitPage.frames.pause(); },
  stop: function () { orbitPage.frames.end('media stop'); },
  seekbackward: function (details) { orbitPage.frames.seekBy(-orbitPage.controls.mediaStepMs(details)); },
  seekforward: function (details) { orbitPage.frames.seekBy(orbitPage.controls.mediaStepMs(details)); },
  seekto: function (details) { orbitPage.frames.seekTo(Math.round(details.seekTime * 1000)); },
};

orbitPage.controls.mediaStepMs = function (details) {
  return ((details && details.seekOffset) || orbitPage.input.SEEK_STEP_MS / 1000) * 1000;
};

orbitPage.controls.startMediaSession = function () {
  if (!('mediaSession' in navigator)) return;
  const session = navigator.mediaSession;
  if (typeof MediaMetadata === 'function') {
    session.metadata = new MediaMetadata({
      title: 'orbit565', artist: 'orbit565', album: 'a real-time software-rendered demo',
      artwork: [{ src: 'icon-192.png', sizes: '192x192', type: 'image/png' },
                { src: 'icon-512.png', sizes: '512x512', type: 'image/png' }],
    });
  }
  const actions = orbitPage.controls.mediaActions;
  for (const name in actions) {
    try { session.setActionHandler(name, actions[name]); } catch (e) { /* not in this browser */ }
  }
  orbitPage.controls.showPlaying();
};

orbitPage.controls.updateMediaPosition = function () {
  const demo = orbitPage.demo;
  if (!('mediaSession' in navigator) || !navigator.mediaSession.setPositionState || demo.state !== 'running') return;
  try {
    navigator.mediaSession.setPositionState({
      duration: demo.runTimeMs / 1000, playbackRate: 1,
      position: Math.min(orbitPage.frames.clock.lastFrameTime, demo.runTimeMs) / 1000,
    });
  } catch (e) { /* a browser that checks the numbers differently */ }
};
