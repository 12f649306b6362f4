// previews.cpp — texture, wireframe and textured-cube previews, and the
// numeric check of the uv mapping.
#include "previews.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

namespace tools::earthcube {
namespace {

using Vec = std::array<double, 3>;

// One face's three corner uvs in texel units, as doubles so that barycentric blends stay
// fractional.
struct FaceUV {
  double u[3], v[3];
};

// The uv of every face as the renderer receives it: u as stored, v flipped
// and scrolled by the content build.
std::vector<FaceUV> ShownUV(const CubeObject& cube, const Bytes& table) {
  // The table holds 6 bytes per face, u then stored v for each corner, and must have at least 6
  // bytes for every face.
  std::vector<FaceUV> out(cube.faces.size());
  for (std::size_t f = 0; f < cube.faces.size(); ++f) {
    for (int k = 0; k < 3; ++k) {
      out[f].u[k] = table[6 * f + 2 * k];
      // ShownV undoes StoredV: vShown 10 is stored as (-12) & 255 = 244, and (-244 - 2) & 255
      // gives 10 again.
      out[f].v[k] = ShownV(table[6 * f + 2 * k + 1]);
    }
  }
  return out;
}

std::uint16_t TexelAt(const EarthTexture& texture, double u, double v) {
  // Flooring then masking with 255 wraps any coordinate into the texture, e.g. u = -0.5 floors to
  // -1 and reads column 255.
  int iu = static_cast<int>(std::floor(u)) & 255, iv = static_cast<int>(std::floor(v)) & 255;
  return texture.palette[texture.index[iv * 256 + iu]];
}

Vec LabOf565(std::uint16_t c) { return LinearToOklab(Rgb565ToLinear(c)); }

// The source's colour at the latitude and longitude that ToLatLong gives for the direction of p,
// in OKLab so that it compares directly with texel colours.
Vec GlobeLab(const SourceImage& source, Vec p) {
  double lat, lon;
  ToLatLong({p[0], p[1], p[2]}, &lat, &lon);
  return LinearToOklab(source.Sample(lat, lon));
}

// Barycentric blend of the face's corners; weights summing to 1 give a point on the triangle in
// cube coordinates.
Vec Point(const CubeObject& cube, const CubeFace& f, const double w[3]) {
  Vec p{0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    const IVec3& v = cube.vertices[f.corner[k]];
    p[0] += w[k] * v.x;
    p[1] += w[k] * v.y;
    p[2] += w[k] * v.z;
  }
  return p;
}

// An 8-bit RGB canvas filled with one RGB565 colour; Put drops pixels outside it, so Line and Blit
// may run off the edges.
struct Image {
  int width, height;
  std::vector<std::uint8_t> rgb;
  Image(int w, int h, std::uint16_t fill) : width(w), height(h), rgb(static_cast<std::size_t>(w) * h * 3) {
    for (int i = 0; i < w * h; ++i) Rgb565ToRgb(fill, &rgb[3 * i]);
  }
  void Put(int x, int y, const std::uint8_t c[3]) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    std::copy(c, c + 3, &rgb[(static_cast<std::size_t>(y) * width + x) * 3]);
  }
  void Blit(const Image& src, int x0, int y0) {
    for (int y = 0; y < src.height; ++y)
      for (int x = 0; x < src.width; ++x) Put(x0 + x, y0 + y, &src.rgb[(static_cast<std::size_t>(y) * src.width + x) * 3]);
  }
};

void Line(Image* img, double x0, double y0, double x1, double y1, const std::uint8_t c[3]) {
  // Steps is the longer axis extent rounded up plus one, and i runs to steps inclusive, so
  // neighbouring samples are under a pixel apart: (0,0) to (10,3) gives 11 steps and 12 plotted
  // points.
  int steps = static_cast<int>(std::ceil(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)))) + 1;
  for (int i = 0; i <= steps; ++i) {
    double t = static_cast<double>(i) / steps;
    img->Put(static_cast<int>(std::lround(x0 + (x1 - x0) * t)), static_cast<int>(std::lround(y0 + (y1 - y0) * t)), c);
  }
}

// Ry(a) * Rx(b), angles in degrees.
std::array<double, 9> Rotation(double aDeg, double bDeg) {
  // Degrees to radians.
  double a = aDeg * 3.14159265358979323846 / 180, b = bDeg * 3.14159265358979323846 / 180;
  double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  return {ca, sa * sb, sa * cb, 0, cb, -sb, -sa, ca * sb, ca * cb};
}

