// pictures_main.cpp — the four full-frame text pictures: centred lines of block
// capitals, each line filled with a yellow-orange-red gradient from top to
// bottom, with a dark outline and a drop shadow. Everything else is index 0,
// which the demo leaves transparent.
//
//   pictures_gen assets <assets dir>     NAME.idx (400 x 225 indices) + NAME.pal
//   pictures_gen previews <preview dir>  NAME.png over the background, NAME_2x.png
//
// Indices: 0 transparent, 1 outline and shadow, 2..14 the gradient from top
// (yellow) to bottom (red). The stored palette is 256 big-endian RGB565 entries
// plus 32 zero bytes; entry 0 and every entry above 14 are 0x0000.
#define ORBIT_TOOLS_PNG_IMPLEMENTATION
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "asset_io.h"
#include "block_font.h"

namespace pictures {
namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 225;
constexpr int kMargin = 12;  // rows and columns of index 0 kept along every edge
constexpr int kOutlineIndex = 1;
constexpr int kFirstGradient = 2;
constexpr int kLastGradient = 14;
constexpr std::uint16_t kBackground = 0x0823;  // the scene's background, for previews
constexpr std::uint16_t kCapColour = 0xEE8B;   // about the emblem's cap colour, for previews

// A run of text in one block size; a line is one or more runs side by side,
// standing on a common baseline, each with its own top-to-bottom gradient.
struct Run {
  std::string text;
  int block;  // pixels per font block
};
struct Line {
  std::vector<Run> runs;
};
constexpr int kRunGap = 12;  // pixels between the runs of a line

struct Picture {
  std::string name;
  std::vector<Line> lines;
  int lineGap;  // pixels between lines
};

const std::vector<Picture>& AllPictures() {
  static const std::vector<Picture> pictures = {
      {"title", {{{{"ORBIT565", 7}}}, {{{"SIXTEEN BITS IN ORBIT", 3}}}}, 16},
      // Credits: the role word small, the name large.
      {"credits",
       {{{{"CODE", 2}, {"ORBIT565 TEAM", 3}}},
        {{{"MUSIC", 2}, {"ORBIT565 TEAM", 3}}},
        {{{"GRAPHICS", 2}, {"ORBIT565 TEAM", 3}}},
        {{{"EARTH", 2}, {"NASA VISIBLE EARTH", 3}}}},
       14},
      {"greetings1",
       {{{{"GREETINGS TO", 2}}}, {{{"SDL", 3}}}, {{{"PORTAUDIO", 3}}}, {{{"STB", 3}}}, {{{"XIPH.ORG", 3}}},
        {{{"FLUIDSYNTH", 3}}}, {{{"MESA", 3}}}},
       9},
      {"greetings2",
       {{{{"DEBIAN", 3}}}, {{{"GCC", 3}}}, {{{"CMAKE", 3}}}, {{{"GOOGLETEST", 3}}}, {{{"XPLANET", 3}}},
        {{{"X.ORG", 3}}}, {{{"LINUX", 3}}}},
       8},
  };
  return pictures;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "pictures: %s\n", what.c_str());
  std::exit(1);
}

int TextColumns(const std::string& text) {
  int cols = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i) cols += kGlyphGap;
    if (text[i] == ' ') {
      cols += kSpaceColumns;
      continue;
    }
    const Glyph* g = FindGlyph(text[i]);
    if (!g) Fail(std::string("no glyph for '") + text[i] + "'");
    cols += static_cast<int>(g->rows[0].size());
  }
  return cols;
}

// Outline and shadow thickness for a block size.
int OutlineWidth(int block) { return std::max(1, block / 3); }

std::vector<std::uint8_t> Render(const Picture& p) {
  std::vector<std::uint8_t> idx(kWidth * kHeight, 0);
  std::vector<std::uint8_t> ink(kWidth * kHeight, 0);  // outline width per letter pixel, 0 elsewhere
  auto lineHeight = [](const Line& line) {
    int h = 0;
    for (const Run& run : line.runs) h = std::max(h, kGlyphRows * run.block);
    return h;
  };
  auto lineWidth = [](const Line& line) {
    int w = 0;
    for (std::size_t i = 0; i < line.runs.size(); ++i)
      w += TextColumns(line.runs[i].text) * line.runs[i].block + (i ? kRunGap : 0);
    return w;
  };
  int total = 0;
  for (std::size_t i = 0; i < p.lines.size(); ++i) total += lineHeight(p.lines[i]) + (i ? p.lineGap : 0);
  int top = (kHeight - total) / 2;
  for (const Line& line : p.lines) {
    const int lineBottom = top + lineHeight(line);
    int x = (kWidth - lineWidth(line)) / 2;
    for (std::size_t r = 0; r < line.runs.size(); ++r) {
      const Run& run = line.runs[r];
      if (r) x += kRunGap;
      const int height = kGlyphRows * run.block;
      const int runTop = lineBottom - height;
      for (std::size_t i = 0; i < run.text.size(); ++i) {
        if (i) x += kGlyphGap * run.block;
        if (run.text[i] == ' ') {
          x += kSpaceColumns * run.block;
          continue;
        }
        const Glyph* g = FindGlyph(run.text[i]);
        const int cols = static_cast<int>(g->rows[0].size());
        for (int gr = 0; gr < kGlyphRows; ++gr)
          for (int gc = 0; gc < cols; ++gc) {
            if (g->rows[gr][gc] != '#') continue;
            for (int py = 0; py < run.block; ++py)
              for (int px = 0; px < run.block; ++px) {
                const int yy = runTop + gr * run.block + py, xx = x + gc * run.block + px;
                if (xx < 0 || yy < 0 || xx >= kWidth || yy >= kHeight) Fail(p.name + ": text leaves the frame");
                const int row = gr * run.block + py;  // 0 .. height - 1 within the run
                const int span = kLastGradient - kFirstGradient + 1;
                idx[yy * kWidth + xx] = static_cast<std::uint8_t>(kFirstGradient + row * span / height);
                ink[yy * kWidth + xx] = static_cast<std::uint8_t>(OutlineWidth(run.block));
              }
          }
        x += cols * run.block;
      }
    }
    top = lineBottom + p.lineGap;
  }
  // Outline: every empty pixel within the line's outline width of a letter
  // (square neighbourhood); shadow: the letters and outline shifted down and
  // right by the same width.
  std::vector<std::uint8_t> out = idx;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int w = ink[y * kWidth + x];
      if (!w) continue;
      for (int dy = -w; dy <= 2 * w; ++dy)
        for (int dx = -w; dx <= 2 * w; ++dx) {
          const bool outline = dy <= w && dx <= w;
          const bool shadow = dy >= 0 && dx >= 0;  // the outline square moved by (w, w)
          if (!outline && !shadow) continue;
          const int yy = y + dy, xx = x + dx;
          if (xx < 0 || yy < 0 || xx >= kWidth || yy >= kHeight) continue;
          if (out[yy * kWidth + xx] == 0) out[yy * kWidth + xx] = kOutlineIndex;
        }
    }
  // Every promise the demo relies on.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t v = out[y * kWidth + x];
      if (v > kLastGradient) Fail(p.name + ": index out of range");
      const bool edge = x < kMargin || y < kMargin || x >= kWidth - kMargin || y >= kHeight - kMargin;
      if (edge && v != 0) Fail(p.name + ": ink inside the margin");
    }
  return out;
}

