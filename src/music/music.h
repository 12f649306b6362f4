// music.h — the music player: the embedded Ogg Vorbis file decoded once into
// two sample arrays, then played through a PortAudio callback stream.
//
// Interface first:
//   MusicInit, MusicDecode(data, length, sampleRate), MusicStart, MusicEnd
//   AudioCallback                 the stream callback (audio thread)
//   MusicClose                    stops and closes the stream at shut-down
//   Song                          the one player record (samples, cursor, flags)
//
// Formats and limits:
//   samples     signed 16-bit, one array per channel, SongCapacity each
//   output      interleaved signed 16-bit stereo, 256 frames per buffer
//   length      at most SongCapacity - 1 = 20,185,087 frames (longer music is cut)
//
// Threads: everything runs on the main thread except AudioCallback (and
// MusicEnd called from it). The sample arrays are written before the stream
// is opened and only read afterwards; the callback alone advances `cursor`;
// `ended` and `finishedFlag` only ever go from 0 to 1 while the stream runs.
#pragma once

#include <portaudio.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace orbit {

inline constexpr std::int32_t SongCapacity = 20'185'088;       // samples per channel array
inline constexpr std::int32_t kDecodeSampleLimit = 40'370'174;  // interleaved samples kept
inline constexpr std::int32_t kSongFrameLimit = kDecodeSampleLimit / 2;
inline constexpr unsigned long kFramesPerBuffer = 256;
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
  std::int16_t left[SongCapacity];
  std::int16_t right[SongCapacity];
  PlayCursor cursor;                // read and advanced by AudioCallback only
  PaStream* stream;                 // null until opened
  std::atomic<std::int32_t> finishedFlag;  // ends the main loop
  std::atomic<std::uint8_t> ended;         // no more samples will be played
};
static_assert(offsetof(SongState, left) == sizeof(PlayCursor));
static_assert(offsetof(SongState, right) == offsetof(SongState, left) + 2 * std::size_t{SongCapacity});
static_assert(offsetof(SongState, cursor) == offsetof(SongState, right) + 2 * std::size_t{SongCapacity});

extern SongState Song;
extern float MusicVolume;  // 0.97 once MusicInit has run

// Sets the volume, initialises PortAudio (a failure only means: no device
// later, a silent run) and resets the play cursor.
void MusicInit();
// Decodes a whole Ogg Vorbis file into Song.left / Song.right and sets
// decodedInfo and cursor to {0, 0, frames, frames, sampleRate}. Returns 1, or
// 0 when nothing could be decoded.
int MusicDecode(const std::uint8_t* data, std::int32_t length, std::int32_t sampleRate);
// Opens and starts the default output device. Returns 1 when playing or when
// there is no output device (a silent run); 0 after MusicEnd when the stream
// cannot be opened or started.
int MusicStart();
// Marks the music ended and raises finishedFlag. Safe on the audio thread.
void MusicEnd();
// Lets the stream play out what it holds, closes it and releases PortAudio.
void MusicClose();

// One output sample: trunc(s / 32767 * volume * 32767) in extended precision.
std::int16_t ScaleSample(std::int16_t sample);

// PortAudio stream callback; userData is &Song. Returns paContinue or paComplete.
int AudioCallback(const void* input, void* output, unsigned long frameCount,
                  const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags status,
                  void* userData);

}  // namespace orbit
