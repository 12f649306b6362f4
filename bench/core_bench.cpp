// Core benchmarks: the render pipeline on a synthetic object shaped like the
// demo's (an outlined ring around a small textured cube, ~900 faces) at the
// scene's settings, a whole frame, and the memory-bound full-frame loops.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "direction/direction.h"
#include "gfx2d/gfx2d.h"
#include "objects3d/math3d.h"
#include "objects3d/mesh.h"
#include "objects3d/pipeline.h"
#include "raster/raster.h"

namespace orbit {
namespace {

// Each segment adds 4 vertices and 8 faces, and the lambda in BuildRing wraps segment numbers
// modulo this count, so segment 99 joins back to segment 0.
constexpr int kRingSegments = 100;
constexpr int kFrames = 128;  // distinct orientations cycled through

// Holds every table, mesh, transform and buffer the benchmarks share; Scene() builds a single
// instance on the heap, and the global setters it calls point at these arrays, so they must stay
// alive as long as drawing goes on.
struct BenchScene {
  std::int32_t reciprocals[kReciprocalEntries];
  std::int32_t cosines[kCosineTableSize];
  ShadeRamp ramp;
  Texture565 texture;
  Mesh ring;
  Mesh cube;
  Matrix4 transforms[kFrames][kTransformSetSize];
  std::vector<std::uint8_t> pictureIndices;
  Palette565 picturePalette;
  std::uint8_t staging[400 * 400 * 4];
};

// The count is pre-incremented, so the first vertex lands at index 1 and slot 0 is never written;
// face indices here are therefore 1-based.
void AddVertex(Mesh* mesh, std::int32_t x, std::int32_t y, std::int32_t z) {
  mesh->vertices[++mesh->vertexCount] = {x, y, z, 0};
}
void AddFace(Mesh* mesh, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t material,
             std::int32_t ab, std::int32_t bc, std::int32_t ca) {
  // Faces are 1-based the same way; the last three values are the edge flags ab, bc and ca.
  mesh->faces[++mesh->faceCount] = MeshFace{a, b, c, material, 0, 0, 0, 0, 0, 0, ab, bc, ca};
}
// Two triangles of a quad p0 p1 p2 p3 (counter-clockwise seen from outside),
// flagging the quad's own edges and not its diagonal when `outline` is set.
void AddQuad(Mesh* mesh, int p0, int p1, int p2, int p3, std::int32_t material, bool outline) {
  // In the first triangle, edges p0-p1 and p1-p2 are quad edges and p2-p0 is the diagonal; in the
  // second, p0-p2 is the diagonal and p2-p3 and p3-p0 are quad edges, hence the flag positions.
  const int f = outline ? 1 : 0;
  AddFace(mesh, p0, p1, p2, material, f, f, 0);
  AddFace(mesh, p0, p2, p3, material, 0, f, f);
}

// An elliptical ring, flat front and back (material 6) and outlined inner and
// outer walls (material 7): 400 vertices, 800 faces.
void BuildRing(Mesh* mesh) {
  const double kTurn = 6.283185307179586;
  for (int s = 0; s < kRingSegments; ++s) {
    const double a = kTurn * s / kRingSegments;
    const double c = std::cos(a), n = std::sin(a);
    // Outer ellipse 408 by 419, inner 300 by 310, each at z = +40 then -40; the casts truncate
    // toward zero.
    for (const auto& [rx, ry] : {std::pair{408.0, 419.0}, std::pair{300.0, 310.0}}) {
      for (int z : {40, -40}) {
        AddVertex(mesh, static_cast<std::int32_t>(rx * c), static_cast<std::int32_t>(ry * n), z);
      }
    }
  }
  // Per segment: outer front, outer back, inner front, inner back.
  const auto v = [](int s, int k) { return 4 * (s % kRingSegments) + k + 1; };
  for (int s = 0; s < kRingSegments; ++s) {
    // For s = 99, t is 100 and v(100, 0) = 4 * 0 + 0 + 1 = 1, the first segment's outer front
    // vertex, closing the ring.
    const int t = s + 1;
    AddQuad(mesh, v(s, 2), v(s, 0), v(t, 0), v(t, 2), 6, false);  // front (+z)
    AddQuad(mesh, v(s, 1), v(s, 3), v(t, 3), v(t, 1), 6, false);  // back (-z)
    AddQuad(mesh, v(s, 0), v(s, 1), v(t, 1), v(t, 0), 7, true);    // outer wall
    AddQuad(mesh, v(s, 3), v(s, 2), v(t, 2), v(t, 3), 7, true);    // inner wall
  }
}

// A cube of +-155 with every side cut into 3 x 3 squares: 56 vertices, 108
// textured faces (material 1).
void BuildCube(Mesh* mesh) {
  constexpr std::int32_t kCoord[4] = {-155, -51, 51, 155};
  // Zero-initialized; interior grid points (every index 1 or 2) are skipped, leaving 64 - 8 = 56
  // vertices.
  int index[4][4][4] = {};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < 4; ++k) {
        const bool surface = i == 0 || i == 3 || j == 0 || j == 3 || k == 0 || k == 3;
        if (!surface) continue;
        AddVertex(mesh, kCoord[i], kCoord[j], kCoord[k]);
        index[i][j][k] = mesh->vertexCount;
      }
    }
  }
  // Each side: axis d fixed at 0 or 3, the other two axes span the grid; the
  // corner order makes the winding counter-clockwise seen from outside.
  for (int d = 0; d < 3; ++d) {
    for (int side : {0, 3}) {
      // The two other axes in cyclic order: for d = 0 they are 1 and 2, for d = 2 they are 0 and
      // 1.
      const int e1 = (d + 1) % 3, e2 = (d + 2) % 3;
      for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
          int corner[4];
          // Walks the square's corners (0,0), (1,0), (1,1), (0,1) in the e1-e2 plane.
          const int du[4] = {0, 1, 1, 0}, dv[4] = {0, 0, 1, 1};
          for (int q = 0; q < 4; ++q) {
            int p[3];
            p[d] = side;
            p[e1] = a + du[q];
            p[e2] = b + dv[q];
            corner[q] = index[p[0]][p[1]][p[2]];
          }
          // Sides at index 0 face the opposite way from sides at index 3, so their vertex order is
          // reversed to keep the outside counter-clockwise.
          if (side == 3) {
            AddFace(mesh, corner[0], corner[1], corner[2], 1, 0, 0, 0);
            AddFace(mesh, corner[0], corner[2], corner[3], 1, 0, 0, 0);
          } else {
            AddFace(mesh, corner[0], corner[2], corner[1], 1, 0, 0, 0);
            AddFace(mesh, corner[0], corner[3], corner[2], 1, 0, 0, 0);
          }
          // The two faces just added, at faceCount - 1 and faceCount because faces are 1-based.
          MeshFace& f1 = mesh->faces[mesh->faceCount - 1];
          MeshFace& f2 = mesh->faces[mesh->faceCount];
          // Each of the 3 x 3 squares takes an 85-texel cell and spans 84 of it: u runs over
          // 0..84, 85..169 or 170..254.
          const std::int32_t u0 = 85 * a, v0 = 85 * b;
          f1.ua = u0; f1.va = v0; f1.ub = u0 + 84; f1.vb = v0; f1.uc = u0 + 84; f1.vc = v0 + 84;
          f2.ua = u0; f2.va = v0; f2.ub = u0 + 84; f2.vb = v0 + 84; f2.uc = u0; f2.vc = v0 + 84;
        }
      }
    }
  }
}

