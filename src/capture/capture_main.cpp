// capture_main.cpp — orbit565-capture, the companion program that records
// the demo to a video file: the only program of the release that links the
// FFmpeg libraries. `orbit565 --capture ...` becomes this program with the
// same options (capture_launcher.cpp); it accepts the capture's options only.
#include <cstdio>

#include "capture/capture.h"
#include "shell/command_line.h"

int main(int argc, char** argv) {
  const orbit::CommandLine command = orbit::ParseCommandLine(argc, argv);
  if (command.mode == orbit::RunMode::kUsageError) {
    std::fprintf(stderr, "orbit565: %s\n\n%s", command.error.c_str(), orbit::kUsageText);
    return 2;
  }
  if (command.mode != orbit::RunMode::kCapture) {
    std::fprintf(stderr, "orbit565-capture: run by 'orbit565 --capture FILE'; see orbit565 --help\n");
    return 2;
  }
  return orbit::CaptureVideo(orbit::CaptureRequestFrom(command));
}
