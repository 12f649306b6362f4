// real_rate_sink.cpp — an ALSA output device for the tests that behaves like
// a sound card: it takes interleaved 16-bit stereo at 44,100 Hz and plays
// exactly that many frames a second on CLOCK_MONOTONIC, from the moment it is
// started, out of a buffer the program fills. When the program falls behind,
// the device runs dry and reports an underrun, as hardware does; frames still
// in the buffer then are dropped. Played frames leave the device in order.
//
// It is an ALSA external PCM plugin (ioplug), loaded by name from an ALSA
// configuration:
//   pcm_type.realrate { lib "/path/libasound_module_pcm_realrate.so" }
//   pcm.!default {
//     type realrate
//     log "/path/sink.log"        # events, one "key value..." line each
//     raw "/path/played.raw"      # optional: every frame played
//     min_buffer 2048             # optional: smallest buffer in frames
//     unpaced_after 2.0           # optional: seconds after the first sound
//                                 # from which it plays as fast as it is fed
//   }
// The log gets a line "first_sound MONOTONIC_NS MONOTONIC_RAW_NS FRAME" for
// the moment the first frame that is not silence starts to play (FRAME
// counts the frames played before it since the device was opened), and one
// "underrun MONOTONIC_NS FRAME" line per underrun. The two clocks are given
// because programs differ in which one they read: wine's performance
// counter, for one, reads CLOCK_MONOTONIC_RAW.
//
// The moment of a frame is exact, not sampled: frame k after a start at t0
// plays at t0 + k / 44,100 s. `unpaced_after` lets a test check a whole
// song's samples without playing it for minutes, once the timing has been
// measured at the real rate.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr unsigned kRate = 44100;
constexpr unsigned kFrameBytes = 4;  // two 16-bit channels
constexpr long kPollTickNs = 1'000'000;

std::int64_t ClockNs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

struct Sink {
  snd_pcm_ioplug_t io{};
  int timerFd = -1;
  int rawFd = -1;
  std::string logPath;
  snd_pcm_uframes_t minBuffer = 0;
  double unpacedAfterSeconds = -1.0;  // negative: always paced

  std::vector<unsigned char> ring;  // buffer_size frames, indexed by frame % buffer_size
  snd_pcm_uframes_t boundary = 0;
  std::uint64_t written = 0;   // frames handed over since the last prepare
  std::uint64_t consumed = 0;  // frames played since the last prepare
  std::uint64_t playedTotal = 0;  // frames played since the device was opened
  bool running = false;
  std::int64_t startNs = 0;        // CLOCK_MONOTONIC at the start
  std::uint64_t startFrame = 0;    // `consumed` at the start
  bool heard = false;              // the first sound has been played
  std::int64_t heardNs = 0;
  bool unpaced = false;
};

