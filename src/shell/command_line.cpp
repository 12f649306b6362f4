// command_line.cpp — parsing the few options.
#include "shell/command_line.h"

#include <string_view>

namespace orbit {

const char kUsageText[] =
    "usage: orbit565 [--window]\n"
    "       orbit565 --frame MS --out FILE.png\n"
    "       orbit565 --help\n"
    "\n"
    "Plays the demo full screen with its music; Escape ends it early.\n"
    "\n"
    "  --window         play in a window of the picture's size, without a display mode change\n"
    "  --frame MS       render, without any display or audio device, the frame the demo shows\n"
    "                   at MS milliseconds (20 to 409600, rounded down to a multiple of 20)\n"
    "  --out FILE.png   where --frame writes that frame: 400 x 225 pixels, RGB\n"
    "  --help           show this text\n";

namespace {

CommandLine Error(std::string message) {
  CommandLine result;
  result.mode = RunMode::kUsageError;
  result.error = std::move(message);
  return result;
}

// Decimal digits only; false when empty, signed or out of range.
bool ParseMilliseconds(std::string_view text, std::int32_t* value) {
  if (text.empty() || text.size() > 9) return false;
  std::int32_t result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  if (result < kFrameStepMs || result > kHeadlessMaxMs) return false;
  *value = result;
  return true;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  bool window = false, frame = false, out = false;
  CommandLine result;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      result.mode = RunMode::kHelp;
      return result;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--window") {
      if (window) return Error("--window given twice");
      window = true;
    } else if (arg == "--frame") {
      if (frame) return Error("--frame given twice");
      if (i + 1 >= argc) return Error("--frame needs a time in milliseconds");
      if (!ParseMilliseconds(argv[++i], &result.frameMs)) {
        return Error("--frame takes whole milliseconds from 20 to 409600, not '" + std::string(argv[i]) + "'");
      }
      frame = true;
    } else if (arg == "--out") {
      if (out) return Error("--out given twice");
      if (i + 1 >= argc || argv[i + 1][0] == '\0') return Error("--out needs a file name");
      result.outPath = argv[++i];
      out = true;
    } else {
      return Error("unknown argument '" + std::string(arg) + "'");
    }
  }
  if (frame != out) return Error(frame ? "--frame needs --out FILE.png" : "--out goes with --frame MS");
  if (frame && window) return Error("--window and --frame do not go together");
  if (frame) {
    result.mode = RunMode::kFrame;
    result.frameMs -= result.frameMs % kFrameStepMs;
  } else if (window) {
    result.mode = RunMode::kWindow;
  }
  return result;
}

}  // namespace orbit
