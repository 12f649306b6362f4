// gdi_presenter_win32.cpp — presenting through a DIB section and BitBlt.
#include "platform/gdi_presenter_win32.h"

#include <cstring>
#include <memory>

#include "platform/display_layout.h"
#include "platform/platform.h"
#include "platform/scaler/frame_scaler.h"

namespace orbit {

namespace {

// The scaler's worker draws half of every frame: it runs at the frame loop's priority.
void RaiseWorkerPriority() { RaiseThreadPriority(ThreadPriority::kMediaPlayer); }

constexpr std::size_t kFrameBytes = std::size_t{kScalerFrameWidth} * 4 * kScalerFrameRows;
// A 32-bit DIB pixel is bytes blue, green, red, unused.
constexpr PixelOrder kDibOrder{16, 8, 0, 24};

struct GdiPresenterState {
  HWND window = nullptr;
  HDC windowDc = nullptr;
  HDC memoryDc = nullptr;               // holds the bitmap for BitBlt
  HBITMAP bitmap = nullptr;             // the viewport's pixels, top-down
  HGDIOBJ previous = nullptr;           // what memoryDc held before the bitmap
  std::uint32_t* bits = nullptr;
  std::int32_t windowWidth = 0, windowHeight = 0, viewportWidth = 0, viewportHeight = 0;
  std::int32_t clientWidth = -1, clientHeight = -1;  // the client area the layout was made for
  ViewportRect rect{0, 0, 0, 0};        // the viewport in client pixels from the top left
  std::unique_ptr<ScalerPool> pool;
  bool rescale = true;                  // stretch the next frame even if it is unchanged
  bool wholeWindow = true;              // paint the bars and copy the picture next frame
  std::uint8_t shown[kFrameBytes];      // the frame stretched last
  SourceImage source;
};
GdiPresenterState* gdi = nullptr;  // while the CPU presenter is in use

void ReleaseBitmap() {
  if (gdi->bitmap == nullptr) return;
  SelectObject(gdi->memoryDc, gdi->previous);
  DeleteObject(gdi->bitmap);
  gdi->bitmap = nullptr;
  gdi->bits = nullptr;
}

// Places the viewport in a new or resized client area and makes its bitmap.
void Relayout(std::int32_t width, std::int32_t height) {
  gdi->clientWidth = width;
  gdi->clientHeight = height;
  gdi->rect = PlaceViewportFromTop(width, height, gdi->windowWidth, gdi->windowHeight, gdi->viewportWidth,
                                   gdi->viewportHeight);
  ReleaseBitmap();
  if (gdi->rect.width > 0 && gdi->rect.height > 0) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = gdi->rect.width;
    info.bmiHeader.biHeight = -gdi->rect.height;  // rows top to bottom, as the scaler writes them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    gdi->bitmap = CreateDIBSection(gdi->windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (gdi->bitmap != nullptr) {
      gdi->bits = static_cast<std::uint32_t*>(bits);
      gdi->previous = SelectObject(gdi->memoryDc, gdi->bitmap);
    } else {
      gdi->rect = ViewportRect{0, 0, 0, 0};  // no memory for it: the window stays black
    }
  }
  gdi->pool->Resize(gdi->rect.width, gdi->rect.height, gdi->viewportWidth, gdi->viewportHeight);
  gdi->rescale = true;
  gdi->wholeWindow = true;
}

// Black around the viewport (everywhere when there is none).
void PaintBars() {
  const auto black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  const ViewportRect& v = gdi->rect;
  const LONG w = gdi->clientWidth, h = gdi->clientHeight;
  if (v.width <= 0 || v.height <= 0) {
    const RECT whole{0, 0, w, h};
    FillRect(gdi->windowDc, &whole, black);
    return;
  }
  const RECT bars[4] = {{0, 0, w, v.y},
                        {0, v.y + v.height, w, h},
                        {0, v.y, v.x, v.y + v.height},
                        {v.x + v.width, v.y, w, v.y + v.height}};
  for (const RECT& bar : bars) {
    if (bar.right > bar.left && bar.bottom > bar.top) FillRect(gdi->windowDc, &bar, black);
  }
}

}  // namespace

bool StartGdiPresenter(HWND window, HDC deviceContext, std::int32_t windowWidth, std::int32_t windowHeight,
                       std::int32_t viewportWidth, std::int32_t viewportHeight) {
  const HDC memoryDc = CreateCompatibleDC(deviceContext);
  if (memoryDc == nullptr) return false;
  gdi = new GdiPresenterState;
  gdi->window = window;
  gdi->windowDc = deviceContext;
  gdi->memoryDc = memoryDc;
  gdi->windowWidth = windowWidth;
  gdi->windowHeight = windowHeight;
  gdi->viewportWidth = viewportWidth;
  gdi->viewportHeight = viewportHeight;
  gdi->pool = std::make_unique<ScalerPool>(RaiseWorkerPriority);
  return true;
}

void GdiPresentFrame(const std::uint8_t* staging) {
  if (gdi == nullptr) return;
  RECT client{};
  if (!GetClientRect(gdi->window, &client)) return;
  if (client.right != gdi->clientWidth || client.bottom != gdi->clientHeight) Relayout(client.right, client.bottom);
  // The window keeps what it was last given: a frame equal to it (the black
  // frames at start-up, the black after the fade) is not copied again
  // unless the window was painted over meanwhile.
  const bool changed = gdi->rescale || std::memcmp(gdi->shown, staging, kFrameBytes) != 0;
  if (changed && gdi->bits != nullptr) {
    std::memcpy(gdi->shown, staging, kFrameBytes);
    FillSource(staging, kDibOrder, gdi->source);
    gdi->pool->Scale(gdi->source, gdi->bits, gdi->rect.width);
    gdi->rescale = false;
  }
  if (gdi->wholeWindow) PaintBars();
  if ((changed || gdi->wholeWindow) && gdi->bits != nullptr) {
    BitBlt(gdi->windowDc, gdi->rect.x, gdi->rect.y, gdi->rect.width, gdi->rect.height, gdi->memoryDc, 0, 0,
           SRCCOPY);
  }
  gdi->wholeWindow = false;
  GdiFlush();  // the copy is done before the scaler writes the bitmap again
}

void GdiPresenterResized() {
  if (gdi != nullptr) gdi->clientWidth = -1;
}

void GdiPresenterExposed() {
  if (gdi != nullptr) gdi->wholeWindow = true;
}

void StopGdiPresenter() {
  if (gdi == nullptr) return;
  ReleaseBitmap();
  DeleteDC(gdi->memoryDc);
  delete gdi;
  gdi = nullptr;
}

}  // namespace orbit
