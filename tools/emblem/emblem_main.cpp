// emblem_main.cpp — writes the emblem's object file and outline flags, or its
// PNG previews.
//
//   emblem_gen assets <assets dir>      object_b.bin, object_b_edges.bin
//   emblem_gen previews <preview dir>   emblem_front.png, emblem_views.png,
//                                       emblem_wire_front.png, emblem_wire_oblique.png
#define ORBIT_TOOLS_PNG_IMPLEMENTATION
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "asset_io.h"
#include "direction/direction.h"
#include "emblem_design.h"
#include "emblem_mesh.h"

namespace {

using emblem::Face;
using emblem::FaceKind;
using emblem::Rotation;
using emblem::ScreenXYZ;
using emblem::Slab;
using emblem::Vertex;

// Components run from 0 to 1; Write clamps values above 1 when it converts them to bytes.
struct Rgb {
  double r, g, b;
};

// Unpacks a 5-6-5 colour: red from the top 5 bits, green from the middle 6, blue from the low 5,
// each divided by its maximum. For example, 0xF800 gives {1, 0, 0} and 0xFFFF gives {1, 1, 1}.
Rgb FromRgb565(std::uint16_t c) {
  return {((c >> 11) & 31) / 31.0, ((c >> 5) & 63) / 63.0, (c & 31) / 31.0};
}

// A float canvas for previews: filled triangles and anti-aliased lines.
struct Canvas {
  int w, h;
  std::vector<Rgb> px;
  // Pixels are row-major, with index y * w + x, and every pixel starts as bg.
  Canvas(int width, int height, Rgb bg) : w(width), h(height), px(std::size_t(width) * height, bg) {}

  // Pixels off the canvas and alphas of zero or less are ignored, and alphas above 1 are clamped.
  // This lets Line pass raw distance-based coverage straight in.
  void Blend(int x, int y, Rgb c, double a) {
    if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
    Rgb& p = px[std::size_t(y) * w + x];
    a = std::fmin(a, 1.0);
    p = {p.r + (c.r - p.r) * a, p.g + (c.g - p.g) * a, p.b + (c.b - p.b) * a};
  }

  // Fills each pixel whose centre lies inside or on the triangle, searching only the bounding box
  // clamped to the canvas. A zero-area (degenerate) triangle draws nothing.
  void Triangle(double x0, double y0, double x1, double y1, double x2, double y2, Rgb c) {
    const int minX = std::max(0, int(std::floor(std::min({x0, x1, x2}))));
    const int maxX = std::min(w - 1, int(std::ceil(std::max({x0, x1, x2}))));
    const int minY = std::max(0, int(std::floor(std::min({y0, y1, y2}))));
    const int maxY = std::min(h - 1, int(std::ceil(std::max({y0, y1, y2}))));
    const double area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    if (area == 0) return;
    for (int y = minY; y <= maxY; ++y)
      for (int x = minX; x <= maxX; ++x) {
        const double px0 = x + 0.5, py0 = y + 0.5;
        // Dividing by the signed area makes all three weights non-negative inside the triangle
        // whichever way its corners wind, so callers need not order them.
        const double e0 = ((x1 - x0) * (py0 - y0) - (y1 - y0) * (px0 - x0)) / area;
        const double e1 = ((x2 - x1) * (py0 - y1) - (y2 - y1) * (px0 - x1)) / area;
        const double e2 = ((x0 - x2) * (py0 - y2) - (y0 - y2) * (px0 - x2)) / area;
        if (e0 >= 0 && e1 >= 0 && e2 >= 0) Blend(x, y, c, 1);
      }
  }

  // Anti-aliased line of the given width (pixels), by distance to the segment.
  void Line(double x0, double y0, double x1, double y1, Rgb c, double width = 1.0) {
    // The search box is padded by half the width plus one pixel to take in the anti-aliased
    // fringe.
    const double r = width / 2 + 1;
    const int minX = int(std::floor(std::min(x0, x1) - r)), maxX = int(std::ceil(std::max(x0, x1) + r));
    const int minY = int(std::floor(std::min(y0, y1) - r)), maxY = int(std::ceil(std::max(y0, y1) + r));
    const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    for (int y = std::max(0, minY); y <= std::min(h - 1, maxY); ++y)
      for (int x = std::max(0, minX); x <= std::min(w - 1, maxX); ++x) {
        const double px0 = x + 0.5 - x0, py0 = y + 0.5 - y0;
        // t projects the pixel centre onto the segment. Clamping it to [0, 1] rounds the ends off,
        // and a zero-length segment draws a dot.
        double t = len2 > 0 ? (px0 * dx + py0 * dy) / len2 : 0;
        t = std::fmax(0.0, std::fmin(1.0, t));
        const double d = std::hypot(px0 - t * dx, py0 - t * dy);
        // Coverage falls linearly from full at distance width/2 - 0.5 to none at width/2 + 0.5.
        // For width 1.2, a pixel 0.1 from the line is solid and one 1.1 away is untouched.
        Blend(x, y, c, width / 2 + 0.5 - d);
      }
  }

