// frame_scaler.h — the frame stretched into the viewport on the CPU: the same
// picture the OpenGL presenter draws (a linear-filtered quad that maps the
// 400 x 224 texel corner of a black 512 x 512 texture over the viewport, one
// unit of overhang at the top and left), in integer arithmetic. Pure C++: no
// SDL, no OpenGL, so the tests and the benchmarks link it directly.
//
// Interface first:
//   MapAxis(out, outSize, viewSize, texels)   where one output pixel samples the texture
//   PixelOrder, kRgbaOrder                     the destination's byte order
//   FillSource(staging, order, source)         the staging frame into the padded source image
//   ScalerLayout, SetScalerLayout              per-size tables, built when the size changes
//   ScaleRows(layout, source, rows, dest)      rows [y0, y1) of the stretched picture
//   ScalerPool                                 the rows split over the caller and one worker thread
//
// The source image is the visible frame with a black border: columns -1 and
// 400 and row -1 are black (the texture's wrap-around and its black margin),
// rows 0..224 are the frame's. Every channel is blended separately with an
// 8-bit weight: out = (a * (256 - w) + b * w + 128) >> 8, horizontally first
// (only the source rows a band needs), then vertically, row by row.
#pragma once

#include <cstdint>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace orbit {

inline constexpr std::int32_t kScalerFrameWidth = 400;   // staging pixels per row
inline constexpr std::int32_t kScalerFrameRows = 225;    // rows copied into the texture
inline constexpr std::int32_t kScalerTexelsAcross = 400; // texels the quad spans horizontally
inline constexpr std::int32_t kScalerTexelsDown = 224;   // and vertically
// The padded source: one black column on each side, one black row on top.
inline constexpr std::int32_t kSourceStride = kScalerFrameWidth + 2;
inline constexpr std::int32_t kSourceRows = kScalerFrameRows + 1;

// One axis of the mapping: output pixel `out` (0..outSize-1) of a viewport
// `outSize` pixels long that shows `viewSize` units of the quad samples
// between source index `index` (-1..texels-1) and index + 1, with weight
// `weight` (0..255, of 256) on the second.
struct AxisSample {
  std::int32_t index;
  std::int32_t weight;
};
AxisSample MapAxis(std::int32_t out, std::int32_t outSize, std::int32_t viewSize, std::int32_t texels);

// Where each byte of the staging pixel (red, green, blue, alpha in memory)
// lands in a 32-bit destination pixel, as bit shifts.
struct PixelOrder {
  std::int32_t redShift, greenShift, blueShift, alphaShift;
};
// The staging buffer's own order on a little-endian machine (bytes R, G, B, A).
inline constexpr PixelOrder kRgbaOrder{0, 8, 16, 24};

// The padded source image: kSourceStride x kSourceRows pixels, the frame at
// (1, 1) and black (alpha 255) around it.
using SourceImage = std::uint32_t[kSourceRows * kSourceStride];

// Converts the staging buffer's first 225 rows (400 RGBA pixels each) into
// `source` in the destination's pixel order, border included.
void FillSource(const std::uint8_t* staging, PixelOrder order, std::uint32_t* source);

// The tables for one destination size: which source columns and rows each
// output pixel blends, and with which weights. Built outside the frame loop.
struct ScalerLayout {
  std::int32_t width = 0, height = 0;          // the destination rectangle
  std::vector<std::int32_t> column;            // padded source column of the left sample
  std::vector<std::uint32_t> columnWeight;     // 0..255
  std::vector<std::int32_t> row;               // padded source row of the upper sample
  std::vector<std::uint32_t> rowWeight;        // 0..255
};
// width x height destination pixels showing a viewport of viewWidth x
// viewHeight quad units (equal to width x height unless the viewport was
// scaled to fit the screen).
void SetScalerLayout(ScalerLayout& layout, std::int32_t width, std::int32_t height,
                     std::int32_t viewWidth, std::int32_t viewHeight);

// Scratch rows for one band: the horizontally stretched source rows it needs.
// Left uninitialised, so that memory is only touched as it is used.
struct ScalerScratch {
  std::unique_ptr<std::uint32_t[]> rows;
  std::size_t capacity = 0;  // pixels
};
// Makes `scratch` big enough for the band of destination rows [y0, y1) of
// `layout`, or for the whole height (outside the frame loop). A band whose
// scratch is too small is not drawn.
void ReserveScratch(const ScalerLayout& layout, std::int32_t y0, std::int32_t y1, ScalerScratch& scratch);
void ReserveScratch(const ScalerLayout& layout, ScalerScratch& scratch);

// Writes destination rows [y0, y1) of the stretched picture: row y starts at
// dest + y * destPitch (pitch in pixels) and is layout.width pixels long.
void ScaleRows(const ScalerLayout& layout, const std::uint32_t* source, std::int32_t y0, std::int32_t y1,
               std::uint32_t* dest, std::int32_t destPitch, ScalerScratch& scratch);

// The rows of each frame split in two: the upper band on the calling thread,
// the lower one on a worker thread that lives as long as the pool and sleeps
// between frames. Nothing is allocated per frame.
struct ScalerPool {
  ScalerLayout layout;
  ScalerScratch scratch[2];
  // The frame the worker is asked to do.
  const std::uint32_t* source = nullptr;
  std::uint32_t* dest = nullptr;
  std::int32_t destPitch = 0;
  std::int32_t split = 0;  // first row of the worker's band
  bool quit = false;
  // A one-slot hand-over: mutex and condition variable rather than
  // std::binary_semaphore, whose wait can miss a wake-up in the GCC 12
  // library built for Windows (the scaler test hung under wine).
  struct Signal {
    std::mutex mutex;
    std::condition_variable raised;
    bool set = false;
    void Release() {
      { std::lock_guard<std::mutex> lock(mutex); set = true; }
      raised.notify_one();
    }
    void Acquire() {
      std::unique_lock<std::mutex> lock(mutex);
      raised.wait(lock, [this] { return set; });
      set = false;
    }
  };
  Signal start, done;
  std::thread worker;

  // workerSetUp, when given, runs first thing on the worker thread (its
  // scheduling priority).
  explicit ScalerPool(void (*workerSetUp)() = nullptr);
  ~ScalerPool();
  ScalerPool(const ScalerPool&) = delete;
  ScalerPool& operator=(const ScalerPool&) = delete;

  // New destination size (allocates; call when the size changes).
  void Resize(std::int32_t width, std::int32_t height, std::int32_t viewWidth, std::int32_t viewHeight);
  // The whole picture into dest (layout.height rows of destPitch pixels).
  void Scale(const std::uint32_t* source, std::uint32_t* dest, std::int32_t destPitch);
};

}  // namespace orbit
