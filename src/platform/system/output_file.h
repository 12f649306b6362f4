// output_file.h — a file written whole or not at all.
//
// Interface first:
//   OutputFile::Open(path, &why)    a new file of our own beside `path` (read and write)
//   OutputFile::Write(data, n, &why)
//   OutputFile::Commit(&why)        on the disk, then renamed over `path`
//   (destructor)                    without Commit: removed, `path` untouched
//
// The data goes to a temporary file in the target's own directory, named
// NAME.RANDOM.partial with 64 random bits, created exclusively (O_CREAT |
// O_EXCL | O_NOFOLLOW; CREATE_NEW on Windows): an object already at that name
// (a symbolic link, a pipe, a directory, anyone's file) makes it try another
// name, never write through it. Everything is written through the descriptor
// that created the file, which is never reopened by name, and the finished
// file is renamed over the target. A symbolic link at the target is replaced,
// not followed: following it is how a planted link would redirect the data.
// The temporary file is registered with the stop-signal handler, so a stop
// request does not leave it behind either.
//
// A target that is a character device or a pipe (/dev/stdout, /dev/null,
// /dev/full) has no file to replace: it is written in place. A pipe without a
// reader fails at once instead of waiting for one.
//
// Paths are UTF-8; on Windows they are converted to UTF-16 for the system.
// Every failure gives the system's reason ("No space left on device", "Is a
// directory", "File too large"). While the file is open, a write past the
// file-size limit fails (EFBIG) instead of ending the process (SIGXFSZ), and
// a write into a closed pipe fails (EPIPE) instead of SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#if !defined(_WIN32)
#include <signal.h>
#endif

namespace orbit {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Open(const std::string& path, std::string* why);
  bool Write(const void* data, std::size_t size, std::string* why);
  // Flushes the data to the disk, closes the file and renames it over the
  // target. After a failure the temporary file is gone and the target is as
  // it was.
  bool Commit(std::string* why);

  // The temporary file's name ("" in place or when not open).
  const std::string& TemporaryPath() const { return temporary_; }
#if !defined(_WIN32)
  // For writers that place their data themselves (pwrite, pread): the
  // descriptor stays ours, to close.
  int Descriptor() const { return fd_; }
#endif

 private:
  void Discard();
  void RestoreSignals();

  std::string target_;
  std::string temporary_;  // empty when writing in place
  int stopSlot_ = -1;
#if defined(_WIN32)
  void* handle_ = nullptr;  // HANDLE
  std::wstring wideTemporary_, wideTarget_;
#else
  int fd_ = -1;
  bool signalsSaved_ = false;
  struct sigaction savedFileSize_ {};
  struct sigaction savedPipe_ {};
#endif
};

// The temporary name beside `target` for a random value: the target's
// directory, its file name (shortened at a character boundary when the whole
// would be too long for a file name), the value as 16 hex digits, ".partial".
std::string TemporaryNameFor(const std::string& target, std::uint64_t random);

// How many temporary names Open tries: only objects planted at random names
// could use them all up.
inline constexpr int kTemporaryNameAttempts = 64;
// The next temporary name beside `target`, from 64 random bits.
std::string NextTemporaryName(const std::string& target);
// 64 bits from the system's random source (each system's file).
std::uint64_t SystemRandomBits();

// Tests only: the random values the next temporary names are made from, in
// place of the system's random source (nullptr: the system's again).
void SetTemporaryNameSourceForTesting(std::uint64_t (*source)());

}  // namespace orbit
