// icon_tool.cpp — the program's icons, cut from one of its own frames.
//
//   orbit565_icon FRAME.png OUTDIR
//
// Takes the centre square of FRAME.png (a --frame picture) and resamples it
// to every icon size: OUTDIR/N.png for the hicolor theme (N = 16 ... 256) and
// OUTDIR/orbit565.ico for the Windows executable, whose entries are PNG
// images (as Windows Vista and later read them). Integer area averaging, so
// the same frame always gives the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include "stb_image.h"
#include "stb_image_write.h"

namespace {

constexpr int kPngSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
constexpr int kIcoSizes[] = {16, 24, 32, 48, 64, 256};

struct Square {
  int side = 0;
  std::vector<std::uint8_t> rgb;  // side * side * 3
};

// One axis of the area average: source pixel j covers [j * to, (j + 1) * to)
// and target pixel i covers [i * from, (i + 1) * from) on a common scale,
// so every weight is a whole number and each target's weights sum to `from`.
struct Tap {
  int source;
  int weight;
};

std::vector<std::vector<Tap>> AxisTaps(int from, int to) {
  std::vector<std::vector<Tap>> taps(to);
  for (int i = 0; i < to; ++i) {
    const long long begin = static_cast<long long>(i) * from, end = begin + from;
    for (int j = static_cast<int>(begin / to); j < from && static_cast<long long>(j) * to < end; ++j) {
      const long long lo = std::max<long long>(begin, static_cast<long long>(j) * to);
      const long long hi = std::min<long long>(end, static_cast<long long>(j + 1) * to);
      if (hi > lo) taps[i].push_back({j, static_cast<int>(hi - lo)});
    }
  }
  return taps;
}

// `channels` of 3 or 4 (alpha opaque).
std::vector<std::uint8_t> Resample(const Square& square, int size, int channels) {
  const auto taps = AxisTaps(square.side, size);
  const long long total = static_cast<long long>(square.side) * square.side;
  std::vector<std::uint8_t> out(static_cast<size_t>(size) * size * channels);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      long long sum[3] = {0, 0, 0};
      for (const Tap& ty : taps[y]) {
        for (const Tap& tx : taps[x]) {
          const std::uint8_t* p = &square.rgb[(static_cast<size_t>(ty.source) * square.side + tx.source) * 3];
          const long long w = static_cast<long long>(ty.weight) * tx.weight;
          for (int c = 0; c < 3; ++c) sum[c] += p[c] * w;
        }
      }
      std::uint8_t* q = &out[(static_cast<size_t>(y) * size + x) * channels];
      for (int c = 0; c < 3; ++c) q[c] = static_cast<std::uint8_t>((sum[c] + total / 2) / total);
      if (channels == 4) q[3] = 255;
    }
  }
  return out;
}

void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

std::vector<std::uint8_t> Png(const std::vector<std::uint8_t>& pixels, int size, int channels) {
  std::vector<std::uint8_t> png;
  if (!stbi_write_png_to_func(AppendBytes, &png, size, size, channels, pixels.data(), size * channels)) png.clear();
  return png;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  if (!ok) std::fprintf(stderr, "orbit565_icon: cannot write %s\n", path.c_str());
  return ok;
}

void PutLE16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutLE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  PutLE16(out, v & 0xffff);
  PutLE16(out, v >> 16);
}

// ICONDIR, one ICONDIRENTRY per image, then the PNG images in that order.
std::vector<std::uint8_t> Ico(const std::vector<std::vector<std::uint8_t>>& pngs, const std::vector<int>& sizes) {
  std::vector<std::uint8_t> ico;
  PutLE16(ico, 0);
  PutLE16(ico, 1);
  PutLE16(ico, static_cast<unsigned>(pngs.size()));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * pngs.size());
  for (size_t i = 0; i < pngs.size(); ++i) {
    ico.push_back(static_cast<std::uint8_t>(sizes[i] >= 256 ? 0 : sizes[i]));  // 0 means 256
    ico.push_back(static_cast<std::uint8_t>(sizes[i] >= 256 ? 0 : sizes[i]));
    ico.push_back(0);  // no palette
    ico.push_back(0);
    PutLE16(ico, 1);   // planes
    PutLE16(ico, 32);  // bits per pixel
    PutLE32(ico, static_cast<std::uint32_t>(pngs[i].size()));
    PutLE32(ico, offset);
    offset += static_cast<std::uint32_t>(pngs[i].size());
  }
  for (const auto& png : pngs) ico.insert(ico.end(), png.begin(), png.end());
  return ico;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: orbit565_icon FRAME.png OUTDIR\n");
    return 2;
  }
  int width = 0, height = 0, channels = 0;
  stbi_uc* frame = stbi_load(argv[1], &width, &height, &channels, 3);
  if (frame == nullptr) {
    std::fprintf(stderr, "orbit565_icon: cannot read %s\n", argv[1]);
    return 1;
  }
  Square square;
  square.side = std::min(width, height);
  square.rgb.resize(static_cast<size_t>(square.side) * square.side * 3);
  const int left = (width - square.side) / 2, top = (height - square.side) / 2;
  for (int y = 0; y < square.side; ++y) {
    const stbi_uc* row = frame + (static_cast<size_t>(top + y) * width + left) * 3;
    std::copy(row, row + square.side * 3, &square.rgb[static_cast<size_t>(y) * square.side * 3]);
  }
  stbi_image_free(frame);

  const std::string dir = argv[2];
  for (const int size : kPngSizes) {
    const auto png = Png(Resample(square, size, 3), size, 3);
    if (png.empty() || !WriteFile(dir + "/" + std::to_string(size) + ".png", png)) return 1;
  }
  std::vector<std::vector<std::uint8_t>> pngs;
  std::vector<int> sizes;
  for (const int size : kIcoSizes) {
    pngs.push_back(Png(Resample(square, size, 4), size, 4));
    if (pngs.back().empty()) return 1;
    sizes.push_back(size);
  }
  return WriteFile(dir + "/orbit565.ico", Ico(pngs, sizes)) ? 0 : 1;
}
