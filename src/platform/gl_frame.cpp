// gl_frame.cpp — the frame shown through OpenGL 1.1: entry points, fixed
// state, texture, upload and quad, for the SDL2 and Win32 platform layers
// alike.
#include "platform/gl_frame.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <GL/gl.h>

#include <cstddef>
#include <cstring>

#include "platform/display_layout.h"

namespace orbit {

namespace {

// 512 x 512 RGBA texels, row stride 2048 bytes. Opaque black outside the
// corner that every frame rewrites.
std::uint8_t TextureImage[kTextureImageSize * kTextureImageSize * 4];

// The OpenGL 1.1 functions the presenter calls, found at run time.
struct GlFunctions {
  void(APIENTRY* MatrixMode)(GLenum);
  void(APIENTRY* LoadIdentity)();
  void(APIENTRY* PushMatrix)();
  void(APIENTRY* PopMatrix)();
  void(APIENTRY* Ortho)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble);
  void(APIENTRY* Viewport)(GLint, GLint, GLsizei, GLsizei);
  void(APIENTRY* Enable)(GLenum);
  void(APIENTRY* Disable)(GLenum);
  void(APIENTRY* ClearColor)(GLclampf, GLclampf, GLclampf, GLclampf);
  void(APIENTRY* Clear)(GLbitfield);
  void(APIENTRY* BlendFunc)(GLenum, GLenum);
  void(APIENTRY* Flush)();
  void(APIENTRY* GenTextures)(GLsizei, GLuint*);
  void(APIENTRY* BindTexture)(GLenum, GLuint);
  void(APIENTRY* PixelStorei)(GLenum, GLint);
  void(APIENTRY* TexParameteri)(GLenum, GLenum, GLint);
  void(APIENTRY* TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid*);
  void(APIENTRY* EnableClientState)(GLenum);
  void(APIENTRY* DisableClientState)(GLenum);
  void(APIENTRY* VertexPointer)(GLint, GLenum, GLsizei, const GLvoid*);
  void(APIENTRY* ColorPointer)(GLint, GLenum, GLsizei, const GLvoid*);
  void(APIENTRY* TexCoordPointer)(GLint, GLenum, GLsizei, const GLvoid*);
  void(APIENTRY* DrawElements)(GLenum, GLsizei, GLenum, const GLvoid*);
  const GLubyte*(APIENTRY* GetString)(GLenum);
};
// Starts zeroed, so an entry that was not found stays null. Only GlRendererName and GlFlush test
// their pointer. Every other function calls through unchecked, so GlLoadFunctions must have
// returned true first.
GlFunctions gl{};

template <typename Function>
bool Find(GlLookup lookup, const char* name, Function& slot, const char** missing) {
  // The slot is written even when the lookup fails, leaving it null. Only the first failing name
  // is kept in missing.
  void* address = lookup(name);
  slot = reinterpret_cast<Function>(address);
  if (address == nullptr && *missing == nullptr) *missing = name;
  return address != nullptr;
}

}  // namespace

bool GlLoadFunctions(GlLookup lookup, const char** missing) {
  *missing = nullptr;
  // Uses &= rather than returning early, so every entry is looked up and missing names the first
  // failure in list order.
  bool all = true;
  all &= Find(lookup, "glMatrixMode", gl.MatrixMode, missing);
  all &= Find(lookup, "glLoadIdentity", gl.LoadIdentity, missing);
  all &= Find(lookup, "glPushMatrix", gl.PushMatrix, missing);
  all &= Find(lookup, "glPopMatrix", gl.PopMatrix, missing);
  all &= Find(lookup, "glOrtho", gl.Ortho, missing);
  all &= Find(lookup, "glViewport", gl.Viewport, missing);
  all &= Find(lookup, "glEnable", gl.Enable, missing);
  all &= Find(lookup, "glDisable", gl.Disable, missing);
  all &= Find(lookup, "glClearColor", gl.ClearColor, missing);
  all &= Find(lookup, "glClear", gl.Clear, missing);
  all &= Find(lookup, "glBlendFunc", gl.BlendFunc, missing);
  all &= Find(lookup, "glFlush", gl.Flush, missing);
  all &= Find(lookup, "glGenTextures", gl.GenTextures, missing);
  all &= Find(lookup, "glBindTexture", gl.BindTexture, missing);
  all &= Find(lookup, "glPixelStorei", gl.PixelStorei, missing);
  all &= Find(lookup, "glTexParameteri", gl.TexParameteri, missing);
  all &= Find(lookup, "glTexImage2D", gl.TexImage2D, missing);
  all &= Find(lookup, "glEnableClientState", gl.EnableClientState, missing);
  all &= Find(lookup, "glDisableClientState", gl.DisableClientState, missing);
  all &= Find(lookup, "glVertexPointer", gl.VertexPointer, missing);
  all &= Find(lookup, "glColorPointer", gl.ColorPointer, missing);
  all &= Find(lookup, "glTexCoordPointer", gl.TexCoordPointer, missing);
  all &= Find(lookup, "glDrawElements", gl.DrawElements, missing);
  all &= Find(lookup, "glGetString", gl.GetString, missing);
  return all;
}

