// presenter_choice.cpp — recognising software OpenGL renderers.
#include "platform/presenter_choice.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace orbit {

namespace {

std::string Lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

}  // namespace

bool IsSoftwareRenderer(std::string_view renderer) {
  const std::string name = Lower(renderer);
  for (const char* marker : {"llvmpipe", "softpipe", "swrast", "software", "swiftshader", "gdi generic",
                             "basic render driver"}) {
    if (name.find(marker) != std::string::npos) return true;
  }
  return false;
}

bool SoftwareRenderingRequested(const char* libglAlwaysSoftware, const char* galliumDriver) {
  if (libglAlwaysSoftware != nullptr) {
    const std::string value = Lower(libglAlwaysSoftware);
    if (value == "1" || value == "true" || value == "yes") return true;
  }
  return galliumDriver != nullptr && IsSoftwareRenderer(galliumDriver);
}

}  // namespace orbit
