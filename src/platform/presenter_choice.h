// presenter_choice.h — telling a software OpenGL from a hardware one, so the
// frame goes through the CPU presenter where OpenGL would only be a slower
// CPU presenter. Pure string tests, no SDL or OpenGL.
#pragma once

#include <string_view>

namespace orbit {

// True when an OpenGL renderer string (GL_RENDERER) names a rasterizer that
// runs on the CPU: Mesa's llvmpipe, softpipe and swrast, SwiftShader,
// Windows' GDI Generic and Basic Render Driver, or any "software" renderer.
bool IsSoftwareRenderer(std::string_view renderer);

// True when `deviceRoot` (normally /dev) holds a GPU device node this
// process may open for reading and writing: a DRM node (dri/renderD*,
// dri/card*) or NVIDIA's control node. Without one, every OpenGL driver on
// the machine renders in software, whatever its name.
bool GpuDeviceNodePresent(const char* deviceRoot);

// True when the environment already asks OpenGL for software rendering
// (LIBGL_ALWAYS_SOFTWARE set to a true value, or GALLIUM_DRIVER naming a
// software rasterizer): no need to ask OpenGL itself. Null means unset.
bool SoftwareRenderingRequested(const char* libglAlwaysSoftware, const char* galliumDriver);

}  // namespace orbit
