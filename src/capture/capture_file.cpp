// capture_file.cpp — FFmpeg's output layer over our own descriptor.
#include "capture/capture_file.h"

#include "system/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <string>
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
// Positions count from `base`, where our data starts in the file; `end` is
// the furthest the writer reached. A stream (`stream` set) only writes, in
// order, through the output file.
struct Cursor {
  int fd = -1;
  std::int64_t base = 0;
  std::int64_t position = 0;
  std::int64_t end = 0;
  bool readBack = false;
  OutputFile* stream = nullptr;
  std::string failure;  // the stream's reason when a write failed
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
    const ssize_t written = pwrite(cursor->fd, buffer + done, static_cast<std::size_t>(size - done),
                                   cursor->base + cursor->position);
    if (written < 0) {
      if (errno == EINTR) continue;
      return AVERROR(errno);
    }
    done += static_cast<int>(written);
    cursor->position += written;
  }
  cursor->end = std::max(cursor->end, cursor->position);
  return size;
}

int WriteToStream(void* opaque, WriteBuffer buffer, int size) {
  auto* cursor = static_cast<Cursor*>(opaque);
  if (!cursor->stream->Write(buffer, static_cast<std::size_t>(size), &cursor->failure)) return AVERROR(EIO);
  return size;
}

int ReadAtCursor(void* opaque, std::uint8_t* buffer, int size) {
  auto* cursor = static_cast<Cursor*>(opaque);
  for (;;) {
    const ssize_t got = pread(cursor->fd, buffer, static_cast<std::size_t>(size), cursor->base + cursor->position);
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
    info.st_size -= cursor->base;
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

AVIOContext* OpenCursor(const Cursor& from, bool write) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  auto* cursor = new (std::nothrow) Cursor{from};
  if (cursor != nullptr) {
    cursor->position = cursor->end = 0;
    cursor->failure.clear();
  }
  AVIOContext* context = nullptr;
  if (buffer != nullptr && cursor != nullptr) {
    context = cursor->stream != nullptr
                  ? avio_alloc_context(buffer, kBufferSize, 1, cursor, nullptr, WriteToStream, nullptr)
                  : avio_alloc_context(buffer, kBufferSize, write ? 1 : 0, cursor, ReadAtCursor,
                                       write ? WriteAtCursor : nullptr, SeekCursor);
  }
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
  const auto* writer = static_cast<const Cursor*>(muxer->opaque);
  if ((flags & AVIO_FLAG_WRITE) != 0 || writer == nullptr || !writer->readBack) return AVERROR(EPERM);
  *context = OpenCursor(*writer, false);
  return *context != nullptr ? 0 : AVERROR(ENOMEM);
}

int CloseReadBack(AVFormatContext* /*muxer*/, AVIOContext* context) {
  CloseCursor(&context);
  return 0;
}

}  // namespace

bool AttachFileOutput(AVFormatContext* muxer, OutputFile& file) {
  Cursor cursor;
  if (file.Seekable()) {
    cursor.fd = file.Descriptor();
    cursor.base = file.StartOffset();
    cursor.readBack = file.Readable();
  } else {
    cursor.stream = &file;
  }
  muxer->pb = OpenCursor(cursor, true);
  if (muxer->pb == nullptr) return false;
  muxer->opaque = muxer->pb->opaque;
  muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
  muxer->io_open = OpenReadBack;
  muxer->io_close2 = CloseReadBack;
  return true;
}

std::string FileOutputFailure(const AVFormatContext* muxer) {
  if (muxer->pb == nullptr) return {};
  return static_cast<const Cursor*>(muxer->pb->opaque)->failure;
}

void DetachFileOutput(AVFormatContext* muxer) {
  if (muxer->pb != nullptr) {
    // A file another process holds too (a shell's redirection) goes on after
    // our data, as after any other write to it.
    const auto* cursor = static_cast<const Cursor*>(muxer->pb->opaque);
    if (cursor->stream == nullptr) lseek(cursor->fd, cursor->base + cursor->end, SEEK_SET);
  }
  muxer->opaque = nullptr;
  CloseCursor(&muxer->pb);
}

}  // namespace orbit
