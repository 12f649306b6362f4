// cpu_presenter_sdl.h — the frame shown without OpenGL: stretched on the CPU
// (frame_scaler) straight into the window's own surface, with black around
// the viewport, and handed to the window system. The same picture as the
// OpenGL presenter's, without loading an OpenGL driver. Platform-internal.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace orbit {

// Whether SDL's video driver of that name has no window framebuffer of its
// own, so that a window surface exists only as a texture of one of SDL's
// renderers (which this presenter then leaves SDL to pick).
bool WindowSurfaceNeedsRenderer(const char* videoDriver);
// Prepares `window` (created without SDL_WINDOW_OPENGL) for CPU presentation
// and clears it to black. False, with SDL's error set, when the window has
// no surface to draw into.
bool StartCpuPresenter(SDL_Window* window, std::int32_t windowWidth, std::int32_t windowHeight,
                       std::int32_t viewportWidth, std::int32_t viewportHeight);
// Shows the staging buffer's first 225 rows (400 RGBA pixels per row)
// stretched over the viewport. A frame equal to the one shown last is
// neither stretched nor handed over again, unless the window was exposed.
void CpuPresentFrame(const std::uint8_t* staging);
// Window events: after a size change the surface is placed and filled
// afresh; after an exposure it is handed over whole again.
void CpuPresenterResized();
void CpuPresenterExposed();
// Ends the worker thread and forgets the window.
void StopCpuPresenter();

}  // namespace orbit
