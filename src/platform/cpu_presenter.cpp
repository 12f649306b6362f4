// cpu_presenter.cpp — presenting through the window's surface.
#include "platform/cpu_presenter.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/display_layout.h"
#include "platform/scaler/frame_scaler.h"

namespace orbit {

namespace {

constexpr std::size_t kFrameBytes = std::size_t{kScalerFrameWidth} * 4 * kScalerFrameRows;

struct CpuPresenterState {
  SDL_Window* window = nullptr;
  std::int32_t windowWidth = 0, windowHeight = 0, viewportWidth = 0, viewportHeight = 0;
  SDL_Surface* surface = nullptr;       // the window surface the layout was made for
  std::int32_t surfaceWidth = -1, surfaceHeight = -1;
  SDL_Rect rect{};                      // the viewport, in surface pixels from the top left
  PixelOrder order = kRgbaOrder;
  SDL_Surface* bounce = nullptr;        // for surfaces that are not 8 bits per channel
  std::unique_ptr<ScalerPool> pool;
  bool rescale = true;                  // stretch the next frame even if it is unchanged
  bool wholeWindow = true;              // hand the whole surface over, bars included
  std::uint8_t shown[kFrameBytes];      // the frame stretched last
  SourceImage source;
};
CpuPresenterState* Cpu = nullptr;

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
  Cpu->surface = surface;
  Cpu->surfaceWidth = surface->w;
  Cpu->surfaceHeight = surface->h;
  const ViewportRect place = PlaceViewport(surface->w, surface->h, Cpu->windowWidth, Cpu->windowHeight,
                                           Cpu->viewportWidth, Cpu->viewportHeight);
  // PlaceViewport counts y from the bottom, as OpenGL does.
  SDL_Rect rect{place.x, surface->h - place.y - place.height, place.width, place.height};
  SDL_Rect whole{0, 0, surface->w, surface->h};
  if (!SDL_IntersectRect(&rect, &whole, &Cpu->rect)) Cpu->rect = SDL_Rect{0, 0, 0, 0};
  Cpu->pool->Resize(Cpu->rect.w, Cpu->rect.h, Cpu->viewportWidth, Cpu->viewportHeight);

  const SDL_PixelFormat* format = surface->format;
  if (Cpu->bounce != nullptr) SDL_FreeSurface(Cpu->bounce);
  Cpu->bounce = nullptr;
  if (DirectFormat(format)) {
    Cpu->order = PixelOrder{format->Rshift, format->Gshift, format->Bshift,
                            format->Amask != 0 ? format->Ashift : SpareByteShift(format)};
  } else {
    Cpu->bounce = SDL_CreateRGBSurfaceWithFormat(0, std::max(Cpu->rect.w, 1), std::max(Cpu->rect.h, 1), 32,
                                                 SDL_PIXELFORMAT_ARGB8888);
    Cpu->order = PixelOrder{16, 8, 0, 24};
  }
  // Black around the viewport; the viewport itself is written whole by the
  // first frame (so its memory is first touched by the two scaling threads).
  const SDL_Rect& v = Cpu->rect;
  const SDL_Rect bars[4] = {{0, 0, surface->w, v.y},
                            {0, v.y + v.h, surface->w, surface->h - v.y - v.h},
                            {0, v.y, v.x, v.h},
                            {v.x + v.w, v.y, surface->w - v.x - v.w, v.h}};
  const Uint32 black = SDL_MapRGB(format, 0, 0, 0);
  for (const SDL_Rect& bar : bars) {
    if (bar.w > 0 && bar.h > 0) SDL_FillRect(surface, &bar, black);
  }
  if (v.w <= 0 || v.h <= 0) SDL_FillRect(surface, nullptr, black);
  Cpu->rescale = true;
  Cpu->wholeWindow = true;
}

void Stretch(SDL_Surface* surface) {
  if (Cpu->rect.w <= 0 || Cpu->rect.h <= 0) return;
  if (Cpu->bounce != nullptr) {
    if (SDL_MUSTLOCK(Cpu->bounce)) SDL_LockSurface(Cpu->bounce);
    Cpu->pool->Scale(Cpu->source, static_cast<std::uint32_t*>(Cpu->bounce->pixels), Cpu->bounce->pitch / 4);
    if (SDL_MUSTLOCK(Cpu->bounce)) SDL_UnlockSurface(Cpu->bounce);
    SDL_Rect target = Cpu->rect;
    SDL_BlitSurface(Cpu->bounce, nullptr, surface, &target);
    return;
  }
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  auto* origin = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::size_t>(Cpu->rect.y) * surface->pitch +
                 static_cast<std::size_t>(Cpu->rect.x) * 4;
  Cpu->pool->Scale(Cpu->source, reinterpret_cast<std::uint32_t*>(origin), surface->pitch / 4);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

}  // namespace

bool StartCpuPresenter(SDL_Window* window, std::int32_t windowWidth, std::int32_t windowHeight,
                       std::int32_t viewportWidth, std::int32_t viewportHeight) {
  // Otherwise SDL may back the window surface with an OpenGL texture of its
  // own: the very driver this presenter does without.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) return false;
  Cpu = new CpuPresenterState;
  Cpu->window = window;
  Cpu->windowWidth = windowWidth;
  Cpu->windowHeight = windowHeight;
  Cpu->viewportWidth = viewportWidth;
  Cpu->viewportHeight = viewportHeight;
  Cpu->pool = std::make_unique<ScalerPool>();
  Relayout(surface);  // the first frame presented hands the whole window over
  return true;
}

void CpuPresentFrame(const std::uint8_t* staging) {
  if (Cpu == nullptr) return;
  SDL_Surface* surface = SDL_GetWindowSurface(Cpu->window);  // a new one after a resize
  if (surface == nullptr) return;
  if (surface != Cpu->surface || surface->w != Cpu->surfaceWidth || surface->h != Cpu->surfaceHeight) {
    Relayout(surface);
  }
  // The window system keeps what it was last given: a frame equal to it (the
  // black frames at start-up, the black after the fade) is not handed over
  // again unless the window was exposed or changed meanwhile.
  const bool changed = Cpu->rescale || std::memcmp(Cpu->shown, staging, kFrameBytes) != 0;
  if (changed) {
    std::memcpy(Cpu->shown, staging, kFrameBytes);
    FillSource(staging, Cpu->order, Cpu->source);
    Stretch(surface);
    Cpu->rescale = false;
  }
  if (Cpu->wholeWindow) {
    SDL_UpdateWindowSurface(Cpu->window);
    Cpu->wholeWindow = false;
  } else if (changed && Cpu->rect.w > 0 && Cpu->rect.h > 0) {
    SDL_UpdateWindowSurfaceRects(Cpu->window, &Cpu->rect, 1);
  }
}

void CpuPresenterResized() {
  if (Cpu != nullptr) Cpu->surface = nullptr;
}

void CpuPresenterExposed() {
  if (Cpu != nullptr) Cpu->wholeWindow = true;
}

void StopCpuPresenter() {
  if (Cpu == nullptr) return;
  if (Cpu->bounce != nullptr) SDL_FreeSurface(Cpu->bounce);
  delete Cpu;
  Cpu = nullptr;
}

}  // namespace orbit
