// The player: the end of a run, the run time, the start-up's order and its
// loading bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "player/player.h"
#include "player/visual_clock.h"

namespace orbit {
namespace {

constexpr std::int32_t kSongFrames = 7'338'240;  // the embedded music: 166.4 s, whole 256-frame buffers
constexpr std::int32_t kRunTimeMs = 167'400;

TEST(RunEnd, OverWhenTheRunTimeHasPassedOrTheMusicIsPlayedOut) {
  struct Case {
    std::int32_t elapsedMs, runTimeMs;
    bool musicPlayedOut, over;
  };
  const Case cases[] = {
      {0, kRunTimeMs, false, false},
      {167'399, kRunTimeMs, false, false},
      {167'400, kRunTimeMs, false, true},  // the run time itself is over
      {2'000'000'000, kRunTimeMs, false, true},
      {20, kRunTimeMs, true, true},        // the music ends a run at any time
      {0, 0, false, true},
      {99, kFallbackRunTimeMs, false, false},
      {100, kFallbackRunTimeMs, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunIsOver(c.elapsedMs, c.runTimeMs, c.musicPlayedOut), c.over)
        << c.elapsedMs << " of " << c.runTimeMs << (c.musicPlayedOut ? ", music played out" : "");
  }
}

TEST(RunEnd, MusicIsFoundPlayedOutOnlyForWholeBuffers) {
  struct Case {
    std::int32_t ms, musicFrames;
    bool playedOut;
  };
  const Case cases[] = {
      // Played out in slot 22,667 + 7,338,240 = 7,360,907: 166,913.99 ms.
      {166'913, kSongFrames, false},
      {166'914, kSongFrames, true},
      {166'900, kSongFrames, false},
      // One frame more is no whole number of buffers: the callback never says so.
      {400'000, kSongFrames + 1, false},
      // Nothing decoded: found at once when the stream starts (514.0 ms = slot 22,667).
      {513, 0, false},
      {514, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MusicPlayedOutAt(c.ms, c.musicFrames), c.playedOut) << c.ms << " ms, " << c.musicFrames;
  }
}

TEST(RunEnd, LastFrameOfALiveRun) {
  struct Case {
    std::int32_t runTimeMs, musicFrames, lastFrameMs;
    const char* why;
  };
  const Case cases[] = {
      // The frame due at 166,920 comes after the music was found played out.
      {kRunTimeMs, kSongFrames, 166'900, "the embedded music ends the run"},
      // The pass that finds the run time passed still renders.
      {kRunTimeMs, kSongFrames + 1, 167'400, "run time, on the frame grid"},
      {1022, 1000, 1020, "run time between two frames"},
      // 1024 frames: played out in slot 23,691 (537.2 ms), long before the run time.
      {1023, 1024, 520, "a short song of whole buffers"},
      // Decoding failed: 100 ms of run time; the stream would end it at 514 ms, later.
      {kFallbackRunTimeMs, 0, 100, "no music"},
      {0, 0, 20, "at least one frame"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LastFrameMs(c.runTimeMs, c.musicFrames), c.lastFrameMs) << c.why;
  }
}

TEST(RunTime, FollowsTheMusicLength) {
  EXPECT_EQ(RunTimeFromFrames(kSongFrames), kRunTimeMs);
  EXPECT_EQ(RunTimeFromFrames(0), 1000);
  EXPECT_EQ(RunTimeFromFrames(44'099), 1999);
  EXPECT_EQ(RunTimeFromFrames(20'185'087), 458'711);
  const std::pair<std::int32_t, std::int32_t> cases[] = {{0, kFallbackRunTimeMs}, {kSongFrames, kRunTimeMs}};
  for (const auto& [frames, runTimeMs] : cases) {
    BuildPlayerContent(nullptr);  // a new start-up: the length is known once in each
    ASSERT_TRUE(MusicDecoded(frames));
    EXPECT_EQ(player.runTimeMs, runTimeMs) << frames;
    EXPECT_EQ(player.musicFrames, frames);
    EXPECT_FALSE(MusicDecoded(kSongFrames + 256));  // known already: nothing changes
    EXPECT_EQ(player.musicFrames, frames);
  }
}

// Columns of rows 110..117 that hold the bar colour; all other pixels must
// still be the loading background.
struct BarExtent {
  std::int32_t left = 1 << 30, right = -1;
  bool clean = true;
};

BarExtent MeasureBar(const std::uint8_t* rgba) {
  BarExtent bar;
  for (std::int32_t y = 0; y < kVisibleRows; ++y) {
    for (std::int32_t x = 0; x < kFrameWidth; ++x) {
      const std::uint8_t* p = rgba + 4 * (y * kFrameWidth + x);
      if (p[0] == 0x00 && p[1] == 0x00 && p[2] == 0x08) continue;  // 0x0001
      const bool barColour = p[0] == 0xF8 && p[1] == 0x9C && p[2] == 0x58;  // 0xFCEB
      if (!barColour || y < kBarTopRow - 2 || y > kBarTopRow + 5) bar.clean = false;
      bar.left = std::min(bar.left, x);
      bar.right = std::max(bar.right, x);
    }
  }
  return bar;
}

std::vector<BarExtent> shownBars;
void RecordShown(const std::uint8_t* rgba) { shownBars.push_back(MeasureBar(rgba)); }

TEST(LoadingBar, EachStepIsShownTwentyFivePixelsLongerUpToThirteen) {
  shownBars.clear();
  BuildPlayerContent(RecordShown);
  MusicDecoded(kSongFrames);
  ASSERT_EQ(shownBars.size(), 4u);  // three during the content build, the fourth after the music
  EXPECT_EQ(shownBars[0].left, 50);
  EXPECT_GE(shownBars[2].right, 124);
  EXPECT_LE(shownBars[2].right, 126);
  for (std::size_t i = 0; i < shownBars.size(); ++i) {
    EXPECT_TRUE(shownBars[i].clean) << "step " << i + 1;
    EXPECT_EQ(shownBars[i].left, 50) << "step " << i + 1;
    if (i > 0) {
      EXPECT_EQ(shownBars[i].right, shownBars[i - 1].right + 25) << "step " << i + 1;
    }
  }
  while (player.loadingStep < kBarMaxSteps) DrawLoadingStep();
  EXPECT_EQ(shownBars.back().right, shownBars[2].right + 250);
  EXPECT_TRUE(shownBars.back().clean);

  const std::size_t shown = shownBars.size();
  DrawLoadingStep();  // the fourteenth step draws and shows nothing
  EXPECT_EQ(shownBars.size(), shown);
  EXPECT_EQ(player.loadingStep, kBarMaxSteps);
}

TEST(LoadingBar, ASecondStartUpDrawsItFromTheFirstStepAgain) {
  shownBars.clear();
  BuildPlayerContent(RecordShown);
  MusicDecoded(kSongFrames);
  BuildPlayerContent(RecordShown);
  ASSERT_EQ(shownBars.size(), 7u);
  EXPECT_EQ(player.loadingStep, 3);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(shownBars[4 + i].right, shownBars[i].right) << "step " << i + 1;
    EXPECT_TRUE(shownBars[4 + i].clean) << "step " << i + 1;
  }
  EXPECT_EQ(player.runTimeMs, kFallbackRunTimeMs);  // the music of the first start-up forgotten
  EXPECT_EQ(player.startUp, StartUpStep::kContentBuilt);
}

TEST(LoadingBar, DrawnInItsOwnColourWhateverShadeRampIsSet) {
  shownBars.clear();
  BuildPlayerContent(RecordShown);
  ShadeRamp green;
  BuildShadeRamp(0x07E0, 0x07E0, &green);
  SetShadeRamp(&green);
  DrawLoadingStep();
  ASSERT_EQ(shownBars.size(), 4u);
  EXPECT_TRUE(shownBars[3].clean);
  EXPECT_EQ(shownBars[3].right, shownBars[2].right + 25);
  EXPECT_EQ(raster.shadeRamp, &green);  // left as it was
}

// --- the start-up's order ---------------------------------------------------------

TEST(StartUpOrder, EachStepInItsPlaceOnly) {
  using S = StartUpStep;
  struct Case {
    std::vector<S> steps;
    std::vector<bool> taken;
    const char* why;
  };
  const Case cases[] = {
      {{S::kProbed, S::kDecodeBegun, S::kContentBuilt, S::kSoundPrepared, S::kMusicKnown, S::kSoundStarted,
        S::kRunning},
       {true, true, true, true, true, true, true}, "the whole order"},
      {{S::kContentBuilt, S::kMusicKnown, S::kRunning}, {true, true, true}, "the steps a headless run takes"},
      {{S::kContentBuilt, S::kProbed}, {true, false}, "the probe only first"},
      {{S::kContentBuilt, S::kDecodeBegun}, {true, false}, "the decode begun before the content, to overlap it"},
      {{S::kContentBuilt, S::kMusicKnown, S::kSoundPrepared}, {true, true, false},
       "the sound prepared before the decode is waited for"},
      {{S::kMusicKnown, S::kContentBuilt, S::kMusicKnown}, {false, true, true}, "step 4 over steps 1..3"},
      {{S::kContentBuilt, S::kSoundStarted, S::kRunning}, {true, false, false}, "the run time before the sound"},
      {{S::kContentBuilt, S::kContentBuilt}, {true, false}, "each step once"},
  };
  for (const Case& c : cases) {
    BeginStartUp();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(TakeStartUpStep(c.steps[i]), c.taken[i]) << c.why << ", step " << i;
    }
  }
  BeginStartUp();
  EXPECT_FALSE(StartRun());  // no run time yet
  EXPECT_FALSE(MusicDecoded(kSongFrames));  // no bar to draw step 4 on
  EXPECT_EQ(player.runTimeMs, kFallbackRunTimeMs);
}

// The devices of a pretend front end, recording what the start-up asks of
// them in order; the music's length is said at once.
std::vector<std::string> asked;
void Ask(const char* what) { asked.emplace_back(what); }

const StartUpMusic kPretendSong = {[] { Ask("begin decode"); }, [] {
                                     Ask("finish decode");
                                     return kSongFrames;
                                   }};

StartUpDevices PretendDevices() {
  StartUpDevices d;
  d.probePresenter = [] { Ask("probe"); };
  d.startVideo = [] { Ask("video"); return true; };
  d.openDisplay = [] { Ask("display"); return true; };
  d.show = [](const std::uint8_t*) { Ask("show"); };
  d.prepareSound = [] { Ask("prepare sound"); };
  d.startSound = [] { Ask("start sound"); return true; };
  d.mark = Ask;
  d.music = &kPretendSong;
  return d;
}

TEST(StartUpOrder, RunInTheOneOrderWithTheDevicesGiven) {
  struct Case {
    const char* why;
    void (*change)(StartUpDevices&);
    StartUpResult result;
    std::vector<std::string> asked;
    std::int32_t loadingStep;
  };
  const std::vector<std::string> whole = {"probe", "video", "begin decode", "display", "show", "show", "show",
                                          "content", "prepare sound", "finish decode", "show", "decoded",
                                          "start sound"};
  const Case cases[] = {
      {"every device", [](StartUpDevices&) {}, StartUpResult::kStarted, whole, 4},
      {"the sound refused", [](StartUpDevices& d) { d.startSound = [] { Ask("start sound"); return false; }; },
       StartUpResult::kSilent, whole, 4},
      {"no video: nothing begun", [](StartUpDevices& d) { d.startVideo = [] { Ask("video"); return false; }; },
       StartUpResult::kNoVideo, {"probe", "video"}, 0},
      {"no display: the decode waited for",
       [](StartUpDevices& d) { d.openDisplay = [] { Ask("display"); return false; }; }, StartUpResult::kNoDisplay,
       {"probe", "video", "begin decode", "display", "finish decode"}, 0},
      {"a start-up while the decode runs is refused, its probe not run",
       [](StartUpDevices& d) {
         d.openDisplay = [] {
           if (RunStartUp(PretendDevices()) == StartUpResult::kOutOfOrder) Ask("refused");
           return true;
         };
       },
       StartUpResult::kStarted,
       {"probe", "video", "begin decode", "refused", "show", "show", "show", "content", "prepare sound",
        "finish decode", "show", "decoded", "start sound"},
       4},
      {"no devices", [](StartUpDevices& d) { d = StartUpDevices{}; }, StartUpResult::kStarted, {}, 4},
  };
  for (const Case& c : cases) {
    asked.clear();
    StartUpDevices devices = PretendDevices();
    c.change(devices);
    EXPECT_EQ(RunStartUp(devices), c.result) << c.why;
    EXPECT_EQ(asked, c.asked) << c.why;
    EXPECT_EQ(player.loadingStep, c.loadingStep) << c.why;
    EXPECT_FALSE(player.decoding) << c.why;
    const bool started = c.result == StartUpResult::kStarted || c.result == StartUpResult::kSilent;
    EXPECT_EQ(player.startUp == StartUpStep::kRunning, started) << c.why;
  }
  EXPECT_EQ(player.runTimeMs, kFallbackRunTimeMs);  // the last: no music
}

TEST(FrameStep, AHeadlessFrameIsTheFrameOfTheSameSteps) {
  const std::uint8_t* rendered = RenderFrameHeadless(1000);
  const std::vector<std::uint8_t> headless(rendered, rendered + kShownFrameBytes);
  StartRun();
  for (std::int32_t t = kFrameIntervalMs; t < 1000; t += kFrameIntervalMs) PlayUnseenFrame(t, kFrameIntervalMs);
  const std::uint8_t* played = PlayFrame(1000, kFrameIntervalMs);
  EXPECT_EQ(std::memcmp(headless.data(), played, kShownFrameBytes), 0);
  EXPECT_EQ(played[3], 255);  // opaque
  const std::uint8_t* black = BlackFrame();
  EXPECT_TRUE(std::all_of(black, black + kShownFrameBytes, [](std::uint8_t b) { return b == 0; }));
}

TEST(VisualClock, MovesAreRecordedAndWrapWithTheClock) {
  VisualClock clock;
  EXPECT_EQ(MoveClock(clock, 1000, 0), -1000);  // placed: visual time 0 at 1000
  EXPECT_EQ(VisualTimeAt(clock, 1534), 534);
  EXPECT_EQ(MoveClock(clock, 2000, 900), -100);  // back: the picture holds for 100 ms
  EXPECT_EQ(VisualTimeAt(clock, 2100), 1000);
  EXPECT_EQ(MoveClock(clock, 2100, 1000), 0);  // where it is already: no move
  EXPECT_EQ(clock.moves, 2);
  VisualClock wrapped;
  MoveClock(wrapped, 10, 20);  // the origin before the clock's zero
  EXPECT_EQ(wrapped.originMs, 0xFFFF'FFF6u);
  EXPECT_EQ(VisualTimeAt(wrapped, 30), 40);
}

TEST(VisualClock, FollowsTheHeardMusicWhenMoreThanTheToleranceApart) {
  EXPECT_DOUBLE_EQ(HeardVisualMs(0.0), 534.0);
  EXPECT_DOUBLE_EQ(HeardVisualMs(44100.0), 1534.0);
  struct Case {
    double heardMs;       // visual time of the music heard at clock value 10,000
    std::int32_t move;    // expected move
    std::int32_t visual;  // visual time at 10,000 afterwards
  };
  // The picture shows 5,000 at clock value 10,000 (5,000.5 on average).
  const Case cases[] = {
      {5000.5, 0, 5000},
      {5000.5 + kFollowToleranceMs, 0, 5000},        // at the tolerance: left alone
      {5000.5 - kFollowToleranceMs, 0, 5000},
      {5016.5, 16, 5016},                            // the sound ahead: the picture jumps on
      {4983.5, -17, 4983},                           // the sound behind: the picture waits
      {4700.5, -300, 4700},                          // a 300 ms stall
  };
  for (const Case& c : cases) {
    VisualClock clock{5000, 0};
    EXPECT_EQ(FollowHeardMusic(clock, 10'000, c.heardMs), c.move) << c.heardMs;
    EXPECT_EQ(VisualTimeAt(clock, 10'000), c.visual) << c.heardMs;
    EXPECT_EQ(clock.moves, c.move != 0 ? 1 : 0);
  }
}

}  // namespace
}  // namespace orbit
