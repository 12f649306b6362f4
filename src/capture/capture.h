// capture.h — the demo recorded to a video file with its soundtrack, frame
// for frame what a live run at an exact 50 frames per second shows and with
// the music where a live run plays it; no display or sound device, faster
// than real time. A front end over the player, beside the shell: the core
// knows nothing of it.
//
// Interface first:
//   CaptureVideo(request)                  the whole capture; returns the process exit status
//   PlanCapture(from, to, runTime, frames) which frames and samples a span holds
//   CaptureFormatFor(path)                 the container and encoders a file name asks for
//
// Timing (all on the demo's visual clock, milliseconds from its origin):
//   frames   rendered at 20, 40, 60, ... with delta 20, as the live loop does
//            when it renders every 20 ms; each is on screen for the 20 ms
//            after its time. Video frame k of a capture from FROM is the frame
//            rendered at FROM + 20k, shown from video time 20k: 50 fps exactly.
//   sound    on the clock's 44,100 Hz grid (slot n plays at n / 44.1 ms) a
//            20 ms frame is exactly 882 slots. The stream starts 512 + 2 ms
//            after the origin, so the music's first sample plays in slot
//            22,667 (514 x 44.1 = 22,667.4, rounded) and each later one in the
//            next slot; before it the capture holds silence. The audio track
//            starts with the first video frame and is exactly as long.
//   end      where a live run with a sound device ends (the player's
//            LastFrameMs): the embedded music is found played out in slot
//            22,667 + 7,338,240 (166,914 ms), so the last frame is the one at
//            166,900 ms and the video covers 20 .. 166,920 ms: 8,345 frames.
//
// Files: .mp4 is H.264 (libx264, yuv420p, constant quality, BT.709) with
// AAC; .mkv is FFV1 (lossless, 8-bit RGB) with FLAC (lossless). The picture
// is the 400 x 225 visible rows, each pixel an N x N block (nearest
// neighbour). The file is written beside the requested name as
// NAME.RANDOM.partial (system/output_file.h) and renamed over NAME
// when complete; on any failure or interruption the partial file is removed
// and nothing appears under NAME.
//
// Errors: one line on stderr naming the file and the reason, status 1;
// SIGINT, SIGTERM or SIGHUP while capturing: status 128 + the signal's number.
#pragma once

#include <cstdint>
#include <string>

#include "player/player.h"

namespace orbit {

inline constexpr std::int32_t kCaptureDefaultScale = 4;
inline constexpr std::int32_t kCaptureMaxScale = 8;

struct CapturePlan {
  std::int32_t firstFrameMs = 0;  // visual time of video frame 0
  std::int32_t endMs = 0;         // visual time where the video ends (exclusive)
  std::int32_t frameCount = 0;    // (endMs - firstFrameMs) / 20
  std::int64_t firstSlot = 0;     // sample slot of the audio track's first sample
  std::int64_t slotCount = 0;     // frameCount x 882
};

// The span [fromMs, toMs) of visual time, both rounded down to a multiple of
// 20; toMs 0 means the live run's end. A span reaching past the end is cut
// there. False, with a reason in *error, when nothing is left to capture.
bool PlanCapture(std::int32_t fromMs, std::int32_t toMs, std::int32_t runTimeMs, std::int32_t musicFrames,
                 CapturePlan* plan, std::string* error);

enum class CapturePicture {
  kYuv420,    // lossy: 4:2:0, limited range, BT.709
  kRgbLossless,  // 8-bit RGB, every pixel exact
};

// A container and its two encoders, named as FFmpeg names them.
struct CaptureFormat {
  const char* extension;     // ".mp4"
  const char* muxer;         // "mp4"
  const char* videoEncoder;  // "libx264"
  const char* audioEncoder;  // "aac"
  CapturePicture picture;
};

// The format the file name's extension asks for (case-insensitive), or
// nullptr for an extension the capture does not write.
const CaptureFormat* CaptureFormatFor(const std::string& path);

struct CaptureRequest {
  std::string path;                         // the file to write
  std::int32_t scale = kCaptureDefaultScale;  // 1..8
  std::int32_t fromMs = kFrameIntervalMs;      // 20..409,600
  std::int32_t toMs = 0;                       // 0: to the live run's end
};

// Builds the content, decodes the music, renders and encodes the span and
// writes the file. Returns 0, 1 on an error (after one line on stderr), or
// 128 + the signal's number when interrupted.
int CaptureVideo(const CaptureRequest& request);
// The same with the container and encoders given (for formats the extension
// table does not list, e.g. to test an encoder that is missing).
int CaptureVideoAs(const CaptureRequest& request, const CaptureFormat& format);

}  // namespace orbit
