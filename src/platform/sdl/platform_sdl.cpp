// platform_sdl.cpp — the platform layer on SDL2: the window and full-screen
// mode, the two presenters on it (OpenGL 1.x through gl_frame, or the CPU
// stretch into the window's surface where OpenGL is only software), the
// presenter probe's forked child, SDL's clock and keyboard.
#include "platform/platform.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__linux__)
#include <dlfcn.h>
#endif

#include "platform/sdl/cpu_presenter_sdl.h"
#include "platform/display_record.h"
#include "platform/gl_frame.h"
#include "platform/presenter_choice.h"
#include "platform/sdl/cpu_presenter_sdl.h"
#include "system/stop_signals.h"

namespace orbit {

namespace {

// What SDL gave for the display (displayRecord holds what was asked).
struct SdlDisplay {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;  // the OpenGL presenter's
};
SdlDisplay display;

// The presenter probe's child, forked: its pid and our end of its pipe.
struct ProbeChild {
  pid_t pid = -1;
  int pipe = -1;
};
ProbeChild probe;

[[noreturn]] void RunProbeChild(int out) {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) dup2(null, 2);  // driver chatter stays out of the demo's stderr
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) == 0) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    const char* missing = nullptr;
    if (window != nullptr && SDL_GL_CreateContext(window) != nullptr &&
        GlLoadFunctions(SDL_GL_GetProcAddress, &missing)) {
      const char* name = GlRendererName();
      if (write(out, name, std::strlen(name)) < 0) _exit(1);
    }
  }
  _exit(0);
}

// The box for a window that could not be had. `why` is the window system's
// reason, kept before the box's own attempt overwrites it.
void ShowFailureBox(const std::string& why) {
  // Nothing is left to give back: a stop request ends the process at once,
  // and the process SDL forks to show the box on X11 goes with it.
  DeferStopRequests(false);
  const std::string cause = why.empty() ? "the window system gave no reason" : why;
  const std::string text = "Failed!\n\nThe window could not be opened: " + cause;
  TieChildrenToProcess(true);
  // The reason goes to stderr first, where the box cannot be seen or waits
  // for a click.
  std::fprintf(stderr, "orbit565: Failed! The window could not be opened (%s)\n", cause.c_str());
  std::fflush(stderr);
  const int shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "Error!", text.c_str(), nullptr);
  TieChildrenToProcess(false);
  if (shown != 0) std::fprintf(stderr, "orbit565: nor could the message box be shown (%s)\n", SDL_GetError());
}

// The OpenGL presenter: a context on the window, the frame as one texture.
bool StartGlPresenter() {
  display.context = SDL_GL_CreateContext(display.window);
  if (display.context == nullptr || SDL_GL_MakeCurrent(display.window, display.context) != 0) return false;
  const char* missing = nullptr;
  if (!GlLoadFunctions(SDL_GL_GetProcAddress, &missing)) {
    SDL_SetError("OpenGL has no %s", missing);
    return false;
  }
  PumpEvents();
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(display.window, &width, &height);
  GlStartPresenting(width, height);
  SDL_GL_SwapWindow(display.window);
  return true;
}

void GlPresent(const std::uint8_t* staging) {
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(display.window, &width, &height);
  GlShowFrame(staging, width, height);
  SDL_GL_SwapWindow(display.window);
}

void StopGlPresenter() {
  if (display.context == nullptr) return;
  GlFlush();
  SDL_GL_DeleteContext(display.context);
  display.context = nullptr;
}

// Where the window goes and how large it is.
struct WindowPlan {
  int x = SDL_WINDOWPOS_CENTERED_DISPLAY(0), y = SDL_WINDOWPOS_CENTERED_DISPLAY(0);
  int width = 0, height = 0;
  Uint32 flags = 0;
  SDL_DisplayMode mode{};
  bool modeExists = false;  // the display has the requested mode: switch to it
};

