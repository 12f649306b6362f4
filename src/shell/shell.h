// shell.h — the live demo's front end: the display, the clock, the keyboard
// and the sound output around the player, which it hands to the player's
// start-up as its devices (RunStartUp); and the headless single frame.
//
// Interface first:
//   Run(kind, presenter, startMs)  the live demo (from startMs); returns the process exit status (0; 1 when
//                               no display is found, the display cannot be opened or the sound device
//                               cannot be had; 128 + the signal when a stop request ended it)
//   RenderFrameToPng(ms, path)  one frame of the demo's timeline to a PNG, no devices
//   ShowStillFrame(kind, presenter, ms)  that frame on the display until Escape, no music
//   WriteFramePng(path, rgba)   an RGBA frame's visible rows to a PNG file
//   ShellState shell            the live run's monitor, display geometry, clock, last frame and pause
//   kStartupClearRows, kBlackFramesAtStart, kSeekStepMs
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "player/visual_clock.h"
#include "shell/display_geometry.h"

namespace orbit {

inline constexpr std::int32_t kStartupClearRows = 300;  // CreateDisplay's clear height (kept, not used)
inline constexpr int kBlackFramesAtStart = 96;  // shown once the display is open, before the loading bar
inline constexpr std::int32_t kSeekStepMs = 5000;  // Left and Right

struct ShellState {
  MonitorInfo monitor;
  DisplayGeometry geometry;
  VisualClock clock;                // the visual time, kept on the music as it is heard
  std::int32_t lastFrameTime = 0;   // visual time of the last rendered frame
  bool paused = false;              // Space: the picture, the clock and the music hold
};
extern ShellState shell;

// startMs: where the run begins (0: the start; otherwise the frame SeekFrameMs gives).
int Run(WindowKind kind, PresenterChoice presenter = PresenterChoice::kAuto, std::int32_t startMs = 0);
int RenderFrameToPng(std::int32_t frameMs, const std::string& path);
// The frame RenderFrameToPng renders, presented every 20 ms until Escape:
// for looking at one frame on a real display and comparing presenters.
int ShowStillFrame(WindowKind kind, PresenterChoice presenter, std::int32_t frameMs);

// Writes the 225 visible rows of an RGBA frame (400 pixels per row) as an
// RGB PNG, alpha dropped. A regular file is written beside its place and
// renamed over it once complete (system/output_file.h), so a failure leaves any earlier file as it
// was; a device or pipe is written directly. False when anything fails, with
// the reason in *why when given.
bool WriteFramePng(const std::string& path, const std::uint8_t* rgba, std::string* why = nullptr);

}  // namespace orbit
