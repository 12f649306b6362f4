// icon_tool.cpp — the program's icons, drawn for each size.
//
//   orbit565_icon OUTDIR
//
// Draws the emblem of the page's icon (src/web/icon.svg: an orange orbit
// around a blue, white-edged square on the dark background) at every icon
// size: OUTDIR/N.png for the hicolor theme (N = 16 ... 256) and
// OUTDIR/orbit565.ico for the Windows executable, whose entries are PNG
// images (as Windows Vista and later read them). Each size is drawn for
// itself, not scaled from another: the strokes keep at least about a pixel
// and a quarter, so the orbit and the square's edge still read at 16 pixels.
// Coverage is counted on a fixed 8 x 8 grid of samples per pixel with
// double arithmetic only in the geometry, so one build always writes the same
// bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

namespace {

constexpr int kPngSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
constexpr int kIcoSizes[] = {16, 24, 32, 48, 64, 256};

// The emblem in the SVG's 64-unit square.
constexpr double kOrbitRx = 24, kOrbitRy = 10, kOrbitAngle = -30, kOrbitStroke = 3;
constexpr double kSquareHalf = 7, kSquareAngle = 15, kSquareStroke = 1.5;
constexpr std::uint8_t kBackground[3] = {0x08, 0x04, 0x18};
constexpr std::uint8_t kOrbit[3] = {0xf8, 0x9c, 0x58};
constexpr std::uint8_t kSquare[3] = {0x38, 0x70, 0xc0};
constexpr std::uint8_t kEdge[3] = {0xf8, 0xf8, 0xf8};
constexpr double kPi = 3.14159265358979323846;

// (x, y) turned by -degrees about the centre (32, 32).
void Unrotate(double x, double y, double degrees, double* u, double* v) {
  const double a = -degrees * kPi / 180, c = std::cos(a), s = std::sin(a);
  *u = (x - 32) * c - (y - 32) * s;
  *v = (x - 32) * s + (y - 32) * c;
}

// Which colour a sample point (SVG units) takes; `unit` is the size of one
// pixel in SVG units, for the minimum stroke widths.
const std::uint8_t* SampleColour(double x, double y, double unit) {
  const double orbitHalf = std::max(kOrbitStroke, 1.25 * unit) / 2;
  const double edgeHalf = std::max(kSquareStroke, 1.25 * unit) / 2;
  double u = 0, v = 0;
  Unrotate(x, y, kSquareAngle, &u, &v);
  const double d = std::max(std::fabs(u), std::fabs(v)) - kSquareHalf;
  if (std::fabs(d) <= edgeHalf) return kEdge;
  if (d < 0) return kSquare;
  Unrotate(x, y, kOrbitAngle, &u, &v);
  // Distance to the ellipse, to first order: f / |grad f|.
  const double f = u * u / (kOrbitRx * kOrbitRx) + v * v / (kOrbitRy * kOrbitRy) - 1;
  const double gx = 2 * u / (kOrbitRx * kOrbitRx), gy = 2 * v / (kOrbitRy * kOrbitRy);
  const double g = std::sqrt(gx * gx + gy * gy);
  if (g > 0 && std::fabs(f / g) <= orbitHalf) return kOrbit;
  return kBackground;
}

// The emblem at `size` pixels, `channels` 3 or 4 (alpha opaque).
std::vector<std::uint8_t> Draw(int size, int channels) {
  constexpr int kGrid = 8;
  const double unit = 64.0 / size;
  std::vector<std::uint8_t> out(static_cast<size_t>(size) * size * channels);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int sum[3] = {0, 0, 0};
      for (int sy = 0; sy < kGrid; ++sy) {
        for (int sx = 0; sx < kGrid; ++sx) {
          const std::uint8_t* c =
              SampleColour((x + (sx + 0.5) / kGrid) * unit, (y + (sy + 0.5) / kGrid) * unit, unit);
          for (int k = 0; k < 3; ++k) sum[k] += c[k];
        }
      }
      std::uint8_t* q = &out[(static_cast<size_t>(y) * size + x) * channels];
      for (int k = 0; k < 3; ++k) q[k] = static_cast<std::uint8_t>((sum[k] + kGrid * kGrid / 2) / (kGrid * kGrid));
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
  if (argc != 2) {
    std::fprintf(stderr, "usage: orbit565_icon OUTDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  for (const int size : kPngSizes) {
    const auto png = Png(Draw(size, 3), size, 3);
    if (png.empty() || !WriteFile(dir + "/" + std::to_string(size) + ".png", png)) return 1;
  }
  std::vector<std::vector<std::uint8_t>> pngs;
  std::vector<int> sizes;
  for (const int size : kIcoSizes) {
    pngs.push_back(Png(Draw(size, 4), size, 4));
    if (pngs.back().empty()) return 1;
    sizes.push_back(size);
  }
  return WriteFile(dir + "/orbit565.ico", Ico(pngs, sizes)) ? 0 : 1;
}
