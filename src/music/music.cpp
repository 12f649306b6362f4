// music.cpp — decoding the music into the two sample arrays and feeding them
// to the audio output through the stream callback.
#include "music/music.h"


#include <algorithm>
#include <cstdio>
#include <cstdlib>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

namespace orbit {

SongState Song;
float MusicVolume = 0.97f;

namespace {

// Frames of `left` and `right` written by earlier decodes: a later, shorter
// decode clears the tail it leaves behind. Storage that was never written is
// still zero and is left untouched, so it never becomes resident memory.
std::int32_t songHighWater = 0;
bool portAudioReady = false;


// Stereo files decode straight into the two channel arrays.
std::int32_t DecodeStereo(stb_vorbis* vorbis) {
  std::int32_t frames = 0;
  while (frames < kSongFrameLimit) {
    short* channels[2] = {Song.left + frames, Song.right + frames};
    const int n = stb_vorbis_get_samples_short(vorbis, 2, channels, kSongFrameLimit - frames);
    if (n <= 0) break;
    frames += n;
  }
  return frames;
}

// Any other channel count: the interleaved samples are dealt out in turn,
// even ones to `left`, odd ones to `right`. Returns the samples kept.
std::int32_t DecodeInterleaved(stb_vorbis* vorbis, int channels) {
  static short chunk[8192];
  std::int32_t samples = 0;
  while (samples < kDecodeSampleLimit) {
    const int frames = stb_vorbis_get_samples_short_interleaved(vorbis, channels, chunk, 8192);
    if (frames <= 0) break;
    const std::int32_t count = std::min(frames * channels, kDecodeSampleLimit - samples);
    for (std::int32_t k = 0; k < count; ++k, ++samples) {
      std::int16_t* channel = (samples & 1) ? Song.right : Song.left;
      channel[samples >> 1] = chunk[k];
    }
  }
  return samples;
}

void EndSong(SongState& song) {
  song.ended.store(1, std::memory_order_relaxed);
  song.finishedFlag.store(1, std::memory_order_release);
}

PaError OpenOutputStream(double sampleRate) {
  const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
  if (device == paNoDevice) return paNoError;  // no output: a silent run
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  if (info == nullptr) return paNoError;

  PaStreamParameters output{};
  output.device = device;
  output.channelCount = 2;
  output.sampleFormat = paInt16;
  output.suggestedLatency = info->defaultLowOutputLatency;
  output.hostApiSpecificStreamInfo = nullptr;
  PaError error = Pa_OpenStream(&Song.stream, nullptr, &output, sampleRate, kFramesPerBuffer, paClipOff,
                                AudioCallback, &Song);
  if (error != paNoError) {
    Song.stream = nullptr;
    return error;
  }
  Pa_Sleep(512);
  error = Pa_StartStream(Song.stream);
  if (error != paNoError) return error;
  Pa_Sleep(2);
  return paNoError;
}

}  // namespace

std::int16_t ScaleSample(std::int16_t sample) {
  long double value = static_cast<long double>(sample) / static_cast<long double>(kSampleScale);
  value *= static_cast<long double>(MusicVolume);
  value *= static_cast<long double>(kSampleScale);
  return static_cast<std::int16_t>(static_cast<std::int32_t>(value));  // toward zero
}

void MusicInit() {
  MusicVolume = 0.97f;
  // A JACK client would otherwise try to launch a server of its own.
  setenv("JACK_NO_START_SERVER", "1", 0);
  portAudioReady = Pa_Initialize() == paNoError;
  Song.cursor = PlayCursor{0, 0, 0, 0, 44100.0};
}

int MusicDecode(const std::uint8_t* data, std::int32_t length, std::int32_t sampleRate) {
  int error = 0;
  stb_vorbis* vorbis = stb_vorbis_open_memory(data, length, &error, nullptr);
  if (vorbis == nullptr) return 0;
  const int channels = stb_vorbis_get_info(vorbis).channels;
  std::int32_t frames = 0;
  std::int32_t written = 0;  // frames of the arrays this decode wrote
  bool decoded = false;
  if (channels == 2) {
    frames = DecodeStereo(vorbis);
    written = frames;
    decoded = frames > 0;
  } else {
    const std::int32_t samples = DecodeInterleaved(vorbis, channels);
    frames = samples / 2;
    written = (samples + 1) / 2;
    decoded = samples > 0;
  }
  stb_vorbis_close(vorbis);
  if (!decoded) return 0;

  // Everything from `frames` on reads as silence.
  const std::int32_t dirtyEnd = std::max(songHighWater, written);
  for (std::int32_t i = frames; i < dirtyEnd; ++i) {
    Song.left[i] = 0;
    Song.right[i] = 0;
  }
  songHighWater = frames;

  const PlayCursor info{0, 0, frames, frames, static_cast<double>(sampleRate)};
  Song.decodedInfo = info;
  Song.cursor = info;
  return 1;
}

int MusicStart() {
  Song.ended.store(0, std::memory_order_relaxed);
  if (OpenOutputStream(Song.decodedInfo.sampleRate) != paNoError) {
    MusicEnd();
    return 0;
  }
  return 1;
}

void MusicEnd() { EndSong(Song); }

void MusicClose() {
  if (Song.stream != nullptr) {
    Pa_StopStream(Song.stream);
    Pa_CloseStream(Song.stream);
    Song.stream = nullptr;
  }
  if (portAudioReady) Pa_Terminate();
  portAudioReady = false;
}

int AudioCallback(const void* /*input*/, void* output, unsigned long frameCount,
                  const PaStreamCallbackTimeInfo* /*timeInfo*/, PaStreamCallbackFlags /*status*/,
                  void* userData) {
  SongState& song = *static_cast<SongState*>(userData);
  PlayCursor& cursor = song.cursor;
  auto* out = static_cast<std::int16_t*>(output);

  if (cursor.framesRemaining <= 0 || song.ended.load(std::memory_order_relaxed) == 1) {
    EndSong(song);
    std::fill(out, out + 2 * frameCount, std::int16_t{0});
    return paComplete;
  }

  const bool last = static_cast<unsigned long>(cursor.framesRemaining) < frameCount;
  const unsigned long produce = last ? static_cast<unsigned long>(cursor.framesRemaining) : frameCount;
  for (unsigned long i = 0; i < produce; ++i) {
    out[2 * i] = ScaleSample(song.left[cursor.leftPos]);
    out[2 * i + 1] = ScaleSample(song.right[cursor.rightPos]);
    if (++cursor.leftPos == SongCapacity) cursor.leftPos = 0;
    if (++cursor.rightPos == SongCapacity) cursor.rightPos = 0;
  }

  if (last) {
    std::fill(out + 2 * produce, out + 2 * frameCount, std::int16_t{0});
    cursor.framesRemaining = 0;
    song.ended.store(1, std::memory_order_relaxed);
    return paComplete;
  }
  cursor.framesRemaining -= static_cast<std::int32_t>(frameCount);
  if (cursor.framesRemaining <= 0) song.ended.store(1, std::memory_order_relaxed);
  return paContinue;
}

}  // namespace orbit