// The renderer's projection in floating point: X = -x, Y = -y, perspective
// divisor (660160 - 256 z) / 312 + 1, scale shift 10.
struct Screen {
  double x, y, z;
};
Screen Project(const std::array<double, 9>& m, Vec p, double cx, double cy) {
  double px = m[0] * p[0] + m[1] * p[1] + m[2] * p[2];
  double py = m[3] * p[0] + m[4] * p[1] + m[5] * p[2];
  double pz = m[6] * p[0] + m[7] * p[1] + m[8] * p[2];
  // At pz = 0 the divisor is about 2116.9, so x and y are scaled by roughly 0.48; it shrinks as pz
  // grows, so larger z is nearer and drawn larger. pz is returned as the depth used for sorting.
  double k = (660160.0 - pz * 256.0) / 312.0 + 1.0;
  return {-px * 1024.0 / k + cx, -py * 1024.0 / k + cy, pz};
}

bool ScreenClockwise(const Screen& i, const Screen& j, const Screen& k) {
  // The sign of a 2D cross product: this expression is the negative of the usual (b - a) x (c - a)
  // area, so "clockwise" here means that area is positive, and degenerate triangles count as not
  // clockwise.
  return (k.y - i.y) * (i.x - j.x) - (j.y - i.y) * (i.x - k.x) < 0;
}

}  // namespace

void CheckMappingOrDie(const CubeObject& cube, const Bytes& uvTable, const EarthTexture& texture,
                       const SourceImage& source) {
  // Reads uv back from the bytes rather than from the faces, so the stored encoding itself is what
  // gets tested.
  std::vector<FaceUV> uv = ShownUV(cube, uvTable);
  // 1. Surface points: the texel the affine uv names against the globe in the
  // point's direction; the same with the uv mirrored inside its cell, to show
  // that the figure tells a right mapping from a wrong one.
  double sum = 0, sumMirrorU = 0, sumMirrorV = 0;
  int count = 0;
  // Points with i, j >= 1 and i + j < 12 stay strictly inside each triangle: 55 per face, so 5940
  // for 108 faces.
  constexpr int kSteps = 12;
  for (std::size_t f = 0; f < cube.faces.size(); ++f) {
    const CubeFace& face = cube.faces[f];
    const Side& side = kSides[face.side];
    // The centre of the face's cell in texel units, the axis about which the mirrored samples are
    // reflected.
    double cu = side.column * kCell + kCell / 2.0, cv = side.row * kCell + kCell / 2.0;
    for (int i = 1; i < kSteps; ++i) {
      for (int j = 1; i + j < kSteps; ++j) {
        double w[3] = {static_cast<double>(i) / kSteps, static_cast<double>(j) / kSteps, 0};
        w[2] = 1 - w[0] - w[1];
        double u = 0, v = 0;
        for (int k = 0; k < 3; ++k) {
          u += w[k] * uv[f].u[k];
          v += w[k] * uv[f].v[k];
        }
        Vec globe = GlobeLab(source, Point(cube, face, w));
        sum += OklabDistance(LabOf565(TexelAt(texture, u, v)), globe) * 100;
        // 2 * cu - u reflects u about the cell centre; a correct mapping should match the globe
        // clearly better than either reflection.
        sumMirrorU += OklabDistance(LabOf565(TexelAt(texture, 2 * cu - u, v)), globe) * 100;
        sumMirrorV += OklabDistance(LabOf565(TexelAt(texture, u, 2 * cv - v)), globe) * 100;
        ++count;
      }
    }
  }
  double mean = sum / count, mirrorU = sumMirrorU / count, mirrorV = sumMirrorV / count;
  std::printf("uv check: texture vs globe %.2f (OKLab x100) at %d points; mirrored u %.2f, mirrored v %.2f\n", mean,
              count, mirrorU, mirrorV);

  // 2. Across the cube's edges: for every pair of faces on different sides
  // that share an edge, the texels just inside each face along the edge.
  std::map<std::pair<int, int>, std::vector<int>> edgeFaces;
  // Each undirected edge, keyed (smaller, larger) vertex index, collects the faces using it; on
  // the closed cube every edge gets exactly two.
  for (std::size_t f = 0; f < cube.faces.size(); ++f)
    for (int k = 0; k < 3; ++k) {
      int a = cube.faces[f].corner[k], b = cube.faces[f].corner[(k + 1) % 3];
      edgeFaces[{std::min(a, b), std::max(a, b)}].push_back(static_cast<int>(f));
    }
  double step = 0, stepGlobe = 0;
  int samples = 0;
  for (const auto& [edge, faces] : edgeFaces) {
    // Only edges shared by two faces on different sides, where neighbouring cells of the texture
    // must join up, are sampled.
    if (faces.size() != 2 || cube.faces[faces[0]].side == cube.faces[faces[1]].side) continue;
    // Seven samples at t = 1/8 .. 7/8 along the edge, avoiding its end points where more sides
    // meet.
    for (int s = 1; s < 8; ++s) {
      double t = s / 8.0;
      Vec lab[2], globe[2];
      for (int n = 0; n < 2; ++n) {
        const CubeFace& face = cube.faces[faces[n]];
        double w[3];
        // Weight 1/28 on the third corner: about one texel into the face.
        constexpr double kIn = 1.0 / 28;
        for (int k = 0; k < 3; ++k) {
          int c = face.corner[k];
          // The edge's two ends share 1 - kIn in proportion to t and the third corner gets kIn: at
          // t = 0.5 the weights are 27/56, 27/56 and 1/28.
          w[k] = c == edge.first ? (1 - kIn) * (1 - t) : (c == edge.second ? (1 - kIn) * t : kIn);
        }
        double u = 0, v = 0;
        for (int k = 0; k < 3; ++k) {
          u += w[k] * uv[faces[n]].u[k];
          v += w[k] * uv[faces[n]].v[k];
        }
        lab[n] = LabOf565(TexelAt(texture, u, v));
        globe[n] = GlobeLab(source, Point(cube, face, w));
      }
      // step is the texture's colour jump across the edge; stepGlobe is what the source itself
      // changes between the same two surface points, the baseline it is judged against.
      step += OklabDistance(lab[0], lab[1]) * 100;
      stepGlobe += OklabDistance(globe[0], globe[1]) * 100;
      ++samples;
    }
  }
  step /= samples;
  stepGlobe /= samples;
  std::printf("edge check: colour step across the cube's edges %.2f, the globe's own step there %.2f (%d samples)\n",
              step, stepGlobe, samples);
  // Passes only if the mean error is at most 6, both mirrored errors are at least twice the mean
  // (mean 3 needs both >= 6), and the edge step exceeds the globe's by no more than 3.
  if (mean > 6.0 || mean * 2 > std::min(mirrorU, mirrorV) || step > stepGlobe + 3.0) {
    std::fprintf(stderr, "uv mapping check failed\n");
    std::exit(1);
  }
}

