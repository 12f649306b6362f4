// capture_launcher.cpp — --capture in the program without the FFmpeg
// libraries: the recording is done by the companion program orbit565-capture
// (its own package, so that the demo installs without FFmpeg), which this
// process becomes with execv. Its place is fixed by the install layout,
// relative to this executable as the kernel reports it (/proc/self/exe), never
// taken from the environment or the command line. The companion parses the
// same options again and runs the capture; its exit status is ours.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture/capture.h"

namespace orbit {

namespace {

// The directory this executable is in, "" when the kernel does not say.
std::string OwnDirectory() {
  std::vector<char> buffer(4096);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
  const std::string path(buffer.data(), static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

int CaptureVideo(const CaptureRequest& request) {
  const std::string directory = OwnDirectory();
  const std::string helper = directory + "/" ORBIT_CAPTURE_HELPER;
  if (directory.empty() || access(helper.c_str(), X_OK) != 0) {
    std::fprintf(stderr,
                 "orbit565: cannot write '%s': recording video needs the orbit565-capture package "
                 "(%s is not installed)\n",
                 request.path.c_str(), directory.empty() ? ORBIT_CAPTURE_HELPER : helper.c_str());
    return 1;
  }
  const std::string scale = std::to_string(request.scale);
  const std::string from = std::to_string(request.fromMs);
  const std::string to = std::to_string(request.toMs);
  std::vector<const char*> args = {"orbit565", "--capture", request.path.c_str(), "--scale", scale.c_str(),
                                   "--from",  from.c_str()};
  if (request.toMs != 0) {
    args.push_back("--to");
    args.push_back(to.c_str());
  }
  args.push_back(nullptr);
  std::fflush(nullptr);
  // execv's argument vector is char* const[] for C's sake; it writes nothing.
  execv(helper.c_str(), const_cast<char* const*>(args.data()));
  std::fprintf(stderr, "orbit565: cannot write '%s': cannot start %s: %s\n", request.path.c_str(), helper.c_str(),
               std::strerror(errno));
  return 1;
}

}  // namespace orbit
