// frame_scaler.cpp — the integer bilinear stretch of the frame.
#include "platform/scaler/frame_scaler.h"

#include <algorithm>

namespace orbit {

// Example: pixel 0 of a 400-pixel viewport showing 400 units of 400 texels gives numerator /
// denominator = 98058, so s = 65290: index 0, weight 255.
AxisSample MapAxis(std::int32_t out, std::int32_t outSize, std::int32_t viewSize, std::int32_t texels) {
  // The quad spans quad units -1..viewSize with texture coordinates
  // 0..texels, and outSize pixels show quad units 0..viewSize; pixel `out`
  // is sampled at its centre. In texels, less half a texel for the filter:
  //   s = ((out + 1/2) * viewSize / outSize + 1) * texels / (viewSize + 1) - 1/2
  // here in 16.16 fixed point, truncated.
  const std::int64_t numerator =
      (std::int64_t{2 * out + 1} * viewSize + std::int64_t{2} * outSize) * texels * 65536;
  const std::int64_t denominator = std::int64_t{2} * outSize * (std::int64_t{viewSize} + 1);
  const std::int64_t s = numerator / denominator - 32768;
  // Shifting right floors, so a negative s (a pixel before the first texel's centre) gives index
  // -1, the black border. The cap at texels - 1 keeps index + 1 inside the padded source: at most
  // column 401 or row 225.
  const auto index = static_cast<std::int32_t>(std::clamp<std::int64_t>(s >> 16, -1, texels - 1));
  // Bits 8..15 of s are the top byte of the 16-bit fraction, which becomes the 8-bit weight on the
  // second sample.
  return {index, static_cast<std::int32_t>((s >> 8) & 255)};
}

// Black sets only the alpha byte, so it is opaque black in any order. staging must hold all 225
// rows; padded row 0 stays fully black.
void FillSource(const std::uint8_t* staging, PixelOrder order, std::uint32_t* source) {
  const std::uint32_t black = 255u << order.alphaShift;
  std::fill(source, source + kSourceStride, black);
  for (std::int32_t row = 0; row < kScalerFrameRows; ++row) {
    const std::uint8_t* in = staging + static_cast<std::size_t>(row) * kScalerFrameWidth * 4;
    std::uint32_t* out = source + static_cast<std::size_t>(row + 1) * kSourceStride;
    out[0] = black;
    for (std::int32_t x = 0; x < kScalerFrameWidth; ++x) {
      out[x + 1] = (std::uint32_t{in[4 * x]} << order.redShift) | (std::uint32_t{in[4 * x + 1]} << order.greenShift) |
                   (std::uint32_t{in[4 * x + 2]} << order.blueShift) |
                   (std::uint32_t{in[4 * x + 3]} << order.alphaShift);
    }
    out[kSourceStride - 1] = black;
  }
}

void SetScalerLayout(ScalerLayout& layout, std::int32_t width, std::int32_t height, std::int32_t viewWidth,
                     std::int32_t viewHeight) {
  // Negative sizes become 0 and leave every table empty, which makes ScaleRows draw nothing.
  layout.width = std::max(width, 0);
  layout.height = std::max(height, 0);
  layout.column.resize(static_cast<std::size_t>(layout.width));
  layout.columnWeight.resize(static_cast<std::size_t>(layout.width));
  layout.row.resize(static_cast<std::size_t>(layout.height));
  layout.rowWeight.resize(static_cast<std::size_t>(layout.height));
  for (std::int32_t x = 0; x < layout.width; ++x) {
    const AxisSample s = MapAxis(x, layout.width, viewWidth, kScalerTexelsAcross);
    // The + 1 turns texture index -1..texels-1 into padded column 0..texels, where 0 is the black
    // border.
    layout.column[static_cast<std::size_t>(x)] = s.index + 1;
    layout.columnWeight[static_cast<std::size_t>(x)] = static_cast<std::uint32_t>(s.weight);
  }
  for (std::int32_t y = 0; y < layout.height; ++y) {
    const AxisSample s = MapAxis(y, layout.height, viewHeight, kScalerTexelsDown);
    layout.row[static_cast<std::size_t>(y)] = s.index + 1;
    layout.rowWeight[static_cast<std::size_t>(y)] = static_cast<std::uint32_t>(s.weight);
  }
}

namespace {

// The padded source rows a band of destination rows blends: first..last.
struct RowSpan {
  std::int32_t first, last;
};
// y0 < y1 must hold within the layout. The row table is filled from y in order, so its first and
// last entries bound the band. The + 1 takes in the lower sample of the band's last row.
RowSpan BandRows(const ScalerLayout& layout, std::int32_t y0, std::int32_t y1) {
  return {layout.row[static_cast<std::size_t>(y0)],
          std::min(layout.row[static_cast<std::size_t>(y1 - 1)] + 1, kSourceRows - 1)};
}

// One source row stretched across the destination width. Two channels at a
// time in one 32-bit word: each blended field is at most 255 * 256 + 128,
// so it never carries into its neighbour.
void StretchRow(const std::uint32_t* __restrict in, const std::int32_t* __restrict column,
                const std::uint32_t* __restrict weight, std::int32_t width, std::uint32_t* __restrict out) {
  for (std::int32_t x = 0; x < width; ++x) {
    const std::uint32_t a = in[column[x]];
    const std::uint32_t b = in[column[x] + 1];
    const std::uint32_t w = weight[x];
    const std::uint32_t v = 256 - w;
    // Bytes 0 and 2 are blended in one word. Example: a = 100, b = 200, w = 64 gives (100 * 192 +
    // 200 * 64 + 128) >> 8 = 125.
    const std::uint32_t low = (((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w + 0x00800080u) >> 8) & 0x00FF00FFu;
    // Bytes 1 and 3 are shifted down to blend. The top byte of each 16-bit sum already sits at its
    // original position, so masking replaces a shift back.
    const std::uint32_t high = (((a >> 8) & 0x00FF00FFu) * v + ((b >> 8) & 0x00FF00FFu) * w + 0x00800080u) & 0xFF00FF00u;
    out[x] = low | high;
  }
}

// Two stretched rows blended into one destination row, byte by byte: a loop
// the compiler turns into 16-bit vector arithmetic.
void BlendRows(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b, std::uint32_t w,
               std::int32_t bytes, std::uint8_t* __restrict out) {
  const auto wb = static_cast<std::uint16_t>(w);
  const auto wa = static_cast<std::uint16_t>(256 - w);
  for (std::int32_t k = 0; k < bytes; ++k) {
    // wa + wb = 256, so the sum is at most 255 * 256 + 128 and fits the 16-bit cast.
    out[k] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(a[k] * wa + b[k] * wb + 128) >> 8);
  }
}

}  // namespace

// The band is clipped as in ScaleRows, and an empty band needs no pixels. The buffer only grows,
// so a smaller layout reuses it without allocating.
void ReserveScratch(const ScalerLayout& layout, std::int32_t y0, std::int32_t y1, ScalerScratch& scratch) {
  y0 = std::max(y0, 0);
  y1 = std::min(y1, layout.height);
  std::size_t pixels = 0;
  if (y0 < y1) {
    const RowSpan span = BandRows(layout, y0, y1);
    pixels = static_cast<std::size_t>(span.last - span.first + 1) * static_cast<std::size_t>(layout.width);
  }
  if (pixels > scratch.capacity) {
    scratch.rows.reset(new std::uint32_t[pixels]);
    scratch.capacity = pixels;
  }
}

void ReserveScratch(const ScalerLayout& layout, ScalerScratch& scratch) {
  ReserveScratch(layout, 0, layout.height, scratch);
}

void ScaleRows(const ScalerLayout& layout, const std::uint32_t* source, std::int32_t y0, std::int32_t y1,
               std::uint32_t* dest, std::int32_t destPitch, ScalerScratch& scratch) {
  y0 = std::max(y0, 0);
  y1 = std::min(y1, layout.height);
  if (y0 >= y1 || layout.width <= 0) return;
  const std::int32_t width = layout.width;
  const auto [first, last] = BandRows(layout, y0, y1);
  // This is the same pixel count ReserveScratch computes for the band, so a matching reservation
  // always passes.
  if (static_cast<std::size_t>(last - first + 1) * static_cast<std::size_t>(width) > scratch.capacity) return;
  std::uint32_t* rows = scratch.rows.get();
  // Each source row the band touches is stretched once, into scratch row r - first, then shared by
  // every destination row that samples it.
  for (std::int32_t r = first; r <= last; ++r) {
    StretchRow(source + static_cast<std::size_t>(r) * kSourceStride, layout.column.data(), layout.columnWeight.data(),
               width, rows + static_cast<std::size_t>(r - first) * width);
  }
  for (std::int32_t y = y0; y < y1; ++y) {
    const std::int32_t r = layout.row[static_cast<std::size_t>(y)] - first;
    // Keeps the lower sample inside the stretched span; when both indices coincide, the row is
    // copied at full weight.
    const std::int32_t below = std::min(r + 1, last - first);
    // dest is indexed by the absolute row y, so both threads write into one picture at its own
    // rows.
    BlendRows(reinterpret_cast<const std::uint8_t*>(rows + static_cast<std::size_t>(r) * width),
              reinterpret_cast<const std::uint8_t*>(rows + static_cast<std::size_t>(below) * width),
              layout.rowWeight[static_cast<std::size_t>(y)], width * 4,
              reinterpret_cast<std::uint8_t*>(dest + static_cast<std::size_t>(y) * destPitch));
  }
}

ScalerPool::ScalerPool(void (*workerSetUp)()) {
  // The worker only reads the frame fields after start.Acquire, and it uses scratch[1] while the
  // caller uses scratch[0], so the two bands share no writable memory.
  worker = std::thread([this, workerSetUp] {
    if (workerSetUp != nullptr) workerSetUp();
    for (;;) {
      start.Acquire();
      if (quit) return;
      ScaleRows(layout, source, split, layout.height, dest, destPitch, scratch[1]);
      done.Release();
    }
  });
}

ScalerPool::~ScalerPool() {
  // quit is written before start.Release takes the mutex, so the worker sees it on waking. Scale
  // waits for done, so the worker is idle here rather than mid-band.
  quit = true;
  start.Release();
  worker.join();
}

void ScalerPool::Resize(std::int32_t width, std::int32_t height, std::int32_t viewWidth, std::int32_t viewHeight) {
  SetScalerLayout(layout, width, height, viewWidth, viewHeight);
  // Example: height 720 gives the caller rows 0..359 and the worker rows 360..719. With height 1,
  // split is 0: the caller's band is empty and the worker draws the row.
  split = layout.height / 2;
  ReserveScratch(layout, 0, split, scratch[0]);
  ReserveScratch(layout, split, layout.height, scratch[1]);
}

void ScalerPool::Scale(const std::uint32_t* frameSource, std::uint32_t* frameDest, std::int32_t frameDestPitch) {
  source = frameSource;
  dest = frameDest;
  destPitch = frameDestPitch;
  start.Release();  // the hand-over orders these writes before the worker reads them
  // The caller draws its band while the worker draws the other, each with its own scratch.
  ScaleRows(layout, source, 0, split, dest, destPitch, scratch[0]);
  // Scale returns only after the worker's band is written, so source and dest need to live only
  // for the call, and Resize between calls never races the worker.
  done.Acquire();
}

}  // namespace orbit
