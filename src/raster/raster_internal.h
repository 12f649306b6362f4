// raster_internal.h — what the rasterizer's own files share: the edge walkers,
// their span routines, the per-triangle write window and a fill observer.
//
// Not part of the public interface; tests may include it to watch which
// triangles reach the fill entries.
#pragma once

#include <cstdint>

#include "raster/raster.h"

namespace orbit::raster_detail {

// A span routine draws one row: rowIndex = row * width, columns spanLeft..spanRight
// (and, for textures, spanU/spanV/spanDuDx/spanDvDx) from the global Raster record.
using SpanRoutine = void (*)(std::int32_t rowIndex);

// The part of the render target the current triangle may write, inclusive.
// Rows: the whole target (the walkers skip rows outside it without calling the
// span routine). bboxFirst/bboxLast: the triangle's own columns, clamped to the
// target (used by the unclipped spans). clipFirst/clipLast: the clip rectangle's
// columns, clamped to the target (used by the clipped spans).
struct FillWindow {
  std::int32_t rowFirst = 0, rowLast = -1;
  std::int32_t bboxFirst = 0, bboxLast = -1;
  std::int32_t clipFirst = 0, clipLast = -1;
};
extern FillWindow Window;

// Edge step per row in 24.8: (dX * (65536 / dy)) >> 16, the reciprocal read from
// the table for dy < kReciprocalTableSize and divided out beyond it; the product
// is formed in 64 bits, so an edge may move any distance per row. dy >= 1.
std::int32_t EdgeStep(std::int32_t dX, std::uint32_t dy);

// Sorts the corners by row and rewrites their x and y in place in the 24.8
// walking form, then draws rows yT .. yB-1 with `span`.
void WalkFlatTriangle(std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1,
                      std::int32_t* x2, std::int32_t* y2, SpanRoutine span);
// Affine texture walk over a copy of the corners; the record is only read.
void WalkTexturedTriangle(const RasterTriangle* triangle, SpanRoutine span);

void SpanFlat(std::int32_t rowIndex);          // clamped to the triangle's columns
void SpanFlatClipped(std::int32_t rowIndex);   // clamped to the clip rectangle
void SpanCopyB(std::int32_t rowIndex);
void SpanCopyBClipped(std::int32_t rowIndex);

// When set, called at the start of every FillTriangle (clipped = false) and
// FillTriangleClipped (clipped = true) with the record as handed in.
using FillObserver = void (*)(const RasterTriangle& triangle, bool clipped);
extern FillObserver FillTriangleObserver;

}  // namespace orbit::raster_detail
