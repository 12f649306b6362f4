// output_file_win32.cpp — whole-or-nothing output files on Windows: UTF-8
// paths converted to UTF-16, the temporary file created with CREATE_NEW and
// moved over the target with MoveFileExW.
#include "system/output_file.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <chrono>

#include "system/stop_signals.h"

namespace orbit {

// Draws 64 bits from the system's preferred generator; BCryptGenRandom signals success with a
// non-negative status, so only a negative one falls back to a clock-based mix.
std::uint64_t SystemRandomBits() {
  std::uint64_t value = 0;
  if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value, BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0) {
    return value;
  }
  // The counter makes two fallback calls within one clock tick still differ.
  static std::uint64_t counter = 0;
  return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) *
             0x9E3779B97F4A7C15ull ^
         (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^ ++counter;
}

namespace {

// Returns false so a caller can fail and report in one statement; a null `why` just drops the
// reason.
bool Fail(std::string* why, const std::string& reason) {
  if (why != nullptr) *why = reason;
  return false;
}

// The system's text for an error code, on one line and without the final
// full stop, as the POSIX build's strerror reads.
std::string SystemMessage(DWORD code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  // The length excludes the terminator; the system allocated the buffer, so it is freed with
  // LocalFree whether or not it is used.
  std::string message = length > 0 && text != nullptr ? std::string(text, length) : "";
  if (text != nullptr) LocalFree(text);
  // Trims trailing line breaks, spaces and full stops, e.g. "Access is denied.\r\n" becomes
  // "Access is denied".
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.')) {
    message.pop_back();
  }
  // An unknown code yields "error 5" rather than an empty reason.
  return message.empty() ? "error " + std::to_string(code) : message;
}

bool FailCode(std::string* why, DWORD code) { return Fail(why, SystemMessage(code)); }

// UTF-8 to UTF-16; false for bytes that are not UTF-8.
bool Widen(const std::string& text, std::wstring* wide) {
  wide->clear();
  if (text.empty()) return true;
  // The first call only measures; MB_ERR_INVALID_CHARS makes it return 0 on malformed bytes
  // instead of substituting.
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return false;
  wide->resize(static_cast<std::size_t>(length));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                             wide->data(), length) == length;
}

}  // namespace

// An output never committed is closed and its temporary file deleted, leaving the target
// untouched.
OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path, std::string* why) {
  // Drops any temporary file from an earlier Open on this object.
  Discard();
  target_ = path;
  CatchStopRequests();  // a stop request removes the temporary file
  if (!Widen(path, &wideTarget_)) return Fail(why, "the name is not UTF-8");
  const DWORD attributes = GetFileAttributesW(wideTarget_.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Fail(why, "Is a directory");
  }
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    temporary_ = NextTemporaryName(path);
    if (!Widen(temporary_, &wideTemporary_)) return Fail(why, "the name is not UTF-8");
    // Registered before the file exists, so a stop arriving between creation and return still
    // removes it.
    stopSlot_ = RemoveOnStop(wideTemporary_.c_str());
    // CREATE_NEW fails on any object at the name, a link included. Sharing
    // for deletion lets a stop request remove the file while it is open.
    const HANDLE handle = CreateFileW(wideTemporary_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      handle_ = handle;
      return true;
    }
    const DWORD error = GetLastError();
    // The name belongs to someone else or was never created, so a stop must not delete it.
    KeepOnStop(stopSlot_);
    stopSlot_ = -1;
    temporary_.clear();
    wideTemporary_.clear();
    // Only a name collision tries another name; any other error fails at once.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return FailCode(why, error);
  }
  return Fail(why, "no free name for a temporary file beside it");
}

bool OutputFile::Write(const void* data, std::size_t size, std::string* why) {
  if (handle_ == nullptr) return Fail(why, "not open");
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    // WriteFile takes a DWORD count, so writes go in pieces of at most 2^30 bytes: 3 GiB takes
    // three passes.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(static_cast<HANDLE>(handle_), bytes, chunk, &written, nullptr)) {
      return FailCode(why, GetLastError());
    }
    // Advancing by `written` rather than `chunk` also copes with short writes.
    bytes += written;
    size -= written;
  }
  return true;
}

bool OutputFile::Commit(std::string* why) {
  if (handle_ == nullptr) return Fail(why, "not open");
  const HANDLE handle = static_cast<HANDLE>(handle_);
  // Cleared first so the Discard calls below never close this handle a second time.
  handle_ = nullptr;
  const bool flushed = FlushFileBuffers(handle) != 0;
  // Each error is read straight after its call, before the next call can overwrite it; a flush
  // failure is reported in preference to a close failure.
  const DWORD flushError = GetLastError();
  const bool closed = CloseHandle(handle) != 0;
  const DWORD closeError = GetLastError();
  if (!flushed || !closed) {
    Discard();
    return FailCode(why, !flushed ? flushError : closeError);
  }
  // Replaces any existing target in one step; write-through makes the call return only once the
  // move is flushed to disk.
  if (!MoveFileExW(wideTemporary_.c_str(), wideTarget_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    Discard();
    return FailCode(why, error);
  }
  // The temporary name now is the target, so it is unregistered and cleared before any later
  // Discard could delete it.
  KeepOnStop(stopSlot_);
  stopSlot_ = -1;
  temporary_.clear();
  wideTemporary_.clear();
  return true;
}

void OutputFile::Discard() {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
  // Deleted only after the handle is closed.
  if (!wideTemporary_.empty()) DeleteFileW(wideTemporary_.c_str());
  KeepOnStop(stopSlot_);
  stopSlot_ = -1;
  temporary_.clear();
  wideTemporary_.clear();
}

void OutputFile::RestoreSignals() {}

}  // namespace orbit
