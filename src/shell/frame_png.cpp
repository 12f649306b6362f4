// frame_png.cpp — the visible part of a converted frame as an RGB PNG.
#include <vector>

#include "system/output_file.h"
#include "player/player.h"
#include "shell/shell.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace orbit {

namespace {

void AppendBytes(void* context, void* data, int size) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* begin = static_cast<const std::uint8_t*>(data);
  bytes->insert(bytes->end(), begin, begin + size);
}

}  // namespace

bool WriteFramePng(const std::string& path, const std::uint8_t* rgba, std::string* why) {
  static std::uint8_t rgb[kVisiblePixels * 3];
  for (int i = 0; i < kVisiblePixels; ++i) {
    rgb[3 * i] = rgba[4 * i];
    rgb[3 * i + 1] = rgba[4 * i + 1];
    rgb[3 * i + 2] = rgba[4 * i + 2];
  }
  std::vector<std::uint8_t> png;
  if (stbi_write_png_to_func(AppendBytes, &png, kFrameWidth, kVisibleRows, 3, rgb, kFrameWidth * 3) == 0) {
    if (why != nullptr) *why = "the PNG could not be encoded";
    return false;
  }

  // Whole or not at all, through a file of our own beside the target.
  OutputFile file;
  return file.Open(path, why) && file.Write(png.data(), png.size(), why) && file.Commit(why);
}

}  // namespace orbit
