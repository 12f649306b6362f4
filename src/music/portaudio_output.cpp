// portaudio_output.cpp — the music played through PortAudio: the default
// output device as a 2-channel 16-bit callback stream.
#include <portaudio.h>

#include <cstdlib>

#include "music/music_internal.h"

namespace orbit {

namespace {

static_assert(static_cast<int>(PullResult::kContinue) == paContinue);
static_assert(static_cast<int>(PullResult::kComplete) == paComplete);

// The backend's own state, kept out of the player's record.
struct OutputState {
  PaStream* stream = nullptr;  // null until opened
  bool libraryReady = false;   // Pa_Initialize succeeded
};
OutputState Output;

int AudioCallback(const void* /*input*/, void* output, unsigned long frameCount,
                  const PaStreamCallbackTimeInfo* /*timeInfo*/, PaStreamCallbackFlags /*status*/,
                  void* userData) {
  return static_cast<int>(PullFrames(*static_cast<SongState*>(userData), static_cast<std::int16_t*>(output),
                                     static_cast<std::int32_t>(frameCount)));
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
  PaError error = Pa_OpenStream(&Output.stream, nullptr, &output, sampleRate, kFramesPerBuffer, paClipOff,
                                AudioCallback, &Song);
  if (error != paNoError) {
    Output.stream = nullptr;
    return error;
  }
  Pa_Sleep(kStreamStartWaitMs);
  error = Pa_StartStream(Output.stream);
  if (error != paNoError) return error;
  Pa_Sleep(kStreamSettleMs);
  return paNoError;
}

}  // namespace

void MusicInit() {
  MusicVolume = 0.97f;
#ifndef _WIN32
  // A JACK client would otherwise try to launch a server of its own.
  setenv("JACK_NO_START_SERVER", "1", 0);
#endif
  Output.libraryReady = Pa_Initialize() == paNoError;
  Song.cursor = PlayCursor{0, 0, 0, 0, 44100.0};
}

bool MusicStart() {
  Song.ended.store(0, std::memory_order_relaxed);
  if (OpenOutputStream(Song.decodedInfo.sampleRate) != paNoError) {
    MusicEnd();
    return false;
  }
  return true;
}

void MusicClose() {
  if (Output.stream != nullptr) {
    Pa_StopStream(Output.stream);
    Pa_CloseStream(Output.stream);
    Output.stream = nullptr;
  }
  if (Output.libraryReady) Pa_Terminate();
  Output.libraryReady = false;
}

}  // namespace orbit
