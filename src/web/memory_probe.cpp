// memory_probe.cpp — how much of its linear memory a web module has used:
// the top of the heap, above the static data and the stack. The page and the
// worker report it so that the modules' memory sizes in CMakeLists.txt
// follow a measurement.
#include <emscripten/emscripten.h>
#include <unistd.h>

#include <cstdint>

extern "C" EMSCRIPTEN_KEEPALIVE std::uintptr_t orbit_memory_top() {
  return reinterpret_cast<std::uintptr_t>(sbrk(0));
}
