// capture_file.cpp — FFmpeg's output layer over our own descriptor.
#include "capture/capture_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

namespace orbit {

namespace {

constexpr int kBufferSize = 1 << 16;

// Each context keeps its own position and uses pread/pwrite, so a read-back
// and the writer interleave on one descriptor without moving each other.
struct Cursor {
  int fd = -1;
  std::int64_t position = 0;
};

#if LIBAVFORMAT_VERSION_MAJOR >= 61
using WriteBuffer = const std::uint8_t*;
#else
using WriteBuffer = std::uint8_t*;
#endif

int WriteAtCursor(void* opaque, WriteBuffer buffer, int size) {
  auto* cursor = static_cast<Cursor*>(opaque);
  int done = 0;
  while (done < size) {
    const ssize_t written = pwrite(cursor->fd, buffer + done, static_cast<std::size_t>(size - done), cursor->position);
    if (written < 0) {
      if (errno == EINTR) continue;
      return AVERROR(errno);
    }
    done += static_cast<int>(written);
    cursor->position += written;
  }
  return size;
}

int ReadAtCursor(void* opaque, std::uint8_t* buffer, int size) {
  auto* cursor = static_cast<Cursor*>(opaque);
  for (;;) {
    const ssize_t got = pread(cursor->fd, buffer, static_cast<std::size_t>(size), cursor->position);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return AVERROR(errno);
    if (got == 0) return AVERROR_EOF;
    cursor->position += got;
    return static_cast<int>(got);
  }
}

std::int64_t SeekCursor(void* opaque, std::int64_t offset, int whence) {
  auto* cursor = static_cast<Cursor*>(opaque);
  struct stat info {};
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE || whence == SEEK_END) {
    if (fstat(cursor->fd, &info) != 0) return AVERROR(errno);
    if (whence == AVSEEK_SIZE) return info.st_size;
  }
  std::int64_t base = 0;
  if (whence == SEEK_CUR) base = cursor->position;
  else if (whence == SEEK_END) base = info.st_size;
  else if (whence != SEEK_SET) return AVERROR(EINVAL);
  if (base + offset < 0) return AVERROR(EINVAL);
  cursor->position = base + offset;
  return cursor->position;
}

AVIOContext* OpenCursor(int fd, bool write) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  auto* cursor = new (std::nothrow) Cursor{fd, 0};
  AVIOContext* context = buffer != nullptr && cursor != nullptr
                             ? avio_alloc_context(buffer, kBufferSize, write ? 1 : 0, cursor, ReadAtCursor,
                                                  write ? WriteAtCursor : nullptr, SeekCursor)
                             : nullptr;
  if (context == nullptr) {
    av_free(buffer);
    delete cursor;
  }
  return context;
}

void CloseCursor(AVIOContext** context) {
  if (*context == nullptr) return;
  delete static_cast<Cursor*>((*context)->opaque);
  av_freep(&(*context)->buffer);
  avio_context_free(context);
}

// The muxer asks to open its own file again, by name, to read it back: it
// gets a reading context over the same descriptor instead. Nothing else is
// opened.
int OpenReadBack(AVFormatContext* muxer, AVIOContext** context, const char* /*url*/, int flags,
                 AVDictionary** /*options*/) {
  // Nested muxers share the outer one's opaque, which holds the writer's cursor.
  if ((flags & AVIO_FLAG_WRITE) != 0 || muxer->opaque == nullptr) return AVERROR(EPERM);
  *context = OpenCursor(static_cast<Cursor*>(muxer->opaque)->fd, false);
  return *context != nullptr ? 0 : AVERROR(ENOMEM);
}

int CloseReadBack(AVFormatContext* /*muxer*/, AVIOContext* context) {
  CloseCursor(&context);
  return 0;
}

}  // namespace

bool AttachDescriptorOutput(AVFormatContext* muxer, int fd) {
  muxer->pb = OpenCursor(fd, true);
  if (muxer->pb == nullptr) return false;
  muxer->opaque = muxer->pb->opaque;
  muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
  muxer->io_open = OpenReadBack;
  muxer->io_close2 = CloseReadBack;
  return true;
}

void DetachDescriptorOutput(AVFormatContext* muxer) {
  muxer->opaque = nullptr;
  CloseCursor(&muxer->pb);
}

}  // namespace orbit
