// earth_texture.cpp — gnomonic projection of the globe onto the cube's cells
// and a perceptual palette quantiser (median cut, then k-means in OKLab,
// centroids snapped to RGB565).
#include "earth_texture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#include <stb_image.h>

namespace tools::earthcube {
namespace {

using Vec = std::array<double, 3>;

// This is the sRGB transfer curve from an encoded value in 0..1 to linear light; values at or
// below 0.04045 use its linear segment.
double SrgbToLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double LinearToSrgb(double c) {
  // The clamp is needed because OKLab centres from k-means can fall outside the RGB gamut.
  c = std::clamp(c, 0.0, 1.0);
  return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// This inverts LinearToOklab: Lab to cube-rooted LMS, then cubing, then LMS to linear RGB.
Vec OklabToLinear(const Vec& lab) {
  double l = lab[0] + 0.3963377774 * lab[1] + 0.2158037573 * lab[2];
  double m = lab[0] - 0.1055613458 * lab[1] - 0.0638541728 * lab[2];
  double s = lab[0] - 0.0894841775 * lab[1] - 1.2914855480 * lab[2];
  l = l * l * l;
  m = m * m * m;
  s = s * s * s;
  return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
          -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
          -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

// Squared distance is used for every comparison, so no square root is taken until errors are
// reported.
double Dist2(const Vec& a, const Vec& b) {
  double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

std::uint16_t Pack565(int r, int g, int b) {
  // The clamps keep the neighbour search in Snap565 inside the 565 ranges. For example, r = 31
  // with dr = +1 gives 31 again, which only re-tests a colour already seen.
  return static_cast<std::uint16_t>((std::clamp(r, 0, 31) << 11) | (std::clamp(g, 0, 63) << 5) | std::clamp(b, 0, 31));
}

// OKLab of every RGB565 colour, for snapping and for the "any 565 colour" baseline.
const std::vector<Vec>& Oklab565() {
  // The table is built once, on the first call, with 65536 OKLab triples indexed directly by the
  // 565 code.
  static const std::vector<Vec> table = [] {
    std::vector<Vec> t(65536);
    for (int c = 0; c < 65536; ++c) t[c] = LinearToOklab(Rgb565ToLinear(static_cast<std::uint16_t>(c)));
    return t;
  }();
  return table;
}

// The RGB565 colour nearest (in OKLab) to a target, searched around its rounding.
std::uint16_t Snap565(const Vec& lab) {
  Vec lin = OklabToLinear(lab);
  int r = static_cast<int>(std::lround(LinearToSrgb(lin[0]) * 31));
  int g = static_cast<int>(std::lround(LinearToSrgb(lin[1]) * 63));
  int b = static_cast<int>(std::lround(LinearToSrgb(lin[2]) * 31));
  const auto& table = Oklab565();
  // The search covers 3 × 5 × 3 neighbours of the rounded colour. Green gets ±2 because its 6 bits
  // give it twice the steps of red and blue.
  std::uint16_t best = Pack565(r, g, b);
  double bestD = Dist2(table[best], lab);
  for (int dr = -1; dr <= 1; ++dr)
    for (int dg = -2; dg <= 2; ++dg)
      for (int db = -1; db <= 1; ++db) {
        std::uint16_t c = Pack565(r + dr, g + dg, b + db);
        double d = Dist2(table[c], lab);
        // On equal distance the smaller code wins, so the result does not depend on the search
        // order.
        if (d < bestD || (d == bestD && c < best)) {
          bestD = d;
          best = c;
        }
      }
  return best;
}

// Only a strictly smaller distance replaces the current best, so ties go to the lowest index. The
// caller must pass at least one centre.
int Nearest(const std::vector<Vec>& centres, const Vec& p, double* dist2) {
  int best = 0;
  double bestD = Dist2(centres[0], p);
  for (int k = 1; k < static_cast<int>(centres.size()); ++k) {
    double d = Dist2(centres[k], p);
    if (d < bestD) {
      bestD = d;
      best = k;
    }
  }
  if (dist2) *dist2 = bestD;
  return best;
}

// Median cut: split the box with the largest squared error at the median of
// its widest axis until there are `count` boxes; returns their means.
std::vector<Vec> MedianCut(const std::vector<Vec>& points, int count) {
  // members holds indices into points. error is the total squared deviation, or -1 for a single
  // point, so one-point boxes are never chosen for splitting.
  struct Box {
    std::vector<int> members;
    double error;
    int axis;
  };
  auto measure = [&](Box& box) {
    Vec mean{0, 0, 0};
    for (int i : box.members)
      for (int a = 0; a < 3; ++a) mean[a] += points[i][a];
    for (int a = 0; a < 3; ++a) mean[a] /= static_cast<double>(box.members.size());
    Vec var{0, 0, 0};
    for (int i : box.members)
      for (int a = 0; a < 3; ++a) var[a] += (points[i][a] - mean[a]) * (points[i][a] - mean[a]);
    // The split axis is the one with the largest spread of the three.
    box.axis = static_cast<int>(std::max_element(var.begin(), var.end()) - var.begin());
    // The error is not divided by the member count, so a large spread-out box is split before a
    // small box with the same variance.
    box.error = box.members.size() > 1 ? var[0] + var[1] + var[2] : -1.0;
  };
  std::vector<Box> boxes(1);
  boxes[0].members.resize(points.size());
  std::iota(boxes[0].members.begin(), boxes[0].members.end(), 0);
  measure(boxes[0]);
  while (static_cast<int>(boxes.size()) < count) {
    auto worst = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.error < b.error; });
    // When every box is a single point or holds identical points, splitting stops early and fewer
    // than count centres are returned.
    if (worst->error <= 0) break;
    Box& box = *worst;
    int axis = box.axis;
    // The index tie-break makes the order, and so the split, deterministic among equal
    // coordinates.
    std::sort(box.members.begin(), box.members.end(), [&](int a, int b) {
      return points[a][axis] < points[b][axis] || (points[a][axis] == points[b][axis] && a < b);
    });
    Box upper;
    // For 5 members the lower box keeps 2 and the upper box takes 3.
    std::size_t half = box.members.size() / 2;
    upper.members.assign(box.members.begin() + static_cast<std::ptrdiff_t>(half), box.members.end());
    box.members.resize(half);
    // Both halves are measured before push_back, because push_back may reallocate and leave the
    // reference box dangling.
    measure(box);
    measure(upper);
    boxes.push_back(std::move(upper));
  }
  std::vector<Vec> centres;
  for (const Box& box : boxes) {
    Vec mean{0, 0, 0};
    for (int i : box.members)
      for (int a = 0; a < 3; ++a) mean[a] += points[i][a];
    for (int a = 0; a < 3; ++a) mean[a] /= static_cast<double>(box.members.size());
    centres.push_back(mean);
  }
  return centres;
}

// One Lloyd step: assign, then move every centre to its members' mean. An
// empty centre moves to the point that is currently worst served.
double LloydStep(const std::vector<Vec>& points, std::vector<Vec>* centres) {
  // The returned total is the squared error of the assignment made before the centres move.
  int k = static_cast<int>(centres->size());
  std::vector<Vec> sum(k, Vec{0, 0, 0});
  std::vector<int> count(k, 0);
  double total = 0, worstD = -1;
  int worst = 0;
  for (int i = 0; i < static_cast<int>(points.size()); ++i) {
    double d;
    int c = Nearest(*centres, points[i], &d);
    total += d;
    // The worst point is the first one with the largest distance to its nearest centre.
    if (d > worstD) {
      worstD = d;
      worst = i;
    }
    for (int a = 0; a < 3; ++a) sum[c][a] += points[i][a];
    ++count[c];
  }
  for (int c = 0; c < k; ++c) {
    // If several centres are empty in the same step, they all move to the same worst point.
    if (count[c] == 0) {
      (*centres)[c] = points[worst];
      continue;
    }
    for (int a = 0; a < 3; ++a) (*centres)[c][a] = sum[c][a] / count[c];
  }
  return total;
}

// The index truncates q × (n − 1). For example, q = 0.99 over 1000 values picks sorted index 989.
// v is taken by value, so the caller's vector stays unsorted.
double Percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

}  // namespace

Vec LinearToOklab(const Vec& rgb) {
  double l = 0.4122214708 * rgb[0] + 0.5363325363 * rgb[1] + 0.0514459929 * rgb[2];
  double m = 0.2119034982 * rgb[0] + 0.6806995451 * rgb[1] + 0.1073969566 * rgb[2];
  double s = 0.0883024619 * rgb[0] + 0.2817188376 * rgb[1] + 0.6299787005 * rgb[2];
  l = std::cbrt(l);
  m = std::cbrt(m);
  s = std::cbrt(s);
  // Component 0 is the lightness that the palette is later sorted by.
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

Vec Rgb565ToLinear(std::uint16_t c) {
  std::uint8_t rgb[3];
  Rgb565ToRgb(c, rgb);
  // The screen shows 565 values with their low bits zero (see Rgb565ToRgb).
  return {SrgbToLinear(rgb[0] / 255.0), SrgbToLinear(rgb[1] / 255.0), SrgbToLinear(rgb[2] / 255.0)};
}

double OklabDistance(const Vec& a, const Vec& b) { return std::sqrt(Dist2(a, b)); }

SourceImage::SourceImage(const std::string& path) {
  int channels = 0;
  // The 3 passed as the last argument makes stb convert any JPEG to RGB; channels receives the
  // file's own count.
  unsigned char* pixels = stbi_load(path.c_str(), &width_, &height_, &channels, 3);
  if (!pixels) {
    std::fprintf(stderr, "cannot decode %s (Debian package xplanet-images)\n", path.c_str());
    std::exit(1);
  }
  float lut[256];
  // A 256-entry table converts each byte to linear light once, instead of once per pixel.
  for (int i = 0; i < 256; ++i) lut[i] = static_cast<float>(SrgbToLinear(i / 255.0));
  linear_.resize(static_cast<std::size_t>(width_) * height_ * 3);
  for (std::size_t i = 0; i < linear_.size(); ++i) linear_[i] = lut[pixels[i]];
  stbi_image_free(pixels);
}

Vec SourceImage::Sample(double latitude, double longitude) const {
  // Longitudes −180..180 map across the width and latitudes 90..−90 down the height. The −0.5 puts
  // pixel centres at whole numbers. With width 2048, longitude 0 gives fx = 1023.5, halfway
  // between pixels 1023 and 1024.
  double fx = (longitude + 180.0) / 360.0 * width_ - 0.5;
  double fy = (90.0 - latitude) / 180.0 * height_ - 0.5;
  // Rows clamp at the poles, while columns wrap at the ±180° seam.
  fy = std::clamp(fy, 0.0, static_cast<double>(height_ - 1));
  int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
  double tx = fx - x0, ty = fy - y0;
  int y1 = std::min(y0 + 1, height_ - 1);
  // The double modulo maps a negative x0 into range; x0 = −1 becomes width − 1.
  int xa = ((x0 % width_) + width_) % width_, xb = (xa + 1) % width_;
  Vec out{0, 0, 0};
  for (int a = 0; a < 3; ++a) {
    auto at = [&](int x, int y) { return static_cast<double>(linear_[(static_cast<std::size_t>(y) * width_ + x) * 3 + a]); };
    double top = at(xa, y0) * (1 - tx) + at(xb, y0) * tx;
    double bottom = at(xa, y1) * (1 - tx) + at(xb, y1) * tx;
    out[a] = top * (1 - ty) + bottom * ty;
  }
  return out;
}

EarthTexture BuildEarthTexture(const SourceImage& source, QuantStats* stats) {
  // 1. Project: every texel of a cell, 4 x 4 bilinear samples through the
  // gnomonic map, averaged in linear light.
  constexpr int kSub = 4;
  // Samples are stored in side, row, column order; texelOf records where each one goes in the
  // texture.
  std::vector<int> texelOf;  // texel position of each earth sample
  std::vector<Vec> linear, lab;
  for (const Side& side : kSides) {
    for (int t = 0; t < kCell; ++t) {
      for (int s = 0; s < kCell; ++s) {
        Vec sum{0, 0, 0};
        for (int j = 0; j < kSub; ++j) {
          for (int i = 0; i < kSub; ++i) {
            // The four offsets 0.125, 0.375, 0.625 and 0.875 place a 4 × 4 grid of samples evenly
            // inside the texel.
            direction d = CellDirection(side, s + (i + 0.5) / kSub, t + (j + 0.5) / kSub);
            double lat, lon;
            ToLatLong(d, &lat, &lon);
            Vec c = source.Sample(lat, lon);
            for (int a = 0; a < 3; ++a) sum[a] += c[a];
          }
        }
        for (int a = 0; a < 3; ++a) sum[a] /= kSub * kSub;
        // The cell's grid position offsets the texel. For the −y side (column 2, row 1), s = 0 and
        // t = 0 give u = 170 and v = 85.
        int u = side.column * kCell + s, v = side.row * kCell + t;
        texelOf.push_back(v * kTextureSide + u);
        linear.push_back(sum);
        lab.push_back(LinearToOklab(sum));
      }
    }
  }

  // 2. Quantise to 255 colours: median cut, k-means in OKLab, then snap the
  // centres to RGB565 and refine with the snapped colours in the loop.
  constexpr int kColours = 255;
  std::vector<Vec> centres = MedianCut(lab, kColours);
  while (static_cast<int>(centres.size()) < kColours) centres.push_back(centres.back());
  for (int iteration = 0; iteration < 30; ++iteration) LloydStep(lab, &centres);
  const auto& table565 = Oklab565();
  std::vector<std::uint16_t> colours(kColours);
  std::vector<std::uint16_t> bestColours;
  double bestTotal = 1e300;
  // Each round snaps, removes duplicates and measures the error of the snapped palette, keeping
  // the best one seen. The next round starts from a Lloyd step taken from the snapped colours.
  for (int round = 0; round < 8; ++round) {
    for (int k = 0; k < kColours; ++k) colours[k] = Snap565(centres[k]);
    // A duplicate colour is wasted: move it to the worst-served texel.
    std::vector<Vec> snapped(kColours);
    for (int k = 0; k < kColours; ++k) snapped[k] = table565[colours[k]];
    for (int pass = 0; pass < 4; ++pass) {
      std::vector<std::uint16_t> sorted(colours);
      std::sort(sorted.begin(), sorted.end());
      // The passes stop as soon as no two palette entries are equal.
      if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) break;
      std::vector<std::pair<double, int>> errors;
      for (int i = 0; i < static_cast<int>(lab.size()); ++i) {
        double d;
        Nearest(snapped, lab[i], &d);
        // Distances are negated so that an ascending sort puts the worst-served texels first.
        errors.push_back({-d, i});
      }
      std::sort(errors.begin(), errors.end());
      std::size_t next = 0;
      for (int k = 0; k < kColours; ++k) {
        // The later entry of each duplicate pair is replaced by the 565 colour of the next
        // worst-served texel whose colour is not in the palette yet. next carries over between
        // entries, so each texel is tried at most once per pass; if none qualifies, the duplicate
        // stays.
        for (int other = 0; other < k; ++other) {
          if (colours[other] != colours[k]) continue;
          // find a texel whose own 565 colour is not in the palette yet
          while (next < errors.size()) {
            std::uint16_t c = Snap565(lab[errors[next++].second]);
            if (std::find(colours.begin(), colours.end(), c) == colours.end()) {
              colours[k] = c;
              snapped[k] = table565[c];
              break;
            }
          }
          break;
        }
      }
    }
    double total = 0;
    for (const Vec& p : lab) {
      double d;
      Nearest(snapped, p, &d);
      total += d;
    }
    // The strict comparison keeps the earliest round among equals. Round 0 always sets
    // bestColours, since any total is below 1e300.
    if (total < bestTotal) {
      bestTotal = total;
      bestColours = colours;
    }
    centres = snapped;
    LloydStep(lab, &centres);
  }
  colours = bestColours;

  // 3. Palette: background at index 0, the Earth colours by lightness.
  std::sort(colours.begin(), colours.end(), [&](std::uint16_t a, std::uint16_t b) {
    return table565[a][0] < table565[b][0] || (table565[a][0] == table565[b][0] && a < b);
  });
  EarthTexture texture;
  // Earth colour k is stored at palette index 1 + k, which keeps index 0 for the background.
  texture.palette[kBackgroundIndex] = kBackgroundColour;
  std::vector<Vec> paletteLab(kColours);
  for (int k = 0; k < kColours; ++k) {
    texture.palette[1 + k] = colours[k];
    paletteLab[k] = table565[colours[k]];
  }
  // Every texel starts as background; only texels inside the six cells are overwritten below.
  texture.index.assign(kTextureSide * kTextureSide, kBackgroundIndex);

  std::vector<double> errors, errors565;
  std::vector<bool> oceanColour(kColours, false);
  QuantStats st;
  double oceanSum = 0, oceanSum565 = 0;
  for (std::size_t i = 0; i < lab.size(); ++i) {
    double d;
    int k = Nearest(paletteLab, lab[i], &d);
    texture.index[texelOf[i]] = static_cast<std::uint8_t>(1 + k);
    // Errors are OKLab distances scaled by 100.
    double e = std::sqrt(d) * 100;
    // This baseline is the error a texel would have with its own nearest 565 colour and no
    // 255-colour limit.
    double e565 = OklabDistance(table565[Snap565(lab[i])], lab[i]) * 100;
    errors.push_back(e);
    errors565.push_back(e565);
    // Ocean: clearly bluer than it is red or green, and dark.
    const Vec& c = linear[i];
    // A texel counts as ocean when its blue is over 1.5 times its red and over 1.2 times its
    // green, and its OKLab lightness is below 0.6.
    if (c[2] > 1.5 * c[0] && c[2] > 1.2 * c[1] && lab[i][0] < 0.6) {
      ++st.oceanTexels;
      oceanSum += e;
      oceanSum565 += e565;
      oceanColour[k] = true;
    }
  }
  st.earthTexels = static_cast<int>(lab.size());
  st.backgroundTexels = kTextureSide * kTextureSide - st.earthTexels;
  st.meanError = std::accumulate(errors.begin(), errors.end(), 0.0) / static_cast<double>(errors.size());
  st.p99Error = Percentile(errors, 0.99);
  st.maxError = *std::max_element(errors.begin(), errors.end());
  st.meanError565 = std::accumulate(errors565.begin(), errors565.end(), 0.0) / static_cast<double>(errors565.size());
  st.p99Error565 = Percentile(errors565, 0.99);
  st.oceanColours = static_cast<int>(std::count(oceanColour.begin(), oceanColour.end(), true));
  // With no ocean texels the ocean means are reported as 0 instead of dividing by zero.
  st.oceanMeanError = st.oceanTexels ? oceanSum / st.oceanTexels : 0;
  st.oceanMeanError565 = st.oceanTexels ? oceanSum565 / st.oceanTexels : 0;
  if (stats) *stats = st;
  return texture;
}

// The layout is the palette as big-endian 16-bit values, then 32 zero bytes, then the index bytes
// row by row. With 256 palette entries the header is 512 + 32 = 544 bytes.
Bytes StoredTextureBytes(const EarthTexture& texture) {
  Bytes out;
  for (std::uint16_t c : texture.palette) PutBE16(out, c);
  out.resize(out.size() + 32, 0);
  out.insert(out.end(), texture.index.begin(), texture.index.end());
  return out;
}

EarthTexture ParseStoredTexture(const Bytes& bytes) {
  // 66080 is the 544-byte header plus 65536 index bytes.
  if (bytes.size() != 66080) {
    std::fprintf(stderr, "stored texture has %zu bytes, expected 66080\n", bytes.size());
    std::exit(1);
  }
  EarthTexture texture;
  // Each palette entry is read back big-endian, matching PutBE16.
  for (int i = 0; i < 256; ++i) texture.palette[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  texture.index.assign(bytes.begin() + 544, bytes.end());
  return texture;
}

}  // namespace tools::earthcube
