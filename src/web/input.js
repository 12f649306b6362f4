// input.js — the viewer's keys and gestures (runs inside index.js,
// emscripten's --pre-js, after loader.js): the start gesture, the keys
// during a run (Space/K, arrows, J/L, Home, M, F, ?, Escape), the mouse, a
// finger or pen, and the controls' own events.
orbitPage.input = {
  // The keys' moves: Left/Right, then J/L as in video players.
  SEEK_STEP_MS: 5000,
  SEEK_JUMP_MS: 10000,
  // A click on the picture waits this long: a second one means full screen.
  CLICK_WAIT_MS: 250,
  MODIFIERS: ['Shift', 'Control', 'Alt', 'Meta', 'Tab', 'CapsLock', 'AltGraph'],
  RANGE_KEYS: ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown'],
  pressStarted: false,  // the press under way started the run: its click is not a pause
  pointerKind: 'mouse',
  clickTimer: 0,
};

// Whether an event is a control's own: its action, and no other (not the
// page's gesture handlers, which would start or pause a run).
orbitPage.input.within = function (event) {
  return event.target instanceof Node && orbitPage.dom.controls.contains(event.target);
};

// Every gesture that lets a page start sound: a key, a mouse button going
// down, a finger or pen lifting, a click. The first one starts the demo; any
// later one wakes a context the browser kept suspended.
orbitPage.input.gesture = function (event) {
  const state = orbitPage.demo.state;
  if (event && orbitPage.input.within(event)) {
    if (state === 'running') orbitPage.music.wakeAudio();
    return;
  }
  if (state === 'ready' || state === 'ended') {
    orbitPage.frames.start();
    orbitPage.input.pressStarted = true;
  } else if (state === 'running') {
    orbitPage.music.wakeAudio();
  }
};

// --- keys --------------------------------------------------------------------------

// The keys that act at any time; false for the others.
orbitPage.input.pageKey = function (event) {
  const key = event.key;
  const controls = orbitPage.controls;
  if (key === 'Escape') {
    event.preventDefault();
    orbitPage.frames.end('escape');
  } else if (key === 'f' || key === 'F') {
    controls.toggleFullscreen();
  } else if (key === 'm' || key === 'M') {
    orbitPage.music.wakeAudio();
    controls.toggleMute();
    if (orbitPage.demo.state === 'running') controls.showControls(controls.HINT_SHOWN_MS);
  } else if (key === '?') {
    if (document.body.classList.contains('hint')) controls.hideHint();
    else controls.showHint(0);
  } else {
    return false;
  }
  return true;
};

// The keys that act during a run; false for the others.
orbitPage.input.runKey = function (event) {
  const key = event.key;
  const frames = orbitPage.frames;
  const input = orbitPage.input;
  const back = ['ArrowLeft', 'j', 'J'].includes(key);
  if (orbitPage.demo.state !== 'running') return false;
  if (key === ' ' || key === 'k' || key === 'K') {
    orbitPage.music.wakeAudio();
    frames.togglePause();
  } else if (back || ['ArrowRight', 'l', 'L'].includes(key)) {
    orbitPage.music.wakeAudio();
    const step = key.startsWith('Arrow') ? input.SEEK_STEP_MS : input.SEEK_JUMP_MS;
    frames.seekBy(back ? -step : step);
  } else if (key === 'Home') {
    orbitPage.music.wakeAudio();
    frames.seekTo(0);
    orbitPage.controls.showControls(orbitPage.controls.HINT_SHOWN_MS);
  } else {
    return false;
  }
  event.preventDefault();
  return true;
};

orbitPage.input.keyDown = function (event) {
  const input = orbitPage.input;
  const key = event.key;
  const dom = orbitPage.dom;
  // A focused control's own keys: a button's Space and Enter, a slider's
  // arrows.
  if ((key === ' ' || key === 'Enter') && event.target instanceof HTMLButtonElement) return;
  if ((event.target === dom.seek || event.target === dom.volume) && input.RANGE_KEYS.includes(key)) {
    orbitPage.controls.showControls(orbitPage.controls.HINT_SHOWN_MS);
    return;
  }
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  if (input.pageKey(event) || input.runKey(event) || input.MODIFIERS.includes(key)) return;
  if (key === ' ') event.preventDefault();
  input.gesture(null);
};

