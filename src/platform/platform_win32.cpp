// platform_win32.cpp — the platform layer on Windows: Win32 window and
// display mode, a WGL context, OpenGL 1.1 presentation of the frame, the
// multimedia timer and the asynchronous key state. No SDL.
#include "platform/platform.h"
#include "platform/gl_frame.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <mmsystem.h>
#include <GL/gl.h>

#include <cstring>

namespace orbit {

namespace {

constexpr char kWindowClassName[] = "orbit565";
constexpr char kWindowTitle[] = "orbit565";

// The display's state: what CreateDisplay was asked for and what it got.
struct DisplayState {
  std::int32_t windowWidth = 0, windowHeight = 0;
  std::int32_t viewportWidth = 0, viewportHeight = 0;
  std::int32_t frameWidth = 0, clearHeight = 0, visibleRows = 0;
  std::int32_t drawableWidth = -1, drawableHeight = -1;  // last size the viewport was placed in
  WindowKind kind = WindowKind::kFullScreen;
  HWND window = nullptr;
  HDC deviceContext = nullptr;
  HGLRC context = nullptr;
  GLuint texture = 0;
  bool modeChanged = false;      // the desktop's mode is to be restored at shut-down
  bool timerPeriodSet = false;   // timeBeginPeriod(1) is in force
  bool escapePressed = false;
  bool closeRequested = false;
};
DisplayState Display;


// Two buffers, 32-bit colour; the depth buffer is asked for but nothing is
// depth-tested.
const PIXELFORMATDESCRIPTOR kPixelFormat = {
    sizeof(PIXELFORMATDESCRIPTOR), 1, PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_DRAW_TO_WINDOW,
    PFD_TYPE_RGBA, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, PFD_MAIN_PLANE, 0, 0, 0, 0};

void ShowFailureBox() {
  DeferStopRequests(false);  // nothing left to give back: a stop request ends the process, box and all
  MessageBoxA(nullptr, "Failed!", "Error!", MB_ICONWARNING);
}

BOOL CALLBACK MonitorEnumCallback(HMONITOR monitor, HDC, LPRECT monitorRect, LPARAM data) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (GetMonitorInfoA(monitor, &info) && (info.dwFlags & MONITORINFOF_PRIMARY) != 0) {
    auto* result = reinterpret_cast<MonitorInfo*>(data);
    result->primaryWidth = monitorRect->right - monitorRect->left;
    result->primaryHeight = monitorRect->bottom - monitorRect->top;
    result->aspect = static_cast<float>(result->primaryWidth) / static_cast<float>(result->primaryHeight);
  }
  return TRUE;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETCURSOR:
      SetCursor(nullptr);  // no cursor over the demo
      return 0;
    case WM_CLOSE:
      // Full screen, the system close command (Alt+F4) does nothing; a plain
      // window's close button ends the demo like Escape.
      if (Display.kind == WindowKind::kWindow) Display.closeRequested = true;
      return 0;
    case WM_ACTIVATEAPP:
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) Display.escapePressed = true;
      return 0;
    case WM_SYSCOMMAND:
      // Neither the screen saver nor monitor power-saving while the demo runs.
      if ((wParam & 0xFFF0) == SC_SCREENSAVE || (wParam & 0xFFF0) == SC_MONITORPOWER) return 0;
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Places the viewport in the client area the system really gave us (the mode
// switch may have been refused, a maximised window may be smaller than the
// mode); run again whenever that size changes.
void UpdateViewport() {
  RECT client{};
  if (!GetClientRect(Display.window, &client)) return;
  const std::int32_t width = client.right - client.left;
  const std::int32_t height = client.bottom - client.top;
  if (width == Display.drawableWidth && height == Display.drawableHeight) return;
  Display.drawableWidth = width;
  Display.drawableHeight = height;
  const ViewportRect rect = PlaceViewport(width, height, Display.windowWidth, Display.windowHeight,
                                          Display.viewportWidth, Display.viewportHeight);
  glViewport(rect.x, rect.y, rect.width, rect.height);
}

void RestoreDisplayMode() {
  if (!Display.modeChanged) return;
  ChangeDisplaySettingsA(nullptr, 0);
  Display.modeChanged = false;
}

}  // namespace

bool StartVideo() {
  // Sleep and the timer to the millisecond: the loop sleeps out the rest of
  // each 20 ms frame, which the default 15.6 ms tick would stretch.
  Display.timerPeriodSet = timeBeginPeriod(1) == TIMERR_NOERROR;
  return GetSystemMetrics(SM_CMONITORS) > 0;
}

void HideCursor() { ShowCursor(FALSE); }

MonitorInfo MeasurePrimaryMonitor() {
  MonitorInfo info;
  EnumDisplayMonitors(nullptr, nullptr, MonitorEnumCallback, reinterpret_cast<LPARAM>(&info));
  return info;
}

// One presenter here, OpenGL: there is nothing to find out before the
// display is made.
void StartPresenterProbe(PresenterChoice /*choice*/) {}

const char* PresenterName() { return "gl"; }

const char* OpenGlRenderer() { return ""; }

bool CreateDisplay(std::int32_t windowWidth, std::int32_t windowHeight, std::int32_t viewportWidth,
                   std::int32_t viewportHeight, std::int32_t frameWidth, std::int32_t clearHeight,
                   std::int32_t visibleRows, WindowKind kind, PresenterChoice /*presenter*/) {
  Display.windowWidth = windowWidth;
  Display.windowHeight = windowHeight;
  Display.viewportWidth = viewportWidth;
  Display.viewportHeight = viewportHeight;
  Display.frameWidth = frameWidth;
  Display.clearHeight = clearHeight;
  Display.visibleRows = visibleRows;
  Display.kind = kind;
  // From here on there is a display mode and a window to give back: a stop
  // request ends the run as Escape does.
  DeferStopRequests(true);

  if (kind == WindowKind::kFullScreen) {
    DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    mode.dmBitsPerPel = 32;
    mode.dmPelsWidth = static_cast<DWORD>(windowWidth);
    mode.dmPelsHeight = static_cast<DWORD>(windowHeight);
    // Refused or not, the demo goes on: the viewport is placed in whatever
    // the window really gets.
    Display.modeChanged = ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL;
  } else {
    Display.windowWidth = viewportWidth;
    Display.windowHeight = viewportHeight;
  }

  const HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA windowClass{};
  windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kWindowClassName;
  if (RegisterClassA(&windowClass) == 0) {
    RestoreDisplayMode();
    ShowFailureBox();
    return false;
  }

  // Full screen: a borderless window over the whole primary display, in the
  // mode it really has now, so that its size does not depend on a window
  // manager carrying out a maximise request. A plain window: the viewport's
  // size plus its frame.
  const bool fullScreen = kind == WindowKind::kFullScreen;
  const DWORD style = fullScreen ? WS_POPUP | WS_VISIBLE : WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT rect{0, 0, viewportWidth, viewportHeight};
  if (fullScreen) {
    rect.right = GetSystemMetrics(SM_CXSCREEN);
    rect.bottom = GetSystemMetrics(SM_CYSCREEN);
  }
  AdjustWindowRect(&rect, style, FALSE);
  const int x = fullScreen ? rect.left : CW_USEDEFAULT;
  const int y = fullScreen ? rect.top : CW_USEDEFAULT;
  Display.window = CreateWindowExA(fullScreen ? WS_EX_APPWINDOW | WS_EX_TOPMOST : 0, kWindowClassName,
                                   kWindowTitle, style, x, y, rect.right - rect.left,
                                   rect.bottom - rect.top, nullptr, nullptr, instance, nullptr);
  if (Display.window == nullptr) {
    RestoreDisplayMode();
    ShowFailureBox();
    return false;
  }
  if (fullScreen) SetWindowPos(Display.window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

  Display.deviceContext = GetDC(Display.window);
  if (Display.deviceContext == nullptr) {
    RestoreDisplayMode();
    ExitProcess(0);
  }
  SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, 0);  // until ShutDown

  const int format = ChoosePixelFormat(Display.deviceContext, &kPixelFormat);
  if (format != 0) SetPixelFormat(Display.deviceContext, format, &kPixelFormat);
  Display.context = wglCreateContext(Display.deviceContext);
  if (Display.context == nullptr || !wglMakeCurrent(Display.deviceContext, Display.context)) {
    // No OpenGL for this window: nothing could be shown.
    if (Display.context != nullptr) wglDeleteContext(Display.context);
    Display.context = nullptr;
    ShowWindow(Display.window, SW_HIDE);
    RestoreDisplayMode();
    ShowFailureBox();
    return false;
  }

  UpdateViewport();
  GlSetUpFixedState();
  SwapBuffers(Display.deviceContext);

  Display.texture = GlCreateFrameTexture();

  ShowWindow(Display.window, fullScreen ? SW_SHOWMAXIMIZED : SW_SHOW);
  SetForegroundWindow(Display.window);
  PumpEvents();
  return true;
}

bool PresentFrame(const std::uint8_t* staging) {
  UpdateViewport();
  GlUploadFrame(Display.texture, staging, Display.frameWidth, Display.visibleRows);
  DrawTexturedQuad(Display.texture, 1.0f);
  SwapBuffers(Display.deviceContext);
  PumpEvents();
  return true;
}

void DrawTexturedQuad(unsigned texture, float alpha) {
  GlDrawFrameQuad(texture, alpha, Display.viewportWidth, Display.viewportHeight);
}

void ShutDown() {
  if (Display.context != nullptr) glFlush();
  SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, 0);
  if (Display.context != nullptr) {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(Display.context);
    Display.context = nullptr;
  }
  // The window goes with the process; the desktop gets its own mode back now.
  RestoreDisplayMode();
  if (Display.timerPeriodSet) timeEndPeriod(1);
  Display.timerPeriodSet = false;
}

void PumpEvents() {
  // Every pending message is dispatched: WindowProc sees the Escape key and
  // the close request, and the default handling validates paint requests
  // that would otherwise stay pending.
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

bool EscapePressed() {
  return Display.escapePressed || Display.closeRequested || GetAsyncKeyState(VK_ESCAPE) != 0;
}

std::uint32_t TimeMs() { return timeGetTime(); }

void SleepMs(std::uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace orbit
