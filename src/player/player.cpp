// player.cpp — the start-up, the frame step and the end of a run, shared by
// every front end.
#include "player/player.h"

#include <cstring>

#include "content/content.h"
#include "direction/direction.h"
#include "raster/raster.h"

namespace orbit {

PlayerState player;

namespace {

void ConvertShownRows() { ConvertFrame(Framebuffer, kVisiblePixels, player.frame); }

// Draws the bar's three lines out to `step` steps, over what the frame holds,
// in the bar's colour; the shade ramp set before is set again after.
void DrawLoadingBar(std::int32_t step) {
  const ShadeRamp* const before = raster.shadeRamp;
  BuildShadeRamp(kBarColour, kBarColour, &player.barRamp);
  SetShadeRamp(&player.barRamp);
  for (std::int32_t i = 0; i < 3; ++i) {
    // Fresh end points for every line: the line routine may rewrite them.
    std::int32_t x0 = kBarLeft, y0 = kBarTopRow + i;
    std::int32_t x1 = kBarLeft + kBarStepLength * step, y1 = kBarTopRow + i;
    DrawLineSmoothClipped(&x0, &y0, &x1, &y1);
  }
  SetShadeRamp(before);
}

}  // namespace

void DrawLoadingStep() {
  if (player.loadingStep > kBarMaxSteps - 1) return;
  ++player.loadingStep;
  DrawLoadingBar(player.loadingStep);
  if (player.show == nullptr) return;
  ConvertShownRows();
  player.show(player.frame);
}

void BuildPlayerContent(ShowFrame show) {
  if (player.startUp >= StartUpStep::kContentBuilt) BeginStartUp();  // built before: a new start-up
  TakeStartUpStep(StartUpStep::kContentBuilt);  // always in order now
  player.show = show;
  player.loadingStep = 0;
  BuildContent(DrawLoadingStep);  // loading-bar steps 1 to 3
}

void SetMusicLength(std::int32_t frames) {
  player.musicFrames = frames;
  player.runTimeMs = frames > 0 ? RunTimeFromFrames(frames) : kFallbackRunTimeMs;
}

bool MusicDecoded(std::int32_t frames) {
  if (!TakeStartUpStep(StartUpStep::kMusicKnown)) return false;
  SetMusicLength(frames);
  KeepSeekSnapshots();  // before any run starts: every seek is then a short one
  DrawLoadingStep();  // step 4
  return true;
}

bool StartRun() {
  if (player.startUp != StartUpStep::kRunning && !TakeStartUpStep(StartUpStep::kRunning)) return false;
  StartDirection();
  return true;
}

const std::uint8_t* BlackFrame() {
  std::memset(player.frame, 0, sizeof player.frame);
  return player.frame;
}

const std::uint8_t* PlayFrame(std::int32_t elapsedMs, std::int32_t deltaMs) {
  DirectionFrame(elapsedMs, deltaMs);
  ConvertShownRows();
  return player.frame;
}

void PlayUnseenFrame(std::int32_t elapsedMs, std::int32_t deltaMs) { DirectionFrame(elapsedMs, deltaMs); }

const std::uint8_t* PlayFramesUpTo(std::int32_t frameMs) {
  for (std::int32_t t = kFrameIntervalMs; t <= frameMs; t += kFrameIntervalMs) {
    PlayUnseenFrame(t, kFrameIntervalMs);
  }
  ConvertShownRows();
  return player.frame;
}

const std::uint8_t* RenderFrameHeadless(std::int32_t frameMs) {
  RunStartUp(StartUpDevices{});  // the loading bar drawn, not shown; no music
  return PlayFramesUpTo(frameMs);
}

bool MusicPlayedOutAt(std::int32_t ms, std::int32_t musicFrames) {
  if (musicFrames % kFramesPerBuffer != 0) return false;
  return std::int64_t{ms} * kSampleRate >= (MusicStartSlot() + musicFrames) * 1000;
}

std::int32_t LastFrameMs(std::int32_t runTimeMs, std::int32_t musicFrames) {
  // A live loop polls the clock continuously and renders a frame once it is
  // due; it leaves at the first pass after the run was found over, so the
  // frame due at t is rendered unless the run was over before: the run time
  // reached on an earlier millisecond, or the music found played out by t.
  std::int32_t last = kFrameIntervalMs;
  for (;;) {
    const std::int32_t next = last + kFrameIntervalMs;
    if (RunIsOver(next - 1, runTimeMs, MusicPlayedOutAt(next, musicFrames))) return last;
    last = next;
  }
}

}  // namespace orbit
