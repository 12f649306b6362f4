// Unit tests of the shell's pure parts: display geometry, viewport placement,
// command line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/display_layout.h"
#include "shell/command_line.h"
#include "shell/display_geometry.h"

namespace orbit {
namespace {

// Builds the aspect as a single-precision quotient, as the geometry code receives it; for example,
// 1920 / 1080 gives 1.7777778f. The band limits in the table below are compared against this
// float.
MonitorInfo Monitor(std::int32_t w, std::int32_t h) {
  return MonitorInfo{w, h, static_cast<float>(w) / static_cast<float>(h)};
}

struct GeometryCase {
  MonitorInfo monitor;
  DisplayGeometry expected;
};

// Each row traces one monitor through ChooseDisplayGeometry and checks all four sizes. Rows sit on
// or beside the band limits: 1.6 is included, 1.78 is excluded, and 1366x768 at 1.7786 is still
// inside. Several viewport heights come from (width / 16) * 9 in integer arithmetic; for example,
// 1500 / 16 = 93 and 93 * 9 = 837.
TEST(DisplayGeometryTest, BandTable) {
  const GeometryCase cases[] = {
      {Monitor(1920, 1080), {1920, 1080, 1920, 1080}},  // 1.7777778: first band, other width
      {Monitor(1280, 720), {1280, 720, 1280, 720}},
      {Monitor(1024, 576), {1024, 600, 1024, 576}},
      {Monitor(1366, 768), {1366, 768, 1366, 768}},     // 1.7786: still below 1.78
      {Monitor(1280, 1024), {1280, 1024, 1280, 720}},   // 1.25: no band
      {Monitor(1024, 768), {1024, 768, 1024, 576}},
      {Monitor(800, 600), {800, 600, 800, 450}},
      {Monitor(1600, 1200), {800, 600, 800, 450}},
      {Monitor(720, 480), {720, 480, 720, 405}},
      {Monitor(1500, 1000), {1500, 1000, 1500, 837}},   // (1500 / 16) * 9 truncates
      {Monitor(2560, 1600), {2560, 1600, 2560, 1440}},  // exactly 1.6: lower limit included
      {Monitor(1280, 800), {1280, 768, 1280, 720}},
      {Monitor(1680, 1050), {1680, 1050, 1680, 945}},
      {Monitor(1824, 984), {1824, 984, 1750, 984}},
      {Monitor(1850, 1000), {800, 600, 800, 450}},
      {Monitor(1780, 1000), {1780, 1000, 1780, 999}},   // exactly 1.78: upper limit excluded
      {Monitor(2560, 1080), {2560, 1080, 2560, 1440}},  // 2.37: no band, viewport taller than the mode
  };
  for (const GeometryCase& c : cases) {
    // With 17 rows, the trace names the monitor size so a failure can be matched to its row.
    SCOPED_TRACE(testing::Message() << c.monitor.primaryWidth << "x" << c.monitor.primaryHeight);
    const DisplayGeometry g = ChooseDisplayGeometry(c.monitor);
    EXPECT_EQ(g.windowWidth, c.expected.windowWidth);
    EXPECT_EQ(g.windowHeight, c.expected.windowHeight);
    EXPECT_EQ(g.viewportWidth, c.expected.viewportWidth);
    EXPECT_EQ(g.viewportHeight, c.expected.viewportHeight);
  }
}

// The aspect is overwritten after Monitor() because 1000 / 562 would give about 1.7794. One float
// step below 1.78f keeps the height at 562. At exactly 1.78f the monitor leaves the band and gets
// (1000 / 16) * 9 = 62 * 9 = 558.
TEST(DisplayGeometryTest, LimitsCompareAsSinglePrecision) {
  // The float nearest 1.78 is just above it; an aspect one step below is in the band.
  MonitorInfo below = Monitor(1000, 562);
  below.aspect = std::nextafter(1.78f, 0.0f);
  EXPECT_EQ(ChooseDisplayGeometry(below).viewportHeight, 562);
  MonitorInfo at = below;
  at.aspect = 1.78f;
  EXPECT_EQ(ChooseDisplayGeometry(at).viewportHeight, (1000 / 16) * 9);
}

// One case holds the drawable size, the mode (window) size, the viewport size and the expected
// rectangle, in that order.
struct ViewportCase {
  std::int32_t drawableW, drawableH, windowW, windowH, viewportW, viewportH;
  ViewportRect expected;
};

// For a drawable that matches the mode, the rectangle is centred vertically, counting y from the
// bottom. For 800x600 with a 450-row viewport, y = (600 - 450) / 2 = 75. For 1080x1920 with 603
// rows, the 1317 spare rows split as 658 below and 659 above. A viewport taller than its mode is
// scaled to fit: 2560x1440 in 2560x1080 gives 1920x1080, with x = (2560 - 1920) / 2 = 320. When
// the drawable differs from the mode, the mode is scaled into it. For example, 1280x1024 in
// 1920x1080 scales by 1080 / 1024, so 1280x720 becomes 1350x759 with x = (1920 - 1350) / 2 = 285.
// A zero mode or drawable gives the whole drawable.
TEST(PlaceViewportTest, ScalesTheModeToTheRealDrawable) {
  const ViewportCase cases[] = {
      // the drawable is the mode: left-aligned, centred vertically (from the bottom)
      {800, 600, 800, 600, 800, 450, {0, 75, 800, 450}},
      {1280, 1024, 1280, 1024, 1280, 720, {0, 152, 1280, 720}},
      {1824, 984, 1824, 984, 1750, 984, {0, 0, 1750, 984}},
      {1024, 768, 1024, 768, 1024, 576, {0, 96, 1024, 576}},
      {1366, 768, 1366, 768, 1366, 768, {0, 0, 1366, 768}},
      {3840, 2160, 3840, 2160, 3840, 2160, {0, 0, 3840, 2160}},
      {1080, 1920, 1080, 1920, 1080, 603, {0, 658, 1080, 603}},  // odd: one row more above
      // a viewport taller than its mode: shrunk to fit, centred both ways
      {2560, 1080, 2560, 1080, 2560, 1440, {320, 0, 1920, 1080}},
      {1000, 1000, 1000, 1000, 1000, 1200, {83, 0, 833, 1000}},
      // the mode could not be set: the screen shows it scaled, aspect kept, centred
      {1600, 1200, 800, 600, 800, 450, {0, 150, 1600, 900}},
      {640, 480, 800, 600, 800, 450, {0, 60, 640, 360}},
      {1280, 800, 1280, 768, 1280, 720, {0, 40, 1280, 720}},   // mode 16 rows short of the screen
      {1920, 1080, 1280, 1024, 1280, 720, {285, 160, 1350, 759}},
      {1920, 1200, 1824, 984, 1750, 984, {0, 82, 1842, 1035}},  // the strip stays at the right
      {1024, 768, 1280, 1024, 1280, 720, {32, 114, 960, 540}},
      {1280, 1024, 2560, 1080, 2560, 1440, {160, 242, 960, 540}},
      // a window shrunk to fit the screen: the whole picture, smaller
      {1920, 1080, 2560, 1440, 2560, 1440, {0, 0, 1920, 1080}},
      // nothing sensible to place: the whole drawable
      {640, 480, 0, 0, 800, 450, {0, 0, 640, 480}},
      {0, 0, 800, 600, 800, 450, {0, 0, 0, 0}},
  };
  for (const ViewportCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.viewportW << "x" << c.viewportH << " of " << c.windowW << "x"
                                    << c.windowH << " in " << c.drawableW << "x" << c.drawableH);
    const ViewportRect r = PlaceViewport(c.drawableW, c.drawableH, c.windowW, c.windowH, c.viewportW, c.viewportH);
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
  }
}

// The result is never larger than the input and keeps its aspect, with the derived side truncated.
// For 3840x2160 in 1080x1920, the width is capped at 1080 and the height is 2160 * 1080 / 3840 =
// 607.5, which becomes 607.
TEST(FitWithinTest, ShrinksKeepingTheAspectNeverGrows) {
  struct Case {
    std::int32_t w, h, maxW, maxH;
    WindowSize expected;
  };
  const Case cases[] = {
      {1280, 720, 1280, 1024, {1280, 720}},    // fits: unchanged
      {1280, 720, 1280, 720, {1280, 720}},     // exactly
      {800, 450, 3840, 2160, {800, 450}},      // never enlarged
      {2560, 1440, 2560, 1080, {1920, 1080}},  // too tall
      {3840, 2160, 1080, 1920, {1080, 607}},   // too wide: 2160 * 1080 / 3840 = 607.5
      {1750, 984, 1024, 1024, {1024, 575}},    // 984 * 1024 / 1750 = 575.8
  };
  for (const Case& c : cases) {
    const WindowSize s = FitWithin(c.w, c.h, c.maxW, c.maxH);
    EXPECT_EQ(s.width, c.expected.width) << c.w << "x" << c.h << " in " << c.maxW << "x" << c.maxH;
    EXPECT_EQ(s.height, c.expected.height) << c.w << "x" << c.h << " in " << c.maxW << "x" << c.maxH;
  }
}

// These are the same placements as PlaceViewport, but with y measured from the top edge. So the
// top gap is drawable height minus the bottom gap minus the height: 1920 - 658 - 603 = 659. A 1x1
// drawable leaves nothing of the picture, so the rectangle is empty.
TEST(PlaceViewportFromTopTest, CountsRowsFromTheTopForTheCpuPresenters) {
  const ViewportCase cases[] = {
      {800, 600, 800, 600, 800, 450, {0, 75, 800, 450}},
      {1080, 1920, 1080, 1920, 1080, 603, {0, 659, 1080, 603}},    // the odd row goes below now
      {1920, 1080, 1280, 1024, 1280, 720, {285, 161, 1350, 759}},  // 1080 - 160 - 759
      {1, 1, 800, 600, 800, 450, {0, 0, 0, 0}},                   // nothing of it left: empty
      {0, 0, 800, 600, 800, 450, {0, 0, 0, 0}},
  };
  for (const ViewportCase& c : cases) {
    const ViewportRect r =
        PlaceViewportFromTop(c.drawableW, c.drawableH, c.windowW, c.windowH, c.viewportW, c.viewportH);
    // Comparing the four fields as one vector puts the whole rectangle into a single failure
    // message.
    EXPECT_EQ((std::vector<std::int32_t>{r.x, r.y, r.width, r.height}),
              (std::vector<std::int32_t>{c.expected.x, c.expected.y, c.expected.width, c.expected.height}))
        << c.drawableW << "x" << c.drawableH;
  }
}

// Adds the program name as argv[0], so the cases list only the real arguments. The vector is taken
// by value, so the insertion stays local to this call.
CommandLine Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "orbit565");
  return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

