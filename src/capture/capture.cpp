// capture.cpp — rendering the demo's frames and pulling its samples as a live
// run would show and play them, and encoding both into one file through the
// FFmpeg libraries.
#include "capture/capture.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "capture/capture_file.h"
#include "content/content.h"
#include "content/embedded_assets.h"
#include "direction/direction.h"
#include "gfx2d/gfx2d.h"
#include "music/music.h"
#include "platform/system/output_file.h"
#include "platform/system/stop_signals.h"
#include "raster/raster.h"
#include "shell/run_rules.h"

namespace orbit {

namespace {

constexpr CaptureFormat kFormats[] = {
    {".mp4", "mp4", "libx264", "aac", CapturePicture::kYuv420},
    {".mkv", "matroska", "ffv1", "flac", CapturePicture::kRgbLossless},
};


// --- timing ------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Where the processor time goes, in seconds.
struct StageTimes {
  double startup = 0;   // content build and music decode
  double frames = 0;    // the demo's frames, rendered and converted to RGB
  double scaling = 0;   // enlarging, and the colour conversion for 4:2:0
  double sound = 0;     // pulling samples and laying them out for the encoder
  double encoding = 0;  // the encoders and the muxer on this thread, plus the encoders' own threads
};

// Processor time: the machine may be shared, so wall-clock stages would
// say more about the neighbours than about the capture.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Adds the calling thread's processor time over its life to *total.
class Stopwatch {
 public:
  explicit Stopwatch(double* total) : total_(total), start_(ThreadCpuSeconds()) {}
  ~Stopwatch() { *total_ += ThreadCpuSeconds() - start_; }
  Stopwatch(const Stopwatch&) = delete;
  Stopwatch& operator=(const Stopwatch&) = delete;

 private:
  double* total_;
  double start_;
};

// Progress on stderr: on a terminal a bar redrawn at most ten times a second;
// otherwise nothing until the summary.
class ProgressBar {
 public:
  explicit ProgressBar(std::int32_t total) : total_(total), terminal_(isatty(2) != 0), start_(Clock::now()) {}