// 400 x 225 indices: two lines of blocky glyphs in indices 1..14 (an outline
// colour around a vertical gradient), index 0 everywhere else.
void BuildPicture(BenchScene* scene) {
  scene->pictureIndices.assign(kOverlayPictureBytes, 0);
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int line = 0; line < 2; ++line) {
    const int top = 60 + line * 60;
    for (int glyph = 0; glyph < 12; ++glyph) {
      const int left = 32 + glyph * 28;
      for (int row = 0; row < 7; ++row) {
        for (int col = 0; col < 5; ++col) {
          // A fixed seed gives the same picture on every run; cells whose draw is divisible by 3
          // stay empty.
          if (next() % 3 == 0) continue;
          for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 5; ++x) {
              const int py = top + row * 5 + y, px = left + col * 5 + x;
              const bool edge = x == 0 || y == 0 || x == 4 || y == 4;
              // The gradient index is 2 + row * 12 / 7: row 0 gives 2 and row 6 gives 12.
              scene->pictureIndices[py * 400 + px] = static_cast<std::uint8_t>(edge ? 1 : 2 + (row * 12) / 7);
            }
          }
        }
      }
    }
  }
  scene->picturePalette = Palette565{};
  scene->picturePalette.entry[1] = 0x2000;
  // Full red with green falling as i rises: i = 2 gives green 55, i = 14 gives green 7.
  for (int i = 2; i <= 14; ++i) scene->picturePalette.entry[i] = static_cast<std::uint16_t>(0xF800 | ((63 - 4 * i) << 5));
}

