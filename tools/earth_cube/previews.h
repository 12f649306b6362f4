// previews.h — PNG previews of the Earth texture and the cube, and a numeric
// check that the uv table puts every side's Earth on the right place.
#pragma once

#include <string>

#include "earth_texture.h"
#include "object_a.h"

namespace tools::earthcube {

// The uv mapping seen from the renderer's side (stored bytes flipped and
// scrolled as the content build does): mean colour error between what the
// textured cube shows at a surface point and the globe in that direction,
// and the mean colour step across the cube's edges. Exits when either is out
// of bounds.
void CheckMappingOrDie(const CubeObject& cube, const Bytes& uvTable, const EarthTexture& texture,
                       const SourceImage& source);

void WriteTexturePreviews(const EarthTexture& texture, const std::string& dir);
void WriteWireframePreview(const CubeObject& cube, const std::string& dir);
// A software stand-in for the demo's textured cube: the renderer's
// projection, winding test, painter's order and affine sampling, in floating point.
void WriteTexturedCubePreview(const CubeObject& cube, const Bytes& uvTable, const EarthTexture& texture,
                              const std::string& dir);

}  // namespace tools::earthcube
