// output_file.cpp — whole-or-nothing output files on POSIX systems.
#include "system/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "system/stop_signals.h"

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

// When this process started, near enough: a temporary file last written
// before it is not one of ours.
const timespec ProcessStart = [] {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}();

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Whether any process we can see holds the file open.
bool OpenAnywhere(const struct stat& file) {
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return true;  // cannot tell: say nothing
  bool found = false;
  while (!found) {
    const dirent* process = readdir(processes);
    if (process == nullptr) break;
    if (process->d_name[0] < '0' || process->d_name[0] > '9') continue;
    const std::string fdDirectory = std::string("/proc/") + process->d_name + "/fd";
    DIR* descriptors = opendir(fdDirectory.c_str());
    if (descriptors == nullptr) continue;
    while (const dirent* d = readdir(descriptors)) {
      struct stat held {};
      if (d->d_name[0] == '.') continue;
      if (stat((fdDirectory + "/" + d->d_name).c_str(), &held) == 0 && held.st_dev == file.st_dev &&
          held.st_ino == file.st_ino) {
        found = true;
        break;
      }
    }
    closedir(descriptors);
  }
  closedir(processes);
  return found;
}

// Names the temporary files of earlier runs beside `target` that nobody is
// writing any more (see the header).
void WarnAboutLeftovers(const std::string& target) {
  const std::string pattern = TemporaryNameFor(target, 0);  // DIR/NAME.0000000000000000.partial
  const std::size_t slash = pattern.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
  const std::string prefix = pattern.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::size_t stem = prefix.size() - 24;  // "NAME." before the 16 digits
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> candidates;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.size() != prefix.size() || name.compare(0, stem, prefix, 0, stem) != 0 ||
        name.compare(stem + 16, std::string::npos, ".partial") != 0) {
      continue;
    }
    bool hex = true;
    for (std::size_t i = stem; i < stem + 16; ++i) {
      hex = hex && ((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f'));
    }
    if (hex) candidates.push_back((slash == std::string::npos ? "" : directory) + name);
  }
  closedir(listing);
  for (const std::string& path : candidates) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !Before(info.st_mtim, ProcessStart) ||
        OpenAnywhere(info)) {
      continue;
    }
    std::fprintf(stderr, "orbit565: warning: '%s' is left over from an earlier run that was ended before it "
                         "finished; it can be removed\n", path.c_str());
  }
}

// Whether a pipe or device at `named` sits in a shared directory (sticky and
// writable by all, like /tmp) without being ours or the directory owner's:
// there anyone could have put it in our way.
bool PlantedInSharedDirectory(const std::string& path, const struct stat& named) {
  const std::size_t slash = path.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat info {};
  if (stat(directory.c_str(), &info) != 0) return false;
  return (info.st_mode & S_ISVTX) != 0 && (info.st_mode & S_IWOTH) != 0 && named.st_uid != geteuid() &&
         named.st_uid != info.st_uid;
}

// The replaced file's owner where we may give it (root, or a group of ours),
// then its permission bits, after the owner, which would reset them. Not the
// set-id bits: what we write is no program. Best effort: a file system
// without owners or modes keeps its own.
void KeepOwnerAndMode(int fd, const struct stat& replaced) {
  if (replaced.st_uid != geteuid() || replaced.st_gid != getegid()) {
    if (fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
      static_cast<void>(fchown(fd, static_cast<uid_t>(-1), replaced.st_gid));
    }
  }
  static_cast<void>(fchmod(fd, replaced.st_mode & 0777));
}

}  // namespace

int HeldDescriptorNamed(const std::string& path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  std::string digits;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (path.rfind(prefix, 0) == 0) digits = path.substr(std::strlen(prefix));
  }
  if (digits.empty() || digits.size() > 9) return -1;
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

OutputFile::~OutputFile() { Discard(); }

// A file-size limit or a closed pipe fails the write instead of ending the
// process, so that the temporary file is removed and the reason said.
void OutputFile::IgnoreWriteSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &savedFileSize_);
  sigaction(SIGPIPE, &ignore, &savedPipe_);
  signalsSaved_ = true;
}