// A help request wins over any other argument, including an unknown one and --version. Frame times
// are rounded down to the 20 ms grid (1039 becomes 1020). Both ends of the range, 20 and 409600,
// are accepted.
TEST(CommandLineTest, Modes) {
  EXPECT_EQ(Parse({}).mode, RunMode::kDemo);
  EXPECT_EQ(Parse({"--window"}).mode, RunMode::kWindow);
  EXPECT_EQ(Parse({"--help"}).mode, RunMode::kHelp);
  EXPECT_EQ(Parse({"--bogus", "-h"}).mode, RunMode::kHelp);
  EXPECT_EQ(Parse({"--version"}).mode, RunMode::kVersion);
  EXPECT_EQ(Parse({"--version", "--help"}).mode, RunMode::kHelp);

  const CommandLine frame = Parse({"--frame", "30000", "--out", "a.png"});
  EXPECT_EQ(frame.mode, RunMode::kFrame);
  EXPECT_EQ(frame.frameMs, 30000);
  EXPECT_EQ(frame.outPath, "a.png");

  const CommandLine swapped = Parse({"--out", "b.png", "--frame", "1039"});
  EXPECT_EQ(swapped.mode, RunMode::kFrame);
  EXPECT_EQ(swapped.frameMs, 1020);  // rounded down to the frame interval
  EXPECT_EQ(swapped.outPath, "b.png");

  EXPECT_EQ(Parse({"--frame", "20", "--out", "x"}).frameMs, 20);
  EXPECT_EQ(Parse({"--frame", "409600", "--out", "x"}).frameMs, 409600);

  EXPECT_EQ(Parse({}).presenter, PresenterChoice::kAuto);
  EXPECT_EQ(Parse({"--presenter", "gl"}).presenter, PresenterChoice::kOpenGl);
  const CommandLine cpuWindow = Parse({"--presenter", "cpu", "--window"});
  EXPECT_EQ(cpuWindow.mode, RunMode::kWindow);
  EXPECT_EQ(cpuWindow.presenter, PresenterChoice::kCpu);

  // Still mode records --window as a flag rather than switching modes. Without --window the flag
  // stays false.
  const CommandLine still = Parse({"--still", "10039", "--window", "--presenter", "gl"});
  EXPECT_EQ(still.mode, RunMode::kStill);
  EXPECT_EQ(still.frameMs, 10020);
  EXPECT_TRUE(still.window);
  EXPECT_EQ(still.presenter, PresenterChoice::kOpenGl);
  EXPECT_FALSE(Parse({"--still", "20"}).window);
}

