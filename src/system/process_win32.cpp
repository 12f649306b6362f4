// process_win32.cpp — what a Windows process needs before the program
// proper starts: its arguments as UTF-8, and somewhere for standard output
// and standard error to go, the executable being a GUI one (no console
// window of its own when started from Explorer).
#include "system/process.h"
#include "system/utf8_win32.h"  // windows.h first: shellapi.h builds on it

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace orbit {

namespace {

// The UTF-8 arguments handed to main, for the life of the process.
std::vector<std::string> argumentText;
std::vector<char*> argumentPointers;

// Standard output and error captured for a box at exit, when the process
// has neither a file, a pipe nor a console to write them to.
HANDLE capturedOutput = nullptr;

// A handle the C library can write to as it is: a file or a pipe the parent
// gave us. A console handle only works once we are attached to that console.
bool Redirected(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  const DWORD type = GetFileType(handle);
  return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

bool IsCharacterDevice(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR;
}

void ShowCapturedOutput() {
  std::fflush(stdout);
  std::fflush(stderr);
  std::string text;
  DWORD available = 0;
  while (PeekNamedPipe(capturedOutput, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    std::string chunk(available, '\0');
    DWORD got = 0;
    if (!ReadFile(capturedOutput, chunk.data(), available, &got, nullptr) || got == 0) break;
    text.append(chunk, 0, got);
  }
  if (!text.empty()) MessageBoxW(nullptr, WideFromUtf8(text).c_str(), L"orbit565", MB_OK | MB_ICONINFORMATION);
}

// Standard output and error into one pipe that ShowCapturedOutput reads at
// exit. Large enough for the help text and any message, so that a write
// never waits for a reader.
void CaptureForBox() {
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, nullptr, 1 << 20)) return;
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(writeEnd), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) return;
  for (std::FILE* stream : {stdout, stderr}) {
    const int number = stream == stdout ? 1 : 2;
    _dup2(descriptor, number);
#if !defined(_UCRT)
    // A GUI process starts with its standard streams closed (no descriptor,
    // not writable), and freopen will not reopen a stream in that state: the
    // stream is pointed at the descriptor directly (msvcrt's FILE is plain).
    if (_fileno(stream) < 0) {
      stream->_file = number;
      stream->_flag = _IOWRT;
    }
#endif
    std::setvbuf(stream, nullptr, _IONBF, 0);
  }
  capturedOutput = readEnd;
  std::atexit(ShowCapturedOutput);
}

// Where there is a console to print to (the program was started from a
// command prompt), print there; output already redirected to a file or a
// pipe stays there; otherwise what would be printed is shown in a box.
void ConnectStandardStreams() {
  const bool outRedirected = Redirected(STD_OUTPUT_HANDLE), errRedirected = Redirected(STD_ERROR_HANDLE);
  if (outRedirected && errRedirected) {
    // Output stays where it goes (orbit565.com's pipe to its console, or a
    // file); the console, where there is one, still brings Ctrl+C.
    AttachConsole(ATTACH_PARENT_PROCESS);
    return;
  }
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    if (!outRedirected) std::freopen("CONOUT$", "w", stdout);
    if (!errRedirected) std::freopen("CONOUT$", "w", stderr);
    return;
  }
  // A terminal that is not a Windows console (wine started from a shell)
  // takes the output as it is.
  if (IsCharacterDevice(STD_OUTPUT_HANDLE) || IsCharacterDevice(STD_ERROR_HANDLE)) return;
  if (!outRedirected && !errRedirected) CaptureForBox();
}

// The command line as the system has it (UTF-16), converted to UTF-8: the
// arguments main gets are in the ANSI code page, which cannot hold every
// file name.
void Utf8Arguments(int* argc, char*** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return;
  argumentText.clear();
  for (int i = 0; i < count; ++i) argumentText.push_back(Utf8FromWide(wide[i]));
  LocalFree(wide);
  argumentPointers.clear();
  for (std::string& argument : argumentText) argumentPointers.push_back(argument.data());
  argumentPointers.push_back(nullptr);
  *argc = count;
  *argv = argumentPointers.data();
}

}  // namespace

void StartProcess(int* argc, char*** argv) {
  ConnectStandardStreams();
  Utf8Arguments(argc, argv);
}

}  // namespace orbit
