// output_file.h — a file written whole or not at all.
//
// Interface first:
//   OutputFile::Open(path, &why)    a new file of our own beside `path` (read and write)
//   OutputFile::Write(data, n, &why)
//   OutputFile::Commit(&why)        on the disk, then renamed over `path`
//   (destructor)                    without Commit: removed, `path` untouched
//
// What is at the target decides how it is written (looked at with lstat,
// never through a link):
//   nothing, a regular file or a symbolic link: replaced. The data goes to a
//     temporary file in the target's own directory, named NAME.RANDOM.partial
//     with 64 random bits, created exclusively (O_CREAT | O_EXCL | O_NOFOLLOW;
//     CREATE_NEW on Windows): an object already at that name (a symbolic
//     link, a pipe, a directory, anyone's file) makes it try another name,
//     never write through it. Everything is written through the descriptor
//     that created the file, which is never reopened by name, and the
//     finished file is renamed over the target. A regular file's read,
//     write and execute bits (and, where the system allows, its owner and
//     group) pass to the new file; other names linked to the old file keep
//     the old data. A symbolic link is replaced, not followed, whatever it
//     points to: following it is how a planted link would redirect the data. The
//     temporary file is registered with the stop-signal handler, so a stop
//     request does not leave it behind either.
//   a pipe or a device named directly: written in place. A pipe without a
//     reader fails at once instead of waiting for one, and a reader that
//     takes nothing for kStallSeconds fails the write; a pipe or device of
//     another user in a shared (sticky, world-writable) directory is refused,
//     as one planted there.
//   a directory: refused.
// On POSIX systems /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N
// name a descriptor the process already holds: whatever is behind it (a
// pipe, a terminal, the file a shell redirected it to) is written through a
// copy of that descriptor, from its current position, and nothing in /dev or
// /proc is touched.
//
// On Windows every target but a directory is replaced through the temporary
// file; descriptors, pipes, devices, kept modes and leftovers are the POSIX
// build's.
//
// Leftovers of an earlier run that was killed outright (NAME.RANDOM.partial
// beside the target, older than this process, open in no process) are named
// in a warning on stderr; they are not removed.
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
#include <sys/stat.h>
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
  // descriptor stays ours, to close. Only when Seekable().
  int Descriptor() const { return fd_; }
  // Whether the data may be placed at any offset (a regular file not opened
  // for appending); pipes and devices take it only in order, through Write.
  bool Seekable() const { return seekable_; }
  // Whether what was written can be read back through the descriptor.
  bool Readable() const { return readable_; }
  // The offset at which our data starts: 0, or where a held descriptor's
  // file stood when it was opened.
  std::int64_t StartOffset() const { return startOffset_; }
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
  bool OpenHeldDescriptor(int held, std::string* why);
  bool OpenInPlace(const struct stat& named, std::string* why);
  void IgnoreWriteSignals();
  bool CreateTemporary(const std::string& path, const struct stat* replaced, std::string* why);

  int fd_ = -1;
  bool seekable_ = false, readable_ = false;
  std::int64_t startOffset_ = 0;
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

// How long a pipe or device written in place may take nothing before the
// write fails.
inline constexpr int kStallSeconds = 30;

#if !defined(_WIN32)
// The descriptor that /dev/stdout, /dev/stderr, /dev/fd/N or /proc/self/fd/N
// names, or -1 for any other path.
int HeldDescriptorNamed(const std::string& path);
#endif

// Tests only: the random values the next temporary names are made from, in
// place of the system's random source (nullptr: the system's again).
void SetTemporaryNameSourceForTesting(std::uint64_t (*source)());

}  // namespace orbit