// The cases cover these errors: duplicated options; missing, empty, signed, non-decimal or
// out-of-range values; a --from and --to that round to the same frame (1000 and 1019); and options
// such as --scale, --from, --start or --presenter used with a mode that does not take them. Each
// case must yield kUsageError with a non-empty message.
TEST(CommandLineTest, Malformed) {
  const std::vector<std::vector<const char*>> cases = {
      {"--bogus"},
      {"window"},
      {"--window", "--window"},
      {"--frame"},
      {"--frame", "1000"},
      {"--out", "a.png"},
      {"--frame", "1000", "--out"},
      {"--frame", "1000", "--out", ""},
      {"--frame", "19", "--out", "a.png"},
      {"--frame", "409601", "--out", "a.png"},
      {"--frame", "-20", "--out", "a.png"},
      {"--frame", "1e3", "--out", "a.png"},
      {"--frame", "", "--out", "a.png"},
      {"--frame", "99999999999", "--out", "a.png"},
      {"--frame", "100", "--out", "a.png", "--frame", "200"},
      {"--window", "--frame", "100", "--out", "a.png"},
      {"--presenter"},
      {"--presenter", "GL"},
      {"--presenter", "soft"},
      {"--presenter", "gl", "--presenter", "cpu"},
      {"--presenter", "cpu", "--frame", "100", "--out", "a.png"},
      {"--still"},
      {"--still", "10"},
      {"--still", "100", "--still", "200"},
      {"--still", "100", "--out", "a.png"},
      {"--still", "100", "--frame", "100", "--out", "a.png"},
      {"--version", "--window"},
      {"--frame", "100", "--out", "a.png", "--version"},
      {"--capture"},
      {"--capture", ""},
      {"--capture", "a.mp4", "--capture", "b.mp4"},
      {"--capture", "a.mp4", "--scale", "0"},
      {"--capture", "a.mp4", "--scale", "9"},
      {"--capture", "a.mp4", "--scale"},
      {"--capture", "a.mp4", "--from", "19"},
      {"--capture", "a.mp4", "--to", "409601"},
      {"--capture", "a.mp4", "--from", "1000", "--to", "1019"},  // both round to 1000
      {"--capture", "a.mp4", "--from", "2000", "--to", "1000"},
      {"--scale", "2"},
      {"--from", "20", "--frame", "100", "--out", "a.png"},
      {"--capture", "a.mp4", "--window"},
      {"--capture", "a.mp4", "--frame", "100", "--out", "a.png"},
      {"--start"},
      {"--start", "-20"},
      {"--start", "409601"},
      {"--start", "20", "--start", "40"},
      {"--start", "20", "--frame", "100", "--out", "a.png"},
      {"--start", "20", "--still", "100"},
      {"--start", "20", "--capture", "a.mp4"},
  };
  for (const auto& args : cases) {
    const CommandLine result = Parse(args);
    // The message names the argument count and the first argument, which is enough to tell the
    // cases apart.
    EXPECT_EQ(result.mode, RunMode::kUsageError) << args.size() << " arguments from " << args[0];
    EXPECT_FALSE(result.error.empty());
  }
}

