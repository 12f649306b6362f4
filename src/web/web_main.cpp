// web_main.cpp — the demo's entry points for the web page: a front end over
// the player, beside the shell. The page's scripts (loader.js, frames.js)
// call these in order and own the clock, the keyboard, the canvas and the
// sound; they decide when a frame is due, the player decides when the run
// is over and which frame is its last.
// Everything drawn comes from the same libraries as the native demo; the
// music is decoded by a module of its own in workers (decode_main.cpp), so
// this one carries neither the song nor its sample arrays.
//
// Order of calls from the page (the player's start-up order without the
// devices the page keeps to itself; the player refuses a step out of it):
//   orbit_web_build_content   a new start-up: tables, pictures, object; loading-bar steps 1..3
//   orbit_web_music_decoded   the song's length in frames from the workers (0: none); step 4
//   orbit_web_run_time_ms     the run time that follows from the song's length
//   orbit_web_run_is_over     the end of a run: the run time passed or the music played out
//   orbit_web_start           a fresh run of the scene (again for every replay)
//   orbit_web_frame           one step of the timeline, drawn into the frame
//   orbit_web_last_frame_ms   the last frame a run shows, where a seek past the end lands
//   orbit_web_seek            the run moved to the frame at any visual time, drawn into the frame
//   orbit_web_present         the frame's visible rows to the canvas
#include <emscripten/emscripten.h>

#include <climits>
#include <cstdint>

#include "player/player.h"

// Implemented by the page (frames.js): shows 400 x 225 RGBA pixels on the canvas.
EM_JS(void, orbit_web_show_rgba, (const std::uint8_t* rgba), { Module.orbitShowFrame(rgba); });

extern "C" {

// A new start-up: the player's state reset, loading-bar steps 1..3 shown.
EMSCRIPTEN_KEEPALIVE void orbit_web_build_content() { orbit::BuildPlayerContent(orbit_web_show_rgba); }

// `frames`: the song's length from the music's workers (0 when it cannot be
// decoded): first as the stream states it, and again should the decode end
// elsewhere. The first call of a start-up draws loading-bar step 4.
EMSCRIPTEN_KEEPALIVE void orbit_web_music_decoded(std::int32_t frames) {
  using namespace orbit;
  if (player.startUp >= StartUpStep::kMusicKnown) {
    SetMusicLength(frames);
  } else {
    MusicDecoded(frames);
  }
}

EMSCRIPTEN_KEEPALIVE std::int32_t orbit_web_run_time_ms() { return orbit::player.runTimeMs; }

// 1 when a run is over at visual time elapsedMs, as in the native live loop:
// the run time reached, or the music found played out as a sound output
// finds it (MusicPlayedOutAt: only a song of whole buffers ends so), by
// elapsedMs or, musicHeardOut, at all (the page's last piece of music has
// been heard to its end).
EMSCRIPTEN_KEEPALIVE std::int32_t orbit_web_run_is_over(std::int32_t elapsedMs, std::int32_t musicHeardOut) {
  using namespace orbit;
  const std::int32_t musicAt = musicHeardOut != 0 ? INT32_MAX : elapsedMs;
  return RunIsOver(elapsedMs, player.runTimeMs, MusicPlayedOutAt(musicAt, player.musicFrames)) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void orbit_web_start() { orbit::StartRun(); }

EMSCRIPTEN_KEEPALIVE void orbit_web_frame(std::int32_t elapsedMs, std::int32_t deltaMs) {
  orbit::PlayFrame(elapsedMs, deltaMs);
}

// The visual time of the last frame a run shows (a multiple of 20): where
// a seek past the end lands, and the last frame the page's frame loop draws.
EMSCRIPTEN_KEEPALIVE std::int32_t orbit_web_last_frame_ms() {
  return orbit::LastFrameMs(orbit::player.runTimeMs, orbit::player.musicFrames);
}

// Moves the run to the frame at visualMs rounded down to a multiple of 20,
// clamped to the run's frames (20 ms up to the last frame a run shows: 166,900
// ms with the embedded music), and draws it into the frame without showing it
// (orbit_web_present does). The frame is exactly the one that playing every
// 20 ms from the start gives there. Returns its visual time; the run goes on
// with orbit_web_frame(returned + 20, 20). Needs orbit_web_build_content and
// the music's length (orbit_web_music_decoded) first.
EMSCRIPTEN_KEEPALIVE std::int32_t orbit_web_seek(std::int32_t visualMs) { return orbit::SeekRun(visualMs); }

EMSCRIPTEN_KEEPALIVE void orbit_web_present() { orbit_web_show_rgba(orbit::player.frame); }

}  // extern "C"