WindowPlan PlanWindow(const DisplayRecord& r) {
  WindowPlan plan;
  plan.width = r.viewportWidth;
  plan.height = r.viewportHeight;
  if (r.kind == WindowKind::kFullScreen) {
    // The requested mode where the display has it. Otherwise the desktop's
    // own mode stays, and the window is made the display's size itself: with
    // no window manager to enlarge it, a window of the mode's size would cover
    // only part of the screen.
    const SDL_DisplayMode wanted{SDL_PIXELFORMAT_UNKNOWN, r.windowWidth, r.windowHeight, 0, nullptr};
    plan.modeExists = SDL_GetClosestDisplayMode(0, &wanted, &plan.mode) != nullptr &&
                      plan.mode.w == r.windowWidth && plan.mode.h == r.windowHeight;
    plan.flags = SDL_WINDOW_BORDERLESS | (plan.modeExists ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP);
    plan.width = r.windowWidth;
    plan.height = r.windowHeight;
    SDL_Rect bounds{};
    if (!plan.modeExists && SDL_GetDisplayBounds(0, &bounds) == 0 && bounds.w > 0 && bounds.h > 0) {
      plan.x = bounds.x;
      plan.y = bounds.y;
      plan.width = bounds.w;
      plan.height = bounds.h;
    }
  } else {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
      const WindowSize fitted = FitWithin(r.viewportWidth, r.viewportHeight, usable.w, usable.h);
      plan.width = fitted.width;
      plan.height = fitted.height;
    }
  }
  return plan;
}

// The frame a window manager or the client's own decorations add around a
// plain window is known only once the window is shown, if at all: X11 window
// managers report it then (_NET_FRAME_EXTENTS), while SDL's Wayland driver
// (whose title bar libdecor draws) and weston's XWayland window manager do
// not. A window that would not fit the usable area with its frame is made
// smaller, aspect kept, and placed inside. Where a Wayland session leaves the
// frame unknown, room is kept for a title bar and a shadow.
constexpr int kUnknownFrameTop = 64;   // title bar and shadow, where the frame is not reported
constexpr int kUnknownFrameSide = 40;  // shadow and border on the other sides
constexpr int kFrameWaitMs = 200;      // for the window manager to report its frame

void FitDecoratedWindow(SDL_Window* window, const DisplayRecord& r) {
  SDL_Rect usable{};
  if (r.kind != WindowKind::kWindow || SDL_GetDisplayUsableBounds(0, &usable) != 0) return;
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  // Only a window that nearly fills the area can be too big with its frame.
  if (width + 2 * kUnknownFrameSide <= usable.w && height + kUnknownFrameTop + kUnknownFrameSide <= usable.h) return;
  const bool wayland = std::strcmp(SDL_GetCurrentVideoDriver(), "wayland") == 0;
  const bool waylandSession = wayland || std::getenv("WAYLAND_DISPLAY") != nullptr;
  int top = 0, left = 0, bottom = 0, right = 0;
  bool known = false;
  for (int waited = 0; !wayland && !known && waited < kFrameWaitMs; waited += 10) {
    SDL_PumpEvents();
    known = SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) == 0 && top + left + bottom + right > 0;
    if (!known) SDL_Delay(10);
  }
  if (!known) {
    top = left = bottom = right = 0;
    if (waylandSession) {
      top = kUnknownFrameTop;
      left = right = bottom = kUnknownFrameSide;
    }
  }
  const WindowSize fitted = FitWithin(r.viewportWidth, r.viewportHeight, usable.w - left - right,
                                      usable.h - top - bottom);
  if (fitted.width >= width && fitted.height >= height) return;
  SDL_SetWindowSize(window, fitted.width, fitted.height);
  if (!wayland) SDL_SetWindowPosition(window, usable.x + left, usable.y + top);
}

#if defined(__linux__)
void QuietWayland(const char* /*format*/, va_list /*arguments*/) {}