const char* GlRendererName() {
  // Returns "" when GetString was not found or the driver gives no renderer, so it can be asked
  // even after loading failed.
  const GLubyte* name = gl.GetString != nullptr ? gl.GetString(GL_RENDERER) : nullptr;
  return name != nullptr ? reinterpret_cast<const char*>(name) : "";
}

void GlSetUpFixedState() {
  gl.MatrixMode(GL_MODELVIEW);
  gl.LoadIdentity();
  gl.Disable(GL_DEPTH_TEST);
  gl.Disable(GL_CULL_FACE);
  gl.Disable(GL_LIGHTING);
  gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  // Blending by source alpha lets GlDrawFrameQuad's vertex alpha fade the quad over what is
  // already drawn.
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.Enable(GL_BLEND);
  gl.Flush();
}

unsigned GlCreateFrameTexture() {
  // Fills the image with opaque black. GlDrawFrame only rewrites the first visibleRows rows of
  // frameWidth texels, so every other texel stays black.
  for (std::size_t i = 0; i < sizeof(TextureImage); i += 4) {
    TextureImage[i] = 0;
    TextureImage[i + 1] = 0;
    TextureImage[i + 2] = 0;
    TextureImage[i + 3] = 255;
  }
  GLuint texture = 0;
  gl.GenTextures(1, &texture);
  gl.BindTexture(GL_TEXTURE_2D, texture);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // No mipmaps are made. The minifying filter must not be a mipmap filter, or OpenGL treats the
  // texture as incomplete.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTextureImageSize, kTextureImageSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                TextureImage);
  return texture;
}

void GlPlaceViewport(DisplayRecord& display, std::int32_t drawableWidth, std::int32_t drawableHeight) {
  // Skips the work when the size is unchanged. Because DisplayRecord starts with -1 here, the
  // first call always places the viewport.
  if (drawableWidth == display.drawableWidth && drawableHeight == display.drawableHeight) return;
  display.drawableWidth = drawableWidth;
  display.drawableHeight = drawableHeight;
  const ViewportRect rect = PlaceViewport(drawableWidth, drawableHeight, display.windowWidth,
                                          display.windowHeight, display.viewportWidth, display.viewportHeight);
  gl.Viewport(rect.x, rect.y, rect.width, rect.height);
}

void GlDrawFrame(const DisplayRecord& display, const std::uint8_t* staging) {
  const std::size_t rowBytes = static_cast<std::size_t>(display.frameWidth) * 4;
  // Copies each visible row from the staging stride of frameWidth * 4 bytes into the texture
  // stride of 2048 bytes. For a frameWidth of 320, 1280 bytes land at the start of each 2048-byte
  // row. frameWidth and visibleRows must not exceed kTextureImageSize.
  for (std::int32_t row = 0; row < display.visibleRows; ++row) {
    std::memcpy(TextureImage + static_cast<std::size_t>(row) * kTextureImageSize * 4,
                staging + static_cast<std::size_t>(row) * rowBytes, rowBytes);
  }
  // glClear ignores the viewport, so the whole drawable, bars included, is cleared to black.
  gl.Clear(GL_COLOR_BUFFER_BIT);
  gl.BindTexture(GL_TEXTURE_2D, display.texture);
  // Re-uploads the whole 512 x 512 image every frame, not only the rewritten corner.
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTextureImageSize, kTextureImageSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                TextureImage);
  GlDrawFrameQuad(display, display.texture, 1.0f);
}

