// capture_unavailable.cpp — the capture in builds without the FFmpeg
// libraries (the Windows executable): --capture says so and fails.
#include <cstdio>

#include "capture/capture.h"

namespace orbit {

int CaptureVideo(const CaptureRequest& request) {
  std::fprintf(stderr, "orbit565: cannot write '%s': this build records no video (it is built without FFmpeg)\n",
               request.path.c_str());
  return 1;
}

}  // namespace orbit
