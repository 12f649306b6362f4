// presenter_choice.cpp — recognising software OpenGL renderers.
#include "platform/presenter_choice.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

namespace orbit {

namespace {

std::string Lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

}  // namespace

// Case-insensitive substring test: "SWRAST", or a longer renderer string that contains "llvmpipe",
// both count. An empty string contains no marker and gives false.
bool IsSoftwareRenderer(std::string_view renderer) {
  const std::string name = Lower(renderer);
  for (const char* marker : {"llvmpipe", "softpipe", "swrast", "software", "swiftshader", "gdi generic",
                             "basic render driver"}) {
    if (name.find(marker) != std::string::npos) return true;
  }
  return false;
}

bool GpuDeviceNodePresent(const char* deviceRoot) {
#if defined(_WIN32)
  static_cast<void>(deviceRoot);
  return false;  // no device nodes there: the renderer's name decides
#else
  const std::filesystem::path root(deviceRoot);
  // access() checks the process's real user and group IDs against the node's permissions, so a
  // node that exists but cannot be opened for reading and writing does not count.
  auto usable = [](const std::filesystem::path& node) { return access(node.c_str(), R_OK | W_OK) == 0; };
  if (usable(root / "nvidiactl")) return true;
  std::error_code error;
  // A missing or unreadable dri directory sets error and ends the loop at once, giving false.
  // rfind(prefix, 0) == 0 is a prefix test.
  for (std::filesystem::directory_iterator it(root / "dri", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if ((name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) && usable(it->path())) return true;
  }
  return false;
#endif
}

bool SoftwareRenderingRequested(const char* libglAlwaysSoftware, const char* galliumDriver) {
  if (libglAlwaysSoftware != nullptr) {
    // Case is ignored, so "TRUE" counts, while "0", "false" or an empty value fall through to the
    // GALLIUM_DRIVER test.
    const std::string value = Lower(libglAlwaysSoftware);
    if (value == "1" || value == "true" || value == "yes") return true;
  }
  return galliumDriver != nullptr && IsSoftwareRenderer(galliumDriver);
}

}  // namespace orbit
