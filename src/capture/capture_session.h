// capture_session.h — the capture's output file: the FFmpeg muxer and
// encoders of one capture, for capture.cpp (the run) and capture_session.cpp
// (the file). Not part of the capture's interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "capture/capture.h"
#include "system/output_file.h"

namespace orbit {

// FFmpeg's words for an error code.
std::string AvError(int code);

struct Encoder {
  AVCodecContext* context = nullptr;
  AVStream* stream = nullptr;
};

// Everything one capture holds. The destructor frees it all and removes the
// partial file unless it was renamed into place.
struct Session {
  Session(const std::string& target, const CaptureFormat& chosen)
      : path(target), format(chosen) {}
  ~Session();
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

// Checks the target, sets up both encoders and writes the file's header to
// a temporary file of our own beside it.
bool OpenOutput(Session& s);
// The converted frame's visible rows, enlarged, into the video frame.
bool FillVideoFrame(Session& s, const std::uint8_t* rgba);
// Encodes the video frame as frame `index` and every whole audio frame of
// the pending sound.
bool EncodeFrame(Session& s, std::int32_t index);
// The rest of the sound, the encoders drained, the trailer written, the file
// synced and renamed over its name.
bool Finish(Session& s);

}  // namespace orbit
