// slow_sync.cpp — an LD_PRELOAD library for the end-to-end tests: fsync
// sleeps for a minute instead of syncing, so that a test can stop the demo
// in the moment between its temporary file being written and renamed.
#include <time.h>

extern "C" int fsync(int /*fd*/) {
  timespec minute{60, 0};
  nanosleep(&minute, nullptr);
  return 0;
}
