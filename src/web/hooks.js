// hooks.js — what the tests and benchmarks read besides the page's state
// (window.orbit565): the frame on the canvas with its visual time, the
// volume, the song as the page holds it, and the picture less the sound.
// Runs inside index.js (emscripten's --pre-js), last.
orbitPage.demo.readFrame = function () {
  const frames = orbitPage.frames;
  const pixels = orbitPage.dom.screen.getImageData(0, 0, frames.FRAME_WIDTH, frames.VISIBLE_ROWS).data;
  let text = '';
  for (let i = 0; i < pixels.length; i += 0x8000) {
    text += String.fromCharCode.apply(null, pixels.subarray(i, i + 0x8000));
  }
  return { ms: orbitPage.demo.shownFrameMs, state: orbitPage.demo.state, rgba: btoa(text) };
};

orbitPage.demo.volume = function () {
  return orbitPage.music.output ? orbitPage.music.output.gain.value : null;
};

orbitPage.demo.musicPulled = function () {
  return orbitPage.music.song.decoded && orbitPage.music.song.frames > 0;
};

// A hash of the song as 16-bit samples (FNV-1a over interleaved
// little-endian bytes), and its frames.
orbitPage.demo.musicHash = function () {
  let hash = 0x811c9dc5;
  let frames = 0;
  const add = function (sample) {
    const v = Math.round(sample * 32768) & 0xffff;
    hash = Math.imul(hash ^ (v & 0xff), 0x01000193);
    hash = Math.imul(hash ^ (v >>> 8), 0x01000193);
  };
  for (const entry of orbitPage.music.song.pieces) {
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

orbitPage.demo.soundOffsetMs = orbitPage.music.soundOffsetMs;
