// frame_png.cpp — the visible part of a converted frame as an RGB PNG.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "player/player.h"
#include "shell/shell.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#if defined(_WIN32)
#include <process.h>
#define ORBIT_PROCESS_ID _getpid()
#else
#include <unistd.h>

#include <csignal>
#define ORBIT_PROCESS_ID getpid()
#endif

namespace orbit {

namespace {

namespace fs = std::filesystem;

void AppendBytes(void* context, void* data, int size) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* begin = static_cast<const std::uint8_t*>(data);
  bytes->insert(bytes->end(), begin, begin + size);
}

bool Fail(std::string* why, const std::string& reason) {
  if (why != nullptr) *why = reason;
  return false;
}

// Every byte to `path`, each write and the close checked; the data reaches
// the disk before the caller renames the file into place.
bool WriteAll(const fs::path& path, const std::vector<std::uint8_t>& bytes, bool sync, std::string* why) {
  std::FILE* file = std::fopen(path.string().c_str(), "wb");
  if (file == nullptr) return Fail(why, std::strerror(errno));
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
#if defined(_WIN32)
  static_cast<void>(sync);  // the rename that follows is as far as Windows goes here
#else
  if (ok && sync && fsync(fileno(file)) != 0 && errno != EINVAL && errno != EROFS) ok = false;
#endif
  const int error = errno;
  if (std::fclose(file) != 0 && ok) return Fail(why, std::strerror(errno));
  if (!ok) return Fail(why, std::strerror(error));
  return true;
}

}  // namespace

bool WriteFramePng(const std::string& path, const std::uint8_t* rgba, std::string* why) {
  static std::uint8_t rgb[kVisiblePixels * 3];
  for (int i = 0; i < kVisiblePixels; ++i) {
    rgb[3 * i] = rgba[4 * i];
    rgb[3 * i + 1] = rgba[4 * i + 1];
    rgb[3 * i + 2] = rgba[4 * i + 2];
  }
  std::vector<std::uint8_t> png;
  if (stbi_write_png_to_func(AppendBytes, &png, kFrameWidth, kVisibleRows, 3, rgb, kFrameWidth * 3) == 0) {
    return Fail(why, "the PNG could not be encoded");
  }

#if !defined(_WIN32)
  // Past a file-size limit a write should fail (EFBIG) rather than end the
  // process, so that the partial file is removed and the reason said.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  std::error_code error;
  fs::path target = path;
  const fs::file_status status = fs::status(target, error);
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    return WriteAll(target, png, false, why);  // a device, a pipe: no file to replace
  }
  if (fs::is_symlink(fs::symlink_status(target, error))) {
    const fs::path resolved = fs::canonical(target, error);
    if (!error) target = resolved;  // replace the file the link points to, not the link
  }
  std::string name = target.filename().string();
  name.insert(name.begin(), '.');
  name.append(".").append(std::to_string(ORBIT_PROCESS_ID)).append(".tmp");
  fs::path temporary = target;
  temporary.replace_filename(name);
  if (!WriteAll(temporary, png, true, why)) {
    fs::remove(temporary, error);
    return false;
  }
  fs::rename(temporary, target, error);
  if (error) {
    fs::remove(temporary, error);
    return Fail(why, error.message());
  }
  return true;
}

}  // namespace orbit
