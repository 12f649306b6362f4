// cpu_presenter_sdl.h — the frame shown without OpenGL: stretched on the CPU
// (frame_scaler) straight into the window's own surface, with black around
// the viewport, and handed to the window system. The same picture as the
// OpenGL presenter's, without loading an OpenGL driver. Platform-internal.
#pragma once

#include <SDL.h>

namespace orbit {

// The presenter itself is display_record.h's kCpuPresenter: on start it
// prepares the backend's window (created without SDL_WINDOW_OPENGL) and
// clears it to black, false with SDL's error set when the window has no
// surface to draw into; each frame shows the staging buffer's first 225 rows
// stretched over the viewport, and a frame equal to the one shown last is
// neither stretched nor handed over again unless the window was exposed;
// after a size change the surface is placed and filled afresh.

// The window it presents into, the backend's (platform_sdl.cpp).
SDL_Window* DemoWindow();

}  // namespace orbit
