// gdi_presenter_win32.h — the CPU presenter on Windows: the frame stretched
// by our own scaler (frame_scaler) into a DIB section and copied to the
// window with GDI, black around the viewport. The same picture as the OpenGL
// presenter's, and no OpenGL library loaded. Platform-internal.
#pragma once

#include <windows.h>

#include <cstdint>

namespace orbit {

// Prepares `window` (its device context `deviceContext`) for presenting; the
// viewport is placed as for OpenGL. False when GDI has no memory device
// context to give.
bool StartGdiPresenter(HWND window, HDC deviceContext, std::int32_t windowWidth, std::int32_t windowHeight,
                       std::int32_t viewportWidth, std::int32_t viewportHeight);
// Shows the staging buffer's first 225 rows (400 RGBA pixels per row)
// stretched over the viewport. A frame equal to the one shown last is not
// stretched or copied again unless the window needs painting.
void GdiPresentFrame(const std::uint8_t* staging);
// Window messages: the client area changed size (placed afresh on the next
// frame); the window must be painted again (bars and picture, next frame).
void GdiPresenterResized();
void GdiPresenterExposed();
// Ends the worker thread and releases the bitmap.
void StopGdiPresenter();

}  // namespace orbit
