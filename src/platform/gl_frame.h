// gl_frame.h — the OpenGL 1.1 half of showing the frame, shared by every
// platform layer that presents through OpenGL (SDL2 on Linux, Win32): the
// context's fixed state, the one 512 x 512 RGBA texture, its upload and the
// quad drawn over the viewport. Each layer makes its context current first
// and swaps buffers itself.
//
// Texture image: 512 x 512 RGBA texels, row stride 2048 bytes, opaque black
// outside the top-left corner that each frame rewrites (frameWidth x
// visibleRows texels, copied from a staging buffer of frameWidth RGBA pixels
// per row). Texture coordinates (0, 0)..(400/512, 224/512), linear filtering.
#pragma once

#include <cstdint>

namespace orbit {

// Identity model-view, no depth test, culling or lighting, alpha blending,
// the screen cleared to black.
void GlSetUpFixedState();
// Fills the texture image with opaque black and creates the texture from it.
// Returns the texture name.
unsigned GlCreateFrameTexture();
// Copies the staging buffer's first visibleRows rows into the texture image,
// clears the screen and uploads the whole image again.
void GlUploadFrame(unsigned texture, const std::uint8_t* staging, std::int32_t frameWidth,
                   std::int32_t visibleRows);
// Draws the texture over a viewport of viewportWidth x viewportHeight with
// colour (1, 1, 1, alpha), overhanging one pixel at the top and the left.
void GlDrawFrameQuad(unsigned texture, float alpha, std::int32_t viewportWidth, std::int32_t viewportHeight);

}  // namespace orbit
