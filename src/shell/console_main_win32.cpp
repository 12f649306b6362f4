// console_main_win32.cpp — orbit565.com, the console companion of the GUI
// executable orbit565.exe. At a command prompt `orbit565` finds the .com
// first (PATHEXT lists .COM before .EXE), so cmd waits for it as for any
// console program: it starts orbit565.exe beside itself with the same
// arguments and the same standard handles, waits for it, and returns its exit
// status, so output comes before the next prompt and %ERRORLEVEL% is the
// program's. Explorer starts orbit565.exe itself, without a console window.
// The program's messages are UTF-8: where standard output or error is the
// console, the program writes them into a pipe instead, and this process
// hands them to the console as UTF-16 (WriteConsoleW), so that any name shows
// right whatever the console's code page.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// Ctrl+C and Ctrl+Break reach every process on the console: the program
// handles them (and ends with its status); this process only waits for it.
BOOL WINAPI IgnoreConsoleEvent(DWORD) { return TRUE; }

// The arguments after argv[0], exactly as they were written, by the rules
// CommandLineToArgvW uses for argv[0] (quoted up to the next quote, or up to
// the first space or tab).
const wchar_t* ArgumentsAfterProgram(const wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  }
  return line;
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// How many leading bytes of `text` end on a whole UTF-8 sequence: a sequence
// cut by the end of a read waits for the next one.
std::size_t CompleteUtf8(const std::string& text) {
  std::size_t end = text.size();
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const unsigned char c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (length > back) end = text.size() - back;
    break;
  }
  return end;
}

void WriteToConsole(HANDLE console, std::string* pending) {
  const std::size_t whole = CompleteUtf8(*pending);
  if (whole == 0) return;
  const int size = MultiByteToWideChar(CP_UTF8, 0, pending->data(), static_cast<int>(whole), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, pending->data(), static_cast<int>(whole), wide.data(), size);
  DWORD written = 0;
  WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  pending->erase(0, whole);
}

// Moves what the program wrote into the pipe to the console until the
// program has ended and the pipe is empty. (Not until the pipe's end: a
// process the program started may still hold a copy of its write end.)
void RelayToConsole(HANDLE pipe, HANDLE console, HANDLE process) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) break;
    if (available > 0) {
      DWORD got = 0;
      if (!ReadFile(pipe, buffer, sizeof(buffer), &got, nullptr) || got == 0) break;
      pending.append(buffer, got);
      WriteToConsole(console, &pending);
      continue;
    }
    // Nothing waiting: the program's end, or 10 ms, whichever comes first.
    if (WaitForSingleObject(process, 10) == WAIT_OBJECT_0) {
      while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, sizeof(buffer), &got, nullptr) || got == 0) break;
        pending.append(buffer, got);
      }
      break;
    }
  }
  // What is left, a cut sequence included (shown as a replacement character).
  if (!pending.empty()) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, pending.data(), static_cast<int>(pending.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, pending.data(), static_cast<int>(pending.size()), wide.data(), size);
    DWORD written = 0;
    WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  }
}

}  // namespace

int main() {
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (length == 0) return 1;
    if (length < self.size()) {
      self.resize(length);
      break;
    }
    self.resize(self.size() * 2);
  }
  const std::size_t dot = self.find_last_of(L'.');
  const std::wstring program = (dot == std::wstring::npos ? self : self.substr(0, dot)) + L".exe";
  std::wstring commandLine = L"\"" + program + L"\"" + ArgumentsAfterProgram(GetCommandLineW());

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // Standard output and error that are the console go through one pipe (the
  // program writes unbuffered, so their order is kept).
  HANDLE console = nullptr, readEnd = nullptr, writeEnd = nullptr;
  const bool outConsole = IsConsole(startup.hStdOutput), errConsole = IsConsole(startup.hStdError);
  if (outConsole || errConsole) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    if (CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16)) {
      SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
      console = outConsole ? startup.hStdOutput : startup.hStdError;
      if (outConsole) startup.hStdOutput = writeEnd;
      if (errConsole) startup.hStdError = writeEnd;
    }
  }
  SetConsoleCtrlHandler(IgnoreConsoleEvent, TRUE);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  if (writeEnd != nullptr) CloseHandle(writeEnd);
  if (!started) {
    std::fprintf(stderr, "orbit565: cannot start orbit565.exe beside orbit565.com (error %lu)\n", GetLastError());
    return 1;
  }
  CloseHandle(process.hThread);
  if (readEnd != nullptr) RelayToConsole(readEnd, console, process.hProcess);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
