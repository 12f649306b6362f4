// platform_win32.cpp — the platform layer on Windows: Win32 window and
// display mode, the two presenters on it (OpenGL through WGL, or the CPU
// stretch shown with GDI), the multimedia timer and the asynchronous key
// state. No SDL.
#include "platform/platform.h"

#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <string>

#include "platform/display_record.h"
#include "platform/gl_frame.h"
#include "platform/win32/gdi_presenter_win32.h"
#include "platform/win32/opengl_win32.h"
#include "system/stop_signals.h"

namespace orbit {

namespace {

constexpr wchar_t kWindowClassName[] = L"orbit565";
constexpr wchar_t kWindowTitle[] = L"orbit565";
constexpr DWORD kPlainWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// What Windows gave for the display (displayRecord holds what was asked).
struct Win32Display {
  HWND window = nullptr;
  HDC deviceContext = nullptr;
  HGLRC context = nullptr;       // the OpenGL presenter's
  bool modeChanged = false;      // the desktop's mode is to be restored at shut-down
  bool timerPeriodSet = false;   // timeBeginPeriod(1) is in force
};
Win32Display display;

// The box for a display that could not be had, its reason on stderr first
// (the box carries none); where even the box cannot be shown, a second line
// says so.
void ShowFailureBox(DWORD why) {
  DeferStopRequests(false);  // nothing left to give back: a stop request ends the process, box and all
  std::fprintf(stderr, "orbit565: Failed! The window could not be opened (error %lu)\n", why);
  std::fflush(stderr);
  if (MessageBoxW(nullptr, L"Failed!", L"Error!", MB_ICONWARNING) == 0) {
    std::fprintf(stderr, "orbit565: nor could the message box be shown (error %lu)\n", GetLastError());
  }
}

BOOL CALLBACK MonitorEnumCallback(HMONITOR monitor, HDC, LPRECT monitorRect, LPARAM data) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (GetMonitorInfoW(monitor, &info) && (info.dwFlags & MONITORINFOF_PRIMARY) != 0) {
    auto* result = reinterpret_cast<MonitorInfo*>(data);
    result->primaryWidth = monitorRect->right - monitorRect->left;
    result->primaryHeight = monitorRect->bottom - monitorRect->top;
    result->aspect = static_cast<float>(result->primaryWidth) / static_cast<float>(result->primaryHeight);
  }
  return TRUE;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DisplayRecord& r = displayRecord;
  switch (message) {
    case WM_SETCURSOR:
      SetCursor(nullptr);  // no cursor over the demo
      return 0;
    case WM_CLOSE:
      // Full screen, the system close command (Alt+F4) does nothing; a plain
      // window's close button ends the demo like Escape.
      if (r.kind == WindowKind::kWindow) r.closeRequested = true;
      return 0;
    case WM_ACTIVATEAPP:
      return 0;
    case WM_KEYDOWN: {
      const bool repeat = (lParam & (LPARAM{1} << 30)) != 0;  // the key was already down
      if (wParam == VK_ESCAPE) r.escapePressed = true;
      if (wParam == VK_SPACE && !repeat) QueueRunKey(RunKey::kPause);
      if (wParam == VK_HOME && !repeat) QueueRunKey(RunKey::kRestart);
      if (wParam == VK_LEFT) QueueRunKey(RunKey::kBack);
      if (wParam == VK_RIGHT) QueueRunKey(RunKey::kForward);
      return 0;
    }
    case WM_SYSCOMMAND:
      // Neither the screen saver nor monitor power-saving while the demo runs.
      if ((wParam & 0xFFF0) == SC_SCREENSAVE || (wParam & 0xFFF0) == SC_MONITORPOWER) return 0;
      break;
    case WM_SIZE:
      if (r.presenter != nullptr && r.presenter->resized != nullptr) r.presenter->resized();
      break;
    case WM_PAINT:
      // The default handling validates the area; the presenter paints it
      // with the next frame.
      if (r.presenter != nullptr && r.presenter->exposed != nullptr) r.presenter->exposed();
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

RECT ClientRect() {
  RECT client{};
  GetClientRect(display.window, &client);
  return client;
}

// The OpenGL presenter: a WGL context on the window, the frame as one texture.
bool StartGlPresenter() {
  std::string why;
  display.context = CreateOpenGlContext(display.deviceContext, &why);
  if (display.context == nullptr) return false;
  const RECT client = ClientRect();
  GlStartPresenting(client.right, client.bottom);
  SwapBuffers(display.deviceContext);
  return true;
}

void GlPresent(const std::uint8_t* staging) {
  // A maximised window may be smaller than the mode: the viewport goes where
  // the client area really is.
  const RECT client = ClientRect();
  GlShowFrame(staging, client.right, client.bottom);
  SwapBuffers(display.deviceContext);
}

void StopGlPresenter() {
  if (display.context == nullptr) return;
  GlFlush();
  DeleteOpenGlContext(display.context);
  display.context = nullptr;
}

void SwitchDisplayMode(std::int32_t width, std::int32_t height) {
  DEVMODEW mode{};
  mode.dmSize = sizeof(mode);
  mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  mode.dmBitsPerPel = 32;
  mode.dmPelsWidth = static_cast<DWORD>(width);
  mode.dmPelsHeight = static_cast<DWORD>(height);
  // Refused or not, the demo goes on: the viewport is placed in whatever the
  // window really gets.
  display.modeChanged = ChangeDisplaySettingsW(&mode, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL;
}

void RestoreDisplayMode() {
  if (!display.modeChanged) return;
  ChangeDisplaySettingsW(nullptr, 0);
  display.modeChanged = false;
}

// The outer rectangle of a plain window: its client area the viewport's
// size, or where that and the frame would not fit the work area (the screen
// less the task bar), the largest size of the same aspect ratio that does;
// centred in the work area.
RECT PlainWindowRect(std::int32_t viewportWidth, std::int32_t viewportHeight) {
  RECT work{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
    work = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, kPlainWindowStyle, FALSE, 0);
  const LONG frameWidth = frame.right - frame.left, frameHeight = frame.bottom - frame.top;
  const LONG workWidth = work.right - work.left, workHeight = work.bottom - work.top;
  const WindowSize client = FitWithin(viewportWidth, viewportHeight, workWidth - frameWidth, workHeight - frameHeight);
  const LONG width = client.width + frameWidth, height = client.height + frameHeight;
  const LONG x = work.left + (workWidth - width) / 2, y = work.top + (workHeight - height) / 2;
  return RECT{x, y, x + width, y + height};
}

// Full screen: a borderless window over the whole primary display, in the
// mode it really has now, so that its size does not depend on a window
// manager carrying out a maximise request. A plain window: see PlainWindowRect.
bool CreateDemoWindow(const DisplayRecord& r) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  // The executable's icon (resource 1), for the title bar, the task bar and
  // Alt+Tab; none where the build has no icon.
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  windowClass.lpszClassName = kWindowClassName;
  if (RegisterClassW(&windowClass) == 0) return false;

  const bool fullScreen = r.kind == WindowKind::kFullScreen;
  const DWORD style = fullScreen ? WS_POPUP | WS_VISIBLE : kPlainWindowStyle;
  RECT rect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (fullScreen) {
    AdjustWindowRectEx(&rect, style, FALSE, WS_EX_APPWINDOW | WS_EX_TOPMOST);
  } else {
    rect = PlainWindowRect(r.viewportWidth, r.viewportHeight);
  }
  display.window = CreateWindowExW(fullScreen ? WS_EX_APPWINDOW | WS_EX_TOPMOST : 0, kWindowClassName, kWindowTitle,
                                   style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                                   nullptr, nullptr, instance, nullptr);
  if (display.window == nullptr) return false;
  if (fullScreen) SetWindowPos(display.window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return true;
}

}  // namespace

const Presenter kGlPresenter{"gl", StartGlPresenter, GlPresent, GlDrawQuad, nullptr, nullptr, StopGlPresenter};

HWND DemoWindow() { return display.window; }
HDC DemoDeviceContext() { return display.deviceContext; }

bool StartVideo() {
  // Sleep and the timer to the millisecond: the loop sleeps out the rest of
  // each 20 ms frame, which the default 15.6 ms tick would stretch.
  display.timerPeriodSet = timeBeginPeriod(1) == TIMERR_NOERROR;
  if (GetSystemMetrics(SM_CMONITORS) < 1 || GetDesktopWindow() == nullptr) return false;
  // Where the window system has no display to put windows on (wine without
  // an X server), a top-level window cannot be created.
  const HWND test = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
  if (test == nullptr) return false;
  DestroyWindow(test);
  return true;
}

void HideCursor() { ShowCursor(FALSE); }

MonitorInfo MeasurePrimaryMonitor() {
  MonitorInfo info;
  EnumDisplayMonitors(nullptr, nullptr, MonitorEnumCallback, reinterpret_cast<LPARAM>(&info));
  return info;
}

bool CreateDisplay(const DisplayRequest& request) {
  DisplayRecord& r = displayRecord;
  RecordDisplay(r, request);
  const Presenter* chosen = UseOpenGl(request.presenter) ? &kGlPresenter : &kCpuPresenter;
  // From here on there is a display mode and a window to give back: a stop
  // request ends the run as Escape does.
  DeferStopRequests(true);
  if (r.kind == WindowKind::kFullScreen) SwitchDisplayMode(r.windowWidth, r.windowHeight);
  if (!CreateDemoWindow(r)) {
    const DWORD why = GetLastError();
    RestoreDisplayMode();
    ShowFailureBox(why);
    return false;
  }
  display.deviceContext = GetDC(display.window);
  if (display.deviceContext == nullptr) {
    const DWORD why = GetLastError();
    DestroyWindow(display.window);
    display.window = nullptr;
    RestoreDisplayMode();
    ShowFailureBox(why);
    return false;
  }
  // The display and the system stay on while the demo plays, though no key
  // is pressed: a request of this thread, which ShutDown withdraws and which
  // ends with the process however it ends (unlike a system-wide switch of the
  // screen saver).
  SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);

  r.presenter = chosen;
  if (!chosen->start()) {
    // Nothing could be shown in this window.
    const DWORD why = GetLastError();
    chosen->stop();
    r.presenter = nullptr;
    ShowWindow(display.window, SW_HIDE);
    RestoreDisplayMode();
    ShowFailureBox(why);
    return false;
  }
  ShowWindow(display.window, r.kind == WindowKind::kFullScreen ? SW_SHOWMAXIMIZED : SW_SHOW);
  SetForegroundWindow(display.window);
  PumpEvents();
  return true;
}

void ShutDown() {
  SetThreadExecutionState(ES_CONTINUOUS);
  if (displayRecord.presenter != nullptr) displayRecord.presenter->stop();
  displayRecord.presenter = nullptr;
  // The window goes with the process; the desktop gets its own mode back now.
  RestoreDisplayMode();
  if (display.timerPeriodSet) timeEndPeriod(1);
  display.timerPeriodSet = false;
}

void PumpEvents() {
  // Every pending message is dispatched: WindowProc sees the Escape key and
  // the close request, and the default handling validates paint requests
  // that would otherwise stay pending.
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

bool EscapeHeld() {
  // Only the "held now" bit: the low bit says the key went down at some time
  // since the last call, in any program, before the demo was even started.
  return (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0;
}

std::uint32_t TimeMs() { return timeGetTime(); }

void SleepMs(std::uint32_t milliseconds) { Sleep(milliseconds); }

void RaiseThreadPriority(ThreadPriority /*priority*/) {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
}

void RaiseAudioThreadPriority(std::int64_t /*thread*/) {}

}  // namespace orbit
