// console_main_win32.cpp — orbit565.com, the console companion of the GUI
// executable orbit565.exe. At a command prompt `orbit565` finds the .com
// first (PATHEXT lists .COM before .EXE), so cmd waits for it as for any
// console program: it starts orbit565.exe beside itself with the same
// arguments and the same standard handles, waits for it, and returns its exit
// status, so output comes before the next prompt and %ERRORLEVEL% is the
// program's. Explorer starts orbit565.exe itself, without a console window.
// The console's output code page is UTF-8 while the program runs (its
// messages are UTF-8) and is set back afterwards.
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
  const UINT outputCodePage = GetConsoleOutputCP();
  if (outputCodePage != 0) SetConsoleOutputCP(CP_UTF8);
  SetConsoleCtrlHandler(IgnoreConsoleEvent, TRUE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    const DWORD error = GetLastError();
    if (outputCodePage != 0) SetConsoleOutputCP(outputCodePage);
    std::fprintf(stderr, "orbit565: cannot start orbit565.exe beside orbit565.com (error %lu)\n", error);
    return 1;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  if (outputCodePage != 0) SetConsoleOutputCP(outputCodePage);
  return static_cast<int>(status);
}