void Log(const Sink& sink, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Log(const Sink& sink, const char* format, ...) {
  // Opened for every line: the events are few, and a process that ends
  // without closing the device (under wine, for one) loses nothing.
  std::FILE* file = std::fopen(sink.logPath.c_str(), "a");
  if (file == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(file, format, args);
  va_end(args);
  std::fputc('\n', file);
  std::fclose(file);
}

// Plays the frames up to `due` (not beyond what was written): out to the raw
// file, and the first sound noted with the moment it starts.
void Play(Sink& sink, std::uint64_t due) {
  const snd_pcm_uframes_t size = sink.io.buffer_size;
  while (sink.consumed < due) {
    const std::uint64_t position = sink.consumed % size;
    const std::uint64_t count = std::min<std::uint64_t>(due - sink.consumed, size - position);
    const unsigned char* bytes = sink.ring.data() + position * kFrameBytes;
    if (!sink.heard) {
      for (std::uint64_t i = 0; i < count; ++i) {
        const unsigned char* f = bytes + i * kFrameBytes;
        if ((f[0] | f[1] | f[2] | f[3]) == 0) continue;
        const std::uint64_t frame = sink.consumed + i;
        // Frames play back to back from the start: this one at start +
        // (frame - startFrame) / rate, whenever the device noticed it.
        const std::int64_t offsetNs =
            static_cast<std::int64_t>((frame - sink.startFrame) * 1'000'000'000ULL / kRate);
        sink.heardNs = sink.startNs + offsetNs;
        const std::int64_t rawNs = sink.heardNs + (ClockNs(CLOCK_MONOTONIC_RAW) - ClockNs(CLOCK_MONOTONIC));
        sink.heard = true;
        Log(sink, "first_sound %lld %lld %llu", static_cast<long long>(sink.heardNs),
            static_cast<long long>(rawNs), static_cast<unsigned long long>(sink.playedTotal + i));
        break;
      }
    }
    if (sink.rawFd >= 0) {
      std::size_t left = static_cast<std::size_t>(count) * kFrameBytes;
      while (left > 0) {
        const ssize_t n = write(sink.rawFd, bytes, left);
        if (n <= 0) break;
        bytes += n;
        left -= static_cast<std::size_t>(n);
      }
    }
    sink.consumed += count;
    sink.playedTotal += count;
  }
}

// Frames the device has played by now if it had never run dry.
std::uint64_t DueFrames(const Sink& sink, std::int64_t now) {
  if (sink.unpaced) return sink.written;
  const std::int64_t elapsed = now - sink.startNs;
  if (elapsed <= 0) return sink.startFrame;
  return sink.startFrame + static_cast<std::uint64_t>(elapsed) * kRate / 1'000'000'000ULL;
}

int SinkStart(snd_pcm_ioplug_t* io) {
  Sink& sink = *static_cast<Sink*>(io->private_data);
  sink.running = true;
  sink.startNs = ClockNs(CLOCK_MONOTONIC);
  sink.startFrame = sink.consumed;
  return 0;
}

int SinkStop(snd_pcm_ioplug_t* io) {
  static_cast<Sink*>(io->private_data)->running = false;
  return 0;
}

snd_pcm_sframes_t SinkPointer(snd_pcm_ioplug_t* io) {
  Sink& sink = *static_cast<Sink*>(io->private_data);
  if (sink.running) {
    const std::int64_t now = ClockNs(CLOCK_MONOTONIC);
    if (sink.heard && !sink.unpaced && sink.unpacedAfterSeconds >= 0.0 &&
        now - sink.heardNs >= static_cast<std::int64_t>(sink.unpacedAfterSeconds * 1e9)) {
      sink.unpaced = true;
    }
    const std::uint64_t due = DueFrames(sink, now);
    if (due > sink.written) {
      Play(sink, sink.written);
      sink.running = false;
      if (io->state != SND_PCM_STATE_DRAINING) {
        Log(sink, "underrun %lld %llu", static_cast<long long>(now),
            static_cast<unsigned long long>(sink.playedTotal));
      }
      return -EPIPE;
    }
    Play(sink, due);
  }
  return static_cast<snd_pcm_sframes_t>(sink.consumed % sink.boundary);
}

snd_pcm_sframes_t SinkTransfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                               snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  Sink& sink = *static_cast<Sink*>(io->private_data);
  const snd_pcm_uframes_t capacity = io->buffer_size;
  const unsigned char* from =
      static_cast<const unsigned char*>(areas[0].addr) + (areas[0].first + offset * areas[0].step) / 8;
  for (snd_pcm_uframes_t done = 0; done < size;) {
    const std::uint64_t position = sink.written % capacity;
    const std::uint64_t count = std::min<std::uint64_t>(size - done, capacity - position);
    std::memcpy(sink.ring.data() + position * kFrameBytes, from + done * kFrameBytes, count * kFrameBytes);
    sink.written += count;
    done += static_cast<snd_pcm_uframes_t>(count);
  }
  return static_cast<snd_pcm_sframes_t>(size);
}

int SinkHwParams(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t* /*params*/) {
  Sink& sink = *static_cast<Sink*>(io->private_data);
  sink.ring.assign(io->buffer_size * kFrameBytes, 0);
  // The position wraps where ALSA's own counters do.
  sink.boundary = io->buffer_size;
  while (sink.boundary * 2 <= LONG_MAX - io->buffer_size) sink.boundary *= 2;
  Log(sink, "opened %lu %lu", static_cast<unsigned long>(io->period_size),
      static_cast<unsigned long>(io->buffer_size));
  return 0;
}

int SinkSwParams(snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params) {
  Sink& sink = *static_cast<Sink*>(io->private_data);
  snd_pcm_uframes_t boundary = 0;
  if (snd_pcm_sw_params_get_boundary(params, &boundary) == 0 && boundary != 0) sink.boundary = boundary;
  return 0;
}

int SinkPrepare(snd_pcm_ioplug_t* io) {
  Sink& sink = *static_cast<Sink*>(io->private_data);
  sink.written = 0;  // whatever had not been played is dropped
  sink.consumed = 0;
  sink.running = false;
  return 0;
}

int SinkPollRevents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds, unsigned short* revents) {
  Sink& sink = *static_cast<Sink*>(io->private_data);
  std::uint64_t ticks = 0;
  if (nfds > 0 && (pfd[0].revents & POLLIN)) {
    [[maybe_unused]] const ssize_t n = read(sink.timerFd, &ticks, sizeof ticks);
  }
  *revents = 0;
  const std::uint64_t played = sink.running ? DueFrames(sink, ClockNs(CLOCK_MONOTONIC)) : sink.consumed;
  if (played > sink.written) {
    *revents = POLLOUT | POLLERR;
  } else if (io->buffer_size - (sink.written - played) >= io->period_size) {
    *revents = POLLOUT;
  }
  return 0;
}

int SinkClose(snd_pcm_ioplug_t* io) {
  Sink* sink = static_cast<Sink*>(io->private_data);
  Log(*sink, "closed %llu", static_cast<unsigned long long>(sink->playedTotal));
  if (sink->timerFd >= 0) close(sink->timerFd);
  if (sink->rawFd >= 0) close(sink->rawFd);
  delete sink;
  return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
  snd_pcm_ioplug_callback_t c{};
  c.start = SinkStart;
  c.stop = SinkStop;
  c.pointer = SinkPointer;
  c.transfer = SinkTransfer;
  c.close = SinkClose;
  c.hw_params = SinkHwParams;
  c.sw_params = SinkSwParams;
  c.prepare = SinkPrepare;
  c.poll_revents = SinkPollRevents;
  return c;
}();

int SetConstraints(snd_pcm_ioplug_t* io, snd_pcm_uframes_t minBuffer) {
  static const unsigned accesses[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED};
  static const unsigned formats[] = {SND_PCM_FORMAT_S16_LE};
  static const unsigned rates[] = {kRate};
  int error = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 2, accesses);
  if (error == 0) error = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats);
  if (error == 0) error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 2, 2);
  if (error == 0) error = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_RATE, 1, rates);
  if (error == 0) error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64 * kFrameBytes, 1 << 18);
  if (error == 0) {
    const auto least = static_cast<unsigned>(std::max<snd_pcm_uframes_t>(minBuffer, 128) * kFrameBytes);
    error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, least, 1 << 20);
  }
  if (error == 0) error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024);
  return error;
}

}  // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(realrate) {
  (void)root;
  if (stream != SND_PCM_STREAM_PLAYBACK) return -EINVAL;
  const char* logPath = nullptr;
  const char* rawPath = nullptr;
  long minBuffer = 0;
  double unpacedAfter = -1.0;
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id = nullptr;
    if (snd_config_get_id(n, &id) < 0) continue;
    const std::string key = id;
    if (key == "comment" || key == "type" || key == "hint") continue;
    if (key == "log" && snd_config_get_string(n, &logPath) == 0) continue;
    if (key == "raw" && snd_config_get_string(n, &rawPath) == 0) continue;
    if (key == "min_buffer" && snd_config_get_integer(n, &minBuffer) == 0) continue;
    if (key == "unpaced_after" && snd_config_get_ireal(n, &unpacedAfter) == 0) continue;
    SNDERR("realrate: unknown or malformed field %s", id);
    return -EINVAL;
  }
  if (logPath == nullptr) {
    SNDERR("realrate: no log file");
    return -EINVAL;
  }

  auto* sink = new Sink;
  sink->logPath = logPath;
  sink->minBuffer = static_cast<snd_pcm_uframes_t>(std::max(minBuffer, 0L));
  sink->unpacedAfterSeconds = unpacedAfter;
  if (rawPath != nullptr) sink->rawFd = open(rawPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A ticking timer stands in for the card's interrupt: poll() wakes every
  // millisecond and the device says whether there is room.
  sink->timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (sink->timerFd < 0 || (rawPath != nullptr && sink->rawFd < 0)) {
    const int error = -errno;
    if (sink->timerFd >= 0) close(sink->timerFd);
    delete sink;
    return error;
  }
  itimerspec tick{};
  tick.it_interval.tv_nsec = kPollTickNs;
  tick.it_value.tv_nsec = kPollTickNs;
  timerfd_settime(sink->timerFd, 0, &tick, nullptr);

  sink->io.version = SND_PCM_IOPLUG_VERSION;
  sink->io.name = "orbit565 real-rate test sink";
  sink->io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC | SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
  sink->io.poll_fd = sink->timerFd;
  sink->io.poll_events = POLLIN;
  sink->io.mmap_rw = 0;
  sink->io.callback = &kCallbacks;
  sink->io.private_data = sink;
  int error = snd_pcm_ioplug_create(&sink->io, name, stream, mode);
  if (error < 0) {
    close(sink->timerFd);
    if (sink->rawFd >= 0) close(sink->rawFd);
    delete sink;
    return error;
  }
  error = SetConstraints(&sink->io, sink->minBuffer);
  if (error < 0) {
    snd_pcm_ioplug_delete(&sink->io);
    return error;
  }
  Log(*sink, "open");
  *pcmp = sink->io.pcm;
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(realrate);

}  // extern "C"
