// stop_signals_win32.cpp — the console's events on Windows (Ctrl+C,
// Ctrl+Break, the console closed, log-off, shut-down), given the statuses of
// the POSIX signals they stand for. The system runs the handler on a thread
// of its own.
#include "system/stop_signals.h"

#include <windows.h>

#include <atomic>
#include <cwchar>

namespace orbit {

namespace {

std::atomic<int> StopRequest{0};  // the exit status asked for, 0 before any request
std::atomic<bool> Deferred{false};

constexpr int kSlots = 4;
constexpr std::size_t kPathCapacity = 4096;
struct RemovalSlot {
  std::atomic<bool> used{false};
  wchar_t path[kPathCapacity];
};
RemovalSlot Removals[kSlots];

// The files are opened with FILE_SHARE_DELETE: deleting one that is still
// open marks it, and it goes when the process's handles close.
void RemoveRegisteredFiles() {
  for (RemovalSlot& slot : Removals) {
    if (slot.used.load(std::memory_order_acquire)) DeleteFileW(slot.path);
  }
}

[[noreturn]] void EndNow(int status) {
  RemoveRegisteredFiles();
  ExitProcess(static_cast<UINT>(status));
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  int status = 0;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: status = 130; break;   // as for SIGINT
    case CTRL_CLOSE_EVENT: status = 129; break;   // the console went away: as for SIGHUP
    default: status = 143; break;                 // log-off, shut-down: as for SIGTERM
  }
  int none = 0;
  const bool first = StopRequest.compare_exchange_strong(none, status);
  if (!first || !Deferred.load()) EndNow(status);
  return TRUE;
}

}  // namespace

void CatchStopRequests() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

void DeferStopRequests(bool defer) {
  Deferred.store(defer);
  const int pending = StopRequest.load();
  if (!defer && pending != 0) EndNow(pending);
}

int StopStatus() { return StopRequest.load(std::memory_order_relaxed); }

int RemoveOnStop(const wchar_t* path) {
  const std::size_t length = std::wcslen(path);
  if (length >= kPathCapacity) return -1;
  for (int i = 0; i < kSlots; ++i) {
    RemovalSlot& slot = Removals[i];
    if (slot.used.load(std::memory_order_acquire)) continue;
    std::wmemcpy(slot.path, path, length + 1);
    slot.used.store(true, std::memory_order_release);
    return i;
  }
  return -1;
}

void KeepOnStop(int slot) {
  if (slot >= 0 && slot < kSlots) Removals[slot].used.store(false, std::memory_order_release);
}

void TieChildrenToProcess(bool /*tie*/) {}

}  // namespace orbit
