// opengl_win32.cpp — opengl32.dll at run time, WGL contexts, and the
// presenter probe's child: our own executable started again, which names the
// renderer on its standard output (AnswerPresenterProbeIfAsked).
#include "platform/win32/opengl_win32.h"

#include <cstring>
#include <string>

#include "platform/display_record.h"
#include "platform/gl_frame.h"
#include "platform/platform.h"

namespace orbit {

namespace {

// The environment variable that makes our executable the probe child.
constexpr wchar_t kProbeVariable[] = L"ORBIT565_OPENGL_PROBE";

// Two buffers, 32-bit colour; the depth buffer is asked for but nothing is
// depth-tested.
const PIXELFORMATDESCRIPTOR kPixelFormat = {
    sizeof(PIXELFORMATDESCRIPTOR), 1, PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_DRAW_TO_WINDOW,
    PFD_TYPE_RGBA, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, PFD_MAIN_PLANE, 0, 0, 0, 0};

// Holds opengl32.dll's module handle and the three WGL entry points LoadOpenGl takes from it; the
// handle stays set once the library is loaded, and a later LoadOpenGl returns at once.
struct Wgl {
  HMODULE library = nullptr;
  HGLRC(WINAPI* CreateContext)(HDC) = nullptr;
  BOOL(WINAPI* MakeCurrent)(HDC, HGLRC) = nullptr;
  BOOL(WINAPI* DeleteContext)(HGLRC) = nullptr;
};
Wgl wgl;

// Handles held between StartProbeChild and CollectProbeChild; a null process means no child is
// waiting to be collected.
struct ProbeChild {
  HANDLE process = nullptr;
  HANDLE pipe = nullptr;  // our end: the child's standard output
};
ProbeChild probe;

// A function of opengl32.dll as the pointer type it is called through.
template <typename Function>
Function Proc(const char* name) {
  // GetProcAddress gives a FARPROC (null for an unknown name); its bits are copied into the
  // caller's pointer type, and the static_assert keeps the two the same size.
  const FARPROC address = GetProcAddress(wgl.library, name);
  Function function;
  static_assert(sizeof(function) == sizeof(address));
  std::memcpy(&function, &address, sizeof(function));
  return function;
}

// The loader GlLoadFunctions is given: it looks names up only among opengl32.dll's own exports.
void* GlProc(const char* name) { return Proc<void*>(name); }

std::string SystemReason(DWORD error) {
  char text[256] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                      0, text, sizeof(text), nullptr);
  // FormatMessageA returns 0 when it has no text, which leaves the reason empty and falls back to
  // "error N"; otherwise trailing CR, LF and full stops are trimmed.
  std::string reason(text, length);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason.empty() ? "error " + std::to_string(error) : reason;
}

// GetLastError is read here, so this must be called straight after the failing call, before any
// other API call replaces the code.
void SayWhy(std::string* why, const char* step) { *why = std::string(step) + ": " + SystemReason(GetLastError()); }

bool LoadOpenGl(std::string* why) {
  if (wgl.library != nullptr) return true;
  wgl.library = LoadLibraryW(L"opengl32.dll");
  if (wgl.library == nullptr) {
    SayWhy(why, "opengl32.dll");
    return false;
  }
  wgl.CreateContext = Proc<decltype(wgl.CreateContext)>("wglCreateContext");
  wgl.MakeCurrent = Proc<decltype(wgl.MakeCurrent)>("wglMakeCurrent");
  wgl.DeleteContext = Proc<decltype(wgl.DeleteContext)>("wglDeleteContext");
  if (wgl.CreateContext == nullptr || wgl.MakeCurrent == nullptr || wgl.DeleteContext == nullptr) {
    *why = "opengl32.dll has no WGL";
    return false;
  }
  return true;
}

}  // namespace

