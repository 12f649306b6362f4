// stderr_hold.cpp — descriptor 2 moved to a memory file and back.
#include "system/stderr_hold.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace orbit {

namespace {

struct StderrHoldState {
  int saved = -1;  // the real stderr while held
  int kept = -1;   // the memory file that stands in for it
};
StderrHoldState stderrHold;

void WriteAll(int fd, const char* data, ssize_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, static_cast<std::size_t>(size));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    size -= written;
  }
}

}  // namespace

void HoldStderr() {
  if (stderrHold.saved >= 0) return;
  std::fflush(stderr);
  // A memory file, not a pipe: a library that prints a lot must not block.
  stderrHold.kept = memfd_create("orbit565-stderr", MFD_CLOEXEC);
  if (stderrHold.kept < 0) return;  // not held: everything goes through as before
  stderrHold.saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (stderrHold.saved < 0 || dup2(stderrHold.kept, 2) < 0) {
    if (stderrHold.saved >= 0) close(stderrHold.saved);
    close(stderrHold.kept);
    stderrHold = {};
  }
}

void ReleaseStderr(bool show) {
  if (stderrHold.saved < 0) return;
  std::fflush(stderr);
  dup2(stderrHold.saved, 2);
  close(stderrHold.saved);
  if (show) {
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
      const ssize_t got = pread(stderrHold.kept, buffer, sizeof buffer, offset);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      WriteAll(2, buffer, got);
      offset += got;
    }
  }
  close(stderrHold.kept);
  stderrHold = {};
}

}  // namespace orbit
