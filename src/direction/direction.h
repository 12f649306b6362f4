// direction.h — what is shown when: the cue timeline, the per-frame animation,
// the scene set-up, the emblem scene's frame and its recipe.
//
// Interface first:
//   StartDirection()                  a fresh run: the scene state the first frame expects
//   DirectionFrame(elapsed, delta)    one frame: timeline, animation, scene drawn into the Framebuffer
//   DirectionStep(elapsed, delta)     the same frame's state changes, nothing drawn
//   SaveDirectionRun, RestoreDirectionRun   a run's place, kept and taken back (seeking)
// and the steps they are made of:
//   BuildCueLookup, BindSceneResources, ClearSceneReady
//   TimelineUpdate(elapsed), AdvanceAnimation(delta), RenderScene(elapsed)
//   RequestScene, SetScene, SceneSetup, RenderEmblemScene (= EmblemSceneStep, DrawEmblemScene)
// and the emblem scene's recipe, shared with the tools and benchmarks:
//   PrepareEarthCube, PrepareEmblemWithCube, BuildObjectShadeRamp,
//   ApplySceneRaster, TiltByCamera, DrawSceneMesh
// and the state: Direction (DirectionState), DirectionCarried (what a frame
// leaves for the next), DirectionRun (a run's place), SceneResources.
//
// The player (src/player) plays the sequence for every front end (the live
// loop, --frame, the video capture, the web page), and the tests and the
// benchmarks the same way:
//   BuildContent(...); StartDirection();
//   for each frame: DirectionFrame(elapsed, elapsed - previous elapsed);
// a seek: RestoreDirectionRun(kept), then DirectionStep for the frames up
// to the one it draws.
//
// Time: milliseconds of the visual clock, cut into ticks of 50 ms. The cue
// lookup covers ticks 0..8191 (409.6 s); later ticks hold its last entry.
// Angles: 1/64 of an AngleUnit (65,536 per turn); speeds in those per millisecond.
#pragma once

#include <cstdint>
#include <span>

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

// The scenes the timeline uses: the emblem scene (drawn by RenderEmblemScene)
// and the scene whose set-up binds the Earth texture and the object ramp (never
// drawn itself; current only until the first frame's timeline update).
inline constexpr std::int32_t kEmblemScene = 3;
inline constexpr std::int32_t kEarthTextureScene = 5;
// Sub-modes of the emblem scene: 0 the objects only, 1..4 a picture on top
// (title, credits, greetings 1, greetings 2), kFadeSubMode the fade to black.
inline constexpr std::int32_t kFadeSubMode = 99;

// --- the emblem scene's recipe -------------------------------------------------
// How the emblem and the Earth cube are made from their files and drawn: the
// content build, the scene, the preview tools, the asset generators' checks and
// the benchmarks all take it from here.

inline constexpr Colour565 kObjectRampFrom = 0x08A2;   // the object shade ramp's ends
inline constexpr Colour565 kObjectRampTo = 0xEE8B;
inline constexpr std::int32_t kSceneFarLimit = -20000;
inline constexpr std::int32_t kSceneNearLimit = 2100;
inline constexpr std::int32_t kSceneCentreX = kFrameWidth - kFrameWidth / 2;  // 200
inline constexpr std::int32_t kSceneCentreY = (kVisibleRows / 18) * 10;       // 120
inline constexpr std::int32_t kSceneScaleShift = 10;
inline constexpr std::int32_t kSceneProjectionScale = ProjectionScaleFor(kFrameWidth);  // 312
// The camera's fixed tilt: a quarter turn about x (equal w and x magnitudes).
inline constexpr Quat kSceneCameraQuat = {-16384, 16384, 0, 0};
inline constexpr int kCameraTiltedObjects = 4;  // transform set entries 0..3
inline constexpr std::int32_t kEarthCubeScale = 31;  // ScaleVertices factor: 1280 -> 155
inline constexpr std::int32_t kEmblemScale = 39;     // 2680 -> 408
inline constexpr std::uint16_t kEarthCubeTag = 1;    // the cube follows transform set entry 1

// Materials of the emblem with the cube: 1 the textured cube faces (2 its
// others), 6 the emblem's caps, 7 its outlined sides.
inline constexpr std::int32_t kCubeMaterial = 1;
inline constexpr std::int32_t kEmblemCapMaterial = 6;
inline constexpr std::int32_t kEmblemSideMaterial = 7;

void BuildObjectShadeRamp(ShadeRamp* ramp);
// Depth limits, material modes and shade ramp the emblem scene draws with.
void ApplySceneRaster(const ShadeRamp* ramp);
// transforms[i] = camera tilt * transforms[i] for i < count.
void TiltByCamera(Matrix4* transforms, int count);
// DrawMesh at the scene's centre and scale.
void DrawSceneMesh(const Mesh& mesh, const Matrix4* transformSet);

