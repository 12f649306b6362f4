// main.cpp — the entry point: no arguments plays the demo full screen.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "capture/capture.h"
#include "shell/command_line.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  orbit::StartProcess(&argc, &argv);  // on Windows: UTF-8 arguments, the parent's console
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
    case orbit::RunMode::kCapture: {
      orbit::CaptureRequest request;
      request.path = command.capturePath;
      request.scale = command.captureScale;
      request.fromMs = command.captureFromMs;
      request.toMs = command.captureToMs;
      return orbit::CaptureVideo(request);
    }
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
