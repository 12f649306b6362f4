// content.h — the content build: tables, rasterizer screen, the loading
// bar's background, converted pictures, the Earth cube and the emblem
// carrying it.
//
// Interface first:
//   BuildContent(progress), Content (the built record), CueTicks()
//
// BuildContent runs before the main loop; it converts copies of the stored
// data, so running it again builds the same record. It leaves the Framebuffer
// at 0x0001 plus whatever `progress` draws there (the player's loading-bar
// steps, in their own colour); no shade ramp or draw colour is set.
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
  Palette565 overlayPalettes[4];   // native order after the build
  Palette565 earthPalette;
  Texture565 earthTexture;
  Mesh earthCubeMesh;         // the cube as prepared, before it joins the emblem
  Mesh emblemWithCubeMesh;    // what the emblem scene draws
};
extern ContentState content;

// The cue tick positions of the embedded cue table.
std::array<std::uint16_t, kCueTickCount> CueTicks();

// Called for each loading-bar step the build shows (three times).
using ProgressCallback = void (*)();

// Builds everything and binds the scene's resources (BindSceneResources).
void BuildContent(ProgressCallback progress);

}  // namespace orbit