void WriteTexturePreviews(const EarthTexture& texture, const std::string& dir) {
  constexpr int kZoom = 3;
  // Fill 0 gives black; every texel is overwritten anyway.
  Image one(256, 256, 0), zoom(256 * kZoom, 256 * kZoom, 0);
  for (int v = 0; v < 256; ++v)
    for (int u = 0; u < 256; ++u) {
      std::uint8_t c[3];
      Rgb565ToRgb(texture.palette[texture.index[v * 256 + u]], c);
      one.Put(u, v, c);
      // The x3 image draws each texel as a 3 x 3 block.
      for (int y = 0; y < kZoom; ++y)
        for (int x = 0; x < kZoom; ++x) zoom.Put(u * kZoom + x, v * kZoom + y, c);
    }
  WritePngOrDie(dir + "/earth_texture.png", one.width, one.height, one.rgb.data());
  WritePngOrDie(dir + "/earth_texture_x3.png", zoom.width, zoom.height, zoom.rgb.data());
  // The palette as 16 x 16 swatches, index 0 top left.
  Image swatches(256, 256, 0);
  for (int i = 0; i < 256; ++i) {
    std::uint8_t c[3];
    Rgb565ToRgb(texture.palette[i], c);
    // Starting at 1 leaves a one-pixel unfilled line at the top and left of each 16 x 16 swatch,
    // separating neighbouring colours.
    for (int y = 1; y < 16; ++y)
      for (int x = 1; x < 16; ++x) swatches.Put((i % 16) * 16 + x, (i / 16) * 16 + y, c);
  }
  WritePngOrDie(dir + "/earth_palette.png", swatches.width, swatches.height, swatches.rgb.data());
}

