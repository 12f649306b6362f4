// music.js — the music through WebAudio (runs inside index.js, emscripten's
// --pre-js, after loader.js).
//
// The workers decode the song with the native decoder, split where the
// native decode splits it, and send the samples as the native stream's
// callback makes them, in pieces of up to 16,384 frames; each piece becomes
// an AudioBuffer scheduled at its own frame's place on the audio clock,
// sample-exact at 44,100 Hz. The music is heard 514 ms after the visual
// clock starts, as in the native demo, where opening the audio stream takes
// that long: it is scheduled where the browser says a sample is heard (its
// output timestamp, or its clock less the output latency it reports).
orbitPage.music = {
  MUSIC_DELAY_MS: 514,
  SAMPLE_RATE: 44100,
  // The sound starts at least this long after a resume or seek is asked
  // for, beyond the output's latency: time for the audio thread to take the
  // scheduled pieces, so the first sample is heard exactly where it belongs.
  SOUND_LEAD_MARGIN_MS: 30,
  // A browser that never answers AudioContext.resume() (no sound server) is
  // taken as having no sound after this long.
  AUDIO_RESUME_WAIT_MS: 3000,

  // The song as it arrives from the workers: its length as the stream
  // states it, then, per part, its first frame, its frames and its pieces
  // ({ at: first frame, buffer }); the song's pieces in order as far as they
  // have come (`taken` of each part), and its decoded length once both are
  // done.
  song: { opened: false, stated: 0, frames: 0, pieces: [], taken: [0, 0], decoded: false, parts: [] },
  // The current run's schedule: { origin: audio time of the song's frame 0
  // as heard (null: not yet), fromMs, next, sources, last }.
  playing: null,
  output: null,        // the gain node every piece plays through (volume, mute)
  audioMissing: false,
  soundFailed: false,  // the sound was given up (said once)
  soundNotice: '',     // why there is no sound, once that is known
  resumeTimer: 0,
};

// --- the workers' pieces -------------------------------------------------------

orbitPage.music.fromDecoder = function (message) {
  if (orbitPage.demo.state === 'failed') return;
  const music = orbitPage.music;
  const part = music.song.parts[message.part];
  if (message.type === 'opened') {
    part.start = message.start;
    if (message.part === 0) music.opened(message.stated);
  } else if (message.type === 'piece') {
    part.pieces.push({ at: message.at, buffer: music.makePiece(message.left, message.right) });
    music.takePieces();
  } else if (message.type === 'done') {
    music.partDone(part, message);
  } else if (message.type === 'failed') {
    orbitPage.loader.fail(orbitPage.loader.loadFailure('the music', message.reason));
  }
};

orbitPage.music.opened = function (stated) {
  const song = orbitPage.music.song;
  song.opened = true;
  song.stated = stated;
  song.frames = stated;
  orbitPage.loader.becomeReady();
};

orbitPage.music.partDone = function (part, message) {
  const music = orbitPage.music;
  const mark = orbitPage.loader.mark;
  const pageTime = function (at) { return at - performance.timeOrigin; };
  part.frames = message.frames;
  part.done = true;
  orbitPage.demo.memory['decoder ' + message.part] = { top: message.memoryTop, bytes: message.memoryBytes };
  mark('decoderStarted ' + message.part, pageTime(message.times.workerStarted));
  mark('decoderReady ' + message.part, pageTime(message.times.decoderReady));
  mark('decoderDone ' + message.part, pageTime(message.times.made));
  orbitPage.loader.decoders.workers[message.part].terminate();
  music.takePieces();
  if (music.song.parts.every(function (p) { return p.done; })) music.songMade();
};

// Whether the second half joins the first: the first is known to reach the
// middle, where the second starts (as the native decode joins them).
orbitPage.music.halvesJoin = function () {
  const parts = orbitPage.music.song.parts;
  return parts[0].done && parts[1].start > 0 && parts[0].frames === parts[1].start;
};

// The song's pieces in order as they come: the first half's, then, once the
// halves are known to join, the second's. Each is scheduled at once if the
// demo is playing.
orbitPage.music.takePieces = function () {
  const music = orbitPage.music;
  const song = music.song;
  const take = function (i) {
    const pieces = song.parts[i].pieces;
    while (song.taken[i] < pieces.length) song.pieces.push(pieces[song.taken[i]++]);
  };
  take(0);
  if (music.halvesJoin()) take(1);
  if (music.playing && music.playing.origin === null) music.beginMusic();
  music.schedulePieces();
};

// Both halves are made: the song's length is what they decoded (the
// stream's stated length gave the run time until now).
orbitPage.music.songMade = function () {
  const music = orbitPage.music;
  const song = music.song;
  const mark = orbitPage.loader.mark;
  const timings = orbitPage.demo.timings;
  song.frames = song.parts[0].frames + (music.halvesJoin() ? song.parts[1].frames : 0);
  song.decoded = true;
  mark('decoderReady', Math.min(timings['decoderReady 0'], timings['decoderReady 1']));
  mark('musicDecoded');
  mark('musicPulled');
  if (song.frames !== song.stated && orbitPage.demo.state !== 'loading') orbitPage.frames.setMusicLength(song.frames);
  // The last piece may already be playing: its end is the music's.
  const playing = music.playing;
  if (playing && playing.last && playing.last.index === song.pieces.length - 1) music.endWithPiece(playing.last.source);
  orbitPage.loader.becomeReady();
};

