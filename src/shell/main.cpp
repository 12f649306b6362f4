// main.cpp — the entry point: no arguments plays the demo full screen.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "capture/capture.h"
#include "platform/platform.h"
#include "shell/command_line.h"
#include "shell/shell.h"
#include "system/process.h"
#include "system/stop_signals.h"

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds: LeakSanitizer's list of known leaks that are not ours,
// built in so that every run of the binary has it. libdbus keeps a small
// allocation it makes when SDL_Init asks it for the session (the screen
// saver inhibition) until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

#if !defined(_WIN32)
// Before any other code of ours, static initialisers included: a stop
// request from then on ends the process through our handler (its status, no
// temporary file left), not by the signal's default action. Only the dynamic
// loader's own time, before this, is left to the default.
__attribute__((constructor(101))) static void CatchStopRequestsEarly() { orbit::CatchStopRequests(); }
#endif

int main(int argc, char** argv) {
  orbit::CatchStopRequests();  // (on Windows the first moment; elsewhere again, harmlessly)
  orbit::AnswerPresenterProbeIfAsked();  // on Windows the probe's child ends there
  orbit::StartProcess(&argc, &argv);     // on Windows: UTF-8 arguments, the parent's console
  const orbit::CommandLine command = orbit::ParseCommandLine(argc, argv);
  switch (command.mode) {
    case orbit::RunMode::kHelp:
      if (std::fputs(orbit::kUsageText, stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "orbit565: cannot write the help text: %s\n", std::strerror(errno));
        return 1;
      }
      return 0;
    case orbit::RunMode::kVersion:
      if (std::fputs(orbit::VersionText().c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "orbit565: cannot write the version: %s\n", std::strerror(errno));
        return 1;
      }
      return 0;
    case orbit::RunMode::kUsageError:
      std::fprintf(stderr, "orbit565: %s\n\n%s", command.error.c_str(), orbit::kUsageText);
      return 2;
    case orbit::RunMode::kFrame:
      return orbit::RenderFrameToPng(command.frameMs, command.outPath);
    case orbit::RunMode::kCapture:
      return orbit::CaptureVideo(orbit::CaptureRequestFrom(command));
    case orbit::RunMode::kStill:
      return orbit::ShowStillFrame(command.window ? orbit::WindowKind::kWindow : orbit::WindowKind::kFullScreen,
                                   command.presenter, command.frameMs);
    case orbit::RunMode::kWindow:
      return orbit::Run(orbit::WindowKind::kWindow, command.presenter, command.startMs);
    case orbit::RunMode::kDemo:
      break;
  }
  return orbit::Run(orbit::WindowKind::kFullScreen, command.presenter, command.startMs);
}
