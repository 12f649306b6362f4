// capture_session.cpp — the capture's output file through the FFmpeg
// libraries: the container and its two encoders, the picture enlarged and
// converted for the video encoder, the sound in the audio encoder's frames.
#include "capture/capture_session.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "capture/capture_file.h"
#include "player/player.h"

namespace orbit {

namespace {

// The reason for a failed write: the stream's own words, or FFmpeg's.
std::string WriteError(const Session& s, int code) {
  const std::string failure = FileOutputFailure(s.muxer);
  return failure.empty() ? AvError(code) : failure;
}

bool SetOption(Session& s, void* object, const char* name, const char* value) {
  const int result = av_opt_set(object, name, value, 0);
  if (result < 0) return s.Fail(std::string("cannot set the encoder option ") + name + ": " + AvError(result));
  return true;
}

// The picture format and the encoder's own options: 4:2:0 BT.709 for the
// lossy file, 8-bit RGB for the lossless one.
bool ConfigureVideoEncoder(Session& s, AVCodecContext* c, const AVCodec* codec) {
  c->width = s.width;
  c->height = s.height;
  c->time_base = AVRational{1, kFramesPerSecond};
  c->framerate = AVRational{kFramesPerSecond, 1};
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
      return SetOption(s, c->priv_data, "preset", "ultrafast") && SetOption(s, c->priv_data, "crf", "18") &&
             SetOption(s, c->priv_data, "x264-params", "cabac=1:bframes=2");
    }
    return true;
  }
  c->pix_fmt = AV_PIX_FMT_BGR0;
  c->color_range = AVCOL_RANGE_JPEG;
  c->gop_size = 1;  // every frame stands alone: exact seeking
  if (std::strcmp(codec->name, "ffv1") == 0) {
    c->level = 3;  // slices, so the encoder's threads share each frame
    c->slices = 4;
    c->thread_type = FF_THREAD_SLICE;
    return SetOption(s, c->priv_data, "slicecrc", "1");
  }
  return true;
}

// The frame handed to the video encoder and, for 4:2:0, the conversion and
// the column maps that fill it.
bool AllocateVideoFrames(Session& s) {
  const AVCodecContext* c = s.video.context;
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
  if (s.format.picture != CapturePicture::kYuv420) return true;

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
  return true;
}

// The encoder FFmpeg knows by `name`, with a context for it in e.context;
// null after a failure. `kind` is "video" or "audio".
const AVCodec* FindEncoder(Session& s, Encoder& e, const char* kind, const char* name) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (codec == nullptr) {
    s.Fail(std::string("the ") + kind + " encoder '" + name + "' is not available in this FFmpeg");
    return nullptr;
  }
  e.context = avcodec_alloc_context3(codec);
  if (e.context == nullptr) {
    s.Fail("out of memory");
    return nullptr;
  }
  return codec;
}

// Opens the configured encoder and gives it a stream of the file.
bool OpenEncoder(Session& s, Encoder& e, const AVCodec* codec, const char* kind, const char* name) {
  AVCodecContext* c = e.context;
  if (s.muxer->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int opened = avcodec_open2(c, codec, nullptr);
  if (opened < 0) {
    return s.Fail(std::string("the ") + kind + " encoder '" + name + "' cannot be opened: " + AvError(opened));
  }
  e.stream = avformat_new_stream(s.muxer, nullptr);
  if (e.stream == nullptr) return s.Fail("out of memory");
  e.stream->time_base = c->time_base;
  if (c->codec_type == AVMEDIA_TYPE_VIDEO) {
    e.stream->avg_frame_rate = c->framerate;
    e.stream->r_frame_rate = c->framerate;
    e.stream->sample_aspect_ratio = c->sample_aspect_ratio;
  }
  if (avcodec_parameters_from_context(e.stream->codecpar, c) < 0) return s.Fail("out of memory");
  return true;
}

bool OpenVideoEncoder(Session& s) {
  const AVCodec* codec = FindEncoder(s, s.video, "video", s.format.videoEncoder);
  if (codec == nullptr) return false;
  if (!ConfigureVideoEncoder(s, s.video.context, codec)) return false;
  if (!OpenEncoder(s, s.video, codec, "video", s.format.videoEncoder)) return false;
  return AllocateVideoFrames(s);
}

bool OpenAudioEncoder(Session& s) {
  const AVCodec* codec = FindEncoder(s, s.audio, "audio", s.format.audioEncoder);
  if (codec == nullptr) return false;
  AVCodecContext* c = s.audio.context;
  // 16-bit stereo where the encoder takes it (lossless), float planar otherwise.
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  for (const AVSampleFormat* f = codec->sample_fmts; f != nullptr && *f != AV_SAMPLE_FMT_NONE; ++f) {
    if (*f == AV_SAMPLE_FMT_S16) c->sample_fmt = AV_SAMPLE_FMT_S16;
  }
  c->sample_rate = kSampleRate;
  c->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
  c->time_base = AVRational{1, kSampleRate};
  if (c->sample_fmt == AV_SAMPLE_FMT_FLTP) c->bit_rate = 192'000;
  if (!OpenEncoder(s, s.audio, codec, "audio", s.format.audioEncoder)) return false;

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
    if (written < 0) return s.Fail(WriteError(s, written));
    if (s.muxer->pb->error < 0) return s.Fail(WriteError(s, s.muxer->pb->error));
  }
}

