// platform.cpp — SDL2 window and OpenGL 1.x presentation of the frame, or
// the CPU presenter where OpenGL is only software.
#include "platform/platform.h"
#include "platform/gl_frame.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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

#include "platform/cpu_presenter.h"
#include "platform/presenter_choice.h"

namespace orbit {

namespace {

// The display's state: what CreateDisplay was asked for and what it got.
struct DisplayState {
  std::int32_t windowWidth = 0, windowHeight = 0;
  std::int32_t viewportWidth = 0, viewportHeight = 0;
  std::int32_t frameWidth = 0, clearHeight = 0, visibleRows = 0;
  std::int32_t drawableWidth = -1, drawableHeight = -1;  // last size the viewport was placed in
  WindowKind kind = WindowKind::kFullScreen;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  GLuint texture = 0;
  bool escapePressed = false;
  bool closeRequested = false;
  bool cpu = false;  // the CPU presenter shows the frames; no OpenGL context
};
DisplayState Display;

// Asking OpenGL which renderer it has, in a child process: the answer comes
// back through a pipe, and whatever driver OpenGL loads to give it leaves
// with the child.
struct ProbeState {
  bool started = false;
  bool softwareKnown = false;  // no GPU to be had, or the environment asks for software
  pid_t child = -1;
  int pipe = -1;
  std::string renderer;
};
ProbeState Probe;

// How long the probe may take before OpenGL counts as unusable.
constexpr int kProbeTimeoutMs = 5000;

[[noreturn]] void RunProbeChild(int out) {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) dup2(null, 2);  // driver chatter stays out of the demo's stderr
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) == 0) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window != nullptr && SDL_GL_CreateContext(window) != nullptr) {
      const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
      if (name != nullptr && write(out, name, std::strlen(name)) < 0) _exit(1);
    }
  }
  _exit(0);
}

// The probe's answer: the renderer string, empty when OpenGL gave none.
void CollectProbe() {
  if (Probe.child < 0) return;
  char buffer[256];
  int waited = 0;
  for (;;) {
    pollfd ready{Probe.pipe, POLLIN, 0};
    const int start = static_cast<int>(SDL_GetTicks());
    const int polled = poll(&ready, 1, kProbeTimeoutMs - waited);
    waited += static_cast<int>(SDL_GetTicks()) - start;
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) {
      kill(Probe.child, SIGKILL);
      Probe.renderer.clear();
      break;
    }
    const ssize_t n = read(Probe.pipe, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    Probe.renderer.append(buffer, static_cast<std::size_t>(n));
  }
  close(Probe.pipe);
  while (waitpid(Probe.child, nullptr, 0) < 0 && errno == EINTR) {
  }
  Probe.pipe = -1;
  Probe.child = -1;
}

bool UseOpenGl(PresenterChoice choice) {
  if (choice != PresenterChoice::kAuto) return choice == PresenterChoice::kOpenGl;
  if (!Probe.started) StartPresenterProbe(choice);
  if (Probe.softwareKnown) return false;
  if (Probe.child < 0 && Probe.renderer.empty()) return true;  // could not ask: OpenGL as ever
  CollectProbe();
  return !Probe.renderer.empty() && !IsSoftwareRenderer(Probe.renderer);
}

// The box for a window that could not be had. `why` is the window system's
// reason, kept before the box's own attempt overwrites it.
void ShowFailureBox(const std::string& why) {
  // Nothing is left to give back: a stop request ends the process at once,
  // and the process SDL forks to show the box on X11 goes with it.
  DeferStopRequests(false);
  TieChildrenToProcess(true);
  const int shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "Error!", "Failed!", nullptr);
  TieChildrenToProcess(false);
  if (shown != 0) {
    std::fprintf(stderr, "orbit565: Failed! The window could not be opened (%s); nor could the message box (%s)\n",
                 why.c_str(), SDL_GetError());
  }
}