TEST(CommandLineTest, ErrorsWriteOutControlCharacters) {
  // What the user typed is quoted; a terminal escape in it must not reach
  // the terminal as one (ESC, CSI in UTF-8, DEL, a newline).
  const std::pair<std::vector<const char*>, std::string> cases[] = {
      {{"\x1b]0;owned\x07"}, "unknown argument '\\x1b]0;owned\\x07'"},
      {{"--presenter", "gl\n\x7f"}, "--presenter takes gl or cpu, not 'gl\\x0a\\x7f'"},
      {{"--frame", "\xc2\x9b" "2J", "--out", "a.png"},
       "--frame takes whole milliseconds from 20 to 409600, not '\\u009b2J'"},
      {{"caf\xc3\xa9"}, "unknown argument 'caf\xc3\xa9'"},  // printable UTF-8 stays as it is
  };
  for (const auto& [args, error] : cases) {
    const CommandLine result = Parse(args);
    EXPECT_EQ(result.mode, RunMode::kUsageError);
    EXPECT_EQ(result.error, error);
  }
}

// The defaults are scale 4, from 20 and to 0, where 0 stands for the end of the run. The second
// case shows that options may come in any order around --capture. Both ends are rounded down to
// the frame grid: 25819 becomes 25800 and 26019 becomes 26000. The scale accepts 1 and 8, while
// the malformed cases reject 0 and 9.
TEST(CommandLineTest, CaptureOptions) {
  const CommandLine defaults = Parse({"--capture", "demo.mp4"});
  EXPECT_EQ(defaults.mode, RunMode::kCapture);
  EXPECT_EQ(defaults.capturePath, "demo.mp4");
  EXPECT_EQ(defaults.captureScale, 4);
  EXPECT_EQ(defaults.captureFromMs, 20);
  EXPECT_EQ(defaults.captureToMs, 0);  // the end

  const CommandLine span = Parse({"--to", "26019", "--scale", "8", "--capture", "t.mkv", "--from", "25819"});
  EXPECT_EQ(span.mode, RunMode::kCapture);
  EXPECT_EQ(span.captureScale, 8);
  EXPECT_EQ(span.captureFromMs, 25800);  // rounded down to the frame interval
  EXPECT_EQ(span.captureToMs, 26000);
  EXPECT_EQ(Parse({"--capture", "x.mkv", "--scale", "1"}).captureScale, 1);
}

// --start defaults to 0 and is rounded down to the frame grid, so 60019 becomes 60000. It works in
// full-screen demo mode and in window mode, and accepts the top of the range, 409600.
TEST(CommandLineTest, StartGoesWithTheDemoOnTheFrameGrid) {
  EXPECT_EQ(Parse({}).startMs, 0);
  const CommandLine full = Parse({"--start", "60019"});
  EXPECT_EQ(full.mode, RunMode::kDemo);
  EXPECT_EQ(full.startMs, 60000);
  const CommandLine window = Parse({"--window", "--presenter", "cpu", "--start", "0"});
  EXPECT_EQ(window.mode, RunMode::kWindow);
  EXPECT_EQ(window.startMs, 0);
  EXPECT_EQ(Parse({"--start", "409600"}).startMs, 409'600);
}

}  // namespace
}  // namespace orbit