  void Write(const std::string& path) const {
    std::vector<std::uint8_t> rgb(px.size() * 3);
    for (std::size_t i = 0; i < px.size(); ++i) {
      // Each channel is scaled to 0..255 and rounded.
      rgb[3 * i] = std::uint8_t(std::lround(std::fmin(1.0, px[i].r) * 255));
      rgb[3 * i + 1] = std::uint8_t(std::lround(std::fmin(1.0, px[i].g) * 255));
      rgb[3 * i + 2] = std::uint8_t(std::lround(std::fmin(1.0, px[i].b) * 255));
    }
    tools::WritePngOrDie(path, w, h, rgb.data());
  }
};

// Front view, flat and orthographic, oriented as the demo shows the front cap:
// caps filled, cap triangulation in thin lines, outlines bold, the clearance
// circle and the turning cube's reach marked.
void FrontPreview(const Slab& s, const std::string& path) {
  constexpr int kSize = 720;
  Canvas c(kSize, kSize, FromRgb565(0x0823));
  // Maps kExtentY to 340 pixels, so the slab's top and bottom sit 20 pixels inside the image.
  const double k = (kSize / 2 - 20) / double(emblem::kExtentY);
  // x is negated to match the demo's screen X = -x, and y is negated because image rows grow
  // downwards.
  auto sx = [&](std::int64_t x) { return kSize / 2 - double(x) * k; };
  auto sy = [&](std::int64_t y) { return kSize / 2 - double(y) * k; };
  const Rgb cap = FromRgb565(0xEE8B), wire = {0.55, 0.3, 0.1}, edge = {1, 1, 0.85};
  // Layers are drawn in order (cap fill, then triangulation lines, then bold outlines), so each
  // later layer lies over the earlier ones.
  for (const Face& f : s.faces) {
    if (f.kind != FaceKind::kFrontCap) continue;
    const Vertex &a = s.vertices[f.corner[0]], &b = s.vertices[f.corner[1]], &d = s.vertices[f.corner[2]];
    c.Triangle(sx(a.x), sy(a.y), sx(b.x), sy(b.y), sx(d.x), sy(d.y), cap);
  }
  for (const Face& f : s.faces) {
    if (f.kind != FaceKind::kFrontCap) continue;
    for (int e = 0; e < 3; ++e) {
      const Vertex &a = s.vertices[f.corner[e]], &b = s.vertices[f.corner[(e + 1) % 3]];
      c.Line(sx(a.x), sy(a.y), sx(b.x), sy(b.y), wire, 0.6);
    }
  }
  for (const auto& poly : s.outlines)
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const auto &a = poly[i], &b = poly[(i + 1) % poly.size()];
      c.Line(sx(a.x), sy(a.y), sx(b.x), sy(b.y), edge, 1.2);
    }
  auto circle = [&](double r, Rgb col) {
    // With i stepping by 2, each chord spans 2 degrees and is followed by a 2-degree gap, which
    // gives a dashed circle.
    for (int i = 0; i < 180; i += 2) {
      const double a0 = i * std::numbers::pi / 90, a1 = (i + 1) * std::numbers::pi / 90;
      c.Line(kSize / 2 + r * k * std::cos(a0), kSize / 2 + r * k * std::sin(a0), kSize / 2 + r * k * std::cos(a1),
             kSize / 2 + r * k * std::sin(a1), col, 1);
    }
  };
  circle(emblem::kClearance, {0.4, 0.8, 1});
  // The radius comes to about 1762, just inside the 1800 clearance circle drawn above.
  circle(155.0 * std::sqrt(3.0) * 256 / 39, {0.3, 0.5, 0.6});  // the cube's corners, in emblem units
  // These four lines trace the model box, ±kExtentX by ±kExtentY, which DesignOutlines fills
  // exactly.
  c.Line(sx(emblem::kExtentX), sy(emblem::kExtentY), sx(-emblem::kExtentX), sy(emblem::kExtentY), {0.3, 0.3, 0.5});
  c.Line(sx(emblem::kExtentX), sy(-emblem::kExtentY), sx(-emblem::kExtentX), sy(-emblem::kExtentY), {0.3, 0.3, 0.5});
  c.Line(sx(emblem::kExtentX), sy(emblem::kExtentY), sx(emblem::kExtentX), sy(-emblem::kExtentY), {0.3, 0.3, 0.5});
  c.Line(sx(-emblem::kExtentX), sy(emblem::kExtentY), sx(-emblem::kExtentX), sy(-emblem::kExtentY), {0.3, 0.3, 0.5});
  c.Write(path);
}