// The workers, started by loader.js, handed over.
orbitPage.music.takeOver = function () {
  const music = orbitPage.music;
  for (let i = 0; i < orbitPage.loader.decoders.parts; i++) {
    music.song.parts.push({ start: 0, frames: 0, pieces: [], done: false });
  }
  orbitPage.loader.takeDecoders(music.fromDecoder);
};

// --- AudioContext scheduling ----------------------------------------------------------

// One piece as an AudioBuffer; where the browser has no WebAudio, or cannot
// make the buffer (out of memory, a rate it refuses), none: the demo plays
// silently and says so, once.
orbitPage.music.makePiece = function (left, right) {
  const music = orbitPage.music;
  if (typeof AudioBuffer !== 'function' || music.soundFailed) return null;
  try {
    const piece = new AudioBuffer({ numberOfChannels: 2, length: left.length, sampleRate: music.SAMPLE_RATE });
    piece.copyToChannel(left, 0);
    piece.copyToChannel(right, 1);
    return piece;
  } catch (error) {
    music.giveUpSound('the browser could not take the music (' + (error && error.message || error) + ')');
    return null;
  }
};

// The sound cannot be had after all: the run goes on silently, and the page
// says why, once.
orbitPage.music.giveUpSound = function (why) {
  const music = orbitPage.music;
  if (music.soundFailed) return;
  music.soundFailed = true;
  orbitPage.demo.silent = true;
  music.stopMusic();
  for (const entry of music.song.pieces) entry.buffer = null;
  for (const part of music.song.parts) for (const entry of part.pieces) entry.buffer = null;
  music.soundNotice = 'No sound: ' + why + '. The demo plays without its music.';
  orbitPage.loader.tell(music.soundNotice);
};

// Schedules the song's pieces, each at its frame's time. A piece whose time
// has passed starts part-way (or not at all), so the sound stays in step
// with the picture; after a seek or a resume nothing is heard before the
// frame the run goes on from.
orbitPage.music.schedulePieces = function () {
  const music = orbitPage.music;
  const playing = music.playing;
  if (!playing || playing.origin === null) return;
  const now = music.audioNow(orbitPage.demo.audio);
  const from = playing.origin + (playing.fromMs - music.MUSIC_DELAY_MS) / 1000;
  const floor = Math.max(now, from);
  while (playing.next < music.song.pieces.length) {
    const index = playing.next++;
    const piece = music.song.pieces[index].buffer;
    if (!piece) continue;
    const when = playing.origin + music.song.pieces[index].at / music.SAMPLE_RATE;
    if (now > when && when >= from) orbitPage.demo.lateMusicPieces++;
    if (floor - when < piece.duration) music.schedulePiece(index, piece, when, floor);
  }
};

orbitPage.music.schedulePiece = function (index, piece, when, floor) {
  const music = orbitPage.music;
  const audio = orbitPage.demo.audio;
  const source = audio.createBufferSource();
  source.buffer = piece;
  source.connect(music.output || audio.destination);
  if (music.song.decoded && index === music.song.pieces.length - 1) music.endWithPiece(source);
  if (floor > when) source.start(floor, floor - when);
  else source.start(when);
  music.playing.sources.push(source);
  music.playing.last = { index: index, source: source };
};

// The music heard to its end: the frame loop ends the run there, as the
// native player's end of the music does.
orbitPage.music.endWithPiece = function (source) {
  const run = orbitPage.music.playing;
  source.onended = function () {
    if (run === orbitPage.music.playing) orbitPage.frames.musicHeardOut();
  };
};

// A new schedule for the current run, from visual time fromMs.
orbitPage.music.playFrom = function (fromMs) {
  const music = orbitPage.music;
  music.stopMusic();
  music.playing = { origin: null, fromMs: fromMs, next: 0, sources: [], last: null };
  music.beginMusic();
};

orbitPage.music.stopMusic = function () {
  const music = orbitPage.music;
  if (!music.playing) return;
  const sources = music.playing.sources;
  music.playing = null;
  orbitPage.demo.musicScheduled = false;
  for (const source of sources) {
    try { source.stop(); } catch (e) { /* already over */ }
  }
};

orbitPage.music.createAudio = function () {
  const Context = window.AudioContext || window.webkitAudioContext;
  if (!Context) return null;
  try {
    return new Context({ sampleRate: orbitPage.music.SAMPLE_RATE, latencyHint: 'playback' });
  } catch (e) {
    try { return new Context(); } catch (e2) { return null; }
  }
};

