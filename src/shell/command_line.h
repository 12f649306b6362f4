// command_line.h — what the command line asks for. No arguments: the demo,
// full screen. The options only add ways to run it.
//
// Interface first:
//   ParseCommandLine(argc, argv), kUsageText, VersionText()
//   CaptureRequestFrom(command)   the request a --capture command line makes
#pragma once

#include <cstdint>
#include <string>

#include "capture/capture.h"
#include "platform/platform.h"
#include "player/player.h"

namespace orbit {

inline constexpr std::int32_t kHeadlessMaxMs = 409'600;  // the cue lookup's span

enum class RunMode {
  kDemo,        // full screen (no arguments)
  kWindow,      // --window
  kFrame,       // --frame MS --out FILE: one frame to a PNG, no display or audio
  kCapture,     // --capture FILE [--scale N] [--from MS] [--to MS]: a video file, no devices
  kStill,       // --still MS: that frame on the display until Escape, no audio
  kHelp,        // --help
  kVersion,     // --version
  kUsageError,  // anything else: usage on stderr, status 2
};

struct CommandLine {
  RunMode mode = RunMode::kDemo;
  std::int32_t frameMs = 0;  // kFrame, kStill: 20..409,600, a multiple of 20
  std::string outPath;       // kFrame
  std::string capturePath;   // kCapture
  std::int32_t captureScale = 4;    // kCapture: 1..8
  std::int32_t captureFromMs = 20;  // kCapture: 20..409,600, a multiple of 20
  std::int32_t captureToMs = 0;     // kCapture: 0 (the end) or 20..409,600, a multiple of 20
  PresenterChoice presenter = PresenterChoice::kAuto;  // kDemo, kWindow, kStill: --presenter
  std::int32_t startMs = 0;  // kDemo, kWindow: --start, 0..409,600, a multiple of 20
  bool window = false;       // kStill: --window
  std::string error;         // kUsageError: what was wrong
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

extern const char kUsageText[];

// "orbit565 1.0.0", with " (commit 0123456789)" when built from a git
// checkout, and a newline.
std::string VersionText();

// The request a --capture command line makes (orbit565 and orbit565-capture
// read the same options).
inline CaptureRequest CaptureRequestFrom(const CommandLine& command) {
  CaptureRequest request;
  request.path = command.capturePath;
  request.scale = command.captureScale;
  request.fromMs = command.captureFromMs;
  request.toMs = command.captureToMs;
  return request;
}

}  // namespace orbit
