// display_record.h — what every platform layer keeps about the display it
// made, and the presenter interface: the two ways a frame reaches the screen
// (OpenGL, or our own CPU stretch into the window's pixels), one of them
// chosen once by CreateDisplay. Platform-internal; no window-system types.
#pragma once

#include <cstdint>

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

// What the layers' key handling shares: a run key queued, and the oldest taken.
inline void QueueRunKey(DisplayRecord& record, RunKey key) {
  if (key == RunKey::kNone || record.runKeyCount == static_cast<int>(sizeof record.runKeys / sizeof record.runKeys[0])) {
    return;
  }
  record.runKeys[record.runKeyCount++] = key;
}
inline RunKey TakeQueuedRunKey(DisplayRecord& record) {
  if (record.runKeyCount == 0) return RunKey::kNone;
  const RunKey key = record.runKeys[0];
  for (int i = 1; i < record.runKeyCount; ++i) record.runKeys[i - 1] = record.runKeys[i];
  --record.runKeyCount;
  return key;
}

// The values CreateDisplay is given. In a plain window there is no mode
// switch: the picture's own size stands for the mode, so a smaller window
// shows it scaled.
inline void RecordDisplay(DisplayRecord& record, std::int32_t windowWidth, std::int32_t windowHeight,
                          std::int32_t viewportWidth, std::int32_t viewportHeight, std::int32_t frameWidth,
                          std::int32_t clearHeight, std::int32_t visibleRows, WindowKind kind) {
  const bool window = kind == WindowKind::kWindow;
  record.windowWidth = window ? viewportWidth : windowWidth;
  record.windowHeight = window ? viewportHeight : windowHeight;
  record.viewportWidth = viewportWidth;
  record.viewportHeight = viewportHeight;
  record.frameWidth = frameWidth;
  record.clearHeight = clearHeight;
  record.visibleRows = visibleRows;
  record.kind = kind;
}

// What PresentFrame and DrawTexturedQuad ask of the chosen presenter, in
// every layer alike.
inline void PresentThrough(const DisplayRecord& record, const std::uint8_t* staging) {
  record.presenter->present(staging);
}
inline void DrawQuadThrough(const DisplayRecord& record, unsigned texture, float alpha) {
  if (record.presenter != nullptr && record.presenter->drawQuad != nullptr) record.presenter->drawQuad(texture, alpha);
}

}  // namespace orbit