// SDL tries a Wayland compositor first, and the Wayland client library logs
// each one it cannot reach ("XDG_RUNTIME_DIR is invalid or not set") to
// stderr. Its log hook is set here, on the same library that SDL loads later;
// SDL reports a failed connection itself.
void QuietWaylandClient() {
  void* library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) return;
  using SetHandler = void (*)(void (*)(const char*, va_list));
  if (void* symbol = dlsym(library, "wl_log_set_handler_client")) {
    reinterpret_cast<SetHandler>(symbol)(QuietWayland);
  }
}
#else
void QuietWaylandClient() {}
#endif

bool IsRealVideoDriver(const char* driver) {
  return driver != nullptr && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

}  // namespace

const Presenter kGlPresenter{"gl", StartGlPresenter, GlPresent, GlDrawQuad, nullptr, nullptr, StopGlPresenter};

SDL_Window* DemoWindow() { return display.window; }

void AnswerPresenterProbeIfAsked() {}  // the child is forked: RunProbeChild

bool ProbeKnownSoftware() {
  // Without a GPU device node OpenGL can only be software: no need to load
  // it to hear so. ORBIT565_GPU_NODES names another directory to look in
  // than /dev, for tests.
  const char* deviceRoot = std::getenv("ORBIT565_GPU_NODES");
  return SoftwareRenderingRequested(std::getenv("LIBGL_ALWAYS_SOFTWARE"), std::getenv("GALLIUM_DRIVER")) ||
         !GpuDeviceNodePresent(deviceRoot != nullptr ? deviceRoot : "/dev");
}

bool StartProbeChild() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  std::fflush(nullptr);
  TieChildrenToProcess(true);  // a stop request may end the demo while the probe waits for OpenGL
  const pid_t child = fork();
  TieChildrenToProcess(false);
  if (child == 0) {
    close(ends[0]);
    RunProbeChild(ends[1]);
  }
  close(ends[1]);
  if (child < 0) {
    close(ends[0]);
    return false;
  }
  probe.pid = child;
  probe.pipe = ends[0];
  return true;
}

