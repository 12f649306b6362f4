// platform.h — the services the demo asks of its system: the primary
// display's size, a full-screen window with an OpenGL context that shows the
// frame as one stretched texture, the millisecond clock and the Escape key.
// This is the only code that talks to the window system and OpenGL: SDL2 in
// platform.cpp, Win32 and WGL in platform_win32.cpp, one of them chosen by the
// build.
//
// Interface first:
//   StartVideo, HideCursor, MeasurePrimaryMonitor
//   CreateDisplay, PresentFrame, DrawTexturedQuad, ShutDown
//   PumpEvents, EscapePressed, TimeMs, SleepMs
//
// Presentation: the staging buffer (400 RGBA pixels per row, bytes red, green,
// blue, alpha) is copied row by row into the top-left corner of a 512 x 512
// RGBA texture image that is otherwise opaque black, uploaded whole and drawn
// as one quad over the viewport with linear filtering, texture coordinates
// (0, 0)..(400/512, 224/512).
#pragma once

#include <cstdint>

#include "platform/display_layout.h"

namespace orbit {

inline constexpr int kTextureImageSize = 512;       // texels per side
inline constexpr float kTexCoordRight = 0.78125f;   // 400 / 512
inline constexpr float kTexCoordBottom = 0.4375f;   // 224 / 512

// The primary display's rectangle.
struct MonitorInfo {
  std::int32_t primaryWidth = 0;
  std::int32_t primaryHeight = 0;
  float aspect = 0.0f;  // primaryWidth / primaryHeight in single precision
};

enum class WindowKind {
  kFullScreen,  // borderless, on the primary display, in the requested mode where it exists
  kWindow,      // an ordinary window of the viewport's size, no mode change
};

// Starts the video subsystem. False when there is no display to show the demo
// on (no video driver, or only the offscreen/dummy ones).
bool StartVideo();
// No cursor over the demo's window.
void HideCursor();
MonitorInfo MeasurePrimaryMonitor();

// Opens the window and its OpenGL context, places the viewport, clears the
// screen and creates the texture. Returns 1, or 0 after showing the message
// box "Failed!" (caption "Error!") when the window or context cannot be had.
// clearHeight is accepted and kept but not used.
int CreateDisplay(std::int32_t windowWidth, std::int32_t windowHeight, std::int32_t viewportWidth,
                  std::int32_t viewportHeight, std::int32_t frameWidth, std::int32_t clearHeight,
                  std::int32_t visibleRows, WindowKind kind);
// Shows the staging buffer's first visibleRows rows, swaps buffers and drains
// pending events. Always returns 1.
int PresentFrame(const std::uint8_t* staging);
// Draws `texture` over the viewport with colour (1, 1, 1, alpha).
void DrawTexturedQuad(unsigned texture, float alpha);
// Flushes OpenGL, lets the screen saver run again and gives the display back
// (window closed, the desktop's mode restored).
void ShutDown();

// Drains pending window-system events without acting on them, except that an
// Escape press is remembered (and, in a plain window, a close request).
void PumpEvents();
// True while Escape is held or once it has been pressed.
bool EscapePressed();
// Milliseconds since an arbitrary origin; wraps after 2^32.
std::uint32_t TimeMs();
void SleepMs(std::uint32_t milliseconds);

}  // namespace orbit
