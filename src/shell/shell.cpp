// shell.cpp — the live demo around the player: the display, the clock, the
// keys (Escape; Space, Left, Right, Home) and the sound output; and the
// headless frame, shown or written.
#include "shell/shell.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "music/music.h"
#include "player/player.h"
#include "shell/timing_log.h"
#include "system/stderr_hold.h"
#include "system/stop_signals.h"

namespace orbit {

ShellState shell;

namespace {

void Present(const std::uint8_t* rgba) { PresentFrame(rgba); }

// The music frame heard at visual time ms with the start's alignment: frame
// 0 at kHeardLagMs, 44.1 frames a millisecond, to the nearest; negative
// before the music begins.
std::int32_t MusicFrameAt(std::int32_t ms) {
  const std::int64_t n = (std::int64_t{ms} - kHeardLagMs) * kSampleRate;
  return static_cast<std::int32_t>(n >= 0 ? (n + 500) / 1000 : -((-n + 500) / 1000));
}

// The one place where a run's clock and its music move together (a seek, a
// resume, Home): the music plays on from where frame frameMs is heard, and
// once the device has timed it, the clock's origin is placed as at the start,
// so that the music is heard where the pictures expect it. The picture holds
// frame frameMs until the clock reaches the next one. Without a stream the
// clock alone moves.
void MoveClockAndMusic(std::int32_t frameMs) {
  const std::uint32_t move = MusicMoveTo(MusicFrameAt(frameMs));
  double heardInMs = 0.0;
  if (MusicAwaitMove(move) && MusicFirstFrameHeardIn(&heardInMs)) {
    const std::uint32_t now = TimeMs();
    shell.clock.originMs = AlignedClockOrigin(now, heardInMs);
    TimingMarkFromNow("visual origin", static_cast<std::int32_t>(shell.clock.originMs - now) - 0.5);
  } else {
    MoveClock(shell.clock, TimeMs(), frameMs);
  }
  shell.lastFrameTime = frameMs;
}

// Moves the run to the frame at visualMs (clamped to the run's frames) and
// shows it; paused, the music waits for the resume.
void SeekTo(std::int32_t visualMs) {
  TimingMark("seek");
  const std::int32_t frame = SeekRun(visualMs);
  PresentFrame(player.frame);
  TimingMark("seek frame");
  if (shell.paused) {
    shell.lastFrameTime = frame;
  } else {
    MoveClockAndMusic(frame);
  }
}

// Space pauses (the picture and the clock hold, the music falls silent) and
// resumes (both go on from the held frame, heard as at the start); Left and
// Right seek 5 s from the frame shown; Home goes to the first frame. A seek
// while paused shows its frame and stays paused.
void SteerRun() {
  for (RunKey key = TakeRunKey(); key != RunKey::kNone; key = TakeRunKey()) {
    switch (key) {
      case RunKey::kPause:
        if (!shell.paused) {
          MusicPause();
          shell.paused = true;
          TimingMark("pause");
        } else {
          shell.paused = false;
          TimingMark("resume");
          MoveClockAndMusic(shell.lastFrameTime);
        }
        break;
      case RunKey::kBack: SeekTo(shell.lastFrameTime - kSeekStepMs); break;
      case RunKey::kForward: SeekTo(shell.lastFrameTime + kSeekStepMs); break;
      case RunKey::kRestart: SeekTo(0); break;
      case RunKey::kNone: break;
    }
  }
}

// Measures the screen and opens the display on it. False when it cannot.
bool OpenDisplay(WindowKind kind, PresenterChoice presenter) {
  HideCursor();
  shell.monitor = MeasurePrimaryMonitor();
  shell.geometry = ChooseDisplayGeometry(shell.monitor);
  const DisplayGeometry& g = shell.geometry;
  const DisplayRequest request{.windowWidth = g.windowWidth,
                               .windowHeight = g.windowHeight,
                               .viewportWidth = g.viewportWidth,
                               .viewportHeight = g.viewportHeight,
                               .frameWidth = kFrameWidth,
                               .clearHeight = kStartupClearRows,
                               .visibleRows = kVisibleRows,
                               .kind = kind,
                               .presenter = presenter};
  if (!CreateDisplay(request)) {
    ShutDown();
    return false;
  }
  TimingMark("display");
  return true;
}

// The frames shown before the loading bar.
void ShowBlackFrames() {
  const std::uint8_t* black = BlackFrame();
  for (int i = 0; i < kBlackFramesAtStart; ++i) {
    PresentFrame(black);
    if (i == 0) TimingMark("first black");
  }
  TimingMark("black");
}

// The display's devices for the start-up: the presenter probe, the video
// system and the display.
StartUpDevices DisplayDevices(WindowKind kind, PresenterChoice presenter) {
  StartUpDevices devices;
  devices.probePresenter = [presenter] { StartPresenterProbe(presenter); };
  devices.startVideo = [] {
    if (!StartVideo()) return false;
    TimingMark("video");
    return true;
  };
  devices.openDisplay = [kind, presenter] { return OpenDisplay(kind, presenter); };
  devices.mark = TimingMark;
  return devices;
}

// The sound output opened and started once the run time is known, the
// visual clock's origin placed for it. False when the stream could not be
// started.
bool StartSound(std::int32_t startMs) {
  // The visual clock starts before the stream, which waits half a second
  // before it plays: the music runs that much behind the pictures. A stream
  // that cannot be had ends the run before its first frame.
  MoveClock(shell.clock, TimeMs(), 0);
  shell.clock.moves = 0;
  TimingMark("origin");
  // A run begun later plays its music from there, heard where that frame is.
  const std::int32_t startFrame = startMs > 0 ? SeekFrameMs(startMs) : 0;
  if (startFrame > 0) MusicMoveTo(MusicFrameAt(startFrame));
  bool soundStarted = true;
  if (StopStatus() != 0) {
    RaiseFinished();  // asked to stop while loading: no need to open the stream
  } else {
    // A device that refuses the stream makes the sound library print its
    // own internal lines; our reason, said at the end, replaces them.
    HoldStderr();
    soundStarted = MusicStart();
    ReleaseStderr(soundStarted);
  }
  TimingMark("stream");
  // The first music frame is heard at visual time kHeardLagMs wherever the
  // device puts it: the origin moves once, before any frame is drawn.
  double heardInMs = 0.0;
  if (soundStarted && MusicFirstFrameHeardIn(&heardInMs)) {
    const std::uint32_t now = TimeMs();
    shell.clock.originMs = AlignedClockOrigin(now, heardInMs);
    TimingMarkFromNow("music heard", heardInMs);
    TimingMarkFromNow("visual origin", static_cast<std::int32_t>(shell.clock.originMs - now) - 0.5);
  } else if (startFrame > 0) {
    MoveClock(shell.clock, TimeMs(), startFrame);
    shell.clock.moves = 0;
  }
  if (soundStarted) {
    // The sound device's thread at real-time priority and this one at a
    // media player's, where the system grants them.
    RaiseThreadPriority(ThreadPriority::kMediaPlayer);
    RaiseAudioThreadPriority(MusicAudioThread());
  }
  return soundStarted;
}

// The live start-up (the player's order, with the display's devices, the
// black frames and loading bar shown, the music decoding on worker threads
// from before the display is made, and the sound output), then the run
// moved to startMs. Returns the process exit status when the run cannot
// begin, -1 when it has begun; *soundStarted: false when the sound output
// could not be started.
int LiveStartUp(WindowKind kind, PresenterChoice presenter, std::int32_t startMs, bool* soundStarted) {
  StartUpDevices devices = DisplayDevices(kind, presenter);
  devices.openDisplay = [kind, presenter] {
    if (!OpenDisplay(kind, presenter)) return false;
    ShowBlackFrames();
    return true;
  };
  devices.show = Present;
  devices.music = &kSongOnWorkers;
  devices.prepareSound = [] {
    MusicInit();
    TimingMark("audio");
  };
  devices.startSound = [startMs] { return StartSound(startMs); };
  const StartUpResult result = RunStartUp(devices);
  if (result == StartUpResult::kNoVideo) {
    std::fprintf(stderr,
                 "orbit565: no display found; to render frames without one, run "
                 "'orbit565 --frame MS --out FILE.png'\n");
  }
  if (result != StartUpResult::kStarted && result != StartUpResult::kSilent) return 1;
  *soundStarted = result == StartUpResult::kStarted;
  shell.lastFrameTime = 0;
  if (startMs > 0) {
    shell.lastFrameTime = SeekRun(SeekFrameMs(startMs));
    TimingMark("seek");
    PresentFrame(player.frame);
    TimingMark("seek frame");
  }
  return -1;
}

// Keeps the visual clock on the music as it is heard, while it plays: the
// picture moves onto the sound when they are more than kFollowToleranceMs
// (a little under a frame) apart. Each
// move is in the timing log: "clock moved" when, "visual origin" the new
// origin. Returns the visual time at nowMs.
std::int32_t FollowMusic(std::uint32_t nowMs) {
  double frames = 0.0;
  if (MusicHeardFrames(&frames) && frames > 0.0 && frames < static_cast<double>(player.musicFrames)) {
    if (FollowHeardMusic(shell.clock, nowMs, HeardVisualMs(frames)) != 0) {
      const std::uint32_t after = TimeMs();
      TimingMark("clock moved");
      TimingMarkFromNow("visual origin", static_cast<std::int32_t>(shell.clock.originMs - after) - 0.5);
    }
  }
  return VisualTimeAt(shell.clock, nowMs);
}

// Renders a frame whenever 20 ms of visual time have passed, until the run
// is over (the finished flag: raised here, or by the sound output when it has
// played the music out), Escape or a stop request. Paused, nothing is due.
void FrameLoop() {
  for (;;) {
    if (MusicFinished()) break;
    SteerRun();
    if (shell.paused) {
      if (EscapePressed() || StopStatus() != 0) {
        RaiseFinished();
      } else {
        SleepMs(static_cast<std::uint32_t>(kFrameIntervalMs));
        PumpEvents();
      }
      continue;
    }
    const std::uint32_t now = TimeMs();
    std::int32_t elapsed = VisualTimeAt(shell.clock, now);
    // Checked when a frame is due: a clock moved back holds the picture.
    if (elapsed - shell.lastFrameTime >= kFrameIntervalMs) elapsed = FollowMusic(now);
    const std::int32_t delta = elapsed - shell.lastFrameTime;
    // The pass that finds the run over still renders a frame that is due.
    if (RunIsOver(elapsed, player.runTimeMs, MusicFinished()) || EscapePressed() || StopStatus() != 0) {
      RaiseFinished();
    }
    if (delta < kFrameIntervalMs) {
      // Not due yet: sleep the remaining time instead of spinning, still
      // draining events so that Escape is seen. Once finished, leave at once.
      if (!MusicFinished()) {
        SleepMs(static_cast<std::uint32_t>(std::clamp(kFrameIntervalMs - delta, 1, kFrameIntervalMs)));
        PumpEvents();
      }
      continue;
    }
    shell.lastFrameTime = elapsed;
    TimingMark("due");
    PresentFrame(PlayFrame(elapsed, delta));
    TimingMark("frame");
  }
}

}  // namespace

int Run(WindowKind kind, PresenterChoice presenter, std::int32_t startMs) {
  StartTimingLog();
  TimingMark("run");
  // Ctrl+C and the like end the run as Escape does, so that the display is
  // given back on the way out.
  CatchStopRequests();
  bool soundStarted = false;
  const int failed = LiveStartUp(kind, presenter, startMs, &soundStarted);
  if (failed >= 0) return failed;
  FrameLoop();

  MusicEnd();
  // The log is written once the display is given back: a slow target (a
  // pipe, a full disk) must not keep the screen taken.
  const std::string presenterName = PresenterName(), renderer = OpenGlRenderer();
  ShutDown();
  MusicClose();
  WriteTimingLog(presenterName.c_str(), renderer.c_str());
  if (!soundStarted) {
    std::fprintf(stderr, "orbit565: the sound device could not be opened: %s\n", MusicOutputError());
  }
  if (StopStatus() != 0) return StopStatus();
  return soundStarted ? 0 : 1;
}

int ShowStillFrame(WindowKind kind, PresenterChoice presenter, std::int32_t frameMs) {
  StartTimingLog();
  CatchStopRequests();
  const StartUpResult result = RunStartUp(DisplayDevices(kind, presenter));  // no music, the bar not shown
  if (result == StartUpResult::kNoVideo) std::fprintf(stderr, "orbit565: no display found\n");
  if (result != StartUpResult::kStarted) return 1;
  const std::uint8_t* frame = PlayFramesUpTo(frameMs);  // exactly as --frame renders it
  while (!EscapePressed() && StopStatus() == 0) {
    PresentFrame(frame);
    TimingMark("frame");
    SleepMs(static_cast<std::uint32_t>(kFrameIntervalMs));
  }
  const std::string presenterName = PresenterName(), renderer = OpenGlRenderer();
  ShutDown();
  WriteTimingLog(presenterName.c_str(), renderer.c_str());
  return StopStatus();
}

int RenderFrameToPng(std::int32_t frameMs, const std::string& path) {
  CatchStopRequests();  // nothing to give back: a stop request ends it at once, the temporary file removed
  std::string why;
  if (!WriteFramePng(path, RenderFrameHeadless(frameMs), &why)) {
    std::fprintf(stderr, "orbit565: cannot write '%s': %s\n", path.c_str(), why.c_str());
    return 1;
  }
  return 0;
}

}  // namespace orbit
