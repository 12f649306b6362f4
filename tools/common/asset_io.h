// asset_io.h — small helpers shared by the asset generators: big-endian byte
// writers, whole-file output and PNG previews. Header-only; generators only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tools {

using Bytes = std::vector<std::uint8_t>;

inline void PutBE16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
inline void PutBE32(Bytes& out, std::uint32_t v) {
  PutBE16(out, static_cast<std::uint16_t>(v >> 16));
  PutBE16(out, static_cast<std::uint16_t>(v));
}

// Writes the whole file or exits with a message: a generator that cannot
// write its output has nothing else to do.
inline void WriteFileOrDie(const std::string& path, const Bytes& data) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  std::printf("wrote %s (%zu bytes)\n", path.c_str(), data.size());
}

inline Bytes ReadFileOrDie(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  Bytes data;
  std::uint8_t buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
  std::fclose(f);
  return data;
}

// RGB565 to 8-bit channels, low bits zero (as the demo presents them).
inline void Rgb565ToRgb(std::uint16_t p, std::uint8_t* rgb) {
  rgb[0] = static_cast<std::uint8_t>((p >> 11) << 3);
  rgb[1] = static_cast<std::uint8_t>(((p >> 5) & 63) << 2);
  rgb[2] = static_cast<std::uint8_t>((p & 31) << 3);
}

}  // namespace tools

// PNG writing comes from stb_image_write; define ORBIT_TOOLS_PNG_IMPLEMENTATION
// in exactly one translation unit of a generator before including this header.
#ifdef ORBIT_TOOLS_PNG_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#endif
#include <stb_image_write.h>

namespace tools {
// rgb: width * height * 3 bytes.
inline void WritePngOrDie(const std::string& path, int width, int height, const std::uint8_t* rgb) {
  if (!stbi_write_png(path.c_str(), width, height, 3, rgb, width * 3)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  std::printf("wrote %s\n", path.c_str());
}
}  // namespace tools