// Row-major 3 x 3 product a * b.
Rotation Multiply(const Rotation& a, const Rotation& b) {
  Rotation r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[3 * i + j] += a[3 * i + k] * b[3 * k + j];
  return r;
}

// Converts degrees to radians. Because the result is ry * rx * rz applied to column vectors, roll
// about z acts first, then pitch about x, then yaw about y.
Rotation Turn(double yawDeg, double pitchDeg, double rollDeg) {
  const double y = yawDeg * std::numbers::pi / 180, p = pitchDeg * std::numbers::pi / 180,
               r = rollDeg * std::numbers::pi / 180;
  const Rotation ry = {std::cos(y), 0, std::sin(y), 0, 1, 0, -std::sin(y), 0, std::cos(y)};
  const Rotation rx = {1, 0, 0, 0, std::cos(p), -std::sin(p), 0, std::sin(p), std::cos(p)};
  const Rotation rz = {std::cos(r), -std::sin(r), 0, std::sin(r), std::cos(r), 0, 0, 0, 1};
  return Multiply(ry, Multiply(rx, rz));
}

// One 400 x 225 frame the way the demo composes it: the projection, winding
// test and far-to-near order of the pipeline, caps in ramp entry 63, sides in
// entry 3 with their flagged edges as lines, over the background colour.
void DemoLikeView(const Slab& s, const Rotation& r, Canvas* c, int ox, int oy, int scale) {
  // Paints the frame's whole scaled area at (ox, oy) with the background first, since faces cover
  // only part of it.
  const Rgb bg = FromRgb565(orbit::kBackgroundColour);
  for (int y = 0; y < 225 * scale; ++y)
    for (int x = 0; x < 400 * scale; ++x) c->Blend(ox + x, oy + y, bg, 1);
  // The object ramp: entry i is 64ths of the way.
  const Rgb a = FromRgb565(orbit::kObjectRampFrom), b = FromRgb565(orbit::kObjectRampTo);
  auto ramp = [&](int i) {
    // ramp(0) is the start colour and ramp(64) would be the end colour, so entry 63 is nearly the
    // end and entry 3 nearly the start.
    const double t = i / 64.0;
    return Rgb{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
  };
  std::vector<ScreenXYZ> p;
  // Each vertex is projected once; culling, sorting and drawing all index into p.
  for (const Vertex& v : s.vertices) p.push_back(emblem::ProjectLikeDemo(v, r));
  struct Entry {
    std::int32_t depth;
    std::size_t face;
  };
  std::vector<Entry> order;
  for (std::size_t i = 0; i < s.faces.size(); ++i) {
    const Face& f = s.faces[i];
    const ScreenXYZ &pa = p[f.corner[0]], &pb = p[f.corner[1]], &pc = p[f.corner[2]];
    if (!emblem::DrawnClockwise(pa, pb, pc)) continue;
    // The depth key is the sum of the three projected z values shifted right by 3, which coarsens
    // depth the same way for every face.
    order.push_back({(pa.z + pb.z + pc.z) >> 3, i});
  }
  // Ascending keys are painted first, so higher keys cover lower ones. stable_sort keeps mesh
  // order among equal keys, which puts caps before sides of the same key.
  std::stable_sort(order.begin(), order.end(), [](const Entry& l, const Entry& m) { return l.depth < m.depth; });
  // Pixel q.x covers the scale x scale block starting at ox + q.x * scale; adding 0.5 aims at that
  // block's centre.
  auto X = [&](const ScreenXYZ& q) { return ox + (q.x + 0.5) * scale; };
  auto Y = [&](const ScreenXYZ& q) { return oy + (q.y + 0.5) * scale; };
  for (const Entry& e : order) {
    const Face& f = s.faces[e.face];
    const ScreenXYZ &pa = p[f.corner[0]], &pb = p[f.corner[1]], &pc = p[f.corner[2]];
    // Material 0 marks cap faces and material 1 marks side faces.
    c->Triangle(X(pa), Y(pa), X(pb), Y(pb), X(pc), Y(pc), f.material == 0 ? ramp(63) : ramp(3));
    if (f.material == 1) {
      for (int k = 0; k < 3; ++k) {
        if (!f.edge[k]) continue;
        const ScreenXYZ &q0 = p[f.corner[k]], &q1 = p[f.corner[(k + 1) % 3]];
        // Only the flagged edges of side faces are stroked, with the line width growing with the
        // scale.
        c->Line(X(q0), Y(q0), X(q1), Y(q1), ramp(63), 1.2 * scale);
      }
    }
  }
}

void ViewsPreview(const Slab& s, const std::string& path) {
  constexpr int kScale = 2;
  const Rotation views[6] = {Turn(0, 0, 0),     Turn(180, 0, 0),  Turn(35, 25, 0),
                             Turn(-55, -30, 20), Turn(150, 40, -15), Turn(80, 10, 0)};
  // Two columns and three rows of 800 x 450 frames with 8-pixel gutters, giving a 1608 x 1366
  // canvas.
  Canvas c(2 * 400 * kScale + 8, 3 * 225 * kScale + 16, {0, 0, 0});
  for (int i = 0; i < 6; ++i)
    DemoLikeView(s, views[i], &c, (i % 2) * (400 * kScale + 8), (i / 2) * (225 * kScale + 8), kScale);
  c.Write(path);
}

// Wireframe of every face edge from an oblique direction, scaled to fit:
// edges of faces turned towards the viewer bright, the others dim; outline
// flags of side faces (what the demo draws as lines) in the cap colour.
void WirePreview(const Slab& s, const Rotation& r, const std::string& path) {
  constexpr int kSize = 720;
  Canvas c(kSize, kSize, FromRgb565(0x0823));
  // A fixed fit: 2900 model units map to 340 pixels from the centre.
  const double k = (kSize / 2 - 20) / 2900.0;
  std::vector<std::array<double, 3>> p;
  for (const Vertex& v : s.vertices) {
    const double x = double(v.x), y = double(v.y), z = double(v.z);
    // Rotation only, with no perspective, so the projection is orthographic.
    p.push_back({r[0] * x + r[1] * y + r[2] * z, r[3] * x + r[4] * y + r[5] * z, r[6] * x + r[7] * y + r[8] * z});
  }
  auto X = [&](int i) { return kSize / 2 - p[i][0] * k; };
  auto Y = [&](int i) { return kSize / 2 - p[i][1] * k; };
  // Pass 0 draws the edges of faces turned away and pass 1 the edges of facing faces, so the
  // bright edges land on top.
  for (int pass = 0; pass < 2; ++pass)
    for (const Face& f : s.faces) {
      const int a = f.corner[0], b = f.corner[1], d = f.corner[2];
      // Screen-space orientation, rows growing downwards: clockwise is facing.
      const double cross = (X(b) - X(a)) * (Y(d) - Y(a)) - (Y(b) - Y(a)) * (X(d) - X(a));
      // With rows growing downwards, a positive cross product means clockwise on screen, which
      // counts as facing.
      const bool facing = cross > 0;
      if (facing != (pass == 1)) continue;
      for (int e = 0; e < 3; ++e) {
        const int i = f.corner[e], j = f.corner[(e + 1) % 3];
        Rgb col = facing ? Rgb{0.85, 0.85, 0.95} : Rgb{0.25, 0.25, 0.4};
        if (facing && f.edge[e]) col = FromRgb565(0xEE8B);
        c.Line(X(i), Y(i), X(j), Y(j), col, facing ? 1.0 : 0.7);
      }
    }
  c.Write(path);
}

}  // namespace

