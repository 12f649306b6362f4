// output_file.cpp — whole-or-nothing output files on POSIX systems.
#include "platform/system/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/system/stop_signals.h"

namespace orbit {

std::uint64_t SystemRandomBits() {
  std::uint64_t value = 0;
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) return value;
  // No entropy to be had this early in the system's life: still unique
  // enough, and O_EXCL keeps it safe.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  static std::uint64_t counter = 0;
  return (static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ull) ^
         (static_cast<std::uint64_t>(getpid()) << 32) ^ ++counter;
}

namespace {

bool Fail(std::string* why, const std::string& reason) {
  if (why != nullptr) *why = reason;
  return false;
}

bool FailErrno(std::string* why, int error) { return Fail(why, std::strerror(error)); }

// Character devices and pipes are written in place; anything else is
// replaced through a temporary file.
bool WrittenInPlace(mode_t mode) { return S_ISCHR(mode) || S_ISFIFO(mode); }

}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path, std::string* why) {
  Discard();
  target_ = path;
  CatchStopRequests();  // a stop request removes the temporary file

  // A file-size limit or a closed pipe fails the write instead of ending
  // the process, so that the temporary file is removed and the reason said.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &savedFileSize_);
  sigaction(SIGPIPE, &ignore, &savedPipe_);
  signalsSaved_ = true;

  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && WrittenInPlace(info.st_mode)) {
    // Without O_NONBLOCK a pipe nobody reads would block the open forever.
    fd_ = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
      const int error = errno;
      Discard();
      return error == ENXIO && S_ISFIFO(info.st_mode) ? Fail(why, "it is a pipe with no reader")
                                                      : FailErrno(why, error);
    }
    // It may have been swapped for something else since the stat.
    struct stat opened {};
    if (fstat(fd_, &opened) != 0 || !WrittenInPlace(opened.st_mode)) {
      Discard();
      return Fail(why, "it changed while being opened");
    }
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return true;
  }

  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    temporary_ = NextTemporaryName(path);
    // Registered before it exists: a stop request finds it in every moment
    // of its life. The name is random, so it names nobody else's file.
    stopSlot_ = RemoveOnStop(temporary_.c_str());
    fd_ = open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd_ >= 0) return true;
    const int error = errno;
    KeepOnStop(stopSlot_);
    stopSlot_ = -1;
    temporary_.clear();
    if (error != EEXIST) {
      Discard();
      return FailErrno(why, error);
    }
  }
  Discard();
  return Fail(why, "no free name for a temporary file beside it");
}

bool OutputFile::Write(const void* data, std::size_t size, std::string* why) {
  if (fd_ < 0) return Fail(why, "not open");
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t written = write(fd_, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return FailErrno(why, errno);
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool OutputFile::Commit(std::string* why) {
  if (fd_ < 0) return Fail(why, "not open");
  if (temporary_.empty()) {
    const int closed = close(fd_);
    const int error = errno;
    fd_ = -1;
    Discard();
    return closed == 0 || error == EINTR ? true : FailErrno(why, error);
  }
  // On the disk before it takes the target's name. Some file systems cannot
  // sync (EINVAL) and a read-only one has nothing to sync (EROFS).
  if (fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    const int error = errno;
    Discard();
    return FailErrno(why, error);
  }
  const int closed = close(fd_);
  const int closeError = errno;
  fd_ = -1;
  if (closed != 0 && closeError != EINTR) {
    Discard();
    return FailErrno(why, closeError);
  }
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    Discard();
    return FailErrno(why, error);
  }
  KeepOnStop(stopSlot_);
  stopSlot_ = -1;
  temporary_.clear();
  RestoreSignals();
  return true;
}

void OutputFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  KeepOnStop(stopSlot_);
  stopSlot_ = -1;
  temporary_.clear();
  RestoreSignals();
}

void OutputFile::RestoreSignals() {
  if (!signalsSaved_) return;
  sigaction(SIGXFSZ, &savedFileSize_, nullptr);
  sigaction(SIGPIPE, &savedPipe_, nullptr);
  signalsSaved_ = false;
}

}  // namespace orbit
