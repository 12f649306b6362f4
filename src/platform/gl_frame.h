// gl_frame.h — the OpenGL 1.1 presenter's drawing, shared by every platform
// layer that presents through OpenGL (SDL2 on Linux, Win32): the entry
// points, looked up once a context exists (so that a process presenting on
// the CPU never loads an OpenGL library), the context's fixed state, the one
// 512 x 512 RGBA texture, the viewport's placement, the upload and the quad
// drawn over the viewport. Each layer makes its context current first and
// swaps buffers itself.
//
// Texture image: 512 x 512 RGBA texels, row stride 2048 bytes, opaque black
// outside the top-left corner that each frame rewrites (frameWidth x
// visibleRows texels, copied from a staging buffer of frameWidth RGBA pixels
// per row). Texture coordinates (0, 0)..(400/512, 224/512), linear filtering.
#pragma once

#include <cstdint>

#include "platform/display_record.h"

namespace orbit {

// Finds an OpenGL function by name; null when there is none.
using GlLookup = void* (*)(const char* name);

// Looks up every entry point used here (and glGetString). False, naming the
// first missing one in *missing, when any is not found.
bool GlLoadFunctions(GlLookup lookup, const char** missing);
// The context's renderer string (GL_RENDERER), "" when it gives none.
const char* GlRendererName();
// Identity model-view, no depth test, culling or lighting, alpha blending,
// the screen cleared to black.
void GlSetUpFixedState();
// Fills the texture image with opaque black and creates the texture from it.
// Returns the texture name.
unsigned GlCreateFrameTexture();
// Places the viewport in the drawable the system really gave us
// (PlaceViewport), when its size differs from the one last placed in.
void GlPlaceViewport(DisplayRecord& display, std::int32_t drawableWidth, std::int32_t drawableHeight);
// Copies the staging buffer's first visibleRows rows into the texture image,
// clears the screen, uploads the whole image again and draws it over the
// viewport with alpha 1.
void GlDrawFrame(const DisplayRecord& display, const std::uint8_t* staging);
// Draws `texture` over the display's viewport with colour (1, 1, 1, alpha),
// overhanging one pixel at the top and the left.
void GlDrawFrameQuad(const DisplayRecord& display, unsigned texture, float alpha);
void GlFlush();

// The OpenGL presenter's steps on the display's record, for a context made
// current on a drawable of the given size; each backend swaps buffers
// itself after them.
// Viewport, fixed state and the frame texture, once the context is current.
void GlStartPresenting(std::int32_t drawableWidth, std::int32_t drawableHeight);
// The viewport placed in the drawable as it is now (it may change after a
// late full-screen switch, a refused mode or a resize), and the frame drawn.
void GlShowFrame(const std::uint8_t* staging, std::int32_t drawableWidth, std::int32_t drawableHeight);
// GlDrawFrameQuad over the display's viewport: the presenter's drawQuad.
void GlDrawQuad(unsigned texture, float alpha);

}  // namespace orbit
