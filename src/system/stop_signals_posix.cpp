// stop_signals.cpp — SIGINT, SIGTERM, SIGHUP and every other signal whose
// default action ends the process, on POSIX systems.
#include "system/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace orbit {

namespace {

// The signal of the first request, 0 before any came; whether requests are
// only recorded. Written and read by the handler on whatever thread the
// signal lands.
std::atomic<int> StopSignal{0};
std::atomic<bool> Deferred{false};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free flags");
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs lock-free flags");

// Files to remove before the process ends on a request. A slot's owner is
// the process that registered it (0: free); the path is written before the
// owner is published, so the handler never sees half a path.
constexpr int kSlots = 4;
constexpr std::size_t kPathCapacity = 4096;
struct RemovalSlot {
  std::atomic<pid_t> owner{0};
  char path[kPathCapacity];
};
RemovalSlot Removals[kSlots];

std::atomic<bool> ChildrenTied{false};
std::atomic<pid_t> TyingParent{0};

// Async-signal-safe: unlink, getpid and atomics only.
void RemoveRegisteredFiles() {
  const pid_t self = getpid();
  for (RemovalSlot& slot : Removals) {
    if (slot.owner.load(std::memory_order_acquire) == self) unlink(slot.path);
  }
}

void OnStopSignal(int signalNumber) {
  const int savedErrno = errno;
  int none = 0;
  const bool first = StopSignal.compare_exchange_strong(none, signalNumber);
  if (!first || !Deferred.load()) {
    RemoveRegisteredFiles();
    _exit(128 + signalNumber);
  }
  errno = savedErrno;
}

// In a child just forked while children are tied: killed when its parent
// ends (and ended now if the parent already has).
void AfterForkInChild() {
  if (!ChildrenTied.load()) return;
#if defined(__linux__)
  prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
  if (getppid() != TyingParent.load()) _exit(1);
}

// Every signal that would end the process by its default action and that a
// user or a system can send: each is a request to stop, so that none leaves
// a temporary file behind. (SIGPIPE is not among them: a writer ignores it
// and gets EPIPE. SIGSEGV and the like are faults, not requests.)
constexpr int kStopSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2,
                                SIGXCPU, SIGXFSZ, SIGALRM, SIGVTALRM, SIGPROF};

}  // namespace

void CatchStopRequests() {
  // A signal the process was started with ignored (nohup's SIGHUP, a shell's
  // SIGXFSZ) stays ignored: whoever started it asked for that.
  static bool ignoredAtStart[sizeof kStopSignals / sizeof kStopSignals[0]];
  static bool looked = false;
  if (!looked) {
    looked = true;
    for (std::size_t i = 0; i < sizeof kStopSignals / sizeof kStopSignals[0]; ++i) {
      struct sigaction current {};
      ignoredAtStart[i] = sigaction(kStopSignals[i], nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
    }
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signalNumber : kStopSignals) sigaddset(&action.sa_mask, signalNumber);
  // Restarted calls: a recorded request must not make a library's read or
  // wait fail on the way to the loop that looks at it.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < sizeof kStopSignals / sizeof kStopSignals[0]; ++i) {
    if (ignoredAtStart[i]) continue;
    // An output file that ignores SIGXFSZ while it writes keeps it ignored
    // until it is done; it puts back this handler after.
    struct sigaction current {};
    if (kStopSignals[i] == SIGXFSZ && sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
      continue;
    }
    sigaction(kStopSignals[i], &action, nullptr);
  }
}

void DeferStopRequests(bool defer) {
  Deferred.store(defer);
  // A request recorded while deferred, when nothing is left to give back.
  const int pending = StopSignal.load();
  if (!defer && pending != 0) {
    RemoveRegisteredFiles();
    _exit(128 + pending);
  }
}

int StopStatus() {
  const int signalNumber = StopSignal.load(std::memory_order_relaxed);
  return signalNumber == 0 ? 0 : 128 + signalNumber;
}

int RemoveOnStop(const char* path) {
  const std::size_t length = std::strlen(path);
  if (length >= kPathCapacity) return -1;
  // A slot is only ever taken and freed by the main flow of one thread at a
  // time (the writers are sequential), so a plain search is enough.
  for (int i = 0; i < kSlots; ++i) {
    RemovalSlot& slot = Removals[i];
    if (slot.owner.load(std::memory_order_acquire) != 0) continue;
    std::memcpy(slot.path, path, length + 1);
    slot.owner.store(getpid(), std::memory_order_release);
    return i;
  }
  return -1;
}

void KeepOnStop(int slot) {
  if (slot >= 0 && slot < kSlots) Removals[slot].owner.store(0, std::memory_order_release);
}

void TieChildrenToProcess(bool tie) {
  static const bool registered = pthread_atfork(nullptr, nullptr, AfterForkInChild) == 0;
  static_cast<void>(registered);
  TyingParent.store(getpid());
  ChildrenTied.store(tie);
}

}  // namespace orbit