// Places the viewport in the drawable the system really gave us; run again
// whenever that size changes (a late full-screen switch, a resized window).
void UpdateViewport() {
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(Display.window, &width, &height);
  if (width == Display.drawableWidth && height == Display.drawableHeight) return;
  Display.drawableWidth = width;
  Display.drawableHeight = height;
  const ViewportRect rect = PlaceViewport(width, height, Display.windowWidth, Display.windowHeight,
                                          Display.viewportWidth, Display.viewportHeight);
  glViewport(rect.x, rect.y, rect.width, rect.height);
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

void StartPresenterProbe(PresenterChoice choice) {
  if (choice != PresenterChoice::kAuto || Probe.started) return;
  Probe.started = true;
  // Without a GPU device node OpenGL can only be software: no need to load
  // it to hear so. ORBIT565_GPU_NODES names another directory to look in
  // than /dev, for tests.
  const char* deviceRoot = std::getenv("ORBIT565_GPU_NODES");
  if (SoftwareRenderingRequested(std::getenv("LIBGL_ALWAYS_SOFTWARE"), std::getenv("GALLIUM_DRIVER")) ||
      !GpuDeviceNodePresent(deviceRoot != nullptr ? deviceRoot : "/dev")) {
    Probe.softwareKnown = true;
    return;
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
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
    return;
  }
  Probe.child = child;
  Probe.pipe = ends[0];
}

const char* PresenterName() {
  if (Display.window == nullptr) return "";
  return Display.cpu ? "cpu" : "gl";
}

const char* OpenGlRenderer() { return Probe.renderer.c_str(); }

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

bool CreateDisplay(std::int32_t windowWidth, std::int32_t windowHeight, std::int32_t viewportWidth,
                   std::int32_t viewportHeight, std::int32_t frameWidth, std::int32_t clearHeight,
                   std::int32_t visibleRows, WindowKind kind, PresenterChoice presenter) {
  Display.windowWidth = windowWidth;
  Display.windowHeight = windowHeight;
  Display.viewportWidth = viewportWidth;
  Display.viewportHeight = viewportHeight;
  Display.frameWidth = frameWidth;
  Display.clearHeight = clearHeight;
  Display.visibleRows = visibleRows;
  Display.kind = kind;
  Display.cpu = !UseOpenGl(presenter);

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);  // nothing is depth-tested

  Uint32 flags = (Display.cpu ? 0u : static_cast<Uint32>(SDL_WINDOW_OPENGL)) | SDL_WINDOW_HIDDEN;
  int x = SDL_WINDOWPOS_CENTERED_DISPLAY(0), y = SDL_WINDOWPOS_CENTERED_DISPLAY(0);
  int width = viewportWidth, height = viewportHeight;
  SDL_DisplayMode mode{};
  bool modeExists = false;
  if (kind == WindowKind::kFullScreen) {
    // The requested mode where the display has it. Otherwise the desktop's
    // own mode stays, and the window is made the display's size itself: with
    // no window manager to enlarge it, a window of the mode's size would cover
    // only part of the screen.
    const SDL_DisplayMode wanted{SDL_PIXELFORMAT_UNKNOWN, windowWidth, windowHeight, 0, nullptr};
    modeExists = SDL_GetClosestDisplayMode(0, &wanted, &mode) != nullptr && mode.w == windowWidth &&
                 mode.h == windowHeight;
    flags |= SDL_WINDOW_BORDERLESS | (modeExists ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP);
    width = windowWidth;
    height = windowHeight;
    SDL_Rect bounds{};
    if (!modeExists && SDL_GetDisplayBounds(0, &bounds) == 0 && bounds.w > 0 && bounds.h > 0) {
      x = bounds.x;
      y = bounds.y;
      width = bounds.w;
      height = bounds.h;
    }
  } else {
    // The picture's own size is the "mode"; a smaller window shows it scaled.
    Display.windowWidth = viewportWidth;
    Display.windowHeight = viewportHeight;
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
      const WindowSize fitted = FitWithin(viewportWidth, viewportHeight, usable.w, usable.h);
      width = fitted.width;
      height = fitted.height;
    }
  }
  // From here on there is a window, and perhaps a display mode, to give
  // back: a stop request ends the run as Escape does.
  DeferStopRequests(true);
  Display.window = SDL_CreateWindow("orbit565", x, y, width, height, flags);
  if (Display.window == nullptr) {
    ShowFailureBox(SDL_GetError());
    return false;
  }
  if (modeExists) SDL_SetWindowDisplayMode(Display.window, &mode);
  SDL_DisableScreenSaver();  // until ShutDown
  SDL_ShowWindow(Display.window);
  SDL_RaiseWindow(Display.window);

  if (Display.cpu) {
    if (!StartCpuPresenter(Display.window, Display.windowWidth, Display.windowHeight, viewportWidth,
                           viewportHeight)) {
      const std::string why = SDL_GetError();
      SDL_DestroyWindow(Display.window);
      Display.window = nullptr;
      ShowFailureBox(why);
      return false;
    }
    PumpEvents();
    return true;
  }

  Display.context = SDL_GL_CreateContext(Display.window);
  if (Display.context == nullptr) {
    const std::string why = SDL_GetError();
    SDL_DestroyWindow(Display.window);
    Display.window = nullptr;
    ShowFailureBox(why);
    return false;
  }
  SDL_GL_MakeCurrent(Display.window, Display.context);
  PumpEvents();
  UpdateViewport();

  GlSetUpFixedState();
  SDL_GL_SwapWindow(Display.window);

  Display.texture = GlCreateFrameTexture();
  return true;
}

bool PresentFrame(const std::uint8_t* staging) {
  if (Display.cpu) {
    CpuPresentFrame(staging);
    PumpEvents();
    return true;
  }
  UpdateViewport();
  GlUploadFrame(Display.texture, staging, Display.frameWidth, Display.visibleRows);
  DrawTexturedQuad(Display.texture, 1.0f);
  SDL_GL_SwapWindow(Display.window);
  PumpEvents();
  return true;
}

void DrawTexturedQuad(unsigned texture, float alpha) {
  if (Display.cpu) return;  // no OpenGL context on the CPU path
  GlDrawFrameQuad(texture, alpha, Display.viewportWidth, Display.viewportHeight);
}

void ShutDown() {
  if (Display.context != nullptr) glFlush();
  SDL_EnableScreenSaver();
  StopCpuPresenter();
  if (Display.context != nullptr) SDL_GL_DeleteContext(Display.context);
  if (Display.window != nullptr) SDL_DestroyWindow(Display.window);
  Display.context = nullptr;
  Display.window = nullptr;
  SDL_Quit();
}

void PumpEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
      Display.escapePressed = true;
    } else if (event.type == SDL_QUIT && Display.kind == WindowKind::kWindow) {
      Display.closeRequested = true;  // full screen ignores the close request
    } else if (event.type == SDL_WINDOWEVENT && Display.cpu) {
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) CpuPresenterResized();
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED) CpuPresenterExposed();
    }
  }
}

bool EscapePressed() {
  const Uint8* keys = SDL_GetKeyboardState(nullptr);
  return Display.escapePressed || Display.closeRequested || keys[SDL_SCANCODE_ESCAPE] != 0;
}

std::uint32_t TimeMs() { return SDL_GetTicks(); }

void SleepMs(std::uint32_t milliseconds) { SDL_Delay(milliseconds); }

}  // namespace orbit