// Sends `frame` to the encoder (null: the end of the stream, the encoder
// drained) and hands what it has ready to the muxer.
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
// x * step / scale; rows past the source's last (the padding row of an odd
// height) repeat it. Each source row is enlarged once; its copies are memcpy.
void EnlargePlane(const std::uint8_t* source, int sourceLineSize, std::int32_t scale, std::int32_t step,
                  const std::int32_t* map, std::uint8_t* out, int lineSize, int width, int height) {
  int previousRow = -1;
  for (int y = 0; y < height; ++y) {
    const int sourceRow = std::min(y * step / scale, kVisibleRows - 1);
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

// Encodes the first `frames` frames of the pending sound as one audio frame
// and drops them from the pending buffer.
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

}  // namespace

Session::~Session() {
  avcodec_free_context(&video.context);
  avcodec_free_context(&audio.context);
  av_frame_free(&videoFrame);
  av_frame_free(&audioFrame);
  av_frame_free(&smallYuv);
  av_packet_free(&packet);
  sws_freeContext(toYuv);
  if (muxer != nullptr) {
    DetachFileOutput(muxer);
    avformat_free_context(muxer);
  }
  // The file, unless renamed into place, goes with `file`.
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

bool OpenOutput(Session& s) {
  // A link there is replaced, not followed: only a directory at the name
  // itself is in the way.
  struct stat info {};
  if (lstat(s.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return s.Fail("it is a directory");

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
  if (!AttachFileOutput(s.muxer, s.file)) return s.Fail("out of memory");

  AVDictionary* options = nullptr;
  const bool mp4 = std::strcmp(s.format.muxer, "mp4") == 0;
  if (mp4 && !s.file.Seekable()) {
    // Into a pipe: fragments, each whole when written, after an index with
    // no samples, so the file needs no going back. (Matroska streams as it
    // is: without seeking it leaves out the cues and the sizes.)
    av_dict_set(&options, "movflags", "+frag_keyframe+empty_moov+default_base_moof", 0);
  } else if (mp4 && s.file.Readable()) {
    // Index first, so a player can start before it has the whole file.
    av_dict_set(&options, "movflags", "+faststart", 0);
  }
  const int written = avformat_write_header(s.muxer, &options);
  av_dict_free(&options);
  if (written < 0) return s.Fail(WriteError(s, written));
  if (s.muxer->pb->error < 0) return s.Fail(WriteError(s, s.muxer->pb->error));
  return true;
}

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

// The video frame as frame `index`, then every whole audio frame of the
// pending sound.
bool EncodeFrame(Session& s, std::int32_t index) {
  s.videoFrame->pts = index;
  if (!Encode(s, s.video, s.videoFrame)) return false;
  const std::int32_t frameSize = s.audio.context->frame_size > 0 ? s.audio.context->frame_size : 1024;
  while (s.pendingFrames >= frameSize) {
    if (!EncodeAudio(s, frameSize)) return false;
  }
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
  if (trailer < 0) return s.Fail(WriteError(s, trailer));
  if (s.muxer->pb->error < 0) return s.Fail(WriteError(s, s.muxer->pb->error));
  avio_flush(s.muxer->pb);
  if (s.muxer->pb->error < 0) return s.Fail(WriteError(s, s.muxer->pb->error));
  DetachFileOutput(s.muxer);
  // On the disk, then renamed over the requested name.
  std::string why;
  if (!s.file.Commit(&why)) return s.Fail(why);
  return true;
}

}  // namespace orbit
