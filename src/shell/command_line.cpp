// command_line.cpp — parsing the few options.
#include "shell/command_line.h"

#include <string_view>

namespace orbit {

const char kUsageText[] =
    "usage: orbit565 [--window] [--presenter gl|cpu]\n"
    "       orbit565 --frame MS --out FILE.png\n"
    "       orbit565 --capture FILE.mp4|FILE.mkv [--scale N] [--from MS] [--to MS]\n"
    "       orbit565 --still MS [--window] [--presenter gl|cpu]\n"
    "       orbit565 --help\n"
    "\n"
    "Plays the demo full screen with its music; Escape ends it early.\n"
    "\n"
    "  --window         play in a window of the picture's size, without a display mode change\n"
    "  --presenter gl   show the frames through OpenGL, even where it is a software renderer\n"
    "  --presenter cpu  stretch the frames on the CPU, without loading OpenGL (by default\n"
    "                   OpenGL is used only where its renderer is hardware)\n"
    "  --frame MS       render, without any display or audio device, the frame the demo shows\n"
    "                   at MS milliseconds (20 to 409600, rounded down to a multiple of 20)\n"
    "  --out FILE.png   where --frame writes that frame: 400 x 225 pixels, RGB\n"
    "  --capture FILE   record the demo, without any display or audio device, to a video file\n"
    "                   with its music at exactly 50 frames per second: .mp4 is H.264 + AAC,\n"
    "                   .mkv is lossless FFV1 + FLAC\n"
    "  --scale N        each pixel of the capture as an N x N block, 1 to 8 (default 4: 1600 x 900)\n"
    "  --from MS        start the capture at MS milliseconds of the demo (default 20, its first frame)\n"
    "  --to MS          end it at MS milliseconds (default: where the demo ends)\n"
    "  --still MS       show that same frame on the display, without music, until Escape\n"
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
  if (result < kFrameIntervalMs || result > kHeadlessMaxMs) return false;
  *value = result;
  return true;
}

// A whole number from `low` to `high`.
bool ParseWhole(std::string_view text, std::int32_t low, std::int32_t high, std::int32_t* value) {
  if (text.empty() || text.size() > 9) return false;
  std::int32_t result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  if (result < low || result > high) return false;
  *value = result;
  return true;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  bool window = false, frame = false, out = false, presenter = false, still = false;
  bool capture = false, scale = false, from = false, to = false;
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
    } else if (arg == "--still") {
      if (still) return Error("--still given twice");
      if (i + 1 >= argc) return Error("--still needs a time in milliseconds");
      if (!ParseMilliseconds(argv[++i], &result.frameMs)) {
        return Error("--still takes whole milliseconds from 20 to 409600, not '" + std::string(argv[i]) + "'");
      }
      still = true;
    } else if (arg == "--presenter") {
      if (presenter) return Error("--presenter given twice");
      if (i + 1 >= argc) return Error("--presenter needs gl or cpu");
      const std::string_view choice = argv[++i];
      if (choice == "gl") {
        result.presenter = PresenterChoice::kOpenGl;
      } else if (choice == "cpu") {
        result.presenter = PresenterChoice::kCpu;
      } else {
        return Error("--presenter takes gl or cpu, not '" + std::string(choice) + "'");
      }
      presenter = true;
    } else if (arg == "--out") {
      if (out) return Error("--out given twice");
      if (i + 1 >= argc || argv[i + 1][0] == '\0') return Error("--out needs a file name");
      result.outPath = argv[++i];
      out = true;
    } else if (arg == "--capture") {
      if (capture) return Error("--capture given twice");
      if (i + 1 >= argc || argv[i + 1][0] == '\0') return Error("--capture needs a file name");
      result.capturePath = argv[++i];
      capture = true;
    } else if (arg == "--scale") {
      if (scale) return Error("--scale given twice");
      if (i + 1 >= argc || !ParseWhole(argv[i + 1], 1, 8, &result.captureScale)) {
        return Error("--scale takes a whole number from 1 to 8");
      }
      ++i;
      scale = true;
    } else if (arg == "--from" || arg == "--to") {
      const bool isFrom = arg == "--from";
      if (isFrom ? from : to) return Error(std::string(arg) + " given twice");
      std::int32_t* value = isFrom ? &result.captureFromMs : &result.captureToMs;
      if (i + 1 >= argc || !ParseMilliseconds(argv[i + 1], value)) {
        return Error(std::string(arg) + " takes whole milliseconds from 20 to 409600");
      }
      ++i;
      *value -= *value % kFrameIntervalMs;
      (isFrom ? from : to) = true;
    } else {
      return Error("unknown argument '" + std::string(arg) + "'");
    }
  }
  if ((scale || from || to) && !capture) return Error("--scale, --from and --to go with --capture FILE");
  if (capture && (window || frame || out || presenter || still)) {
    return Error("--capture goes with none of --window, --frame, --out, --presenter, --still");
  }
  if (from && to && result.captureToMs <= result.captureFromMs) return Error("--to must come after --from");
  if (capture) {
    result.mode = RunMode::kCapture;
    return result;
  }
  if (frame != out) return Error(frame ? "--frame needs --out FILE.png" : "--out goes with --frame MS");
  if (frame && window) return Error("--window and --frame do not go together");
  if (frame && presenter) return Error("--presenter and --frame do not go together");
  if (still && (frame || out)) return Error("--still and --frame/--out do not go together");
  if (frame) {
    result.mode = RunMode::kFrame;
    result.frameMs -= result.frameMs % kFrameIntervalMs;
  } else if (still) {
    result.mode = RunMode::kStill;
    result.frameMs -= result.frameMs % kFrameIntervalMs;
    result.window = window;
  } else if (window) {
    result.mode = RunMode::kWindow;
  }
  return result;
}

}  // namespace orbit
