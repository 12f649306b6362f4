// web_main.cpp — the demo's entry points for the web page. The page's script
// (platform.js) plays the shell's part: it calls these in order, owns the
// clock, the keyboard, the canvas and the sound, and decides when a frame is
// due. Everything drawn comes from the same libraries as the native demo; the
// music is decoded by a module of its own in workers (decode_main.cpp), so
// this one carries neither the song nor its sample arrays.
//
// Order of calls from the page:
//   orbit_web_build_content   tables, pictures, object; loading-bar steps 1..3
//   orbit_web_music_decoded   the song's length in frames from the workers (0: none); step 4
//   orbit_web_run_time_ms     the run time that follows from the song's length
//   orbit_web_start           a fresh run of the scene (again for every replay)
//   orbit_web_frame           one step of the timeline, drawn into the frame
//   orbit_web_present         the frame's visible rows to the canvas
#include <emscripten/emscripten.h>

#include <cstdint>

#include "content/content.h"
#include "direction/direction.h"
#include "gfx2d/gfx2d.h"
#include "raster/raster.h"
#include "shell/run_rules.h"

// Implemented by platform.js: shows 400 x 225 RGBA pixels on the canvas.
EM_JS(void, orbit_web_show_rgba, (const std::uint8_t* rgba), { Module.orbitShowFrame(rgba); });

namespace orbit {
namespace {

struct WebEntryState {
  std::uint8_t rgba[kVisiblePixels * 4];  // the visible rows, red, green, blue, alpha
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

// `frames`: the song's length from the music's workers (0 when it cannot be
// decoded): first as the stream states it, and again should the decode end
// elsewhere. The first call draws loading-bar step 4.
EMSCRIPTEN_KEEPALIVE void orbit_web_music_decoded(std::int32_t frames) {
  using namespace orbit;
  constexpr std::int32_t kMusicStep = 4;
  Web.runTimeMs = frames > 0 ? RunTimeFromFrames(frames) : kFallbackRunTimeMs;
  if (Web.progressStep < kMusicStep) DrawProgressStep();
}

EMSCRIPTEN_KEEPALIVE std::int32_t orbit_web_run_time_ms() { return orbit::Web.runTimeMs; }

EMSCRIPTEN_KEEPALIVE void orbit_web_start() { orbit::StartDirection(); }

EMSCRIPTEN_KEEPALIVE void orbit_web_frame(std::int32_t elapsedMs, std::int32_t deltaMs) {
  orbit::DirectionFrame(elapsedMs, deltaMs);
}

EMSCRIPTEN_KEEPALIVE void orbit_web_present() { orbit::Present(); }

}  // extern "C"