// The audio context is made as soon as the page is ready, before the
// viewer's gesture: made inside the gesture's handler it holds up the start
// (0.1-0.5 s in Chromium). The browser keeps it suspended until the gesture
// resumes it.
orbitPage.music.prepareAudio = function () {
  const music = orbitPage.music;
  const demo = orbitPage.demo;
  if (demo.audio || music.audioMissing) return;
  demo.audio = music.createAudio();
  if (!demo.audio) {
    music.audioMissing = true;
    return;
  }
  orbitPage.loader.mark('audioMade');
  music.output = demo.audio.createGain();
  music.output.connect(demo.audio.destination);
  orbitPage.controls.applyVolume();
  demo.audio.onstatechange = music.beginMusic;
};

// The audio clock's time of the sample heard now. The output timestamp pairs
// the heard sample's time with the performance clock; without it, the
// context's clock less the output latency the browser reports.
orbitPage.music.audioNow = function (audio) {
  const stamp = audio.getOutputTimestamp ? audio.getOutputTimestamp() : null;
  if (stamp && stamp.performanceTime > 0 && stamp.contextTime > 0) {
    return stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000;
  }
  return audio.currentTime - (audio.outputLatency || audio.baseLatency || 0);
};

// Inside a gesture's handler (the only place a browser lets sound start):
// makes the audio context, or asks a suspended one to run again. A browser
// without a sound server (Firefox) may never settle resume(): after a while
// the run goes on silently, and says so.
orbitPage.music.wakeAudio = function () {
  const music = orbitPage.music;
  const demo = orbitPage.demo;
  music.prepareAudio();
  if (music.audioMissing) {
    if (!demo.silent) {
      demo.silent = true;
      music.soundNotice = 'No sound is available in this browser: the demo plays without its music.';
      orbitPage.loader.tell(music.soundNotice);
    }
    return;
  }
  const audio = demo.audio;
  if (music.soundFailed || audio.state === 'running' || audio.state === 'closed' ||
      !['ready', 'running', 'ended'].includes(demo.state)) return;
  audio.resume().then(music.beginMusic, function () {});
  if (music.resumeTimer) return;
  music.resumeTimer = setTimeout(function () {
    music.resumeTimer = 0;
    if (audio.state !== 'running' && demo.state === 'running') {
      music.giveUpSound('the browser\'s sound output did not start');
    }
  }, music.AUDIO_RESUME_WAIT_MS);
};

// Puts the current run's music on the audio clock, once the context runs:
// heard at visual time 514 ms, or, when the context starts later than that,
// from the song's sample of this moment.
orbitPage.music.beginMusic = function () {
  const music = orbitPage.music;
  const audio = orbitPage.demo.audio;
  const playing = music.playing;
  if (!playing || playing.origin !== null || !audio || audio.state !== 'running' || music.soundFailed) return;
  if (music.song.pieces.length === 0 || !music.song.pieces[0].buffer) return;
  const heardNow = music.audioNow(audio);
  const musicAt = (orbitPage.frames.clock.startTime + music.MUSIC_DELAY_MS - performance.now()) / 1000;
  // On the context's own sample grid, so that every piece starts on a whole
  // sample and the pieces join without a seam.
  playing.origin = Math.round((heardNow + musicAt) * audio.sampleRate) / audio.sampleRate;
  orbitPage.demo.musicScheduled = true;
  orbitPage.loader.mark('musicScheduled');
  music.schedulePieces();
};

// --- the sound's place on the visual clock ------------------------------------------

// Where the sound is, as visual time: the song's sample heard now, placed as
// the start placed it. Null while no music is heard.
orbitPage.music.visualTimeOfSound = function () {
  const music = orbitPage.music;
  const audio = orbitPage.demo.audio;
  const playing = music.playing;
  if (!playing || playing.origin === null || audio.state !== 'running') return null;
  const intoSong = music.audioNow(audio) - playing.origin;
  if (intoSong < 0 || intoSong * music.SAMPLE_RATE >= music.song.frames) return null;
  return music.MUSIC_DELAY_MS + intoSong * 1000;
};

// The visual clock less the sound's place on it, in milliseconds (null while
// no music is heard).
orbitPage.music.soundOffsetMs = function () {
  const sound = orbitPage.music.visualTimeOfSound();
  return sound === null ? null : performance.now() - orbitPage.frames.clock.startTime - sound;
};

// How long after now the sound can start exactly where it is scheduled: the
// output's latency (the audio clock's time less that of the sample heard
// now) and a margin.
orbitPage.music.soundLeadMs = function () {
  const music = orbitPage.music;
  const audio = orbitPage.demo.audio;
  if (!audio || audio.state !== 'running' || music.soundFailed || music.song.pieces.length === 0) return 0;
  return Math.max(0, (audio.currentTime - music.audioNow(audio)) * 1000) + music.SOUND_LEAD_MARGIN_MS;
};

orbitPage.music.setVolume = function (gain) {
  if (orbitPage.music.output) orbitPage.music.output.gain.value = gain;
};

orbitPage.music.takeOver();