BenchScene& Scene() {
  // A function-local static, so the scene and the global render state it sets up are made once, on
  // the first benchmark that asks.
  static std::unique_ptr<BenchScene> scene = [] {
    auto s = std::make_unique<BenchScene>();
    BuildReciprocalTable(s->reciprocals);
    SetReciprocalTable(s->reciprocals);
    BuildCosineTable(s->cosines);
    SetScreenSize(400, 227);
    SetRenderTarget(Framebuffer);
    BuildObjectShadeRamp(&s->ramp);
    // Bits 3..7 of i become red and bits 10..15 become green, with blue fixed at 9; for example i
    // = 0x0408 gives 0x0829.
    for (int i = 0; i < 65536; ++i) s->texture.texel[i] = static_cast<std::uint16_t>(((i >> 3) & 31) << 11 | ((i >> 10) & 63) << 5 | 9);
    SetTexture(s->texture.texel);

    BuildRing(&s->ring);
    s->ring.ready = 1;
    BuildCube(&s->cube);
    s->cube.ready = 1;
    // The cube is merged into the ring mesh, so drawing s.ring draws both.
    AppendMesh(&s->ring, s->cube, 1);

    for (int f = 0; f < kFrames; ++f) {
      Matrix4 cube;
      // Every matrix in the set starts as the identity with 256 on the diagonal before slots 0 and
      // 1 are rotated.
      for (Matrix4& m : s->transforms[f]) m = Matrix4{{256, 0, 0, 0, 0, 256, 0, 0, 0, 0, 256, 0, 0, 0, 0, 256}};
      MatrixRotation(&s->transforms[f][0], 256 + 8 * f, 13 * f, 29 * f);
      MatrixRotation(&cube, 256 + 8 * f, 13 * f, -4 * f);
      // The cube's transform is the ring's rotation combined with its own spin, so it turns with
      // the ring and then on its own.
      MatrixMultiply(&s->transforms[f][1], s->transforms[f][0], cube);
      // The camera tilt is applied last, over the whole set.
      TiltByCamera(s->transforms[f], 2);
    }
    BuildPicture(s.get());
    return s;
  }();
  return *scene;
}

// The scene's per-frame rasterizer settings.
void SceneState(BenchScene& s) { ApplySceneRaster(&s.ramp); }

void BM_DrawMesh(benchmark::State& state) {
  BenchScene& s = Scene();
  SceneState(s);
  // Cleared once, outside the loop, so only drawing is timed and frames pile up on each other.
  FillRenderTarget(Framebuffer, kBackgroundColour);
  int frame = 0;
  std::int64_t faces = 0;
  for (auto _ : state) {
    DrawSceneMesh(s.ring, s.transforms[frame]);
    // Summed over iterations and divided by the iteration count below, giving faces drawn per
    // frame.
    faces += renderPipeline.sortedCount;
    frame = (frame + 1) % kFrames;
    benchmark::ClobberMemory();
  }
  state.counters["drawnFaces"] = benchmark::Counter(static_cast<double>(faces) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_DrawMesh);

void BM_FullFrame(benchmark::State& state) {
  BenchScene& s = Scene();
  SceneState(s);
  const OverlayPicture picture{s.pictureIndices.data(), &s.picturePalette};
  int frame = 0;
  for (auto _ : state) {
    // The frame's order: clear, mesh, overlay, then conversion into the staging bytes.
    FillRenderTarget(Framebuffer, kBackgroundColour);
    DrawSceneMesh(s.ring, s.transforms[frame]);
    DrawOverlayPicture(Framebuffer, picture);
    ConvertFrame(Framebuffer, kFramePixels, s.staging);
    frame = (frame + 1) % kFrames;
    benchmark::DoNotOptimize(s.staging);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FullFrame);

void BM_FillRenderTarget(benchmark::State& state) {
  for (auto _ : state) {
    FillRenderTarget(Framebuffer, kBackgroundColour);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FillRenderTarget);

void BM_DrawOverlayPicture(benchmark::State& state) {
  BenchScene& s = Scene();
  const OverlayPicture picture{s.pictureIndices.data(), &s.picturePalette};
  FillRenderTarget(Framebuffer, kBackgroundColour);
  for (auto _ : state) {
    DrawOverlayPicture(Framebuffer, picture);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawOverlayPicture);

void BM_FadeRenderTarget(benchmark::State& state) {
  // Filled once; each iteration then fades what the previous ones left.
  FillRenderTarget(Framebuffer, 0xFFFF);
  for (auto _ : state) {
    FadeRenderTarget(Framebuffer, 10);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FadeRenderTarget);

void BM_ConvertFrame(benchmark::State& state) {
  BenchScene& s = Scene();
  FillRenderTarget(Framebuffer, kBackgroundColour);
  for (auto _ : state) {
    ConvertFrame(Framebuffer, kFramePixels, s.staging);
    benchmark::DoNotOptimize(s.staging);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ConvertFrame);

}  // namespace
}  // namespace orbit
