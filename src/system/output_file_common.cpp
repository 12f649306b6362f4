// output_file_common.cpp — the temporary file's name, the same on every system.
#include "system/output_file.h"

#include <cstdio>

namespace orbit {

namespace {

// Room for the name on file systems that allow 255 bytes per name.
constexpr std::size_t kNameLimit = 255;
constexpr std::size_t kSuffixLength = 1 + 16 + 8;  // ".0123456789abcdef.partial"

std::uint64_t (*NameSource)() = nullptr;  // the tests' values, in place of the system's

}  // namespace

void SetTemporaryNameSourceForTesting(std::uint64_t (*source)()) { NameSource = source; }

std::string NextTemporaryName(const std::string& target) {
  return TemporaryNameFor(target, NameSource != nullptr ? NameSource() : SystemRandomBits());
}

std::string TemporaryNameFor(const std::string& target, std::uint64_t random) {
  const std::size_t slash = target.find_last_of(
#if defined(_WIN32)
      "/\\"
#else
      "/"
#endif
  );
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::size_t nameLength = target.size() - nameStart;
  if (nameLength > kNameLimit - kSuffixLength) {
    nameLength = kNameLimit - kSuffixLength;
    // Not in the middle of a UTF-8 sequence: back up over continuation bytes.
    while (nameLength > 0 && (static_cast<unsigned char>(target[nameStart + nameLength]) & 0xC0) == 0x80) {
      --nameLength;
    }
  }
  char suffix[kSuffixLength + 1];
  std::snprintf(suffix, sizeof suffix, ".%016llx.partial", static_cast<unsigned long long>(random));
  return target.substr(0, nameStart + nameLength) + suffix;
}

}  // namespace orbit