int main(int argc, char** argv) {
  // Any argument count other than two after the program name, or a mode other than the two words,
  // prints the usage and returns 2.
  if (argc != 3 || (std::strcmp(argv[1], "assets") != 0 && std::strcmp(argv[1], "previews") != 0)) {
    std::fprintf(stderr, "usage: emblem_gen assets|previews <dir>\n");
    return 2;
  }
  // Both modes build and check the slab first. CheckSlab exits on any failure, so nothing is
  // written for a slab that fails.
  const Slab slab = emblem::BuildSlab(emblem::DesignOutlines());
  emblem::CheckSlab(slab);
  const std::string dir = argv[2];
  if (std::strcmp(argv[1], "assets") == 0) {
    tools::WriteFileOrDie(dir + "/object_b.bin", emblem::ObjectFileBytes(slab));
    // One byte per face edge, in the same face order as the object file.
    tools::WriteFileOrDie(dir + "/object_b_edges.bin", emblem::EdgeFlagBytes(slab));
  } else {
    FrontPreview(slab, dir + "/emblem_front.png");
    ViewsPreview(slab, dir + "/emblem_views.png");
    WirePreview(slab, Turn(0, 0, 0), dir + "/emblem_wire_front.png");
    WirePreview(slab, Turn(40, 30, 0), dir + "/emblem_wire_oblique.png");
  }
  return 0;
}
