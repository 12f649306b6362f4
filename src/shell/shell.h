// shell.h — the demo's top level: start-up, the loading bar, the main loop,
// and the headless rendering of single frames.
//
// Interface first:
//   Run(kind, presenter)        the live demo; returns the process exit status (0; 1 when the
//                               display or the sound device cannot be had; 128 + the signal
//                               when a stop request ended it)
//   RenderFrameToPng(ms, path)  one frame of the demo's timeline to a PNG, no devices
//   ShowStillFrame(kind, presenter, ms)  that frame on the display until Escape, no music
//   DrawProgressFrame           one more step of the loading bar, presented at once
//   RunTimeFromFrames           the run time that follows from the music's length (run_rules.h)
//   Shell                       the shell's state record
#pragma once

#include <cstdint>
#include <string>

#include "gfx2d/gfx2d.h"
#include "platform/platform.h"
#include "shell/display_geometry.h"
#include "shell/run_rules.h"

namespace orbit {

inline constexpr std::int32_t kStartupClearRows = 300;   // staging rows zeroed before the display exists
inline constexpr int kStagingRows = 400;                  // staging buffer: 400 x 400 RGBA pixels
inline constexpr int kBlackFramesAtStart = 96;

struct ShellState {
  // RGBA bytes, 400 pixels per row: the converted frame that is presented.
  std::uint8_t stagingBuffer[kFrameWidth * kStagingRows * 4];
  MonitorInfo monitor;
  DisplayGeometry geometry;
  std::int32_t runTimeMs = 0;
  std::uint32_t startTime = 0;      // clock value at the visual time origin
  std::int32_t lastFrameTime = 0;   // ms after startTime of the last rendered frame
  std::int32_t progressStep = 0;    // loading-bar steps drawn so far
  bool presenting = false;          // false while rendering headless
};
static_assert(sizeof(ShellState::stagingBuffer) == 640'000);
extern ShellState Shell;

int Run(WindowKind kind, PresenterChoice presenter = PresenterChoice::kAuto);
int RenderFrameToPng(std::int32_t frameMs, const std::string& path);
// The frame RenderFrameToPng renders, presented every 20 ms until Escape:
// for looking at one frame on a real display and comparing presenters.
int ShowStillFrame(WindowKind kind, PresenterChoice presenter, std::int32_t frameMs);

// Draws loading-bar step ProgressStep + 1 over the frame and presents it; does
// nothing once 13 steps are drawn. Headless, it draws without presenting.
void DrawProgressFrame();

// Writes rows 0..224 of an RGBA frame (400 pixels per row) as an RGB PNG,
// alpha dropped. Written into a new file beside its place and renamed over
// it once complete (platform/system/output_file.h), so a failure leaves any
// earlier file as it was; a device or pipe is written directly. False when anything fails, with the reason in
// *why when given.
bool WriteFramePng(const std::string& path, const std::uint8_t* rgba, std::string* why = nullptr);

}  // namespace orbit
