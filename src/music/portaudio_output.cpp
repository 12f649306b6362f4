// portaudio_output.cpp — the music played through PortAudio: the default
// output device as a 2-channel 16-bit callback stream.
#include <portaudio.h>

#include <cstdio>
#include <cstdlib>

#if defined(__linux__)
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#endif

#include "music/music_internal.h"

namespace orbit {

namespace {

#if defined(__linux__)

// ALSA reports every absent card and unknown PCM it meets while PortAudio
// probes the devices, and a JACK client every server it cannot reach: normal
// on most machines, and the demo says itself what matters. Only these two
// libraries' own message hooks are silenced; anything else still reaches
// stderr.
void QuietAlsa(const char* /*file*/, int /*line*/, const char* /*function*/, int /*error*/,
               const char* /*format*/, ...) {}
void QuietJack(const char* /*message*/) {}

void QuietSoundLibraries() {
  snd_lib_error_set_handler(QuietAlsa);
  // libjack comes in with PortAudio's JACK host API when that was built in;
  // looked up at run time, so that nothing here depends on it.
  using SetFunction = void (*)(void (*)(const char*));
  for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
    if (void* symbol = dlsym(RTLD_DEFAULT, name)) reinterpret_cast<SetFunction>(symbol)(QuietJack);
  }
}

// PortAudio's ALSA device scan needs a PCM named "default" (or "dmix") in
// the configuration: without one it stops the process on an assertion. Such
// a configuration declares no usable output anyway.
bool SoundSystemUsable() {
  snd_config_t* top = nullptr;
  if (snd_config_update_ref(&top) < 0 || top == nullptr) return false;
  snd_config_t* node = nullptr;
  const bool usable =
      snd_config_search(top, "pcm.default", &node) == 0 || snd_config_search(top, "pcm.dmix", &node) == 0;
  snd_config_unref(top);
  return usable;
}

#else

void QuietSoundLibraries() {}
bool SoundSystemUsable() { return true; }

#endif

static_assert(static_cast<int>(PullResult::kContinue) == paContinue);
static_assert(static_cast<int>(PullResult::kComplete) == paComplete);

// The backend's own state, kept out of the player's record.
struct OutputState {
  PaStream* stream = nullptr;  // null until opened
  bool libraryReady = false;   // Pa_Initialize succeeded
  char error[256] = "";        // why the stream could not be opened or started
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
                                AudioCallback, &loadedSong);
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

void RecordError(PaError error) {
  const char* text = Pa_GetErrorText(error);
  if (error == paUnanticipatedHostError) {
    const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
    if (host != nullptr && host->errorText != nullptr && host->errorText[0] != '\0') text = host->errorText;
  }
  std::snprintf(Output.error, sizeof(Output.error), "%s", text);
}

}  // namespace

void MusicInit() {
  MusicVolume = 0.97f;
#ifndef _WIN32
  // A JACK client would otherwise try to launch a server of its own.
  setenv("JACK_NO_START_SERVER", "1", 0);
#endif
  QuietSoundLibraries();
  // Without a usable sound system the library is not started at all: no
  // output device is found later, and the demo runs silently.
  Output.libraryReady = SoundSystemUsable() && Pa_Initialize() == paNoError;
  Output.error[0] = '\0';
  loadedSong.cursor = PlayCursor{0, 0, 0, 0, 44100.0};
}

bool MusicStart() {
  loadedSong.ended.store(0, std::memory_order_relaxed);
  if (!Output.libraryReady) return true;  // no output device: a silent run
  const PaError error = OpenOutputStream(loadedSong.decodedInfo.sampleRate);
  if (error != paNoError) {
    RecordError(error);
    MusicEnd();
    return false;
  }
  return true;
}

const char* MusicOutputError() { return Output.error; }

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
