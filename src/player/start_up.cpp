// start_up.cpp — the start-up's one order, and the check every step makes
// against it; the front ends bring only their devices.
#include "player/player.h"

namespace orbit {

namespace {

bool Taken(StartUpStep step) { return player.startUp >= step; }

void Mark(const StartUpDevices& devices, const char* label) {
  if (devices.mark != nullptr) devices.mark(label);
}

// The music's length from the decode begun earlier, or from one run now.
void FinishMusic(const StartUpMusic& music) {
  const std::int32_t frames = music.finish();
  player.decoding = false;
  MusicDecoded(frames);
}

// Everything from the content on: the loading bar, the sound, the run.
StartUpResult LoadAndStart(const StartUpDevices& devices) {
  BuildPlayerContent(devices.show);  // loading-bar steps 1 to 3
  Mark(devices, "content");
  if (devices.prepareSound && TakeStartUpStep(StartUpStep::kSoundPrepared)) devices.prepareSound();
  if (devices.music != nullptr) {
    FinishMusic(*devices.music);  // the run time; step 4
  } else {
    MusicDecoded(0);  // no music: step 4 all the same
  }
  Mark(devices, "decoded");
  bool soundStarted = true;
  if (devices.startSound && TakeStartUpStep(StartUpStep::kSoundStarted)) soundStarted = devices.startSound();
  StartRun();
  return soundStarted ? StartUpResult::kStarted : StartUpResult::kSilent;
}

}  // namespace

bool TakeStartUpStep(StartUpStep step) {
  if (Taken(step)) return false;  // each step once, in order
  switch (step) {
    case StartUpStep::kProbed:
      if (player.decoding) return false;  // a probe that forks only while one thread runs
      break;
    case StartUpStep::kDecodeBegun:
      if (player.decoding) return false;
      break;
    case StartUpStep::kMusicKnown:
      if (!Taken(StartUpStep::kContentBuilt)) return false;  // step 4 goes over steps 1..3
      break;
    case StartUpStep::kSoundStarted:
    case StartUpStep::kRunning:
      if (!Taken(StartUpStep::kMusicKnown)) return false;  // the run time first
      break;
    default:
      break;
  }
  player.startUp = step;
  return true;
}

void BeginStartUp() {
  player.startUp = StartUpStep::kNone;
  player.show = nullptr;
  player.loadingStep = 0;
  SetMusicLength(0);
}

StartUpResult RunStartUp(const StartUpDevices& devices) {
  if (player.decoding) return StartUpResult::kOutOfOrder;
  BeginStartUp();
  if (devices.probePresenter && TakeStartUpStep(StartUpStep::kProbed)) devices.probePresenter();
  if (devices.startVideo && !devices.startVideo()) return StartUpResult::kNoVideo;
  const bool onWorkers = devices.music != nullptr && devices.music->begin != nullptr;
  if (onWorkers && TakeStartUpStep(StartUpStep::kDecodeBegun)) {
    devices.music->begin();
    player.decoding = true;
  }
  if (devices.openDisplay && !devices.openDisplay()) {
    if (player.decoding) {
      devices.music->finish();  // its threads ended before the front end goes
      player.decoding = false;
    }
    return StartUpResult::kNoDisplay;
  }
  return LoadAndStart(devices);
}

}  // namespace orbit
