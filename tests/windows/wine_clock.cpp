// wine_clock.cpp — which of the host's clocks a Windows program's steady
// clock (QueryPerformanceCounter) reads under wine, so that the demo's timing
// log can be set against the test sink's timestamps honestly. Prints
//   steady NS monotonic NS monotonic_raw NS
// three times: the Windows steady clock and the two Linux clocks, read back
// to back; the Linux ones straight from the kernel (a wine process is a
// Linux process). For the x86-64 Windows build under wine on Linux only.
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace {

std::int64_t LinuxClockNs(std::int64_t clock) {
  struct {
    std::int64_t seconds;
    std::int64_t nanoseconds;
  } time{};
  std::int64_t result = 0;
  constexpr std::int64_t kClockGettime = 228;  // x86-64 Linux system call number
  asm volatile("syscall"
               : "=a"(result)
               : "a"(kClockGettime), "D"(clock), "S"(&time)
               : "rcx", "r11", "memory");
  return result == 0 ? time.seconds * 1'000'000'000 + time.nanoseconds : -1;
}

}  // namespace

int main() {
  constexpr std::int64_t kMonotonic = 1, kMonotonicRaw = 4;
  for (int i = 0; i < 3; ++i) {
    const auto steady = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    const std::int64_t monotonic = LinuxClockNs(kMonotonic);
    const std::int64_t raw = LinuxClockNs(kMonotonicRaw);
    std::printf("steady %lld monotonic %lld monotonic_raw %lld\n", static_cast<long long>(steady),
                static_cast<long long>(monotonic), static_cast<long long>(raw));
  }
  return 0;
}
