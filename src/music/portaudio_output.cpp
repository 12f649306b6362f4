// portaudio_output.cpp — the music played through PortAudio: the default
// output device as a 2-channel 16-bit callback stream.
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#if defined(__linux__)
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#if defined(_WIN32)
#include <windows.h>
#include <mmsystem.h>  // pa_win_wmme.h names the wave handles without including them
#include <pa_win_wmme.h>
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
  double outputLatency = 0.0;  // seconds, as the opened stream reports it
  std::int64_t startingNs = 0;  // when Pa_StartStream was called (steady clock)
  std::int64_t startedNs = 0;   // when it returned
  // Where the host API's buffer timing cannot be trusted: the silence it
  // queues when the stream starts, ahead of the first music frame (seconds).
  double silenceAtStart = -1.0;  // negative: the buffers' own timing is used
  // Written by the callback: when the first music frame is heard (steady
  // clock), as the device's pace says (before its steady state, the latest
  // buffer's timing); how many buffers asked, and
  // how many of them came in the steady state (see NoteHeardTime); the
  // frames handed to the device so far, which bound what can have been
  // heard; and the callback thread (0 until it has run).
  std::atomic<std::int64_t> heardNs{0};
  std::atomic<std::int32_t> timedBuffers{0};
  std::atomic<std::int32_t> steadyBuffers{0};
  std::atomic<std::int32_t> framesHandedOver{0};
  std::atomic<std::int64_t> callbackThread{0};
  // Callback thread only: when the last buffer was asked for, how often the
  // device has paced its requests (up to kSteadyPacedBuffers), every frame
  // handed to it since the stream started (silence too), and its pace.
  std::int64_t lastCallbackNs = 0;
  std::int32_t pacedBuffers = 0;
  std::int64_t deviceFrames = 0;
  DevicePace pace;
  // ALSA's host API drops a buffer on an underrun; its drops are watched for
  // and played again (DropWatch).
  bool replaysDrops = false;
  DropWatch dropWatch;
  // The last move the callback took and timed a buffer of, and when it took
  // it (with the frame it moved to), for host APIs without buffer timing.
  std::atomic<std::uint32_t> timedMove{0};
  std::atomic<std::int64_t> movedNs{0};
  std::atomic<std::int32_t> movedFrame{0};
};
OutputState soundOutput;

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The stream's clock is the host API's own (the ALSA status timestamps, a
// performance counter, ...), so only its differences are used: how long from
// now until this buffer reaches the converter, paired with the steady clock
// read now. A host API that gives no such timing gets its reported latency.
//
// While the stream fills an empty buffer, the device asks for buffer after
// buffer at once (PulseAudio's plugin, twenty within half a millisecond),
// and the delay it reports then counts only what was written so far, not
// the server's own latency. So the device's word is taken only once it has
// paced its requests (a gap of at least a quarter of a buffer's length since
// the one before) kSteadyPacedBuffers times; from then on the heard time is
// the device's pace (DevicePace), which its requests keep even where its
// reports wander. A paused buffer (silence, the position held) says nothing
// of the music, but its request still keeps the device's pace.
constexpr std::int32_t kSteadyPacedBuffers = 3;

void NoteHeardTime(const SongState& song, const PaStreamCallbackTimeInfo* timeInfo, unsigned long frameCount) {
  const std::int64_t now = SteadyNs();
  if (soundOutput.callbackThread.load(std::memory_order_relaxed) == 0) {
#if defined(__linux__)
    soundOutput.callbackThread.store(static_cast<std::int64_t>(syscall(SYS_gettid)), std::memory_order_relaxed);
#else
    soundOutput.callbackThread.store(1, std::memory_order_relaxed);
#endif
  }
  const double rate = song.cursor.sampleRate;
  const bool paced = soundOutput.lastCallbackNs != 0 &&
                     static_cast<double>(now - soundOutput.lastCallbackNs) >= 0.25e9 * static_cast<double>(frameCount) / rate;
  soundOutput.lastCallbackNs = now;
  const std::int64_t handed = soundOutput.deviceFrames;
  soundOutput.deviceFrames += static_cast<std::int64_t>(frameCount);
  if (paced && soundOutput.pacedBuffers < kSteadyPacedBuffers) ++soundOutput.pacedBuffers;
  const bool steady = soundOutput.pacedBuffers >= kSteadyPacedBuffers;
  double delay = timeInfo != nullptr ? timeInfo->outputBufferDacTime - timeInfo->currentTime : 0.0;
  if (!(delay > 0.0 && delay < 2.0)) delay = soundOutput.outputLatency;  // none, or no sound card's
  if (steady && paced) NotePacedBuffer(soundOutput.pace, now, handed, rate, now + std::llround(delay * 1e9));
  if (song.paused.load(std::memory_order_relaxed) != 0) return;

  const std::int32_t frame = PlayPosition(song);
  const std::uint32_t move = song.movesTaken.load(std::memory_order_relaxed);
  const bool moved = move != soundOutput.timedMove.load(std::memory_order_relaxed);
  const std::int32_t timed = soundOutput.timedBuffers.load(std::memory_order_relaxed);
  if (steady) {
    // The device's frame `handed` is this buffer's first, music frame `frame`.
    const double musicAheadSeconds = static_cast<double>(handed - frame) / rate;
    soundOutput.heardNs.store(DeviceFrameZeroHeardNs(soundOutput.pace) + std::llround(musicAheadSeconds * 1e9),
                              std::memory_order_relaxed);
  } else if (timed < 2 || moved) {
    // Before the steady state only the first buffers' word is kept, for a
    // device that never paces its requests.
    soundOutput.heardNs.store(FirstFrameHeardNs(now, delay, frame, rate), std::memory_order_relaxed);
  }
  soundOutput.framesHandedOver.store(frame + static_cast<std::int32_t>(frameCount), std::memory_order_relaxed);
  if (steady) soundOutput.steadyBuffers.fetch_add(1, std::memory_order_release);
  soundOutput.timedBuffers.store(timed + 1, std::memory_order_release);
  soundOutput.timedMove.store(move, std::memory_order_release);
}

// A move is taken before the buffer is timed, so that the timing is of the
// frames this buffer plays.
void TakeMove(SongState& song) {
  if (!MovePlayPosition(song)) return;
  soundOutput.movedFrame.store(PlayPosition(song), std::memory_order_relaxed);
  soundOutput.movedNs.store(SteadyNs(), std::memory_order_relaxed);
}

// A buffer ALSA dropped on an underrun is played again from its first
// frame, and the device is known not to have had it.
void ReplayDroppedBuffer(SongState& song, const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags status) {
  if (!soundOutput.replaysDrops) return;
  const bool zeroDelay = timeInfo != nullptr && timeInfo->outputBufferDacTime == timeInfo->currentTime;
  std::int32_t replayFrom = 0;
  const std::int64_t dropped = TakeDroppedFrames(soundOutput.dropWatch, (status & paOutputUnderflow) != 0, zeroDelay,
                                                 soundOutput.deviceFrames, PlayPosition(song), &replayFrom);
  if (dropped == 0) return;
  soundOutput.deviceFrames -= dropped;
  SetPlayPosition(song, replayFrom);
}

int AudioCallback(const void* /*input*/, void* output, unsigned long frameCount,
                  const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags status, void* userData) {
  SongState& song = *static_cast<SongState*>(userData);
  ReplayDroppedBuffer(song, timeInfo, status);
  TakeMove(song);
  NoteHeardTime(song, timeInfo, frameCount);
  return static_cast<int>(PullFrames(song, static_cast<std::int16_t*>(output), static_cast<std::int32_t>(frameCount)));
}

// The device's timing comes with the buffers it asks for. The shell needs to
// know where the first music frame is heard before it draws anything, so the
// start waits for the first buffer of the steady state (a device that is
// slow to start, wine's for one, takes a few hundred milliseconds to ask);
// a device that never paces its requests gives its first two buffers' word.
void AwaitTimedBuffers() {
  const std::int64_t deadline = SteadyNs() + std::int64_t{kHeardWaitLimitMs} * 1'000'000;
  while (soundOutput.steadyBuffers.load(std::memory_order_acquire) < 1 && SteadyNs() < deadline &&
         Pa_IsStreamActive(soundOutput.stream) == 1) {
    Pa_Sleep(1);
  }
}

#if defined(_WIN32)
// WMME's buffer timing comes from waveOutGetPosition taken modulo the ring of
// host buffers, which reads a full ring as an empty one, and drivers report
// positions ahead of the sound (under wine by about 100 ms): it is not used.
// What is exact is the start: the whole ring is queued as silence, and the
// first music frame follows it. So the ring is chosen here (the one PortAudio
// picks by default for its 90 ms low latency, 7 buffers of 768 frames) and
// thereby known.
constexpr unsigned long kWmmeBufferFrames = 768;
constexpr unsigned long kWmmeBufferCount = 7;
PaWinMmeStreamInfo WmmeBuffers{};

void ChooseHostBuffers(const PaDeviceInfo& info, PaStreamParameters& output, double sampleRate) {
  const PaHostApiInfo* api = Pa_GetHostApiInfo(info.hostApi);
  if (api == nullptr || api->type != paMME) return;
  WmmeBuffers.size = sizeof(WmmeBuffers);
  WmmeBuffers.hostApiType = paMME;
  WmmeBuffers.version = 1;
  WmmeBuffers.flags = paWinMmeUseLowLevelLatencyParameters;
  WmmeBuffers.framesPerBuffer = kWmmeBufferFrames;
  WmmeBuffers.bufferCount = kWmmeBufferCount;
  output.hostApiSpecificStreamInfo = &WmmeBuffers;
  soundOutput.silenceAtStart = static_cast<double>(kWmmeBufferFrames * kWmmeBufferCount) / sampleRate;
}
#else
void ChooseHostBuffers(const PaDeviceInfo& /*info*/, PaStreamParameters& /*output*/, double /*sampleRate*/) {}
#endif

PaError OpenOutputStream(double sampleRate) {
  const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
  if (device == paNoDevice) return paNoError;  // no output: a silent run
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  if (info == nullptr) return paNoError;

  PaStreamParameters output{};
  output.device = device;
  output.channelCount = 2;
  output.sampleFormat = paInt16;
  // Sized for a player rather than for the device's minimum: the heard-time
  // alignment absorbs the latency, and a busy desktop (a starved sound
  // server, two busy processes) no longer drains the buffer.
  output.suggestedLatency = std::max(info->defaultLowOutputLatency, kOutputLatencySeconds);
  output.hostApiSpecificStreamInfo = nullptr;
  soundOutput.silenceAtStart = -1.0;
  ChooseHostBuffers(*info, output, sampleRate);
  PaError error = Pa_OpenStream(&soundOutput.stream, nullptr, &output, sampleRate, kFramesPerBuffer, paClipOff,
                                AudioCallback, &loadedSong);
  if (error != paNoError) {
    soundOutput.stream = nullptr;
    return error;
  }
  const PaStreamInfo* streamInfo = Pa_GetStreamInfo(soundOutput.stream);
  soundOutput.outputLatency = streamInfo != nullptr ? streamInfo->outputLatency : 0.0;
  soundOutput.timedBuffers.store(0, std::memory_order_relaxed);
  soundOutput.steadyBuffers.store(0, std::memory_order_relaxed);
  soundOutput.framesHandedOver.store(0, std::memory_order_relaxed);
  soundOutput.callbackThread.store(0, std::memory_order_relaxed);
  soundOutput.lastCallbackNs = 0;
  soundOutput.pacedBuffers = 0;
  soundOutput.deviceFrames = 0;
  soundOutput.pace = DevicePace{};
  soundOutput.dropWatch = DropWatch{};
  const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
  soundOutput.replaysDrops = api != nullptr && api->type == paALSA;
  Pa_Sleep(kStreamStartWaitMs);
  soundOutput.startingNs = SteadyNs();
  soundOutput.movedNs.store(soundOutput.startingNs, std::memory_order_relaxed);
  soundOutput.movedFrame.store(PlayPosition(loadedSong), std::memory_order_relaxed);
  error = Pa_StartStream(soundOutput.stream);
  if (error != paNoError) return error;
  soundOutput.startedNs = SteadyNs();
  Pa_Sleep(kStreamSettleMs);
  AwaitTimedBuffers();
  return paNoError;
}

void RecordError(PaError error) {
  const char* text = Pa_GetErrorText(error);
  if (error == paUnanticipatedHostError) {
    const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
    if (host != nullptr && host->errorText != nullptr && host->errorText[0] != '\0') text = host->errorText;
  }
  std::snprintf(soundOutput.error, sizeof(soundOutput.error), "%s", text);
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
  soundOutput.libraryReady = SoundSystemUsable() && Pa_Initialize() == paNoError;
  soundOutput.error[0] = '\0';
  loadedSong.cursor = PlayCursor{0, 0, 0, 0, 44100.0};
}

bool MusicStart() {
  loadedSong.ended.store(0, std::memory_order_relaxed);
  MovePlayPosition(loadedSong);  // a place to start from (no stream yet: taken here)
  if (!soundOutput.libraryReady) return true;  // no output device: a silent run
  loadedSong.leadingSilence += kStartSilenceFrames;
  const PaError error = OpenOutputStream(loadedSong.decodedInfo.sampleRate);
  if (error != paNoError) {
    RecordError(error);
    MusicEnd();
    return false;
  }
  return true;
}

const char* MusicOutputError() { return soundOutput.error; }

std::int64_t MusicAudioThread() { return soundOutput.callbackThread.load(std::memory_order_relaxed); }

bool MusicHeardFrames(double* frames) {
  if (soundOutput.stream == nullptr || soundOutput.silenceAtStart >= 0.0 ||
      soundOutput.steadyBuffers.load(std::memory_order_acquire) < 1) {
    return false;
  }
  const std::int64_t heard = soundOutput.heardNs.load(std::memory_order_relaxed);
  const std::int32_t handedOver = soundOutput.framesHandedOver.load(std::memory_order_relaxed);
  *frames = HeardFramesAt(SteadyNs(), heard, handedOver, loadedSong.decodedInfo.sampleRate);
  return true;
}

bool MusicFirstFrameHeardIn(double* milliseconds) {
  if (soundOutput.stream == nullptr) return false;
  const std::int64_t now = SteadyNs();
  std::int64_t heard = 0;
  if (soundOutput.silenceAtStart >= 0.0) {
    // The buffer that took the start or the last move plays after the
    // queued ones; frame 0 would have come that many frames earlier.
    const double before = soundOutput.movedFrame.load(std::memory_order_relaxed) / loadedSong.cursor.sampleRate;
    heard = soundOutput.movedNs.load(std::memory_order_relaxed) + std::llround((soundOutput.silenceAtStart - before) * 1e9);
  } else if (soundOutput.timedBuffers.load(std::memory_order_acquire) > 0) {
    heard = soundOutput.heardNs.load(std::memory_order_relaxed);
  } else {
    const double before = soundOutput.movedFrame.load(std::memory_order_relaxed) / loadedSong.cursor.sampleRate;
    heard = soundOutput.startedNs + std::llround((soundOutput.outputLatency - before) * 1e9);
  }
  *milliseconds = static_cast<double>(heard - now) / 1e6;
  return true;
}

bool MusicAwaitMove(std::uint32_t number) {
  if (soundOutput.stream == nullptr) return false;
  const std::int64_t deadline = SteadyNs() + std::int64_t{kHeardWaitLimitMs} * 1'000'000;
  while (soundOutput.timedMove.load(std::memory_order_acquire) != number) {
    if (SteadyNs() >= deadline || Pa_IsStreamActive(soundOutput.stream) != 1) return false;
    Pa_Sleep(1);
  }
  return true;
}

void MusicClose() {
  if (soundOutput.stream != nullptr) {
    Pa_StopStream(soundOutput.stream);
    Pa_CloseStream(soundOutput.stream);
    soundOutput.stream = nullptr;
  }
  if (soundOutput.libraryReady) Pa_Terminate();
  soundOutput.libraryReady = false;
}

}  // namespace orbit
