// decode_main.cpp — the music's module for the web page. It runs in workers
// (decode_worker.js), apart from the page's module, so that the decode never
// holds up the page and runs beside the page's own loading: two workers, one
// per half of the song, split where the native player splits its decode (at
// the middle frame, the second half seeking there), so each writes exactly
// the samples the native decode writes for its half. Each half is handed to
// the page piece by piece as the native stream's callback would play it
// (the same scaling table), straight from the decoder: no whole-song sample
// arrays here.
//
// Order of calls from a worker:
//   orbit_decode_open(part, parts)   opens the song, seeks to the part's start;
//                                    returns the song's frames as the stream states them (0: none)
//   orbit_decode_part_start()        the part's first frame
//   orbit_decode_next(frames)        the part's next frames (at most `frames`), scaled, into
//                                    orbit_decode_left() and orbit_decode_right(); 0 at its end
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>

#include "content/embedded_assets.h"
#include "music/decode_parts.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

namespace {

// Most frames per orbit_decode_next.
constexpr std::int32_t kPieceFrames = 16384;

struct WorkerPart {
  stb_vorbis* vorbis = nullptr;
  std::int32_t start = 0;   // first frame of the part
  std::int32_t end = 0;     // one past its last frame (the stream may end before)
  std::int32_t next = 0;    // the next frame to decode
  std::int16_t left[kPieceFrames];
  std::int16_t right[kPieceFrames];
};
WorkerPart worker;

// Up to `count` frames from where the decoder stands into `left`, `right`;
// returns the frames written (fewer where the stream ends).
std::int32_t Decode(std::int16_t* left, std::int16_t* right, std::int32_t count) {
  std::int32_t frames = 0;
  while (frames < count) {
    short* channels[2] = {left + frames, right + frames};
    const int n = stb_vorbis_get_samples_short(worker.vorbis, 2, channels, count - frames);
    if (n <= 0) break;
    frames += n;
  }
  return frames;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE std::int32_t orbit_decode_open(std::int32_t part, std::int32_t parts) {
  using namespace orbit;
  const EmbeddedAsset song = EmbeddedSong();
  int error = 0;
  worker.vorbis = stb_vorbis_open_memory(song.data, static_cast<int>(song.size), &error, nullptr);
  if (worker.vorbis == nullptr || stb_vorbis_get_info(worker.vorbis).channels != 2) return 0;
  const auto stated = static_cast<std::int64_t>(stb_vorbis_stream_length_in_samples(worker.vorbis));
  // The native split (DecodePartOf): the first half up to the middle, the
  // second from there to wherever the stream ends.
  const DecodePart range = DecodePartOf(stated, part, parts);
  worker.start = range.start;
  worker.end = range.end;
  worker.next = worker.start;
  if (worker.start > 0 && stb_vorbis_seek(worker.vorbis, static_cast<unsigned>(worker.start)) == 0) {
    // The seek failed: decode from the start and drop what comes before.
    stb_vorbis_seek_start(worker.vorbis);
    for (std::int32_t skipped = 0; skipped < worker.start;) {
      const std::int32_t n = Decode(worker.left, worker.right, std::min(kPieceFrames, worker.start - skipped));
      if (n == 0) {
        worker.end = worker.start;  // the stream ended before the part begins
        break;
      }
      skipped += n;
    }
  }
  ScaledSamples();
  return static_cast<std::int32_t>(std::min<std::int64_t>(stated, kSongFrameLimit));
}

EMSCRIPTEN_KEEPALIVE std::int32_t orbit_decode_part_start() { return worker.start; }
EMSCRIPTEN_KEEPALIVE std::int32_t orbit_decode_piece_frames() { return kPieceFrames; }
EMSCRIPTEN_KEEPALIVE const std::int16_t* orbit_decode_left() { return worker.left; }
EMSCRIPTEN_KEEPALIVE const std::int16_t* orbit_decode_right() { return worker.right; }

EMSCRIPTEN_KEEPALIVE std::int32_t orbit_decode_next(std::int32_t frames) {
  using namespace orbit;
  if (worker.vorbis == nullptr) return 0;
  frames = std::clamp(frames, 0, std::min(kPieceFrames, worker.end - worker.next));
  const std::int32_t n = Decode(worker.left, worker.right, frames);
  const std::int16_t* scaled = ScaledSamples();
  for (std::int32_t i = 0; i < n; ++i) {
    worker.left[i] = scaled[static_cast<std::uint16_t>(worker.left[i])];
    worker.right[i] = scaled[static_cast<std::uint16_t>(worker.right[i])];
  }
  worker.next += n;
  if (n < frames || worker.next == worker.end) {
    stb_vorbis_close(worker.vorbis);
    worker.vorbis = nullptr;
  }
  return n;
}

}  // extern "C"
