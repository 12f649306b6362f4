// gdi_presenter_win32.cpp — presenting through a DIB section and BitBlt.
#include "platform/win32/gdi_presenter_win32.h"

#include "platform/display_record.h"
#include "platform/platform.h"
#include "platform/scaler/frame_cache.h"

namespace orbit {

namespace {

// The scaler's worker draws half of every frame: it runs at the frame loop's priority.
void RaiseWorkerPriority() { RaiseThreadPriority(ThreadPriority::kMediaPlayer); }

// A 32-bit DIB pixel is bytes blue, green, red, unused.
constexpr PixelOrder kDibOrder{16, 8, 0, 24};

struct GdiPresenterState {
  HWND window = nullptr;
  HDC windowDc = nullptr;
  HDC memoryDc = nullptr;               // holds the bitmap for BitBlt
  HBITMAP bitmap = nullptr;             // the viewport's pixels, top-down
  HGDIOBJ previous = nullptr;           // what memoryDc held before the bitmap
  std::uint32_t* bits = nullptr;
  std::int32_t clientWidth = -1, clientHeight = -1;  // the client area the layout was made for
  FrameCache frame;                     // frame.rect: the viewport in client pixels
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
  RelayoutFrameCache(gdi->frame, width, height);
  ViewportRect& rect = gdi->frame.rect;
  ReleaseBitmap();
  if (rect.width > 0 && rect.height > 0) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = rect.width;
    info.bmiHeader.biHeight = -rect.height;  // rows top to bottom, as the scaler writes them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    gdi->bitmap = CreateDIBSection(gdi->windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (gdi->bitmap != nullptr) {
      gdi->bits = static_cast<std::uint32_t*>(bits);
      gdi->previous = SelectObject(gdi->memoryDc, gdi->bitmap);
    } else {
      rect = ViewportRect{0, 0, 0, 0};  // no memory for it: the window stays black
    }
  }
}

// Black around the viewport (everywhere when there is none).
void PaintBars() {
  const auto black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  const ViewportRect& v = gdi->frame.rect;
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

bool StartGdiPresenter() {
  const HWND window = DemoWindow();
  const HDC deviceContext = DemoDeviceContext();
  const HDC memoryDc = CreateCompatibleDC(deviceContext);
  if (memoryDc == nullptr) return false;
  gdi = new GdiPresenterState;
  gdi->window = window;
  gdi->windowDc = deviceContext;
  gdi->memoryDc = memoryDc;
  const DisplayRecord& r = displayRecord;
  StartFrameCache(gdi->frame, r.windowWidth, r.windowHeight, r.viewportWidth, r.viewportHeight, RaiseWorkerPriority);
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
  FrameCache& frame = gdi->frame;
  const bool changed = gdi->bits != nullptr && TakeFrame(frame, staging, kDibOrder);
  if (changed) frame.pool->Scale(frame.source, gdi->bits, frame.rect.width);
  if (frame.wholeWindow) PaintBars();
  if ((changed || frame.wholeWindow) && gdi->bits != nullptr) {
    BitBlt(gdi->windowDc, frame.rect.x, frame.rect.y, frame.rect.width, frame.rect.height, gdi->memoryDc, 0, 0,
           SRCCOPY);
  }
  frame.wholeWindow = false;
  GdiFlush();  // the copy is done before the scaler writes the bitmap again
}

void GdiPresenterResized() {
  if (gdi != nullptr) gdi->clientWidth = -1;
}

void GdiPresenterExposed() {
  if (gdi != nullptr) gdi->frame.wholeWindow = true;
}

void StopGdiPresenter() {
  if (gdi == nullptr) return;
  ReleaseBitmap();
  DeleteDC(gdi->memoryDc);
  delete gdi;
  gdi = nullptr;
}

}  // namespace

const Presenter kCpuPresenter{"cpu", StartGdiPresenter, GdiPresentFrame, nullptr,
                              GdiPresenterResized, GdiPresenterExposed, StopGdiPresenter};

}  // namespace orbit
