// display_record.h — what every platform layer keeps about the display it
// made, and the presenter interface: the two ways a frame reaches the screen
// (OpenGL, or our own CPU stretch into the window's pixels), one of them
// chosen once by CreateDisplay. Platform-internal; no window-system types.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace orbit {

// One presenter: a table of the layer's functions for it. A null entry means
// the presenter has nothing to do for that call.
struct Presenter {
  const char* name;  // "gl" or "cpu", as PresenterName reports it
  // Makes the window that CreateDisplay opened show frames: false when it
  // cannot (the layer shows the failure box).
  bool (*start)();
  void (*present)(const std::uint8_t* staging);
  void (*drawQuad)(unsigned texture, float alpha);
  void (*resized)();  // the window's drawable changed size
  void (*exposed)();  // part of the window must be drawn again
  void (*stop)();     // at shut-down: what start made goes
};

struct DisplayRecord {
  // The display mode the picture is laid out for, and the viewport in it.
  std::int32_t windowWidth = 0, windowHeight = 0;
  std::int32_t viewportWidth = 0, viewportHeight = 0;
  std::int32_t frameWidth = 0, clearHeight = 0, visibleRows = 0;
  std::int32_t drawableWidth = -1, drawableHeight = -1;  // last size the OpenGL viewport was placed in
  WindowKind kind = WindowKind::kFullScreen;
  const Presenter* presenter = nullptr;  // null until CreateDisplay has a window
  unsigned texture = 0;                  // the OpenGL presenter's frame texture
  bool escapePressed = false;
  bool closeRequested = false;
  // Run keys pressed and not yet taken, oldest first; more are dropped.
  RunKey runKeys[8] = {};
  int runKeyCount = 0;
};

// The display the layer made: one record, kept by the code both backends
// share (platform_common.cpp) and filled in by the backend.
extern DisplayRecord displayRecord;

// The values CreateDisplay is given. In a plain window there is no mode
// switch: the picture's own size stands for the mode, so a smaller window
// shows it scaled.
inline void RecordDisplay(DisplayRecord& record, const DisplayRequest& request) {
  const bool window = request.kind == WindowKind::kWindow;
  record.windowWidth = window ? request.viewportWidth : request.windowWidth;
  record.windowHeight = window ? request.viewportHeight : request.windowHeight;
  record.viewportWidth = request.viewportWidth;
  record.viewportHeight = request.viewportHeight;
  record.frameWidth = request.frameWidth;
  record.clearHeight = request.clearHeight;
  record.visibleRows = request.visibleRows;
  record.kind = request.kind;
}

// A run key pressed (the backend's key handling): queued for TakeRunKey;
// more than the queue holds are dropped.
void QueueRunKey(RunKey key);
// Whether to show frames through OpenGL (otherwise the CPU presenter), as
// `choice` asks or, for kAuto, as the presenter probe answers.
bool UseOpenGl(PresenterChoice choice);

// --- what each backend gives the shared code -------------------------------------

// The presenter probe: true when OpenGL can only be software here, without
// asking it (the environment says so, or no GPU device node is there).
bool ProbeKnownSoftware();
// Starts the child process that asks OpenGL for its renderer; false when it
// could not be started. Called at most once.
bool StartProbeChild();
// Waits at most timeoutMs for the child's answer and ends it: the renderer
// string, "" when OpenGL gave none or the time ran out.
std::string CollectProbeChild(int timeoutMs);
// Escape held down now (not a press remembered).
bool EscapeHeld();
// The two presenters: OpenGL on the backend's context, and the CPU stretch
// into the backend's window (SDL's window surface, or a GDI bitmap).
extern const Presenter kGlPresenter;
extern const Presenter kCpuPresenter;

}  // namespace orbit