  void Update(std::int32_t done) {
    if (!terminal_) return;
    const Clock::time_point now = Clock::now();
    if (drawn_ && done < total_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    drawn_ = true;
    lastDraw_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    constexpr int kWidth = 30;
    const int filled = total_ > 0 ? static_cast<int>(std::int64_t{done} * kWidth / total_) : kWidth;
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    char speed[32] = "--", left[32] = "--:--";
    if (done > 0 && elapsed > 0) {
      const double framesPerSecond = done / elapsed;
      std::snprintf(speed, sizeof speed, "%.2fx", framesPerSecond / kCaptureFps);
      const auto seconds = static_cast<long>((total_ - done) / framesPerSecond + 0.5);
      std::snprintf(left, sizeof left, "%ld:%02ld", seconds / 60, seconds % 60);
    }
    std::fprintf(stderr, "\r[%s] %d/%d frames  %s real time  %s left\033[K", bar, done, total_, speed, left);
    std::fflush(stderr);
  }

  void Clear() {
    if (terminal_ && drawn_) std::fputs("\r\033[K", stderr);
  }

 private:
  std::int32_t total_;
  bool terminal_;
  bool drawn_ = false;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
};

// --- the sound -----------------------------------------------------------------

// The samples of the visual clock's 44,100 Hz grid, slot after slot: silence
// until the stream starts, then every buffer the stream's callback would
// produce, 256 frames at a time, and silence once the music is played out.
struct SoundFeed {
  std::int64_t slot = 0;  // next slot to hand out
  std::int16_t buffer[2 * kFramesPerBuffer] = {};
  std::int32_t used = kFramesPerBuffer;  // frames of `buffer` handed out
};

void FeedSound(SoundFeed& feed, std::int16_t* out, std::int64_t frames) {
  const std::int64_t start = StreamStartSlot();
  for (std::int64_t i = 0; i < frames; ++i, ++feed.slot) {
    if (feed.slot < start) {
      out[2 * i] = 0;
      out[2 * i + 1] = 0;
      continue;
    }
    if (feed.used == kFramesPerBuffer) {
      // Every buffer the callback writes is played, the last partial one
      // with its silent tail included; later calls write silence.
      MusicPull(feed.buffer, kFramesPerBuffer);
      feed.used = 0;
    }
    out[2 * i] = feed.buffer[2 * feed.used];
    out[2 * i + 1] = feed.buffer[2 * feed.used + 1];
    ++feed.used;
  }
}

// --- the file ------------------------------------------------------------------

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct Encoder {
  AVCodecContext* context = nullptr;
  AVStream* stream = nullptr;
};

// Everything one capture holds. The destructor frees it all and removes the
// partial file unless it was renamed into place.
struct Session {
  Session(const std::string& target, const CaptureFormat& chosen)
      : path(target), format(chosen) {}
  ~Session() {
    avcodec_free_context(&video.context);
    avcodec_free_context(&audio.context);
    av_frame_free(&videoFrame);
    av_frame_free(&audioFrame);
    av_frame_free(&smallYuv);
    av_packet_free(&packet);
    sws_freeContext(toYuv);
    if (muxer != nullptr) {
      DetachDescriptorOutput(muxer);
      avformat_free_context(muxer);
    }
    // The file, unless renamed into place, goes with `file`.
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool Fail(std::string why) {
    if (reason.empty()) reason = std::move(why);
    return false;
  }

  std::string path;
  OutputFile file;  // NAME.RANDOM.partial until complete
  const CaptureFormat& format;
  std::int32_t width = 0, height = 0, scale = 1;
  AVFormatContext* muxer = nullptr;
  Encoder video, audio;
  AVFrame* videoFrame = nullptr;
  AVFrame* audioFrame = nullptr;
  AVFrame* smallYuv = nullptr;  // the 400 x 225 picture in 4:4:4, before enlarging
  AVPacket* packet = nullptr;
  SwsContext* toYuv = nullptr;
  std::vector<std::int32_t> lumaColumns, chromaColumns;  // source column of each output column
  std::int64_t audioPts = 0;
  std::vector<std::int16_t> pending;  // interleaved frames not yet given to the audio encoder
  std::int32_t pendingFrames = 0;
  std::string reason;  // why the capture failed
};

bool SetOption(Session& s, void* object, const char* name, const char* value) {
  const int result = av_opt_set(object, name, value, 0);
  if (result < 0) return s.Fail(std::string("cannot set the encoder option ") + name + ": " + AvError(result));
  return true;
}

bool OpenVideoEncoder(Session& s) {
  const AVCodec* codec = avcodec_find_encoder_by_name(s.format.videoEncoder);
  if (codec == nullptr) {
    return s.Fail(std::string("the video encoder '") + s.format.videoEncoder +
                  "' is not available in this FFmpeg");
  }
  AVCodecContext* c = s.video.context = avcodec_alloc_context3(codec);
  if (c == nullptr) return s.Fail("out of memory");
  c->width = s.width;
  c->height = s.height;
  c->time_base = AVRational{1, kCaptureFps};
  c->framerate = AVRational{kCaptureFps, 1};
  c->sample_aspect_ratio = AVRational{1, 1};
  c->thread_count = 0;  // as many as the machine has
  if (s.format.picture == CapturePicture::kYuv420) {
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    if (std::strcmp(codec->name, "libx264") == 0) {
      // Constant quality. The fastest preset, with CABAC and two B-frames
      // back: the picture is flat areas with hard pixel edges, which needs
      // neither deblocking nor a fine motion search, and this keeps the whole
      // demo well inside half its running time on two cores.
      if (!SetOption(s, c->priv_data, "preset", "ultrafast") || !SetOption(s, c->priv_data, "crf", "18") ||
          !SetOption(s, c->priv_data, "x264-params", "cabac=1:bframes=2")) {
        return false;
      }
    }
  } else {
    c->pix_fmt = AV_PIX_FMT_BGR0;
    c->color_range = AVCOL_RANGE_JPEG;
    c->gop_size = 1;  // every frame stands alone: exact seeking
    if (std::strcmp(codec->name, "ffv1") == 0) {
      c->level = 3;  // slices, so the encoder's threads share each frame
      c->slices = 4;
      c->thread_type = FF_THREAD_SLICE;
      if (!SetOption(s, c->priv_data, "slicecrc", "1")) return false;
    }
  }
  if (s.muxer->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int opened = avcodec_open2(c, codec, nullptr);
  if (opened < 0) {
    return s.Fail(std::string("the video encoder '") + s.format.videoEncoder + "' cannot be opened: " +
                  AvError(opened));
  }
  s.video.stream = avformat_new_stream(s.muxer, nullptr);
  if (s.video.stream == nullptr) return s.Fail("out of memory");
  s.video.stream->time_base = c->time_base;
  s.video.stream->avg_frame_rate = c->framerate;
  s.video.stream->r_frame_rate = c->framerate;
  s.video.stream->sample_aspect_ratio = c->sample_aspect_ratio;
  if (avcodec_parameters_from_context(s.video.stream->codecpar, c) < 0) return s.Fail("out of memory");

  s.videoFrame = av_frame_alloc();
  if (s.videoFrame == nullptr) return s.Fail("out of memory");
  s.videoFrame->format = c->pix_fmt;
  s.videoFrame->width = c->width;
  s.videoFrame->height = c->height;
  s.videoFrame->color_range = c->color_range;
  s.videoFrame->colorspace = c->colorspace;
  s.videoFrame->color_primaries = c->color_primaries;
  s.videoFrame->color_trc = c->color_trc;
  if (av_frame_get_buffer(s.videoFrame, 0) < 0) return s.Fail("out of memory");

  if (s.format.picture == CapturePicture::kYuv420) {
    // The converted frame (RGBA bytes) to 4:4:4 at its own size; enlarging
    // the planes afterwards is exact and far cheaper than converting the
    // enlarged picture.
    s.smallYuv = av_frame_alloc();
    if (s.smallYuv == nullptr) return s.Fail("out of memory");
    s.smallYuv->format = AV_PIX_FMT_YUV444P;
    s.smallYuv->width = kFrameWidth;
    s.smallYuv->height = kVisibleRows;
    if (av_frame_get_buffer(s.smallYuv, 0) < 0) return s.Fail("out of memory");
    s.toYuv = sws_getContext(kFrameWidth, kVisibleRows, AV_PIX_FMT_RGBA, kFrameWidth, kVisibleRows,
                             AV_PIX_FMT_YUV444P, SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (s.toYuv == nullptr) return s.Fail("the colour conversion cannot be set up");
    for (int x = 0; x < s.width; ++x) s.lumaColumns.push_back(x / s.scale);
    for (int x = 0; x < (s.width + 1) / 2; ++x) s.chromaColumns.push_back(2 * x / s.scale);
    // Full-range RGB in, limited-range BT.709 out, as the stream is tagged.
    sws_setColorspaceDetails(s.toYuv, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709),
                             0, 0, 1 << 16, 1 << 16);
  }
  return true;
}

bool OpenAudioEncoder(Session& s) {
  const AVCodec* codec = avcodec_find_encoder_by_name(s.format.audioEncoder);
  if (codec == nullptr) {
    return s.Fail(std::string("the audio encoder '") + s.format.audioEncoder +
                  "' is not available in this FFmpeg");
  }
  AVCodecContext* c = s.audio.context = avcodec_alloc_context3(codec);
  if (c == nullptr) return s.Fail("out of memory");
  // 16-bit stereo where the encoder takes it (lossless), float planar otherwise.
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  for (const AVSampleFormat* f = codec->sample_fmts; f != nullptr && *f != AV_SAMPLE_FMT_NONE; ++f) {
    if (*f == AV_SAMPLE_FMT_S16) c->sample_fmt = AV_SAMPLE_FMT_S16;
  }
  c->sample_rate = kCaptureSampleRate;
  c->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
  c->time_base = AVRational{1, kCaptureSampleRate};
  if (c->sample_fmt == AV_SAMPLE_FMT_FLTP) c->bit_rate = 192'000;
  if (s.muxer->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int opened = avcodec_open2(c, codec, nullptr);
  if (opened < 0) {
    return s.Fail(std::string("the audio encoder '") + s.format.audioEncoder + "' cannot be opened: " +
                  AvError(opened));
  }
  s.audio.stream = avformat_new_stream(s.muxer, nullptr);
  if (s.audio.stream == nullptr) return s.Fail("out of memory");
  s.audio.stream->time_base = c->time_base;
  if (avcodec_parameters_from_context(s.audio.stream->codecpar, c) < 0) return s.Fail("out of memory");

  const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
  s.audioFrame = av_frame_alloc();
  if (s.audioFrame == nullptr) return s.Fail("out of memory");
  s.audioFrame->format = c->sample_fmt;
  s.audioFrame->sample_rate = c->sample_rate;
  s.audioFrame->nb_samples = frameSize;
  if (av_channel_layout_copy(&s.audioFrame->ch_layout, &c->ch_layout) < 0) return s.Fail("out of memory");
  if (av_frame_get_buffer(s.audioFrame, 0) < 0) return s.Fail("out of memory");
  s.pending.assign(2 * static_cast<std::size_t>(frameSize + kSlotsPerFrame), 0);
  return true;
}

// Checks the target, sets up both encoders and writes the file's header to
// a temporary file of our own beside it.
bool OpenOutput(Session& s) {
  struct stat info {};
  if (stat(s.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return s.Fail("it is a directory");

  const int allocated = avformat_alloc_output_context2(&s.muxer, nullptr, s.format.muxer, s.path.c_str());
  if (allocated < 0 || s.muxer == nullptr) {
    return s.Fail(std::string("the container '") + s.format.muxer + "' is not available in this FFmpeg");
  }
  if (!OpenVideoEncoder(s) || !OpenAudioEncoder(s)) return false;
  s.packet = av_packet_alloc();
  if (s.packet == nullptr) return s.Fail("out of memory");

  // The muxer writes (and reads back) through the descriptor that created
  // the file; it never opens anything by name.
  std::string why;
  if (!s.file.Open(s.path, &why)) return s.Fail(why);
  if (!AttachDescriptorOutput(s.muxer, s.file.Descriptor())) return s.Fail("out of memory");

  AVDictionary* options = nullptr;
  // Index first, so a player can start before it has the whole file.
  if (std::strcmp(s.format.muxer, "mp4") == 0) av_dict_set(&options, "movflags", "+faststart", 0);
  const int written = avformat_write_header(s.muxer, &options);
  av_dict_free(&options);
  if (written < 0) return s.Fail(AvError(written));
  if (s.muxer->pb->error < 0) return s.Fail(AvError(s.muxer->pb->error));
  return true;
}

// Hands every packet the encoder has ready to the muxer.
bool WritePackets(Session& s, Encoder& e) {
  for (;;) {
    const int received = avcodec_receive_packet(e.context, s.packet);
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
    if (received < 0) return s.Fail("encoding failed: " + AvError(received));
    if (s.packet->duration == 0 && e.context->codec_type == AVMEDIA_TYPE_VIDEO) s.packet->duration = 1;
    av_packet_rescale_ts(s.packet, e.context->time_base, e.stream->time_base);
    s.packet->stream_index = e.stream->index;
    const int written = av_interleaved_write_frame(s.muxer, s.packet);
    if (written < 0) return s.Fail(AvError(written));
    if (s.muxer->pb->error < 0) return s.Fail(AvError(s.muxer->pb->error));
  }
}

bool Encode(Session& s, Encoder& e, AVFrame* frame) {
  const int sent = avcodec_send_frame(e.context, frame);
  if (sent < 0) return s.Fail("encoding failed: " + AvError(sent));
  return WritePackets(s, e);
}

// Row `rgba` (400 pixels) enlarged into `scale` rows of `out`, 4 bytes a pixel: B, G, R, 0.
void EnlargeRowBgr0(const std::uint8_t* rgba, std::int32_t scale, std::uint8_t* out, int lineSize) {
  auto* first = reinterpret_cast<std::uint32_t*>(out);
  for (int x = 0; x < kFrameWidth; ++x) {
    std::uint8_t bytes[4] = {rgba[4 * x + 2], rgba[4 * x + 1], rgba[4 * x], 0};
    std::uint32_t word;
    std::memcpy(&word, bytes, 4);
    for (std::int32_t i = 0; i < scale; ++i) *first++ = word;
  }
  const std::size_t rowBytes = std::size_t{4} * kFrameWidth * scale;
  for (std::int32_t r = 1; r < scale; ++r) std::memcpy(out + std::ptrdiff_t{r} * lineSize, out, rowBytes);
}

// One plane enlarged: output (x, y) takes source (map[x], y * step / scale),
// where step is 1 for full-size planes and 2 for 4:2:0 chroma and map[x] is
// x * step / scale. Each source row is enlarged once; its copies are memcpy.
void EnlargePlane(const std::uint8_t* source, int sourceLineSize, std::int32_t scale, std::int32_t step,
                  const std::int32_t* map, std::uint8_t* out, int lineSize, int width, int height) {
  int previousRow = -1;
  for (int y = 0; y < height; ++y) {
    const int sourceRow = y * step / scale;
    std::uint8_t* row = out + std::ptrdiff_t{y} * lineSize;
    if (sourceRow == previousRow) {
      std::memcpy(row, row - lineSize, static_cast<std::size_t>(width));
      continue;
    }
    previousRow = sourceRow;
    const std::uint8_t* in = source + std::ptrdiff_t{sourceRow} * sourceLineSize;
    for (int x = 0; x < width; ++x) row[x] = in[map[x]];
  }
}

// The converted frame's visible rows, enlarged, into the video frame.
bool FillVideoFrame(Session& s, const std::uint8_t* rgba) {
  if (av_frame_make_writable(s.videoFrame) < 0) return s.Fail("out of memory");
  AVFrame* f = s.videoFrame;
  if (s.format.picture == CapturePicture::kRgbLossless) {
    for (int y = 0; y < kVisibleRows; ++y) {
      EnlargeRowBgr0(rgba + std::ptrdiff_t{4} * kFrameWidth * y, s.scale,
                     f->data[0] + std::ptrdiff_t{y} * s.scale * f->linesize[0], f->linesize[0]);
    }
    return true;
  }
  const std::uint8_t* planes[1] = {rgba};
  const int strides[1] = {4 * kFrameWidth};
  sws_scale(s.toYuv, planes, strides, 0, kVisibleRows, s.smallYuv->data, s.smallYuv->linesize);
  EnlargePlane(s.smallYuv->data[0], s.smallYuv->linesize[0], s.scale, 1, s.lumaColumns.data(), f->data[0],
               f->linesize[0], s.width, s.height);
  const int chromaWidth = (s.width + 1) / 2, chromaHeight = (s.height + 1) / 2;
  for (int p = 1; p <= 2; ++p) {
    EnlargePlane(s.smallYuv->data[p], s.smallYuv->linesize[p], s.scale, 2, s.chromaColumns.data(), f->data[p],
                 f->linesize[p], chromaWidth, chromaHeight);
  }
  return true;
}

// Encodes `frames` pending frames from the start of the pending buffer as one audio frame.
bool EncodeAudio(Session& s, std::int32_t frames) {
  AVFrame* f = s.audioFrame;
  if (av_frame_make_writable(f) < 0) return s.Fail("out of memory");
  f->nb_samples = frames;
  const std::int16_t* in = s.pending.data();
  if (f->format == AV_SAMPLE_FMT_S16) {
    std::memcpy(f->data[0], in, sizeof(std::int16_t) * 2 * static_cast<std::size_t>(frames));
  } else {
    auto* left = reinterpret_cast<float*>(f->data[0]);
    auto* right = reinterpret_cast<float*>(f->data[1]);
    for (std::int32_t i = 0; i < frames; ++i) {
      left[i] = static_cast<float>(in[2 * i]) / 32768.0f;
      right[i] = static_cast<float>(in[2 * i + 1]) / 32768.0f;
    }
  }
  f->pts = s.audioPts;
  s.audioPts += frames;
  if (!Encode(s, s.audio, f)) return false;
  const std::int32_t rest = s.pendingFrames - frames;
  std::memmove(s.pending.data(), s.pending.data() + 2 * frames, sizeof(std::int16_t) * 2 * static_cast<std::size_t>(rest));
  s.pendingFrames = rest;
  return true;
}

bool Finish(Session& s) {
  const std::int32_t frameSize = s.audio.context->frame_size > 0 ? s.audio.context->frame_size : 1024;
  if (s.pendingFrames > 0) {
    // The last, short frame. Encoders that insist on whole frames get silence
    // after the end of the track's time.
    const bool smallLast = (s.audio.context->codec->capabilities &
                            (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
    if (!smallLast) {
      std::fill(s.pending.begin() + 2 * s.pendingFrames, s.pending.begin() + 2 * frameSize, std::int16_t{0});
      s.pendingFrames = frameSize;
    }
    if (!EncodeAudio(s, s.pendingFrames)) return false;
  }
  if (!Encode(s, s.video, nullptr) || !Encode(s, s.audio, nullptr)) return false;
  const int trailer = av_write_trailer(s.muxer);
  if (trailer < 0) return s.Fail(AvError(trailer));
  if (s.muxer->pb->error < 0) return s.Fail(AvError(s.muxer->pb->error));
  avio_flush(s.muxer->pb);
  if (s.muxer->pb->error < 0) return s.Fail(AvError(s.muxer->pb->error));
  DetachDescriptorOutput(s.muxer);
  // On the disk, then renamed over the requested name.
  std::string why;
  if (!s.file.Commit(&why)) return s.Fail(why);
  return true;
}

int Report(const Session& s) {
  std::fprintf(stderr, "orbit565: cannot write '%s': %s\n", s.path.c_str(), s.reason.c_str());
  return 1;
}

int Interrupted(const Session& s) {
  std::fprintf(stderr, "orbit565: capture interrupted; '%s' not written\n", s.path.c_str());
  return StopStatus();
}

bool EndsWith(const std::string& text, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

}  // namespace

std::int64_t StreamStartSlot() {
  return (std::int64_t{kStreamStartWaitMs + kStreamSettleMs} * 441 + 5) / 10;
}

std::int32_t LiveLastFrameMs(std::int32_t runTimeMs, std::int32_t musicFrames) {
  // The run time: the pass that finds it passed still renders when a frame is due.
  std::int32_t last = std::max(runTimeMs, kCaptureFrameMs) / kCaptureFrameMs * kCaptureFrameMs;
  // The music: the callback raises the finished flag on the call after the
  // last full buffer, which comes only when the song is whole buffers long;
  // a frame due at or after that moment is not rendered.
  if (musicFrames % kFramesPerBuffer == 0) {
    const std::int64_t finishedSlot = StreamStartSlot() + musicFrames;
    while (last > kCaptureFrameMs && std::int64_t{last} * 441 >= finishedSlot * 10) last -= kCaptureFrameMs;
  }
  return last;
}

bool PlanCapture(std::int32_t fromMs, std::int32_t toMs, std::int32_t runTimeMs, std::int32_t musicFrames,
                 CapturePlan* plan, std::string* error) {
  const std::int32_t liveEnd = LiveLastFrameMs(runTimeMs, musicFrames) + kCaptureFrameMs;
  const std::int32_t from = std::max(fromMs, kCaptureFrameMs) / kCaptureFrameMs * kCaptureFrameMs;
  std::int32_t end = toMs == 0 ? liveEnd : toMs / kCaptureFrameMs * kCaptureFrameMs;
  end = std::min(end, liveEnd);
  if (end <= from) {
    *error = "the span from " + std::to_string(from) + " ms to " + std::to_string(end) +
             " ms holds no frame (the demo's frames run from 20 ms to " + std::to_string(liveEnd) + " ms)";
    return false;
  }
  plan->firstFrameMs = from;
  plan->endMs = end;
  plan->frameCount = (end - from) / kCaptureFrameMs;
  plan->firstSlot = SlotOfMs(from);
  plan->slotCount = std::int64_t{plan->frameCount} * kSlotsPerFrame;
  return true;
}

const CaptureFormat* CaptureFormatFor(const std::string& path) {
  for (const CaptureFormat& format : kFormats) {
    if (EndsWith(path, format.extension)) return &format;
  }
  return nullptr;
}

int CaptureVideo(const CaptureRequest& request) {
  const CaptureFormat* format = CaptureFormatFor(request.path);
  if (format == nullptr) {
    const std::size_t slash = request.path.find_last_of('/');
    const std::size_t dot = request.path.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string what =
        hasExtension ? "unknown extension '" + request.path.substr(dot) + "'" : std::string("no extension");
    std::fprintf(stderr, "orbit565: cannot write '%s': %s (use .mp4 for H.264 + AAC or .mkv for lossless FFV1 + FLAC)\n",
                 request.path.c_str(), what.c_str());
    return 1;
  }
  return CaptureVideoAs(request, *format);
}

int CaptureVideoAs(const CaptureRequest& request, const CaptureFormat& format) {
  const Clock::time_point started = Clock::now();
  StageTimes times;
  av_log_set_level(AV_LOG_QUIET);  // our own line says what went wrong
  // Stop requests (SIGINT, SIGTERM, SIGHUP) end the capture at the next
  // frame, its temporary file removed; a second one ends it at once.
  CatchStopRequests();
  DeferStopRequests(true);

  Session s(request.path, format);
  s.scale = std::clamp(request.scale, 1, kCaptureMaxScale);
  s.width = kFrameWidth * s.scale;
  s.height = kVisibleRows * s.scale;
  if (!OpenOutput(s)) return Report(s);

  // The live start-up without its devices: content, music, the clock's origin.
  std::int32_t runTimeMs = kFallbackRunTimeMs;
  std::int32_t musicFrames = 0;
  {
    Stopwatch watch(&times.startup);
    const CaptureStartupStep step = request.startupStep;
    BuildContent(step);
    const EmbeddedAsset song = EmbeddedSong();
    if (MusicDecode(song.data, static_cast<std::int32_t>(song.size), kSongSampleRate)) {
      musicFrames = MusicTotalFrames();
      runTimeMs = RunTimeFromFrames(musicFrames);
    }
    if (step != nullptr) step();
    StartDirection();
  }
  if (StopStatus() != 0) return Interrupted(s);

  CapturePlan plan;
  std::string planError;
  if (!PlanCapture(request.fromMs, request.toMs, runTimeMs, musicFrames, &plan, &planError)) {
    s.reason = planError;
    return Report(s);
  }

  // Frames before the span still advance the animation.
  {
    Stopwatch watch(&times.frames);
    for (std::int32_t t = kCaptureFrameMs; t < plan.firstFrameMs; t += kCaptureFrameMs) {
      DirectionFrame(t, kCaptureFrameMs);
      if (StopStatus() != 0) return Interrupted(s);
    }
  }
  SoundFeed sound;
  {
    // The samples played before the span are pulled and dropped.
    Stopwatch watch(&times.sound);
    std::int16_t scratch[2 * kSlotsPerFrame];
    while (sound.slot < plan.firstSlot) FeedSound(sound, scratch, std::min<std::int64_t>(kSlotsPerFrame, plan.firstSlot - sound.slot));
  }

  static std::uint8_t rgba[kFramePixels * 4];
  const std::int32_t frameSize = s.audio.context->frame_size > 0 ? s.audio.context->frame_size : 1024;
  ProgressBar progress(plan.frameCount);
  progress.Update(0);
  for (std::int32_t k = 0; k < plan.frameCount; ++k) {
    if (StopStatus() != 0) {
      progress.Clear();
      return Interrupted(s);
    }
    {
      Stopwatch watch(&times.frames);
      DirectionFrame(plan.firstFrameMs + k * kCaptureFrameMs, kCaptureFrameMs);
      ConvertFrame(Framebuffer, Raster.pixelCount, rgba);
    }
    {
      Stopwatch watch(&times.scaling);
      if (!FillVideoFrame(s, rgba)) break;
    }
    {
      Stopwatch watch(&times.sound);
      FeedSound(sound, s.pending.data() + 2 * s.pendingFrames, kSlotsPerFrame);
      s.pendingFrames += kSlotsPerFrame;
    }
    {
      Stopwatch watch(&times.encoding);
      s.videoFrame->pts = k;
      if (!Encode(s, s.video, s.videoFrame)) break;
      bool ok = true;
      while (ok && s.pendingFrames >= frameSize) ok = EncodeAudio(s, frameSize);
      if (!ok) break;
    }
    progress.Update(k + 1);
  }
  if (!s.reason.empty()) {
    progress.Clear();
    return Report(s);
  }
  {
    Stopwatch watch(&times.encoding);
    if (!Finish(s)) {
      progress.Clear();
      return Report(s);
    }
  }
  progress.Clear();

  const double total = SecondsSince(started);
  const double videoSeconds = plan.frameCount / static_cast<double>(kCaptureFps);
  times.encoding += ProcessCpuSeconds() - ThreadCpuSeconds();  // the encoders' threads
  std::fprintf(stderr,
               "orbit565: wrote '%s': %d frames (%.2f s, %d to %d ms) at %dx%d, 50 fps, in %.1f s "
               "(%.2fx real time); processor time: start-up %.1f s, our frames %.1f s, scaling %.1f s, "
               "sound %.1f s, encoding %.1f s\n",
               s.path.c_str(), plan.frameCount, videoSeconds, plan.firstFrameMs, plan.endMs, s.width, s.height,
               total, total > 0 ? videoSeconds / total : 0.0, times.startup, times.frames, times.scaling,
               times.sound, times.encoding);
  return 0;
}

}  // namespace orbit