void GlDrawFrameQuad(const DisplayRecord& display, unsigned texture, float alpha) {
  gl.Disable(GL_COLOR_MATERIAL);
  gl.Enable(GL_TEXTURE_2D);
  gl.MatrixMode(GL_PROJECTION);
  // The caller's projection and modelview matrices are pushed here and popped at the end, so this
  // quad leaves them as it found them.
  gl.PushMatrix();
  gl.LoadIdentity();
  // Top 0 and bottom viewportHeight make y grow downward, as the frame's rows do. One unit is one
  // viewport pixel, which glViewport then scales.
  gl.Ortho(0.0, display.viewportWidth, display.viewportHeight, 0.0, 0.0, static_cast<double>(0.9f));
  gl.MatrixMode(GL_MODELVIEW);
  gl.PushMatrix();
  gl.LoadIdentity();
  gl.BindTexture(GL_TEXTURE_2D, texture);

  const auto right = static_cast<GLshort>(display.viewportWidth);
  const auto bottom = static_cast<GLshort>(display.viewportHeight);
  // The corners go in order bottom-right, top-right, top-left, bottom-left. The indices 0-1-2 and
  // 2-3-0 make two triangles.
  const GLshort positions[8] = {right, bottom, right, -1, -1, -1, -1, bottom};
  // White vertex colours, so the texture's colour is unchanged and only alpha scales it under the
  // blend function.
  const GLfloat colours[16] = {1, 1, 1, alpha, 1, 1, 1, alpha, 1, 1, 1, alpha, 1, 1, 1, alpha};
  static const GLfloat texCoords[8] = {kTexCoordRight, kTexCoordBottom, kTexCoordRight, 0.0f,
                                       0.0f, 0.0f, 0.0f, kTexCoordBottom};
  static const GLushort indices[6] = {0, 1, 2, 2, 3, 0};
  gl.EnableClientState(GL_VERTEX_ARRAY);
  gl.EnableClientState(GL_COLOR_ARRAY);
  gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
  gl.VertexPointer(2, GL_SHORT, 0, positions);
  gl.ColorPointer(4, GL_FLOAT, 0, colours);
  gl.TexCoordPointer(2, GL_FLOAT, 0, texCoords);
  gl.DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, indices);

  gl.DisableClientState(GL_VERTEX_ARRAY);
  gl.DisableClientState(GL_COLOR_ARRAY);
  gl.Disable(GL_TEXTURE_2D);
  gl.Enable(GL_COLOR_MATERIAL);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  // Each PopMatrix acts on the current mode, so the mode is switched before each pop.
  gl.MatrixMode(GL_PROJECTION);
  gl.PopMatrix();
  gl.MatrixMode(GL_MODELVIEW);
  gl.PopMatrix();
}

void GlFlush() {
  // Tested so that it can be called before the functions are loaded, or after loading failed.
  if (gl.Flush != nullptr) gl.Flush();
}

// Places the viewport, sets the fixed state, which also clears to black, then stores the new
// texture in displayRecord. GlDrawFrame binds it from there.
void GlStartPresenting(std::int32_t drawableWidth, std::int32_t drawableHeight) {
  GlPlaceViewport(displayRecord, drawableWidth, drawableHeight);
  GlSetUpFixedState();
  displayRecord.texture = GlCreateFrameTexture();
}

void GlShowFrame(const std::uint8_t* staging, std::int32_t drawableWidth, std::int32_t drawableHeight) {
  // The placement is checked on every frame, so a resized drawable is picked up before drawing.
  GlPlaceViewport(displayRecord, drawableWidth, drawableHeight);
  GlDrawFrame(displayRecord, staging);
}

// Draws the given texture without clearing or uploading. With alpha below 1 it blends over what is
// already in the framebuffer.
void GlDrawQuad(unsigned texture, float alpha) { GlDrawFrameQuad(displayRecord, texture, alpha); }

}  // namespace orbit
