// direction.h — what is shown when: the cue timeline, the per-frame animation,
// the scene set-up and the scene-3 frame.
//
// Interface first:
//   StartDirection()                  a fresh run: the scene state the first frame expects
//   DirectionFrame(elapsed, delta)    one frame: timeline, animation, scene drawn into the Framebuffer
// and the steps they are made of:
//   BuildCueLookup, BindSceneResources, ClearSceneReady
//   TimelineUpdate(elapsed), AdvanceAnimation(delta), RenderScene(elapsed)
//   RequestScene, SetScene, SceneSetup, RenderSceneThree
//
// Every front end (the live loop, --frame, the video capture, the web page,
// the tests and the benchmarks) plays the sequence the same way:
//   BuildContent(...); StartDirection();
//   for each frame: DirectionFrame(elapsed, elapsed - previous elapsed);
//
// Time: milliseconds of the visual clock, cut into ticks of 50 ms. The cue
// lookup covers ticks 0..8191 (409.6 s); later ticks hold its last entry.
// Angles: 1/64 of an AngleUnit (65,536 per turn); speeds in those per millisecond.
#pragma once

#include <cstdint>

#include "gfx2d/gfx2d.h"
#include "objects3d/math3d.h"
#include "objects3d/mesh.h"
#include "objects3d/pipeline.h"
#include "raster/raster.h"

namespace orbit {

inline constexpr int kCueTickCount = 104;
inline constexpr int kCueLookupSize = 8192;
inline constexpr std::int32_t kTickLengthMs = 50;
inline constexpr int kSceneCount = 10;
inline constexpr int kAnimatedObjects = 6;
inline constexpr std::uint16_t kBackgroundColour = 0x0823;

// What the scenes draw: the content build's outputs, bound once before the loop.
struct SceneResources {
  const Mesh* object = nullptr;           // the scene-3 object (460 vertices, 860 faces)
  const Texture565* earthTexture = nullptr;
  OverlayPicture pictures[4] = {};        // title, credits, greetings 1, greetings 2
};

// The timeline and scene state: one record, owned here.
struct DirectionState {
  std::uint16_t cueLookup[kCueLookupSize] = {};
  std::int32_t elapsedMs = 0;
  std::int32_t tick = 0;
  std::int32_t sceneIndex = 0;
  std::int32_t subMode = 0;
  std::int32_t sceneReady[kSceneCount] = {};
  std::uint8_t fadeActive = 0;
  std::int32_t fadeLevel = 0;
  std::int32_t angleA[kAnimatedObjects] = {}, angleB[kAnimatedObjects] = {}, angleC[kAnimatedObjects] = {};
  std::int32_t speedA[kAnimatedObjects] = {}, speedB[kAnimatedObjects] = {}, speedC[kAnimatedObjects] = {};
  Matrix4 transformSet[kTransformSetSize] = {};
  ShadeRamp objectShadeRamp = {};
  SceneResources resources;
};
extern DirectionState Direction;

// Expands the cue ticks (strictly increasing) into the per-tick lookup.
void BuildCueLookup(const std::uint16_t* cueTicks, int count);
void BindSceneResources(const SceneResources& resources);
void ClearSceneReady();

// Resets the run's state (scenes not set up, no fade), forces the set-up of
// scene 5 (the Earth texture and the object's shade ramp) and makes it current; the first frame's timeline update replaces it by
// scene 3. Needs the scene resources (BindSceneResources, done by the content build).
void StartDirection();
// TimelineUpdate(elapsedMs), AdvanceAnimation(deltaMs), RenderScene(elapsedMs).
void DirectionFrame(std::int32_t elapsedMs, std::int32_t deltaMs);

void TimelineUpdate(std::int32_t elapsed);
void AdvanceAnimation(std::int32_t delta);
void RenderScene(std::int32_t elapsed);

void RequestScene(std::int32_t index, std::int32_t subMode, std::int32_t force);
void SetScene(std::int32_t index);
void SceneSetup(std::int32_t index, std::int32_t subMode);
void RenderSceneThree(std::int32_t elapsed);

}  // namespace orbit