std::string CollectProbeChild(int timeoutMs) {
  std::string renderer;
  char buffer[256];
  int waited = 0;
  for (;;) {
    pollfd ready{probe.pipe, POLLIN, 0};
    const int start = static_cast<int>(SDL_GetTicks());
    const int polled = poll(&ready, 1, timeoutMs - waited);
    waited += static_cast<int>(SDL_GetTicks()) - start;
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) {
      kill(probe.pid, SIGKILL);
      renderer.clear();
      break;
    }
    const ssize_t n = read(probe.pipe, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    renderer.append(buffer, static_cast<std::size_t>(n));
  }
  close(probe.pipe);
  while (waitpid(probe.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  probe = ProbeChild{};
  return renderer;
}

bool StartVideo() {
  // Stop requests from outside are the shell's to handle (CatchStopRequests);
  // SDL would turn them into close requests, which full screen ignores.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  QuietWaylandClient();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  if (!IsRealVideoDriver(SDL_GetCurrentVideoDriver()) || SDL_GetNumVideoDisplays() < 1) {
    SDL_Quit();
    return false;
  }
  return true;
}

void HideCursor() { SDL_ShowCursor(SDL_DISABLE); }

MonitorInfo MeasurePrimaryMonitor() {
  MonitorInfo info;
  SDL_Rect bounds{};
  if (SDL_GetDisplayBounds(0, &bounds) == 0) {
    info.primaryWidth = bounds.w;
    info.primaryHeight = bounds.h;
    info.aspect = static_cast<float>(bounds.w) / static_cast<float>(bounds.h);
  }
  return info;
}

bool CreateDisplay(const DisplayRequest& request) {
  DisplayRecord& r = displayRecord;
  RecordDisplay(r, request);
  const Presenter* chosen = UseOpenGl(request.presenter) ? &kGlPresenter : &kCpuPresenter;

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);  // nothing is depth-tested

  // From here on there is a window, and perhaps a display mode, to give
  // back: a stop request ends the run as Escape does.
  DeferStopRequests(true);
  WindowPlan plan = PlanWindow(r);
  plan.flags |= SDL_WINDOW_HIDDEN | (chosen == &kGlPresenter ? static_cast<Uint32>(SDL_WINDOW_OPENGL) : 0u);
  display.window = SDL_CreateWindow("orbit565", plan.x, plan.y, plan.width, plan.height, plan.flags);
  if (display.window == nullptr) {
    ShowFailureBox(SDL_GetError());
    return false;
  }
  if (plan.modeExists && SDL_SetWindowDisplayMode(display.window, &plan.mode) != 0) {
    // The mode cannot be had after all: the desktop's own, which the
    // viewport's placement makes up for.
    SDL_SetWindowFullscreen(display.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
  SDL_DisableScreenSaver();  // until ShutDown
  SDL_ShowWindow(display.window);
  SDL_RaiseWindow(display.window);
  FitDecoratedWindow(display.window, r);

  displayRecord.presenter = chosen;
  if (!chosen->start()) {
    const std::string why = SDL_GetError();
    if (chosen->stop != nullptr) chosen->stop();
    displayRecord.presenter = nullptr;
    SDL_DestroyWindow(display.window);
    display.window = nullptr;
    ShowFailureBox(why);
    return false;
  }
  PumpEvents();
  return true;
}

void ShutDown() {
  SDL_EnableScreenSaver();
  if (displayRecord.presenter != nullptr) displayRecord.presenter->stop();
  displayRecord.presenter = nullptr;
  if (display.window != nullptr) SDL_DestroyWindow(display.window);
  display.window = nullptr;
  SDL_Quit();
}

void PumpEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    DisplayRecord& r = displayRecord;
    if (event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
      r.escapePressed = true;
    } else if (event.type == SDL_KEYDOWN) {
      const bool repeat = event.key.repeat != 0;
      switch (event.key.keysym.scancode) {
        case SDL_SCANCODE_SPACE: if (!repeat) QueueRunKey(RunKey::kPause); break;
        case SDL_SCANCODE_HOME: if (!repeat) QueueRunKey(RunKey::kRestart); break;
        case SDL_SCANCODE_LEFT: QueueRunKey(RunKey::kBack); break;
        case SDL_SCANCODE_RIGHT: QueueRunKey(RunKey::kForward); break;
        default: break;
      }
    } else if (event.type == SDL_QUIT && r.kind == WindowKind::kWindow) {
      r.closeRequested = true;  // full screen ignores the close request
    } else if (event.type == SDL_WINDOWEVENT && r.presenter != nullptr) {
      const Uint8 what = event.window.event;
      if (what == SDL_WINDOWEVENT_SIZE_CHANGED && r.presenter->resized != nullptr) r.presenter->resized();
      if (what == SDL_WINDOWEVENT_EXPOSED && r.presenter->exposed != nullptr) r.presenter->exposed();
    }
  }
}

bool EscapeHeld() { return SDL_GetKeyboardState(nullptr)[SDL_SCANCODE_ESCAPE] != 0; }

std::uint32_t TimeMs() { return SDL_GetTicks(); }

void SleepMs(std::uint32_t milliseconds) { SDL_Delay(milliseconds); }

void RaiseThreadPriority(ThreadPriority /*priority*/) { SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH); }

void RaiseAudioThreadPriority(std::int64_t thread) {
#if defined(__linux__)
  if (thread <= 1) return;
  // SCHED_RR at the priority rtkit grants by default (20), or RLIMIT_RTPRIO's
  // if lower, asked for directly where the process may (that limit, or the
  // capability); SDL asks rtkit only. Not passed on to child processes.
  constexpr int kAudioRealtimePriority = 20;
  rlimit limit{};
  int priority = kAudioRealtimePriority;
  if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < static_cast<rlim_t>(priority)) {
    priority = static_cast<int>(limit.rlim_cur);
  }
  sched_param param{};
  param.sched_priority = priority;
  if (sched_setscheduler(static_cast<pid_t>(thread), SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0) return;
  SDL_LinuxSetThreadPriorityAndPolicy(thread, SDL_THREAD_PRIORITY_TIME_CRITICAL, SCHED_RR);
#else
  (void)thread;
#endif
}

}  // namespace orbit
