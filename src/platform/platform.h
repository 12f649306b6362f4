// platform.h — the services the demo asks of its window system: the primary
// display's size, a full-screen window (or a plain one) that shows the frame
// stretched over a viewport, the millisecond clock and the keys that steer a
// run. This is the only code that talks to the window system and OpenGL:
// platform/sdl/ (SDL2) or platform/win32/ (Win32 and WGL), one of them
// chosen by the build, over what both share in this folder. System services
// that need no window (output files, stop requests, the process's start) are
// in system/.
//
// Interface first:
//   AnswerPresenterProbeIfAsked, StartPresenterProbe, StartVideo, HideCursor, MeasurePrimaryMonitor
//   CreateDisplay(DisplayRequest), PresentFrame, DrawTexturedQuad, ShutDown, PresenterName, OpenGlRenderer
//   PumpEvents, EscapePressed, TakeRunKey, TimeMs, SleepMs
//   RaiseThreadPriority, RaiseAudioThreadPriority
// CreateDisplay defers stop requests (system/stop_signals.h): from then on
// there is a display to give back.
//
// Two presenters show the same picture, on Linux and Windows alike. OpenGL,
// as described below, where the OpenGL renderer is hardware; the CPU
// presenter where it would be a software rasterizer (llvmpipe, Windows' GDI
// Generic and the like: slower than the CPU presenter and a large library to
// load) or where there is no OpenGL at all: the frame stretched with the same
// linear filter by our own integer scaler, on two threads, into the window's
// pixels (SDL's window surface; a DIB section copied with GDI on Windows).
// Which one is used is decided once, by asking OpenGL for its renderer
// string in a short-lived child process, so that the CPU path never loads an
// OpenGL library into the demo.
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

enum class PresenterChoice {
  kAuto,    // OpenGL where it is hardware, otherwise the CPU presenter
  kOpenGl,  // always OpenGL
  kCpu,     // always the CPU presenter, no OpenGL loaded
};

enum class WindowKind {
  kFullScreen,  // borderless over the whole primary display, in the requested mode where it exists
  kWindow,      // an ordinary window of the viewport's size (smaller where the screen is), no mode change
};

// First thing in main, before StartProcess: on Windows the presenter
// probe's child process is our own executable, which answers here and ends.
// Elsewhere (the child is forked) it returns at once.
void AnswerPresenterProbeIfAsked();

// Starts asking OpenGL, in a child process, for its renderer when `choice`
// is kAuto; CreateDisplay collects the answer. Call it before any thread is
// started (the child is forked). Without it, CreateDisplay asks itself.
void StartPresenterProbe(PresenterChoice choice);

// Starts the video subsystem. False when there is no display to show the demo
// on (no video driver, or only the offscreen/dummy ones).
bool StartVideo();
// No cursor over the demo's window.
void HideCursor();
MonitorInfo MeasurePrimaryMonitor();

// What the display is asked for: the mode (window size) and the viewport in
// it, in pixels; the frame's width and rows.
struct DisplayRequest {
  std::int32_t windowWidth = 0, windowHeight = 0;      // the display mode, full screen
  std::int32_t viewportWidth = 0, viewportHeight = 0;  // the picture's place in it (a window's size)
  std::int32_t frameWidth = 0;                         // pixels per staging row
  std::int32_t clearHeight = 0;                        // kept, not used
  std::int32_t visibleRows = 0;                        // staging rows shown
  WindowKind kind = WindowKind::kFullScreen;
  PresenterChoice presenter = PresenterChoice::kAuto;
};

// Opens the window and its OpenGL context, places the viewport, clears the
// screen and creates the texture. False after showing the message box
// "Failed!" (caption "Error!") when the window or context cannot be had; when
// even the box cannot be shown, one line on stderr says why both failed.
// clearHeight is accepted and kept but not used. With the CPU presenter the
// window has no OpenGL context and its surface is cleared instead.
//
// Full screen, the window covers the primary display. Where the display has
// the requested mode it is switched to it; otherwise the desktop's own mode
// stays and the picture is drawn as the mode would have shown it: the mode
// scaled to the screen, aspect kept, and centred (see PlaceViewport). A plain
// window larger than the screen's usable area is shrunk to fit, aspect kept.
bool CreateDisplay(const DisplayRequest& request);
// The presenter CreateDisplay chose, "gl" or "cpu" ("" before), and the
// OpenGL renderer string that decided it ("" when OpenGL was not asked).
const char* PresenterName();
const char* OpenGlRenderer();
// Shows the staging buffer's first visibleRows rows, swaps buffers and drains
// pending events. Always true.
bool PresentFrame(const std::uint8_t* staging);
// Draws `texture` over the viewport with colour (1, 1, 1, alpha). OpenGL
// presenter only.
void DrawTexturedQuad(unsigned texture, float alpha);
// Flushes OpenGL, lets the screen saver run again and gives the display back
// (window closed, the desktop's mode restored).
void ShutDown();

// Drains pending window-system events without acting on them, except that an
// Escape press is remembered (and, in a plain window, a close request).
void PumpEvents();
// True while Escape is held or once it has been pressed.
bool EscapePressed();
// The keys that steer a live run, besides Escape: Space pauses and resumes,
// Left and Right seek back and forward, Home plays again from the start.
enum class RunKey { kNone, kPause, kBack, kForward, kRestart };
// The next of those pressed (seen by PumpEvents or PresentFrame) and not yet
// taken, oldest first; kNone when there is none. A held arrow repeats; Space
// and Home do not.
RunKey TakeRunKey();
// Milliseconds since an arbitrary origin; wraps after 2^32.
std::uint32_t TimeMs();
void SleepMs(std::uint32_t milliseconds);

// Scheduling asked of the system, as a media player asks it: the frame loop
// and the scaler's worker above ordinary processes (a lower nice value, or a
// higher thread priority on Windows), the sound device's callback thread at
// real-time priority (SCHED_RR, through RLIMIT_RTPRIO or else rtkit). Where
// the system refuses, nothing changes and nothing is said.
enum class ThreadPriority { kMediaPlayer };
// For the calling thread.
void RaiseThreadPriority(ThreadPriority priority);
// For the audio library's callback thread, by its kernel thread id (as
// MusicAudioThread gives it; 0 or 1, unknown, does nothing). Nothing on
// Windows, where the audio library raises its own thread.
void RaiseAudioThreadPriority(std::int64_t thread);

}  // namespace orbit
