// web_main.cpp — the demo's entry points for the web page: a front end over
// the player, beside the shell. The page's script (platform.js) calls these
// in order, owns the clock, the keyboard, the canvas and the sound, and
// decides when a frame is due; the player decides when the run is over.
// Everything drawn and every sample comes from the same libraries as the
// native demo.
//
// Order of calls from the page:
//   orbit_web_build_content   tables, pictures, object; loading-bar steps 1..3
//   orbit_web_decode_music    the whole song; step 4; returns its frames (0: none)
//   orbit_web_run_time_ms     the run time that follows from the song's length
//   orbit_web_run_is_over     the end of a run: the run time passed or the music played out
//   orbit_web_pull_music      the next samples as the audio callback makes them
//   orbit_web_start           a fresh run of the scene (again for every replay)
//   orbit_web_frame           one step of the timeline, drawn into the frame
//   orbit_web_present         the frame's visible rows to the canvas
#include <emscripten/emscripten.h>

#include <cstdint>

#include "music/music.h"
#include "player/player.h"

// Implemented by platform.js: shows 400 x 225 RGBA pixels on the canvas.
EM_JS(void, orbit_web_show_rgba, (const std::uint8_t* rgba), { Module.orbitShowFrame(rgba); });

namespace orbit {
namespace {

// Frames handed to the page per call, interleaved left, right: a piece the
// page makes in a few milliseconds.
constexpr std::int32_t kPullFrames = 16384;

struct WebEntryState {
  std::int16_t pulled[kPullFrames * 2];
};
WebEntryState webEntry;

}  // namespace
}  // namespace orbit

extern "C" {

EMSCRIPTEN_KEEPALIVE void orbit_web_build_content() { orbit::BuildPlayerContent(orbit_web_show_rgba); }

EMSCRIPTEN_KEEPALIVE std::int32_t orbit_web_decode_music() {
  orbit::DecodeMusic();  // step 4
  return orbit::player.musicFrames;
}

EMSCRIPTEN_KEEPALIVE std::int32_t orbit_web_run_time_ms() { return orbit::player.runTimeMs; }

// 1 when a run is over at visual time elapsedMs; musicPlayedOut: the page's
// last piece of music has been heard to its end.
EMSCRIPTEN_KEEPALIVE std::int32_t orbit_web_run_is_over(std::int32_t elapsedMs, std::int32_t musicPlayedOut) {
  return orbit::RunIsOver(elapsedMs, orbit::player.runTimeMs, musicPlayedOut != 0) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE std::int32_t orbit_web_pull_chunk_frames() { return orbit::kPullFrames; }

// Fills the pull buffer with the next `frames` (at most kPullFrames) output
// frames, exactly as the native stream's callback would play them, and
// returns its address.
EMSCRIPTEN_KEEPALIVE const std::int16_t* orbit_web_pull_music(std::int32_t frames) {
  using namespace orbit;
  if (frames < 0) frames = 0;
  if (frames > kPullFrames) frames = kPullFrames;
  MusicPull(webEntry.pulled, frames);
  return webEntry.pulled;
}

EMSCRIPTEN_KEEPALIVE void orbit_web_start() { orbit::StartRun(); }

EMSCRIPTEN_KEEPALIVE void orbit_web_frame(std::int32_t elapsedMs, std::int32_t deltaMs) {
  orbit::PlayFrame(elapsedMs, deltaMs);
}

EMSCRIPTEN_KEEPALIVE void orbit_web_present() { orbit_web_show_rgba(orbit::player.frame); }

}  // extern "C"