HGLRC CreateOpenGlContext(HDC deviceContext, std::string* why) {
  // The steps run in a fixed order: library, pixel format, context, current, then gl_frame's
  // functions, which can only be found once a context is current.
  if (!LoadOpenGl(why)) return nullptr;
  const int format = ChoosePixelFormat(deviceContext, &kPixelFormat);
  if (format == 0 || !SetPixelFormat(deviceContext, format, &kPixelFormat)) {
    SayWhy(why, format == 0 ? "ChoosePixelFormat" : "SetPixelFormat");
    return nullptr;
  }
  const HGLRC context = wgl.CreateContext(deviceContext);
  if (context == nullptr) {
    SayWhy(why, "wglCreateContext");
    return nullptr;
  }
  if (!wgl.MakeCurrent(deviceContext, context)) {
    SayWhy(why, "wglMakeCurrent");
    // The context never became current, so it is deleted without unbinding.
    wgl.DeleteContext(context);
    return nullptr;
  }
  const char* missing = nullptr;
  if (!GlLoadFunctions(GlProc, &missing)) {
    *why = std::string("OpenGL has no ") + missing;
    // Here the context is current, so DeleteOpenGlContext unbinds it first.
    DeleteOpenGlContext(context);
    return nullptr;
  }
  return context;
}

void DeleteOpenGlContext(HGLRC context) {
  if (context == nullptr) return;
  // Unbinds the thread's current context before deleting the one given.
  wgl.MakeCurrent(nullptr, nullptr);
  wgl.DeleteContext(context);
}

bool StartProbeChild() {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
  // Only the write end is inherited by the child. The parent keeps the read end for itself.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  wchar_t path[32768];
  // Length 0 (failure) leaves started false, so no process is created.
  const DWORD length = GetModuleFileNameW(nullptr, path, sizeof(path) / sizeof(path[0]));
  std::wstring command = L"\"" + std::wstring(path, length) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  PROCESS_INFORMATION child{};
  // The child inherits this process's environment (a null block is passed), so the variable is set
  // just around CreateProcessW and removed again at once.
  SetEnvironmentVariableW(kProbeVariable, L"1");
  const BOOL started = length != 0 && CreateProcessW(path, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                                     nullptr, nullptr, &startup, &child);
  SetEnvironmentVariableW(kProbeVariable, nullptr);
  // The parent's copy of the write end is closed so that ReadFile sees end of file once the child
  // has exited.
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return false;
  }
  CloseHandle(child.hThread);
  probe.process = child.hProcess;
  probe.pipe = readEnd;
  return true;
}

std::string CollectProbeChild(int timeoutMs) {
  std::string renderer;
  if (probe.process == nullptr) return renderer;
  // Output is read only after the child has exited, until end of file; on timeout the child is
  // terminated and an empty name is returned.
  if (WaitForSingleObject(probe.process, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0) {
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(probe.pipe, buffer, sizeof(buffer), &got, nullptr) && got > 0) renderer.append(buffer, got);
  } else {
    TerminateProcess(probe.process, 1);
  }
  CloseHandle(probe.pipe);
  CloseHandle(probe.process);
  probe.pipe = nullptr;
  probe.process = nullptr;
  return renderer;
}

void AnswerPresenterProbeIfAsked() {
  // A zero length means the variable is absent: a normal start, so the function returns.
  if (GetEnvironmentVariableW(kProbeVariable, nullptr, 0) == 0) return;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  windowClass.style = CS_OWNDC;
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"orbit565 probe";
  RegisterClassW(&windowClass);
  const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                      instance, nullptr);
  const HDC deviceContext = window != nullptr ? GetDC(window) : nullptr;
  std::string why;
  // When no context can be made, nothing is written and the parent collects an empty name.
  if (deviceContext != nullptr && CreateOpenGlContext(deviceContext, &why) != nullptr) {
    const char* name = GlRendererName();
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), name, static_cast<DWORD>(std::strlen(name)), &written, nullptr);
  }
  // The child ends here, with exit code 0 whether or not a name was written, so it never goes on
  // to run the demo.
  ExitProcess(0);
}

bool ProbeKnownSoftware() { return false; }  // only the renderer's name can tell

}  // namespace orbit