void WriteWireframePreview(const CubeObject& cube, const std::string& dir) {
  constexpr int kSize = 360;
  const std::uint8_t outer[3] = {255, 255, 255}, inner[3] = {110, 200, 110}, hidden[3] = {30, 45, 90};
  // Two 360-pixel views side by side, sharing their background fill with the textured views.
  Image sheet(2 * kSize, kSize, 0x0823);
  const double views[2][2] = {{35, 25}, {-150, -40}};
  for (int view = 0; view < 2; ++view) {
    Image img(kSize, kSize, 0x0823);
    auto m = Rotation(views[view][0], views[view][1]);
    std::vector<Screen> p;
    // The 0.12 scale shrinks the 1280-unit cube to fit the 360-pixel view under this projection.
    for (const IVec3& v : cube.vertices) p.push_back(Project(m, {v.x * 0.12, v.y * 0.12, v.z * 0.12}, kSize / 2.0, kSize / 2.0));
    // Hidden edges first, then the edges of faces that pass the winding test.
    for (int pass = 0; pass < 2; ++pass) {
      for (const CubeFace& f : cube.faces) {
        bool front = ScreenClockwise(p[f.corner[0]], p[f.corner[1]], p[f.corner[2]]);
        if (front != (pass == 1)) continue;
        for (int k = 0; k < 3; ++k) {
          const Screen& a = p[f.corner[k]];
          const Screen& b = p[f.corner[(k + 1) % 3]];
          // Front faces draw flagged edges (f.edge set) as outline colour and unflagged ones, such
          // as each square's diagonal, in the inner colour.
          Line(&img, a.x, a.y, b.x, b.y, !front ? hidden : (f.edge[k] ? outer : inner));
        }
      }
    }
    sheet.Blit(img, view * kSize, 0);
  }
  WritePngOrDie(dir + "/object_a_wire.png", sheet.width, sheet.height, sheet.rgb.data());
}

void WriteTexturedCubePreview(const CubeObject& cube, const Bytes& uvTable, const EarthTexture& texture,
                              const std::string& dir) {
  std::vector<FaceUV> uv = ShownUV(cube, uvTable);
  constexpr int kW = 400, kH = 227;
  // Six views laid out three across and two down.
  const double views[6][2] = {{0, 0}, {35, 20}, {-60, -30}, {150, 35}, {200, -50}, {-100, 70}};
  Image sheet(3 * kW, 2 * kH, 0);
  for (int view = 0; view < 6; ++view) {
    Image img(kW, kH, 0x0823);
    auto m = Rotation(views[view][0], views[view][1]);
    constexpr double kScale = 40.0 / 256;  // a close view: the demo uses 31 / 256
    std::vector<Screen> p;
    // (200, 113) puts the cube's centre near the middle of the 400 x 227 view.
    for (const IVec3& v : cube.vertices) p.push_back(Project(m, {v.x * kScale, v.y * kScale, v.z * kScale}, 200, 113));
    std::vector<std::pair<double, int>> order;
    for (std::size_t f = 0; f < cube.faces.size(); ++f) {
      const CubeFace& face = cube.faces[f];
      // Faces failing the winding test are culled, as in the renderer, so only outward-facing
      // triangles are filled.
      if (!ScreenClockwise(p[face.corner[0]], p[face.corner[1]], p[face.corner[2]])) continue;
      order.push_back({p[face.corner[0]].z + p[face.corner[1]].z + p[face.corner[2]].z, static_cast<int>(f)});
    }
    // Ascending summed z draws farther faces first and nearer ones over them; stable_sort keeps
    // face order on equal depth.
    std::stable_sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (auto [depth, f] : order) {
      const CubeFace& face = cube.faces[f];
      const Screen& a = p[face.corner[0]];
      const Screen& b = p[face.corner[1]];
      const Screen& c = p[face.corner[2]];
      // Only faces that passed ScreenClockwise reach here, which means area > 0 in this formula,
      // so the divisions below are by a positive number.
      double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
      int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
      int x1 = std::min(kW - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
      int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
      int y1 = std::min(kH - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
      for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
          // Pixels are sampled at their centres; a pixel is covered when all three barycentric
          // weights are non-negative.
          double px = x + 0.5, py = y + 0.5;
          double wa = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
          double wb = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
          double wc = 1 - wa - wb;
          if (wa < 0 || wb < 0 || wc < 0) continue;
          // uv is interpolated affinely in screen space, with no perspective correction, and
          // TexelAt wraps it into the texture.
          double u = wa * uv[f].u[0] + wb * uv[f].u[1] + wc * uv[f].u[2];
          double v = wa * uv[f].v[0] + wb * uv[f].v[1] + wc * uv[f].v[2];
          std::uint8_t rgb[3];
          Rgb565ToRgb(TexelAt(texture, u, v), rgb);
          img.Put(x, y, rgb);
        }
      }
    }
    // View n goes to column n % 3 and row n / 3 of the sheet.
    sheet.Blit(img, (view % 3) * kW, (view / 3) * kH);
  }
  WritePngOrDie(dir + "/earth_cube_sketch.png", sheet.width, sheet.height, sheet.rgb.data());
}

}  // namespace tools::earthcube
