// web_main.cpp — the demo's entry points for the web page. The page's script
// (platform.js) plays the shell's part: it calls these in order, owns the
// clock, the keyboard, the canvas and the sound, and decides when a frame is
// due. Everything drawn and every sample comes from the same libraries as the
// native demo.
//
// Order of calls from the page:
//   orbit_web_build_content   tables, pictures, object; loading-bar steps 1..3
//   orbit_web_decode_music    the whole song; step 4; returns its frames (0: none)
//   orbit_web_run_time_ms     the run time that follows from the song's length
//   orbit_web_pull_music      the next samples as the audio callback makes them
//   orbit_web_start           a fresh run of the scene (again for every replay)
//   orbit_web_frame           one step of the timeline, drawn into the frame
//   orbit_web_present         the frame's visible rows to the canvas
#include <emscripten/emscripten.h>

#include <cstdint>

#include "content/content.h"
#include "content/embedded_assets.h"
#include "direction/direction.h"
#include "gfx2d/gfx2d.h"
#include "music/music.h"
#include "raster/raster.h"
#include "shell/run_rules.h"

// Implemented by platform.js: shows 400 x 225 RGBA pixels on the canvas.
EM_JS(void, orbit_web_show_rgba, (const std::uint8_t* rgba), { Module.orbitShowFrame(rgba); });

namespace orbit {
namespace {

// Frames handed to the page per call, interleaved left, right: a piece the
// page makes in a few milliseconds.
constexpr std::int32_t kPullFrames = 16384;

struct WebEntryState {
  std::uint8_t rgba[kVisiblePixels * 4];  // the visible rows, red, green, blue, alpha
  std::int16_t pulled[kPullFrames * 2];
  std::int32_t progressStep = 0;
  std::int32_t runTimeMs = kFallbackRunTimeMs;
};
WebEntryState Web;

void Present() {
  ConvertFrame(Framebuffer, kVisiblePixels, Web.rgba);
  orbit_web_show_rgba(Web.rgba);
}

void DrawProgressStep() {
  if (Web.progressStep > kBarMaxSteps - 1) return;
  ++Web.progressStep;
  DrawLoadingBar(Web.progressStep);
  Present();
}


}  // namespace
}  // namespace orbit

extern "C" {

EMSCRIPTEN_KEEPALIVE void orbit_web_build_content() { orbit::BuildContent(orbit::DrawProgressStep); }

EMSCRIPTEN_KEEPALIVE std::int32_t orbit_web_decode_music() {
  using namespace orbit;
  const EmbeddedAsset song = EmbeddedSong();
  std::int32_t frames = 0;
  if (MusicDecode(song.data, static_cast<std::int32_t>(song.size), kSongSampleRate)) {
    frames = MusicTotalFrames();
    Web.runTimeMs = RunTimeFromFrames(frames);
  } else {
    Web.runTimeMs = kFallbackRunTimeMs;
  }
  DrawProgressStep();  // step 4
  return frames;
}

EMSCRIPTEN_KEEPALIVE std::int32_t orbit_web_run_time_ms() { return orbit::Web.runTimeMs; }

EMSCRIPTEN_KEEPALIVE std::int32_t orbit_web_pull_chunk_frames() { return orbit::kPullFrames; }

// Fills the pull buffer with the next `frames` (at most kPullFrames) output
// frames, exactly as the native stream's callback would play them, and
// returns its address.
EMSCRIPTEN_KEEPALIVE const std::int16_t* orbit_web_pull_music(std::int32_t frames) {
  using namespace orbit;
  if (frames < 0) frames = 0;
  if (frames > kPullFrames) frames = kPullFrames;
  MusicPull(Web.pulled, frames);
  return Web.pulled;
}

EMSCRIPTEN_KEEPALIVE void orbit_web_start() { orbit::StartDirection(); }

EMSCRIPTEN_KEEPALIVE void orbit_web_frame(std::int32_t elapsedMs, std::int32_t deltaMs) {
  orbit::DirectionFrame(elapsedMs, deltaMs);
}

EMSCRIPTEN_KEEPALIVE void orbit_web_present() { orbit::Present(); }

}  // extern "C"