std::uint16_t Rgb565(double r, double g, double b) {
  auto q = [](double v, int max) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * max)); };
  return static_cast<std::uint16_t>((q(r, 31) << 11) | (q(g, 63) << 5) | q(b, 31));
}

std::vector<std::uint16_t> Palette() {
  std::vector<std::uint16_t> pal(256, 0);
  pal[kOutlineIndex] = Rgb565(0.13, 0.09, 0.04);  // dark brown: dark, but not the transparent 0x0000
  // Yellow at the top through orange to red at the bottom.
  struct Stop {
    double t, r, g, b;
  };
  const Stop stops[] = {{0.0, 1.0, 0.96, 0.45}, {0.3, 1.0, 0.82, 0.10}, {0.65, 1.0, 0.52, 0.05}, {1.0, 0.86, 0.14, 0.06}};
  const int n = kLastGradient - kFirstGradient;
  for (int i = 0; i <= n; ++i) {
    const double t = double(i) / n;
    int s = 0;
    while (s < 2 && t > stops[s + 1].t) ++s;
    const double f = (t - stops[s].t) / (stops[s + 1].t - stops[s].t);
    pal[kFirstGradient + i] = Rgb565(stops[s].r + (stops[s + 1].r - stops[s].r) * f,
                                     stops[s].g + (stops[s + 1].g - stops[s].g) * f,
                                     stops[s].b + (stops[s + 1].b - stops[s].b) * f);
  }
  for (int i = 1; i <= kLastGradient; ++i)
    if (pal[i] == 0) Fail("palette entry would be transparent");
  return pal;
}

tools::Bytes StoredPalette(const std::vector<std::uint16_t>& pal) {
  tools::Bytes out;
  for (std::uint16_t c : pal) tools::PutBE16(out, c);
  out.resize(out.size() + 32, 0);
  return out;
}

// The picture pasted over a frame the way the demo does it: colour 0x0000 keeps
// what is below.
void WritePreview(const std::string& path, const std::vector<std::uint8_t>& idx, const std::vector<std::uint16_t>& pal,
                  int scale, bool stripe) {
  const int w = kWidth * scale, h = kHeight * scale;
  std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int sx = x / scale, sy = y / scale;
      std::uint16_t c = kBackground;
      // A broad diagonal band in the emblem's cap colour shows the contrast
      // of the letters where they cross the object.
      if (stripe && std::abs(sx - 120 - sy) < 60) c = kCapColour;
      const std::uint16_t p = pal[idx[sy * kWidth + sx]];
      if (p != 0) c = p;
      tools::Rgb565ToRgb(c, &rgb[(std::size_t(y) * w + x) * 3]);
    }
  tools::WritePngOrDie(path, w, h, rgb.data());
}

}  // namespace
}  // namespace pictures

int main(int argc, char** argv) {
  using namespace pictures;
  if (argc != 3 || (std::strcmp(argv[1], "assets") != 0 && std::strcmp(argv[1], "previews") != 0)) {
    std::fprintf(stderr, "usage: pictures_gen assets|previews <dir>\n");
    return 2;
  }
  const std::string dir = argv[2];
  const std::vector<std::uint16_t> pal = Palette();
  for (const Picture& p : AllPictures()) {
    const std::vector<std::uint8_t> idx = Render(p);
    if (std::strcmp(argv[1], "assets") == 0) {
      tools::WriteFileOrDie(dir + "/" + p.name + ".idx", tools::Bytes(idx.begin(), idx.end()));
      tools::WriteFileOrDie(dir + "/" + p.name + ".pal", StoredPalette(pal));
    } else {
      WritePreview(dir + "/" + p.name + ".png", idx, pal, 1, false);
      WritePreview(dir + "/" + p.name + "_2x.png", idx, pal, 2, true);
    }
  }
  return 0;
}
