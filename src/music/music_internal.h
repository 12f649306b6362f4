// music_internal.h — the player's record and its sample arithmetic, for the
// music module and its tests. Nothing here names the audio backend.
#pragma once

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "music/decode_parts.h"
#include "music/music.h"

namespace orbit {

inline constexpr std::int32_t kSongCapacity = 20'185'088;      // samples per channel array
inline constexpr std::int32_t kDecodeSampleLimit = 40'370'174;  // interleaved samples kept
static_assert(kSongFrameLimit == kDecodeSampleLimit / 2);
inline constexpr float kSampleScale = 32767.0f;

struct PlayCursor {
  std::int32_t leftPos;          // next index into left
  std::int32_t rightPos;         // next index into right
  std::int32_t framesRemaining;
  std::int32_t totalFrames;
  double sampleRate;
};
static_assert(sizeof(PlayCursor) == 24);

// The player record. Zero-initialised static storage: the sample arrays take
// no memory until the decoder writes them.
struct SongState {
  PlayCursor decodedInfo;           // the decoded music: run time, stream rate
  std::int16_t left[kSongCapacity];
  std::int16_t right[kSongCapacity];
  PlayCursor cursor;                // read and advanced by the playing side only
  std::atomic<std::int32_t> finishedFlag;  // ends the main loop
  std::atomic<std::uint8_t> ended;         // no more samples will be played
  // Pausing and moving (the live demo's pause and seek). The main thread
  // raises `paused` and posts a move; the playing side takes the move at its
  // next buffer (MovePlayPosition) and then alone writes the rest.
  std::atomic<std::uint8_t> paused;        // silence is played, the position held
  std::atomic<std::uint64_t> postedMove;   // 0, or MoveRequest(number, frame)
  std::int32_t leadingSilence;             // frames of silence before `cursor`
  std::atomic<std::uint32_t> movesTaken;   // the number of the last move taken
};
static_assert(offsetof(SongState, left) == sizeof(PlayCursor));
static_assert(offsetof(SongState, right) == offsetof(SongState, left) + 2 * std::size_t{kSongCapacity});
static_assert(offsetof(SongState, cursor) == offsetof(SongState, right) + 2 * std::size_t{kSongCapacity});

extern SongState loadedSong;

// A posted move: its number (from 1) in the high word, the music frame to
// play next in the low one (negative: that many frames of silence first).
constexpr std::uint64_t MoveRequest(std::uint32_t number, std::int32_t frame) {
  return std::uint64_t{number} << 32 | static_cast<std::uint32_t>(frame);
}
// On the playing side, before a buffer: takes a posted move (the position,
// the silence before it, and unpaused). True when one was taken.
bool MovePlayPosition(SongState& song);
// On the playing side: the next buffer plays from music frame `frame`
// (negative: that many frames of silence first), paused or not.
void SetPlayPosition(SongState& song, std::int32_t frame);
// The music frame the next buffer starts at, counting the silence before it
// as frames before 0.
std::int32_t PlayPosition(const SongState& song);
extern float MusicVolume;  // 0.97

// One output sample: trunc(s / 32767 * volume * 32767) in extended precision.
// ScaledSamples (decode_parts.h) holds it for every sample: what the
// stream's callback reads.
std::int16_t ScaleSample(std::int16_t sample);

// MusicDecodeBegin with a choice of threads: 1 decodes the file in one pass,
// 2 (what MusicDecodeBegin uses) splits a long stereo file at its middle.
void StartDecode(const std::uint8_t* data, std::int32_t length, std::int32_t sampleRate, std::int32_t threads);
// The frame at which the last decode's second half began; 0 when it ran in
// one pass.
std::int32_t DecodeSplitFrame();

// What the stream's callback returns: its values are PortAudio's paContinue
// and paComplete.
enum class PullResult : int { kContinue = 0, kComplete = 1 };

// The callback's arithmetic on `song`: frameCount interleaved stereo frames
// into `out`. A song already played out (or ended) ends the music and writes
// silence; a last, partial buffer is padded with silence and completes.
// Paused, it writes silence and holds the position. A posted move is taken
// first.
PullResult PullFrames(SongState& song, std::int16_t* out, std::int32_t frameCount);

// When the music's first frame is heard, in nanoseconds on the clock that
// read nowNs: the buffer that starts at music frame `frame` reaches the
// listener dacDelaySeconds after nowNs, and the frames before it were played
// back to back at sampleRate.
std::int64_t FirstFrameHeardNs(std::int64_t nowNs, double dacDelaySeconds, std::int32_t frame, double sampleRate);
// The device's pace: how it keeps time for the frames it plays, read from
// when it asks for them. A device asks for a buffer when it has played far
// enough into what it holds, so the moment a burst of requests begins, less
// the frames handed over before it, is when it began playing its frame 0,
// give or take a constant: its pace origin. That origin holds while the
// device plays on (it follows the device's own clock, a sound card's crystal
// included), and moves by just the time the device stood still or played
// silence of its own. A request the system answers late only comes later,
// never earlier: the earliest origin of the last 300 to 600 ms is taken (two
// windows of kPaceWindowNs, the latest and the one before). The constant, the
// device's latency from a request to the sound, comes from what the device
// says of its buffers, the median of its first kPaceReports such reports:
// those reports are what some sound servers get wrong as they play on
// (PipeWire's PulseAudio server, by up to 20 ms either way and leaving out
// the silence it plays when it runs dry), while its requests keep time.
inline constexpr std::int64_t kPaceWindowNs = 300'000'000;
inline constexpr std::int32_t kPaceReports = 31;
inline constexpr std::int64_t kNoPace = INT64_MAX;

struct DevicePace {
  std::int64_t windowStartNs = 0;
  std::int64_t earliestNs = kNoPace;        // this window's earliest pace origin
  std::int64_t lastEarliestNs = kNoPace;    // the window before's
  std::int32_t reportCount = 0;
  std::int64_t reportedNs[kPaceReports] = {};  // the device's word on when it played its frame 0
  std::int64_t latencyNs = 0;  // from the pace origin to the heard one, once all reports are in
};

// A request that begins a burst, at nowNs, for the buffer after the first
// `handed` frames; the device says that buffer is heard at reportedNs.
void NotePacedBuffer(DevicePace& pace, std::int64_t nowNs, std::int64_t handed, double sampleRate,
                     std::int64_t reportedNs);
// When the device's frame 0 is heard (the first frame it was handed), on the
// clock of NotePacedBuffer's nowNs: the median report until all are in, the
// pace origin and the latency after. Only after a NotePacedBuffer.
std::int64_t DeviceFrameZeroHeardNs(const DevicePace& pace);

// A buffer the output library made and then dropped. ALSA, through
// PortAudio, drops the buffer it is handing over when it finds the device
// stopped by an underrun (the write fails and the frames are gone) and flags
// the next one as an underflow. Such a buffer is known by how it began: the
// device said nothing at all was queued (a delay of exactly zero, the state
// an underrun leaves it in). An underrun found before a buffer is made drops
// nothing, and its flagged buffer is then the first to see the zero delay.
// The frames are played again, so that what is heard is the music whole.
inline constexpr std::int64_t kMostDroppedFrames = 4096;  // one host buffer at most

struct DropWatch {
  std::int64_t zeroDelayAt = -1;  // the device frame a zero-delay buffer began at (-1: none since a flag)
  std::int32_t zeroDelayFrame = 0;  // the music frame it began with
};

// At each buffer, before it is made: the device has been handed `handed`
// frames, the buffer begins at music frame `frame`, comes flagged as an
// underflow or not, with zero delay or not. Returns how many frames just
// before it were dropped (0: none), and then in *replayFrom the music frame
// they began with.
std::int64_t TakeDroppedFrames(DropWatch& watch, bool underflow, bool zeroDelay, std::int64_t handed,
                               std::int32_t frame, std::int32_t* replayFrom);

// Frames of the music heard by nowNs when its first frame is heard at
// firstHeardNs (the same clock), played at sampleRate; no more than the
// handedOver frames the device was given. Negative before the first frame.
double HeardFramesAt(std::int64_t nowNs, std::int64_t firstHeardNs, std::int32_t handedOver, double sampleRate);

}  // namespace orbit