// The Earth cube from its object file and uv table (6 bytes per face; applied
// only when it covers every face): v flipped and scrolled, scaled by
// scale / 256, textured faces material 1 and the rest 2. False, and the mesh
// not ready, when the object file is refused.
bool PrepareEarthCube(Mesh* cube, std::span<const std::uint8_t> object, std::span<const std::uint8_t> uvTable,
                      std::int32_t scale = kEarthCubeScale);
// The emblem from its object file and edge flags (3 bytes per face; applied
// only when they cover every face), caps material 6 and sides 7, with `cube`
// appended on tag 1. False, and the mesh not ready, when the object file is
// refused; true with the cube left out when it does not fit.
bool PrepareEmblemWithCube(Mesh* emblem, std::span<const std::uint8_t> object,
                           std::span<const std::uint8_t> edgeFlags, const Mesh& cube);

// What the scenes draw: the content build's outputs, bound once before the loop.
struct SceneResources {
  const Mesh* emblemWithCube = nullptr;   // the emblem scene's mesh (460 vertices, 860 faces)
  const Texture565* earthTexture = nullptr;
  OverlayPicture pictures[4] = {};        // title, credits, greetings 1, greetings 2
};

// Everything of a run that one frame leaves for the next and a later frame
// reads, but the transforms (below). The frame itself carries nothing over:
// every frame fills the whole Framebuffer before drawing, and sets every
// piece of raster state it draws with.
struct DirectionCarried {
  std::int32_t elapsedMs = 0;
  std::int32_t tick = 0;
  std::int32_t sceneIndex = 0;
  std::int32_t subMode = 0;
  std::int32_t sceneReady[kSceneCount] = {};
  std::uint8_t fadeActive = 0;
  std::int32_t fadeLevel = 0;
  // Each object's rotation about y, x and z (applied in MatrixRotation's order) and its speeds.
  std::int32_t angleY[kAnimatedObjects] = {}, angleX[kAnimatedObjects] = {}, angleZ[kAnimatedObjects] = {};
  std::int32_t speedY[kAnimatedObjects] = {}, speedX[kAnimatedObjects] = {}, speedZ[kAnimatedObjects] = {};
};

// The timeline and scene state: one record, owned here. The cue lookup, the
// scene resources and the object ramp are made before a run and never change
// in it.
struct DirectionState : DirectionCarried {
  std::uint16_t cueLookup[kCueLookupSize] = {};
  Matrix4 transformSet[kTransformSetSize] = {};
  ShadeRamp objectShadeRamp = {};
  SceneResources resources;
};
extern DirectionState direction;

// A run's place, kept and taken back (seeking): what it carries, and the
// transforms it rebuilds every frame, kept too so that a restored run is the
// same to the byte.
struct DirectionRun {
  DirectionCarried carried;
  Matrix4 transforms[kAnimatedObjects] = {};  // the only transform set entries a run writes
};
void SaveDirectionRun(DirectionRun* run);
void RestoreDirectionRun(const DirectionRun& run);

// Expands the cue ticks (strictly increasing) into the per-tick lookup.
void BuildCueLookup(const std::uint16_t* cueTicks, int count);
void BindSceneResources(const SceneResources& resources);
void ClearSceneReady();

// Resets the run's state (scenes not set up, no fade), forces the set-up of
// kEarthTextureScene (the Earth texture and the object's shade ramp) and makes
// it current; the first frame's timeline update replaces it by kEmblemScene.
// Needs the scene resources (BindSceneResources, done by the content build).
void StartDirection();
// TimelineUpdate(elapsedMs), AdvanceAnimation(deltaMs), RenderScene(elapsedMs).
void DirectionFrame(std::int32_t elapsedMs, std::int32_t deltaMs);
// DirectionFrame without the drawing: the state it leaves is the same to the
// byte, the Framebuffer and the raster state are not touched. For frames
// nobody sees (seeking through a run).
void DirectionStep(std::int32_t elapsedMs, std::int32_t deltaMs);

void TimelineUpdate(std::int32_t elapsed);
void AdvanceAnimation(std::int32_t delta);
void RenderScene(std::int32_t elapsed);

void RequestScene(std::int32_t index, std::int32_t subMode, std::int32_t force);
void SetScene(std::int32_t index);
void SceneSetup(std::int32_t index, std::int32_t subMode);
void RenderEmblemScene(std::int32_t elapsed);
// The emblem scene's frame in its two halves: the state it changes (the
// camera's tilt on the transforms, the fade started in the fade sub-mode),
// then the drawing, which changes no direction state.
void EmblemSceneStep();
void DrawEmblemScene();

}  // namespace orbit
