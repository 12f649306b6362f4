// content.h — the one-time content build: tables, rasterizer screen, loading
// bar colour, converted pictures and the scene's 3D object.
//
// Interface first:
//   BuildContent(progress), Content (the built record), CueTicks()
//
// BuildContent runs once, before the main loop: a second run would swap the
// overlay palettes back. It leaves the Framebuffer at 0x0001 plus three
// loading-bar steps drawn through `progress`.
#pragma once

#include <array>
#include <cstdint>

#include "direction/direction.h"
#include "gfx2d/gfx2d.h"
#include "objects3d/mesh.h"
#include "raster/raster.h"

namespace orbit {

struct ContentState {
  std::int32_t reciprocalTable[kReciprocalTableSize];
  std::int32_t cosineTable[kCosineTableSize];
  ShadeRamp loadingRamp;
  Palette565 overlayPalettes[4];   // native order after the build
  Palette565 earthPalette;
  Texture565 earthTexture;
  Mesh earthCubeMesh;
  Mesh sceneObjectMesh;
};
extern ContentState Content;

// The cue tick positions of the embedded cue table.
std::array<std::uint16_t, kCueTickCount> CueTicks();

// Called for each loading-bar step the build shows (three times).
using ProgressCallback = void (*)();

// Builds everything and binds the scene's resources (BindSceneResources).
void BuildContent(ProgressCallback progress);

}  // namespace orbit
