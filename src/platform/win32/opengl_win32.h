// opengl_win32.h — OpenGL on Windows, loaded only when it is used:
// opengl32.dll is opened at run time (it is not linked), so that the CPU
// presenter runs without it; and the question which renderer it has is asked
// by a child process of our own executable, so that the answer costs the
// demo no library either. Platform-internal.
#pragma once

#include <windows.h>

#include <string>

namespace orbit {

// A current OpenGL context on `deviceContext` (two buffers, 32-bit colour)
// with gl_frame's entry points found. Null when any step fails, with the
// step and the system's reason in *why.
HGLRC CreateOpenGlContext(HDC deviceContext, std::string* why);
void DeleteOpenGlContext(HGLRC context);

// The presenter probe's child (StartProbeChild, CollectProbeChild,
// AnswerPresenterProbeIfAsked) is in opengl_win32.cpp too: see
// display_record.h and platform.h.

}  // namespace orbit
