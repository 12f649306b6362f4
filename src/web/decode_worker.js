// decode_worker.js — a worker that makes part of the page's music. It runs
// before the music's module starts (emscripten's --pre-js of
// decode_main.cpp). The page starts two, one per half of the song, first
// thing, so the decode runs beside the page's module loading and content
// build, on other cores, and never blocks the page.
//
// From the page: { part, parts }, which part of the song this worker makes.
// To the page, in order:
//   { type: 'opened', part, stated, start }          the song's frames as the stream states them
//                                                    (0: it cannot be decoded); the part's first frame
//   { type: 'piece', part, at, left, right }         the frames from `at` on, as WebAudio's samples
//                                                    (s / 32768, exact for every 16-bit value),
//                                                    handed over, not copied
//   { type: 'done', part, start, frames, memoryTop, memoryBytes, times }   the part is made
//   { type: 'failed', reason }                       the module could not be loaded or run
// Times are in milliseconds since the epoch (performance.timeOrigin based).
(function () {
  'use strict';

  function now() { return performance.timeOrigin + performance.now(); }
  const times = { workerStarted: now() };
  let job = null;
  let runtimeReady = false;

  Module.onAbort = function (what) {
    const reason = String(what);
    // A failed download leaves the loader with an empty or foreign file and
    // words that name no cause: ask the server for the module's status.
    const file = typeof wasmBinaryFile === 'string' ? wasmBinaryFile : '';
    if (file && !file.startsWith('data:') && typeof fetch === 'function') {
      fetch(file, { method: 'HEAD', cache: 'no-store' }).then(function (response) {
        return response.ok ? reason : file + ': HTTP ' + response.status + (response.statusText ? ' ' + response.statusText : '');
      }, function () {
        return reason;
      }).then(function (cause) { postMessage({ type: 'failed', reason: cause }); });
      return;
    }
    postMessage({ type: 'failed', reason: reason });
  };

  function make() {
    if (job === null || !runtimeReady) return;
    times.decoderReady = now();
    const stated = Module._orbit_decode_open(job.part, job.parts);
    const start = Module._orbit_decode_part_start();
    postMessage({ type: 'opened', part: job.part, stated: stated, start: start });
    const most = Module._orbit_decode_piece_frames();
    let at = start;
    for (;;) {
      const n = Module._orbit_decode_next(most);
      if (n === 0) break;
      const l = Module._orbit_decode_left() >> 1;
      const r = Module._orbit_decode_right() >> 1;
      const left = new Float32Array(n);
      const right = new Float32Array(n);
      for (let i = 0; i < n; i++) {
        left[i] = HEAP16[l + i] / 32768;
        right[i] = HEAP16[r + i] / 32768;
      }
      postMessage({ type: 'piece', part: job.part, at: at, left: left, right: right }, [left.buffer, right.buffer]);
      at += n;
    }
    times.made = now();
    postMessage({ type: 'done', part: job.part, start: start, frames: at - start,
                  memoryTop: Module._orbit_memory_top(), memoryBytes: HEAP8.length, times: times });
  }

  // Either may come first: the part asked for, the module ready.
  self.onmessage = function (event) { job = event.data; make(); };
  Module.onRuntimeInitialized = function () { runtimeReady = true; make(); };
})();
