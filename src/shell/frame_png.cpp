// frame_png.cpp — the visible part of a converted frame as an RGB PNG.
#include "shell/shell.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace orbit {

bool WriteFramePng(const std::string& path, const std::uint8_t* rgba) {
  static std::uint8_t rgb[kVisiblePixels * 3];
  for (int i = 0; i < kVisiblePixels; ++i) {
    rgb[3 * i] = rgba[4 * i];
    rgb[3 * i + 1] = rgba[4 * i + 1];
    rgb[3 * i + 2] = rgba[4 * i + 2];
  }
  return stbi_write_png(path.c_str(), kFrameWidth, kVisibleRows, 3, rgb, kFrameWidth * 3) != 0;
}

}  // namespace orbit
