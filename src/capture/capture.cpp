// capture.cpp — the capture's run: the demo's frames rendered and its
// samples pulled as a live run would show and play them, handed to the
// output file (capture_session.cpp), with progress and a summary on stderr.
#include "capture/capture.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "capture/capture_session.h"
#include "music/music.h"
#include "system/output_file.h"
#include "system/stop_signals.h"
#include "player/player.h"

namespace orbit {

namespace {

// --- timing ------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Where the processor time goes, in seconds.
struct StageTimes {
  double startup = 0;   // content build and music decode, the decoder's worker threads included
  double startupHelpers = 0;  // the part of it spent on other threads than this one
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
      std::snprintf(speed, sizeof speed, "%.2fx", framesPerSecond / kFramesPerSecond);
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
  const std::int64_t start = MusicStartSlot();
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

int Report(const Session& s) {
  std::fprintf(stderr, "orbit565: cannot write '%s': %s\n", s.path.c_str(), s.reason.c_str());
  return 1;
}

int Interrupted(const Session& s) {
  std::fprintf(stderr, "orbit565: capture interrupted; '%s' not written\n", s.path.c_str());
  return StopStatus();
}

// The player's start-up with no device but the music, decoded here: the
// loading bar drawn, not shown. The decoder runs worker threads, so this
// stage counts the whole process's time, not this thread's.
void StartUp(StageTimes& times) {
  const double process = ProcessCpuSeconds(), thread = ThreadCpuSeconds();
  StartUpDevices devices;
  devices.music = &kSongHere;
  RunStartUp(devices);
  times.startup = ProcessCpuSeconds() - process;
  times.startupHelpers = times.startup - (ThreadCpuSeconds() - thread);
}

// The frames before the span still advance the animation; the samples
// played before it are pulled and dropped. False when interrupted.
bool SkipToSpan(const CapturePlan& plan, SoundFeed& sound, StageTimes& times) {
  {
    Stopwatch watch(&times.frames);
    for (std::int32_t t = kFrameIntervalMs; t < plan.firstFrameMs; t += kFrameIntervalMs) {
      PlayUnseenFrame(t, kFrameIntervalMs);
      if (StopStatus() != 0) return false;
    }
  }
  Stopwatch watch(&times.sound);
  std::int16_t scratch[2 * kSlotsPerFrame];
  while (sound.slot < plan.firstSlot) {
    FeedSound(sound, scratch, std::min<std::int64_t>(kSlotsPerFrame, plan.firstSlot - sound.slot));
  }
  return true;
}

// Every frame of the span with its 20 ms of sound, into the file. False on
// a failure (the reason in the session) or when interrupted.
bool RecordSpan(Session& s, const CapturePlan& plan, SoundFeed& sound, StageTimes& times, ProgressBar& progress) {
  progress.Update(0);
  for (std::int32_t k = 0; k < plan.frameCount; ++k) {
    if (StopStatus() != 0) return false;
    const std::uint8_t* rgba;
    {
      Stopwatch watch(&times.frames);
      rgba = PlayFrame(plan.firstFrameMs + k * kFrameIntervalMs, kFrameIntervalMs);
    }
    {
      Stopwatch watch(&times.scaling);
      if (!FillVideoFrame(s, rgba)) return false;
    }
    {
      Stopwatch watch(&times.sound);
      FeedSound(sound, s.pending.data() + 2 * s.pendingFrames, kSlotsPerFrame);
      s.pendingFrames += kSlotsPerFrame;
    }
    {
      Stopwatch watch(&times.encoding);
      if (!EncodeFrame(s, k)) return false;
    }
    progress.Update(k + 1);
  }
  return true;
}

bool Finish(Session& s, StageTimes& times) {
  Stopwatch watch(&times.encoding);
  return Finish(s);
}

void PrintSummary(const Session& s, const CapturePlan& plan, StageTimes& times, double total) {
  const double videoSeconds = plan.frameCount / static_cast<double>(kFramesPerSecond);
  // The encoders' threads: every other thread's time but the decoder's.
  times.encoding += ProcessCpuSeconds() - ThreadCpuSeconds() - times.startupHelpers;
  std::fprintf(stderr,
               "orbit565: wrote '%s': %d frames (%.2f s, %d to %d ms) at %dx%d, 50 fps, in %.1f s "
               "(%.2fx real time); processor time: start-up %.1f s, our frames %.1f s, scaling %.1f s, "
               "sound %.1f s, encoding %.1f s\n",
               s.path.c_str(), plan.frameCount, videoSeconds, plan.firstFrameMs, plan.endMs, s.width, s.height,
               total, total > 0 ? videoSeconds / total : 0.0, times.startup, times.frames, times.scaling,
               times.sound, times.encoding);
}

}  // namespace

int CaptureVideo(const CaptureRequest& request) {
  const CaptureFormat* format = CaptureFormatFor(request.path);
  // A descriptor the process holds (/dev/stdout, /dev/fd/N) has no extension
  // to ask for a format: it gets the lossless Matroska, which streams.
  if (format == nullptr && HeldDescriptorNamed(request.path) >= 0) format = CaptureFormatFor(".mkv");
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
  // 4:2:0 needs an even height: an odd scale gets one more row at the
  // bottom, a copy of the last.
  if (format.picture == CapturePicture::kYuv420) s.height += s.height % 2;
  if (!OpenOutput(s)) return Report(s);
  StartUp(times);
  if (StopStatus() != 0) return Interrupted(s);

  CapturePlan plan;
  std::string planError;
  if (!PlanCapture(request.fromMs, request.toMs, player.runTimeMs, player.musicFrames, &plan, &planError)) {
    s.reason = planError;
    return Report(s);
  }
  SoundFeed sound;
  if (!SkipToSpan(plan, sound, times)) return Interrupted(s);
  ProgressBar progress(plan.frameCount);
  const bool recorded = RecordSpan(s, plan, sound, times, progress) && Finish(s, times);
  progress.Clear();
  if (!recorded) return s.reason.empty() ? Interrupted(s) : Report(s);  // no reason: interrupted
  PrintSummary(s, plan, times, SecondsSince(started));
  return 0;
}

}  // namespace orbit
