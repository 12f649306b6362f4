// web_icons.cpp — the web page's icons, drawn from one of the demo's own
// frames by the same player the page runs.
//
//   web_icons FRAME_MS OUTDIR
//
// Renders the frame a run shows at FRAME_MS (as --frame does) and writes:
//   OUTDIR/icon-192.png, OUTDIR/icon-512.png   the frame's centre square
//   OUTDIR/icon-maskable-512.png               the same picture within the
//       middle 80 %, the rows above and below it filled with the frame's
//       background, so that the mask a launcher cuts (a circle, a rounded
//       square) keeps the whole emblem
// Built into WebAssembly with the page and run under node at build time, so
// the same frame always gives the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_resize.h"
#include "stb_image_write.h"

#include "player/player.h"

namespace {

constexpr int kWidth = orbit::kFrameWidth;
constexpr int kRows = orbit::kVisibleRows;
constexpr int kChannels = 4;

// A square of `side` pixels from the frame, centred on it; rows beyond the
// frame take the colour of its top left pixel (the scene's background).
std::vector<std::uint8_t> CentreSquare(const std::uint8_t* frame, int side) {
  std::vector<std::uint8_t> square(static_cast<size_t>(side) * side * kChannels);
  const int left = (kWidth - side) / 2;
  const int top = (kRows - side) / 2;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const int fy = top + y;
      const std::uint8_t* from = (fy >= 0 && fy < kRows) ? &frame[(static_cast<size_t>(fy) * kWidth + left + x) * kChannels]
                                                         : frame;
      std::uint8_t* to = &square[(static_cast<size_t>(y) * side + x) * kChannels];
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
      to[3] = 255;
    }
  }
  return square;
}

bool WriteIcon(const std::vector<std::uint8_t>& square, int side, int size, const std::string& path) {
  std::vector<std::uint8_t> icon(static_cast<size_t>(size) * size * kChannels);
  if (!stbir_resize_uint8(square.data(), side, side, 0, icon.data(), size, size, 0, kChannels)) return false;
  // Opaque: the filter's ringing must not leave a translucent edge.
  for (size_t i = 3; i < icon.size(); i += kChannels) icon[i] = 255;
  if (!stbi_write_png(path.c_str(), size, size, kChannels, icon.data(), size * kChannels)) {
    std::fprintf(stderr, "web_icons: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: web_icons FRAME_MS OUTDIR\n");
    return 2;
  }
  const std::int32_t frameMs = static_cast<std::int32_t>(std::atoi(argv[1]));
  const std::string out = argv[2];
  const std::uint8_t* frame = orbit::RenderFrameHeadless(frameMs);
  const std::vector<std::uint8_t> square = CentreSquare(frame, kRows);
  // The frame's height is the middle 80 % of the maskable icon's side.
  const int maskableSide = kRows * 5 / 4;
  const std::vector<std::uint8_t> padded = CentreSquare(frame, maskableSide);
  const bool written = WriteIcon(square, kRows, 192, out + "/icon-192.png") &&
                       WriteIcon(square, kRows, 512, out + "/icon-512.png") &&
                       WriteIcon(padded, maskableSide, 512, out + "/icon-maskable-512.png");
  return written ? 0 : 1;
}