// --- the mouse, a finger or pen -------------------------------------------------------

// During a run a click on the picture pauses or plays on, as on a video
// (held back a moment, since a double click means full screen); a tap
// brings the controls up, or puts them away.
orbitPage.input.click = function (event) {
  const input = orbitPage.input;
  const controls = orbitPage.controls;
  if (input.within(event)) return;
  if (orbitPage.demo.state !== 'running') {
    input.gesture(event);
    return;
  }
  orbitPage.music.wakeAudio();
  if (input.pressStarted) {
    input.pressStarted = false;
  } else if (input.pointerKind === 'mouse') {
    clearTimeout(input.clickTimer);
    input.clickTimer = setTimeout(orbitPage.frames.togglePause, input.CLICK_WAIT_MS);
    controls.showControls(controls.HINT_SHOWN_MS);
  } else if (document.body.classList.contains('controls')) {
    controls.hideControlsNow();
  } else {
    controls.showControls(controls.HINT_SHOWN_MS);
  }
};

orbitPage.input.pointerDown = function (event) {
  orbitPage.input.pointerKind = event.pointerType;
  orbitPage.input.pressStarted = false;
  if (event.pointerType === 'mouse') orbitPage.input.gesture(event);
};

orbitPage.input.pointerMove = function (event) {
  if (event.pointerType !== 'mouse') return;
  orbitPage.controls.showHint(orbitPage.controls.HINT_SHOWN_MS);
  orbitPage.controls.showControls(orbitPage.controls.HINT_SHOWN_MS);
};

// Back from a hidden tab: straight to the frame of now (see frames.js).
orbitPage.input.visibilityChanged = function () {
  const demo = orbitPage.demo;
  if (document.visibilityState === 'visible' && demo.state === 'running' && !demo.paused) {
    orbitPage.frames.clock.seekedLastCallback = false;
  }
};

// --- listening ---------------------------------------------------------------------------

// Each control's own action.
orbitPage.input.listenToControls = function () {
  const dom = orbitPage.dom;
  const controls = orbitPage.controls;
  const wake = orbitPage.music.wakeAudio;
  const showAWhile = function () { controls.showControls(controls.HINT_SHOWN_MS); };
  dom.play.addEventListener('click', function () { wake(); orbitPage.frames.togglePause(); });
  dom.mute.addEventListener('click', function () { wake(); controls.toggleMute(); });
  dom.fullscreen.addEventListener('click', function () { controls.toggleFullscreen(); });
  dom.volume.addEventListener('input', function () {
    if (dom.mute.classList.contains('muted') && Number(dom.volume.value) > 0) controls.toggleMute();
    controls.applyVolume();
  });
  dom.seek.addEventListener('pointerdown', function () { controls.scrubbing = true; });
  dom.seek.addEventListener('input', function () { orbitPage.frames.seekTo(Number(dom.seek.value)); });
  dom.seek.addEventListener('change', function () { controls.scrubbing = false; });
  window.addEventListener('pointerup', function () { controls.scrubbing = false; });
  dom.controls.addEventListener('focusin', showAWhile);
  dom.controls.addEventListener('pointermove', showAWhile);
  document.addEventListener('fullscreenchange', controls.fullscreenChanged);
};

orbitPage.input.listenToPage = function () {
  const input = orbitPage.input;
  window.addEventListener('keydown', input.keyDown);
  document.addEventListener('pointerdown', input.pointerDown);
  document.addEventListener('pointerup', function (event) { if (event.pointerType !== 'mouse') input.gesture(event); });
  document.addEventListener('touchend', input.gesture);
  document.addEventListener('click', input.click);
  document.addEventListener('pointermove', input.pointerMove);
  orbitPage.dom.canvas.addEventListener('dblclick', function () {
    clearTimeout(input.clickTimer);
    orbitPage.controls.toggleFullscreen();
  });
  document.addEventListener('visibilitychange', input.visibilityChanged);
};

orbitPage.input.listenToControls();
orbitPage.input.listenToPage();
