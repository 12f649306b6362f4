// command_line.cpp — parsing the few options.
#include "shell/command_line.h"

#include <cstdio>
#include <string_view>

#include "orbit565_commit.h"
#include "orbit565_version.h"

namespace orbit {

// The numbers in this text are written out by hand, as they are in the complaints below; the
// parsers check against kFrameIntervalMs and kHeadlessMaxMs, so a change to those constants needs
// a matching change here.
const char kUsageText[] =
    "usage: orbit565 [--window] [--presenter gl|cpu] [--start MS]\n"
    "       orbit565 --frame MS --out FILE.png\n"
#ifdef ORBIT_WITH_CAPTURE
    "       orbit565 --capture FILE.mp4|FILE.mkv [--scale N] [--from MS] [--to MS]\n"
#endif
    "       orbit565 --still MS [--window] [--presenter gl|cpu]\n"
    "       orbit565 --help | --version\n"
    "\n"
    "Plays the demo full screen with its music; Escape ends it early. Space pauses and\n"
    "resumes, Left and Right seek 5 seconds back and forward, Home plays it from the start.\n"
    "\n"
    "  --window         play in a window of the picture's size, without a display mode change\n"
    "  --presenter gl   show the frames through OpenGL, even where it is a software renderer\n"
    "  --presenter cpu  stretch the frames on the CPU, without loading OpenGL (by default\n"
    "                   OpenGL is used only where its renderer is hardware)\n"
    "  --start MS       begin the demo at MS milliseconds (0 to 409600, rounded down to a\n"
    "                   multiple of 20; past the end, its last frame)\n"
    "  --frame MS       render, without any display or audio device, the frame the demo shows\n"
    "                   at MS milliseconds (20 to 409600, rounded down to a multiple of 20)\n"
    "  --out FILE.png   where --frame writes that frame: 400 x 225 pixels, RGB\n"
// The capture's options only where the build records video (not the
// Windows build, which has no FFmpeg).
#ifdef ORBIT_WITH_CAPTURE
    "  --capture FILE   record the demo, without any display or audio device, to a video file\n"
    "                   with its music at exactly 50 frames per second: .mp4 is H.264 + AAC,\n"
    "                   .mkv is lossless FFV1 + FLAC\n"
    "  --scale N        each pixel of the capture as an N x N block, 1 to 8 (default 4: 1600 x 900)\n"
    "  --from MS        start the capture at MS milliseconds of the demo (default 20, its first frame)\n"
    "  --to MS          end it at MS milliseconds (default: where the demo ends)\n"
#endif
    "  --still MS       show that same frame on the display, without music, until Escape\n"
    "  --help           show this text\n"
    "  --version        show the version\n";

namespace {

// The message with every control character written out (\x1b, \u009b):
// it quotes what the user typed, which must not drive the terminal.
std::string EscapeControls(const std::string& message) {
  std::string out;
  char code[8];
  for (std::size_t i = 0; i < message.size(); ++i) {
    const auto c = static_cast<unsigned char>(message[i]);
    // C0 controls and DEL become four characters; for example, Escape becomes \x1b.
    if (c < 0x20 || c == 0x7F) {
      std::snprintf(code, sizeof code, "\\x%02x", c);
      out += code;
    } else if (c == 0xC2 && i + 1 < message.size() && static_cast<unsigned char>(message[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(message[i + 1]) <= 0x9F) {
      // U+0080 to U+009F in UTF-8: the C1 controls (CSI among them).
      std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned char>(message[++i]));
      out += code;
    } else {
      // Other bytes, including the rest of UTF-8, are copied as they stand.
      out += message[i];
    }
  }
  return out;
}

CommandLine Error(const std::string& message) {
  CommandLine result;
  result.mode = RunMode::kUsageError;
  // Every complaint is escaped here, since many of them quote argv text.
  result.error = EscapeControls(message);
  return result;
}

// A whole number from `low` to `high`: decimal digits only; false when
// empty, signed or out of range.
bool ParseWhole(std::string_view text, std::int32_t low, std::int32_t high, std::int32_t* value) {
  // At most nine digits keeps result below 10^9, so result * 10 + digit cannot overflow int32 in
  // the loop.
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

// Whole milliseconds of the headless clock's span.
bool ParseMilliseconds(std::string_view text, std::int32_t* value) {
  // The lower bound is kFrameIntervalMs, so 0 is refused for --frame, --still, --from and --to,
  // while --start takes 0 through its own ParseWhole call.
  return ParseWhole(text, kFrameIntervalMs, kHeadlessMaxMs, value);
}

// The options given so far.
struct Given {
  // Each flag both refuses a repeated option in ReadOption and lets ChooseMode check which options
  // go together.
  bool window = false, frame = false, out = false, presenter = false, still = false;
  bool capture = false, scale = false, from = false, to = false, start = false;
};

// A time in milliseconds after `option`, into *value. Empty when it is fine,
// otherwise the complaint.
std::string ReadTime(std::string_view option, int argc, const char* const* argv, int* i, std::int32_t* value) {
  if (*i + 1 >= argc) return std::string(option) + " needs a time in milliseconds";
  // The ++*i takes the value, so ParseCommandLine's loop resumes after it; on a complaint parsing
  // stops anyway.
  if (!ParseMilliseconds(argv[++*i], value)) {
    return std::string(option) + " takes whole milliseconds from 20 to 409600, not '" + argv[*i] + "'";
  }
  return {};
}

// A file name after `option`, into *path.
std::string ReadPath(std::string_view option, int argc, const char* const* argv, int* i, std::string* path) {
  // An empty argument is refused as a missing name, and *i is only advanced on success.
  if (*i + 1 >= argc || argv[*i + 1][0] == '\0') return std::string(option) + " needs a file name";
  *path = argv[++*i];
  return {};
}

std::string ReadPresenter(int argc, const char* const* argv, int* i, PresenterChoice* presenter) {
  if (*i + 1 >= argc) return "--presenter needs gl or cpu";
  const std::string_view choice = argv[++*i];
  if (choice == "gl") {
    *presenter = PresenterChoice::kOpenGl;
  } else if (choice == "cpu") {
    *presenter = PresenterChoice::kCpu;
  } else {
    return "--presenter takes gl or cpu, not '" + std::string(choice) + "'";
  }
  return {};
}

// --start: from 0 (the demo's own start), on the 20 ms grid.
std::string ReadStart(int argc, const char* const* argv, int* i, std::int32_t* startMs) {
  // The value is checked before *i moves, so a bad value leaves the index on --start, which is
  // harmless because the complaint ends parsing.
  if (*i + 1 >= argc || !ParseWhole(argv[*i + 1], 0, kHeadlessMaxMs, startMs)) {
    return "--start takes whole milliseconds from 0 to 409600";
  }
  ++*i;
  *startMs -= *startMs % kFrameIntervalMs;
  return {};
}

// The capture's --scale, --from and --to.
std::string ReadCaptureOption(std::string_view arg, int argc, const char* const* argv, int* i, CommandLine* result) {
  if (arg == "--scale") {
    if (*i + 1 >= argc || !ParseWhole(argv[*i + 1], 1, 8, &result->captureScale)) {
      return "--scale takes a whole number from 1 to 8";
    }
    ++*i;
    return {};
  }
  // Only --scale, --from and --to reach this function from ReadOption, so any argument other than
  // --from here is --to.
  std::int32_t* value = arg == "--from" ? &result->captureFromMs : &result->captureToMs;
  if (*i + 1 >= argc || !ParseMilliseconds(argv[*i + 1], value)) {
    return std::string(arg) + " takes whole milliseconds from 20 to 409600";
  }
  ++*i;
  *value -= *value % kFrameIntervalMs;
  return {};
}

// Reads the option at argv[*i] (and its value), noting it in *given. Empty
// when it is fine, otherwise the complaint.
std::string ReadOption(int argc, const char* const* argv, int* i, Given* given, CommandLine* result) {
  const std::string_view arg = argv[*i];
  // Adding an option means adding an entry here, a flag in Given and a branch below.
  const struct {
    const char* name;
    bool* seen;
  } options[] = {
      {"--window", &given->window},   {"--frame", &given->frame},         {"--still", &given->still},
      {"--out", &given->out},         {"--presenter", &given->presenter}, {"--capture", &given->capture},
      {"--scale", &given->scale},     {"--from", &given->from},           {"--to", &given->to},
      {"--start", &given->start},
  };
  for (const auto& option : options) {
    if (arg != option.name) continue;
    // A repeated option is refused, even a flag such as --window.
    if (*option.seen) return std::string(arg) + " given twice";
    *option.seen = true;
    if (arg == "--window") return {};
    // --frame and --still both fill frameMs; ChooseMode refuses them together.
    if (arg == "--frame" || arg == "--still") return ReadTime(arg, argc, argv, i, &result->frameMs);
    if (arg == "--presenter") return ReadPresenter(argc, argv, i, &result->presenter);
    if (arg == "--out") return ReadPath(arg, argc, argv, i, &result->outPath);
    if (arg == "--capture") return ReadPath(arg, argc, argv, i, &result->capturePath);
    if (arg == "--start") return ReadStart(argc, argv, i, &result->startMs);
    return ReadCaptureOption(arg, argc, argv, i, result);
  }
  return "unknown argument '" + std::string(arg) + "'";
}

// The mode the options together ask for, or the complaint when they do not
// go together.
std::string ChooseMode(const Given& given, CommandLine* result) {
  // The checks are ordered: with no --capture, a lone --scale gets this complaint before any
  // other.
  if ((given.scale || given.from || given.to) && !given.capture) {
    return "--scale, --from and --to go with --capture FILE";
  }
  if (given.capture && (given.window || given.frame || given.out || given.presenter || given.still || given.start)) {
    return "--capture goes with none of --window, --frame, --out, --presenter, --still, --start";
  }
  if (given.start && (given.frame || given.out || given.still)) {
    return "--start goes with the demo itself, not with --frame, --out or --still";
  }
  // The order is only compared when both are given; a single --from or --to is not checked against
  // the other's default.
  if (given.from && given.to && result->captureToMs <= result->captureFromMs) return "--to must come after --from";
  if (given.capture) {
    result->mode = RunMode::kCapture;
    return {};
  }
  // --frame and --out must come together; each has its own complaint when alone.
  if (given.frame != given.out) return given.frame ? "--frame needs --out FILE.png" : "--out goes with --frame MS";
  if (given.frame && given.window) return "--window and --frame do not go together";
  if (given.frame && given.presenter) return "--presenter and --frame do not go together";
  if (given.still && (given.frame || given.out)) return "--still and --frame/--out do not go together";
  if (given.frame || given.still) {
    result->mode = given.frame ? RunMode::kFrame : RunMode::kStill;
    // ReadTime does not round, so --frame and --still are rounded down to the frame grid here.
    result->frameMs -= result->frameMs % kFrameIntervalMs;
    // Only --still keeps --window, since --frame with --window was refused above.
    result->window = given.still && given.window;
  } else if (given.window) {
    result->mode = RunMode::kWindow;
  }
  return {};
}

}  // namespace

std::string VersionText() {
  std::string text = "orbit565 " ORBIT565_VERSION;
  // The commit is added only when the build recorded a non-empty one.
  if (const std::string_view commit = ORBIT565_COMMIT; !commit.empty()) {
    text += " (commit " + std::string(commit) + ")";
  }
  return text + "\n";
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine result;
  // --help or -h anywhere wins before any other argument is checked, even an invalid one.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      result.mode = RunMode::kHelp;
      return result;
    }
  }
  // --version counts only when it is the sole argument; otherwise ReadOption reports it as an
  // unknown argument.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    result.mode = RunMode::kVersion;
    return result;
  }
  Given given;
  for (int i = 1; i < argc; ++i) {
    // The index is passed by pointer so that option readers step over their values; the first
    // complaint ends parsing.
    std::string error = ReadOption(argc, argv, &i, &given, &result);
    if (!error.empty()) return Error(std::move(error));
  }
  std::string error = ChooseMode(given, &result);
  if (!error.empty()) return Error(std::move(error));
  return result;
}

}  // namespace orbit
