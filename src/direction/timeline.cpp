// timeline.cpp — the cue timeline and the per-frame animation.
#include <algorithm>
#include <iterator>

#include "direction/direction.h"
#include "raster/fixed_point.h"

namespace orbit {

DirectionState direction;

namespace {

// The cue positions that change what is shown, and the sub-mode each selects.
struct CueEvent {
  std::uint16_t code;
  std::int32_t subMode;
};
constexpr CueEvent kCueEvents[] = {
    {518, 1},    // 25.90 s  title picture
    {996, 0},    // 49.80 s  object only
    {1030, 2},   // 51.50 s  credits picture
    {1350, 0},   // 67.50 s  object only
    {1404, 3},   // 70.20 s  greetings, first picture
    {2308, 4},   // 115.40 s greetings, second picture
    {3109, 0},   // 155.45 s object only
    {3240, kFadeSubMode},  // 162.00 s fade to black
};

// The position held at `tick`. Ticks past the end of the lookup hold its last
// entry, negative ones its first.
std::uint16_t CueAt(std::int32_t tick) {
  return direction.cueLookup[std::clamp(tick, 0, kCueLookupSize - 1)];
}

}  // namespace

void BuildCueLookup(const std::uint16_t* cueTicks, int count) {
  std::fill(std::begin(direction.cueLookup), std::end(direction.cueLookup), std::uint16_t{0});
  for (int i = 0; i < count; ++i) {
    if (cueTicks[i] < kCueLookupSize) direction.cueLookup[cueTicks[i]] = cueTicks[i];
  }
  std::uint16_t held = 0;
  for (std::uint16_t& entry : direction.cueLookup) {
    if (entry != 0) held = entry;
    entry = held;
  }
}

void BindSceneResources(const SceneResources& resources) { direction.resources = resources; }

void ClearSceneReady() { std::fill(std::begin(direction.sceneReady), std::end(direction.sceneReady), 0); }

void StartDirection() {
  // Everything a run changes is reset, so a second run (a test, a capture of
  // a later span) plays exactly as the first.
  ClearSceneReady();
  direction.fadeActive = 0;
  direction.fadeLevel = 0;
  RequestScene(kEarthTextureScene, 0, 1);
  SetScene(kEarthTextureScene);
}

void DirectionFrame(std::int32_t elapsedMs, std::int32_t deltaMs) {
  TimelineUpdate(elapsedMs);
  AdvanceAnimation(deltaMs);
  RenderScene(elapsedMs);
}

void DirectionStep(std::int32_t elapsedMs, std::int32_t deltaMs) {
  TimelineUpdate(elapsedMs);
  AdvanceAnimation(deltaMs);
  switch (direction.sceneIndex) {
    case kEmblemScene: EmblemSceneStep(); break;
    default: break;  // as RenderScene: no other scene is drawn, none changes state
  }
}

void SaveDirectionRun(DirectionRun* run) {
  run->carried = direction;
  std::copy_n(direction.transformSet, kAnimatedObjects, run->transforms);
}

void RestoreDirectionRun(const DirectionRun& run) {
  static_cast<DirectionCarried&>(direction) = run.carried;
  std::copy_n(run.transforms, kAnimatedObjects, direction.transformSet);
}

void TimelineUpdate(std::int32_t elapsed) {
  direction.elapsedMs = elapsed;
  direction.tick = elapsed / kTickLengthMs;
  const std::uint16_t code = CueAt(direction.tick);
  if (code == 0) {
    RequestScene(kEmblemScene, 0, 0);
    SetScene(kEmblemScene);
    return;
  }
  for (const CueEvent& event : kCueEvents) {
    if (event.code == code) {
      SceneSetup(kEmblemScene, event.subMode);
      SetScene(kEmblemScene);
      return;
    }
  }
}

void AdvanceAnimation(std::int32_t delta) {
  DirectionState& d = direction;
  if (d.fadeActive) {
    if (d.fadeLevel + 1 <= 255) {
      d.fadeLevel += 1;
    } else {
      d.fadeLevel = 255;
      d.fadeActive = 0;
    }
  }
  for (int i = 0; i < kAnimatedObjects; ++i) {
    d.angleY[i] = WrapAdd(d.angleY[i], WrapMul(delta, d.speedY[i]));
    d.angleX[i] = WrapAdd(d.angleX[i], WrapMul(delta, d.speedX[i]));
    d.angleZ[i] = WrapAdd(d.angleZ[i], WrapMul(delta, d.speedZ[i]));
    MatrixRotation(&d.transformSet[i], d.angleY[i] >> 6, d.angleX[i] >> 6, d.angleZ[i] >> 6);
    if (i >= 1) {
      // Object 0's rotation carries every other object.
      Matrix4 carried;
      MatrixMultiply(&carried, d.transformSet[0], d.transformSet[i]);
      d.transformSet[i] = carried;
    }
  }
}

void RenderScene(std::int32_t elapsed) {
  switch (direction.sceneIndex) {
    case kEmblemScene: RenderEmblemScene(elapsed); break;
    default: break;  // no other scene has a renderer
  }
}

void RequestScene(std::int32_t index, std::int32_t subMode, std::int32_t force) {
  if (index < 0 || index >= kSceneCount) return;
  if (force != 0 || direction.sceneReady[index] == 0) SceneSetup(index, subMode);
}

void SetScene(std::int32_t index) { direction.sceneIndex = index; }

}  // namespace orbit
