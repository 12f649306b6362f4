// cpu_presenter_sdl.cpp — presenting through the window's surface.
#include "platform/sdl/cpu_presenter_sdl.h"

#include <algorithm>
#include <cstring>

#include "platform/display_record.h"
#include "platform/platform.h"
#include "platform/scaler/frame_cache.h"

namespace orbit {

namespace {

// The scaler's worker draws half of every frame: it runs at the frame loop's priority.
void RaiseWorkerPriority() { RaiseThreadPriority(ThreadPriority::kMediaPlayer); }

struct CpuPresenterState {
  SDL_Window* window = nullptr;
  SDL_Surface* surface = nullptr;       // the window surface the layout was made for
  std::int32_t surfaceWidth = -1, surfaceHeight = -1;
  SDL_Rect rect{};                      // the viewport, in surface pixels from the top left
  PixelOrder order = kRgbaOrder;
  SDL_Surface* bounce = nullptr;        // for surfaces that are not 8 bits per channel
  FrameCache frame;
};
CpuPresenterState* cpu = nullptr;  // while the CPU presenter is in use

// The shift of the byte no colour mask covers: where the alpha byte goes in
// a pixel without alpha.
int SpareByteShift(const SDL_PixelFormat* format) {
  const Uint32 used = format->Rmask | format->Gmask | format->Bmask;
  for (int shift = 24; shift > 0; shift -= 8) {
    if (((used >> shift) & 0xFFu) == 0) return shift;
  }
  return 0;
}

bool DirectFormat(const SDL_PixelFormat* format) {
  return format->BytesPerPixel == 4 && format->Rloss == 0 && format->Gloss == 0 && format->Bloss == 0 &&
         (format->Amask == 0 || format->Aloss == 0);
}

// Places the viewport in a new or resized surface and clears it to black.
void Relayout(SDL_Surface* surface) {
  cpu->surface = surface;
  cpu->surfaceWidth = surface->w;
  cpu->surfaceHeight = surface->h;
  RelayoutFrameCache(cpu->frame, surface->w, surface->h);
  const ViewportRect& place = cpu->frame.rect;
  cpu->rect = SDL_Rect{place.x, place.y, place.width, place.height};

  const SDL_PixelFormat* format = surface->format;
  if (cpu->bounce != nullptr) SDL_FreeSurface(cpu->bounce);
  cpu->bounce = nullptr;
  if (DirectFormat(format)) {
    cpu->order = PixelOrder{format->Rshift, format->Gshift, format->Bshift,
                            format->Amask != 0 ? format->Ashift : SpareByteShift(format)};
  } else {
    cpu->bounce = SDL_CreateRGBSurfaceWithFormat(0, std::max(cpu->rect.w, 1), std::max(cpu->rect.h, 1), 32,
                                                 SDL_PIXELFORMAT_ARGB8888);
    cpu->order = PixelOrder{16, 8, 0, 24};
  }
  // Black around the viewport; the viewport itself is written whole by the
  // first frame (so its memory is first touched by the two scaling threads).
  const SDL_Rect& v = cpu->rect;
  const SDL_Rect bars[4] = {{0, 0, surface->w, v.y},
                            {0, v.y + v.h, surface->w, surface->h - v.y - v.h},
                            {0, v.y, v.x, v.h},
                            {v.x + v.w, v.y, surface->w - v.x - v.w, v.h}};
  const Uint32 black = SDL_MapRGB(format, 0, 0, 0);
  for (const SDL_Rect& bar : bars) {
    if (bar.w > 0 && bar.h > 0) SDL_FillRect(surface, &bar, black);
  }
  if (v.w <= 0 || v.h <= 0) SDL_FillRect(surface, nullptr, black);
}

void Stretch(SDL_Surface* surface) {
  if (cpu->rect.w <= 0 || cpu->rect.h <= 0) return;
  if (cpu->bounce != nullptr) {
    if (SDL_MUSTLOCK(cpu->bounce)) SDL_LockSurface(cpu->bounce);
    cpu->frame.pool->Scale(cpu->frame.source, static_cast<std::uint32_t*>(cpu->bounce->pixels), cpu->bounce->pitch / 4);
    if (SDL_MUSTLOCK(cpu->bounce)) SDL_UnlockSurface(cpu->bounce);
    SDL_Rect target = cpu->rect;
    SDL_BlitSurface(cpu->bounce, nullptr, surface, &target);
    return;
  }
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  auto* origin = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::size_t>(cpu->rect.y) * surface->pitch +
                 static_cast<std::size_t>(cpu->rect.x) * 4;
  cpu->frame.pool->Scale(cpu->frame.source, reinterpret_cast<std::uint32_t*>(origin), surface->pitch / 4);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

// Whether SDL's video driver of that name has no window framebuffer of its
// own, so that a window surface exists only as a texture of one of SDL's
// renderers (which this presenter then leaves SDL to pick).
bool WindowSurfaceNeedsRenderer(const char* videoDriver) {
  if (videoDriver == nullptr) return false;
  for (const char* name : {"wayland", "kmsdrm"}) {
    if (std::strcmp(videoDriver, name) == 0) return true;
  }
  return false;
}

bool StartCpuPresenter() {
  SDL_Window* window = DemoWindow();
  // Otherwise SDL may back the window surface with an OpenGL texture of its
  // own: the very driver this presenter does without. Where the video driver
  // has no window framebuffer of its own (Wayland, KMS/DRM), that texture is
  // the only surface SDL can give, so the hint is left alone there.
  if (!WindowSurfaceNeedsRenderer(SDL_GetCurrentVideoDriver())) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) {
    if (SDL_GetError()[0] == '\0') {
      SDL_SetError("the %s video driver gave the window no surface to draw in", SDL_GetCurrentVideoDriver());
    }
    return false;
  }
  cpu = new CpuPresenterState;
  cpu->window = window;
  const DisplayRecord& r = displayRecord;
  StartFrameCache(cpu->frame, r.windowWidth, r.windowHeight, r.viewportWidth, r.viewportHeight, RaiseWorkerPriority);
  Relayout(surface);  // the first frame presented hands the whole window over
  return true;
}

void CpuPresentFrame(const std::uint8_t* staging) {
  if (cpu == nullptr) return;
  SDL_Surface* surface = SDL_GetWindowSurface(cpu->window);  // a new one after a resize
  if (surface == nullptr) return;
  if (surface != cpu->surface || surface->w != cpu->surfaceWidth || surface->h != cpu->surfaceHeight) {
    Relayout(surface);
  }
  // The window system keeps what it was last given: a frame equal to it (the
  // black frames at start-up, the black after the fade) is not handed over
  // again unless the window was exposed or changed meanwhile.
  const bool changed = TakeFrame(cpu->frame, staging, cpu->order);
  if (changed) Stretch(surface);
  if (cpu->frame.wholeWindow) {
    SDL_UpdateWindowSurface(cpu->window);
    cpu->frame.wholeWindow = false;
  } else if (changed && cpu->rect.w > 0 && cpu->rect.h > 0) {
    SDL_UpdateWindowSurfaceRects(cpu->window, &cpu->rect, 1);
  }
}

void CpuPresenterResized() {
  if (cpu != nullptr) cpu->surface = nullptr;
}

void CpuPresenterExposed() {
  if (cpu != nullptr) cpu->frame.wholeWindow = true;
}

void StopCpuPresenter() {
  if (cpu == nullptr) return;
  if (cpu->bounce != nullptr) SDL_FreeSurface(cpu->bounce);
  delete cpu;
  cpu = nullptr;
}

}  // namespace

const Presenter kCpuPresenter{"cpu", StartCpuPresenter, CpuPresentFrame, nullptr,
                              CpuPresenterResized, CpuPresenterExposed, StopCpuPresenter};

}  // namespace orbit
