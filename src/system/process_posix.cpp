// process_posix.cpp — a POSIX process starts with UTF-8 arguments and its
// standard streams in place: nothing to do.
#include "system/process.h"

namespace orbit {

void StartProcess(int* /*argc*/, char*** /*argv*/) {}

}  // namespace orbit