bool OutputFile::Open(const std::string& path, std::string* why) {
  Discard();
  target_ = path;
  CatchStopRequests();  // a stop request removes the temporary file
  IgnoreWriteSignals();

  const int held = HeldDescriptorNamed(path);
  if (held >= 0) return OpenHeldDescriptor(held, why);

  // What is at the name itself, not what a link there points to.
  struct stat named {};
  const bool exists = lstat(path.c_str(), &named) == 0;
  if (exists && S_ISDIR(named.st_mode)) {
    Discard();
    return FailErrno(why, EISDIR);
  }
  if (exists && (S_ISFIFO(named.st_mode) || S_ISCHR(named.st_mode) || S_ISBLK(named.st_mode))) {
    return OpenInPlace(named, why);
  }
  if (exists && S_ISSOCK(named.st_mode)) {
    Discard();
    return Fail(why, "it is a socket");
  }
  WarnAboutLeftovers(path);
  return CreateTemporary(path, exists && S_ISREG(named.st_mode) ? &named : nullptr, why);
}

// The temporary file beside `path`, under a fresh random name; it takes the
// owner and mode of the regular file it is to replace, if any.
bool OutputFile::CreateTemporary(const std::string& path, const struct stat* replaced, std::string* why) {
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    temporary_ = NextTemporaryName(path);
    // Registered before it exists: a stop request finds it in every moment
    // of its life. The name is random, so it names nobody else's file.
    stopSlot_ = RemoveOnStop(temporary_.c_str());
    fd_ = open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      seekable_ = readable_ = true;
      startOffset_ = 0;
      if (replaced != nullptr) KeepOwnerAndMode(fd_, *replaced);
      return true;
    }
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

bool OutputFile::OpenHeldDescriptor(int held, std::string* why) {
  const int flags = fcntl(held, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
    Discard();
    return Fail(why, "descriptor " + std::to_string(held) + (flags < 0 ? " is not open" : " is not open for writing"));
  }
  // A copy of our own, to close; the position and the flags stay shared with
  // the original, so the data lands where the next write to it would.
  fd_ = fcntl(held, F_DUPFD_CLOEXEC, 3);
  struct stat info {};
  if (fd_ < 0 || fstat(fd_, &info) != 0) {
    const int error = errno;
    Discard();
    return FailErrno(why, error);
  }
  if (S_ISDIR(info.st_mode)) {
    Discard();
    return FailErrno(why, EISDIR);
  }
  const off_t position = S_ISREG(info.st_mode) ? lseek(fd_, 0, SEEK_CUR) : -1;
  seekable_ = position >= 0 && (flags & O_APPEND) == 0;
  readable_ = seekable_ && (flags & O_ACCMODE) == O_RDWR;
  startOffset_ = seekable_ ? position : 0;
  return true;
}

bool OutputFile::OpenInPlace(const struct stat& named, std::string* why) {
  if (PlantedInSharedDirectory(target_, named)) {
    Discard();
    return Fail(why, "it is another user's pipe or device in a shared directory");
  }
  // Non-blocking: a pipe nobody reads fails the open at once instead of
  // waiting for a reader, and Write waits for a slow one only so long.
  fd_ = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd_ < 0) {
    const int error = errno;
    Discard();
    return error == ENXIO && S_ISFIFO(named.st_mode) ? Fail(why, "it is a pipe with no reader")
                                                     : FailErrno(why, error);
  }
  // It may have been swapped for something else since the lstat.
  struct stat opened {};
  if (fstat(fd_, &opened) != 0 || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    Discard();
    return Fail(why, "it changed while being opened");
  }
  seekable_ = readable_ = false;
  startOffset_ = 0;
  return true;
}

bool OutputFile::Write(const void* data, std::size_t size, std::string* why) {
  if (fd_ < 0) return Fail(why, "not open");
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t written = write(fd_, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return FailErrno(why, errno);
      // A pipe or device that takes nothing now: wait for room, not forever.
      pollfd room{fd_, POLLOUT, 0};
      const int ready = poll(&room, 1, kStallSeconds * 1000);
      if (ready < 0 && errno != EINTR) return FailErrno(why, errno);
      if (ready == 0) {
        return Fail(why, "nothing was read from it for " + std::to_string(kStallSeconds) + " seconds");
      }
      continue;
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
  seekable_ = readable_ = false;
  startOffset_ = 0;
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
