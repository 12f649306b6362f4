// gl_frame.cpp — the frame shown through OpenGL 1.1: fixed state, texture,
// upload and quad, for the SDL2 and Win32 platform layers alike.
#include "platform/gl_frame.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <GL/gl.h>

#include <cstddef>
#include <cstring>

#include "platform/platform.h"

namespace orbit {

namespace {

// 512 x 512 RGBA texels, row stride 2048 bytes. Opaque black outside the
// corner that every frame rewrites.
std::uint8_t TextureImage[kTextureImageSize * kTextureImageSize * 4];

}  // namespace

void GlSetUpFixedState() {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_BLEND);
  glFlush();
}

unsigned GlCreateFrameTexture() {
  for (std::size_t i = 0; i < sizeof(TextureImage); i += 4) {
    TextureImage[i] = 0;
    TextureImage[i + 1] = 0;
    TextureImage[i + 2] = 0;
    TextureImage[i + 3] = 255;
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTextureImageSize, kTextureImageSize, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, TextureImage);
  return texture;
}

void GlUploadFrame(unsigned texture, const std::uint8_t* staging, std::int32_t frameWidth,
                   std::int32_t visibleRows) {
  const std::size_t rowBytes = static_cast<std::size_t>(frameWidth) * 4;
  for (std::int32_t row = 0; row < visibleRows; ++row) {
    std::memcpy(TextureImage + static_cast<std::size_t>(row) * kTextureImageSize * 4,
                staging + static_cast<std::size_t>(row) * rowBytes, rowBytes);
  }
  glClear(GL_COLOR_BUFFER_BIT);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTextureImageSize, kTextureImageSize, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, TextureImage);
}

void GlDrawFrameQuad(unsigned texture, float alpha, std::int32_t viewportWidth,
                     std::int32_t viewportHeight) {
  glDisable(GL_COLOR_MATERIAL);
  glEnable(GL_TEXTURE_2D);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0.0, viewportWidth, viewportHeight, 0.0, 0.0, static_cast<double>(0.9f));
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glBindTexture(GL_TEXTURE_2D, texture);

  const auto right = static_cast<GLshort>(viewportWidth);
  const auto bottom = static_cast<GLshort>(viewportHeight);
  const GLshort positions[8] = {right, bottom, right, -1, -1, -1, -1, bottom};
  const GLfloat colours[16] = {1, 1, 1, alpha, 1, 1, 1, alpha, 1, 1, 1, alpha, 1, 1, 1, alpha};
  static const GLfloat texCoords[8] = {kTexCoordRight, kTexCoordBottom, kTexCoordRight, 0.0f,
                                       0.0f, 0.0f, 0.0f, kTexCoordBottom};
  static const GLushort indices[6] = {0, 1, 2, 2, 3, 0};
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(2, GL_SHORT, 0, positions);
  glColorPointer(4, GL_FLOAT, 0, colours);
  glTexCoordPointer(2, GL_FLOAT, 0, texCoords);
  glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, indices);

  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_COLOR_MATERIAL);
  glBindTexture(GL_TEXTURE_2D, 0);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

}  // namespace orbit
