// gdi_presenter_win32.h — the CPU presenter on Windows: the frame stretched
// by our own scaler (frame_scaler) into a DIB section and copied to the
// window with GDI, black around the viewport. The same picture as the OpenGL
// presenter's, and no OpenGL library loaded. Platform-internal.
#pragma once

#include <windows.h>

namespace orbit {

// The presenter itself is display_record.h's kCpuPresenter: on start it
// prepares the backend's window for presenting (false when GDI has no memory
// device context to give); each frame shows the staging buffer's first 225
// rows stretched over the viewport, placed as for OpenGL, and a frame equal
// to the one shown last is not stretched or copied again unless the window
// needs painting; a resized client area is placed afresh on the next frame.

// The window it presents into and its device context, the backend's
// (platform_win32.cpp).
HWND DemoWindow();
HDC DemoDeviceContext();

}  // namespace orbit
