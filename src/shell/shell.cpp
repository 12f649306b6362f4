// shell.cpp — start-up, loading bar and main loop of the demo, and the
// headless frame renderer that replays the same timeline without devices.
#include "shell/shell.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "content/content.h"
#include "content/embedded_assets.h"
#include "direction/direction.h"
#include "music/music.h"
#include "raster/raster.h"
#include "shell/timing_log.h"

namespace orbit {

ShellState Shell;

namespace {

void ConvertAndPresent() {
  ConvertFrame(Framebuffer, Raster.pixelCount, Shell.stagingBuffer);
  PresentFrame(Shell.stagingBuffer);
}

// The same start-up and the same frame sequence as the live demo when it
// renders every 20 ms, minus the devices: the loading bar is drawn into the
// frame but not presented, and no music is decoded or played. Leaves the
// frame at frameMs converted in the staging buffer.
void RenderFrameHeadless(std::int32_t frameMs) {
  Shell.presenting = false;
  BuildContent(DrawProgressFrame);
  DrawProgressFrame();
  StartDirection();
  for (std::int32_t t = kFrameIntervalMs; t <= frameMs; t += kFrameIntervalMs) {
    DirectionFrame(t, kFrameIntervalMs);
  }
  ConvertFrame(Framebuffer, Raster.pixelCount, Shell.stagingBuffer);
}

}  // namespace

void DrawProgressFrame() {
  if (Shell.progressStep > kBarMaxSteps - 1) return;
  ++Shell.progressStep;
  DrawLoadingBar(Shell.progressStep);
  if (Shell.presenting) ConvertAndPresent();
}

int Run(WindowKind kind, PresenterChoice presenter) {
  StartTimingLog();
  TimingMark("run");
  // Ctrl+C and the like end the run as Escape does, so that the display is
  // given back on the way out.
  CatchStopRequests();
  // Then, while the process has one thread: the probe forks a child.
  StartPresenterProbe(presenter);
  if (!StartVideo()) {
    std::fprintf(stderr,
                 "orbit565: no display found; to render frames without one, run "
                 "'orbit565 --frame MS --out FILE.png'\n");
    return 1;
  }
  TimingMark("video");
  // The music decodes on worker threads while the display is made, the black
  // frames are shown and the content is built; MusicDecodeFinish waits for it
  // where the decode used to run.
  const EmbeddedAsset song = EmbeddedSong();
  MusicDecodeBegin(song.data, static_cast<std::int32_t>(song.size), kSongSampleRate);
  HideCursor();
  Shell.monitor = MeasurePrimaryMonitor();
  Shell.geometry = ChooseDisplayGeometry(Shell.monitor);
  std::memset(Shell.stagingBuffer, 0, std::size_t{kFrameWidth} * kStartupClearRows * 4);
  const DisplayGeometry& g = Shell.geometry;
  if (!CreateDisplay(g.windowWidth, g.windowHeight, g.viewportWidth, g.viewportHeight, kFrameWidth,
                     kStartupClearRows, kVisibleRows, kind, presenter)) {
    ShutDown();
    MusicDecodeFinish();
    return 1;
  }
  TimingMark("display");
  Shell.presenting = true;
  for (int i = 0; i < kBlackFramesAtStart; ++i) {
    PresentFrame(Shell.stagingBuffer);
    if (i == 0) TimingMark("first black");
  }
  TimingMark("black");

  BuildContent(DrawProgressFrame);  // loading-bar steps 1 to 3
  TimingMark("content");

  MusicInit();
  TimingMark("audio");
  if (MusicDecodeFinish()) {
    Shell.runTimeMs = RunTimeFromFrames(MusicTotalFrames());
  } else {
    Shell.runTimeMs = kFallbackRunTimeMs;
  }
  TimingMark("decoded");
  DrawProgressFrame();  // step 4

  // The visual clock starts before the stream, which waits half a second
  // before it plays: the music runs that much behind the pictures. A stream
  // that cannot be had ends the run before its first frame.
  Shell.startTime = TimeMs();
  TimingMark("origin");
  bool soundFailed = false;
  if (StopStatus() != 0) {
    RaiseFinished();  // asked to stop while loading: no need to open the stream
  } else {
    soundFailed = !MusicStart();
  }
  TimingMark("stream");
  // The first music frame is heard at visual time kHeardLagMs wherever the
  // device puts it: the origin moves once, before any frame is drawn.
  double heardInMs = 0.0;
  if (!soundFailed && MusicFirstFrameHeardIn(&heardInMs)) {
    const std::uint32_t now = TimeMs();
    Shell.startTime = AlignedClockOrigin(now, heardInMs);
    TimingMarkFromNow("music heard", heardInMs);
    TimingMarkFromNow("visual origin", static_cast<std::int32_t>(Shell.startTime - now) - 0.5);
  }
  StartDirection();

  Shell.lastFrameTime = 0;
  for (;;) {
    if (MusicFinished()) break;
    const auto elapsed = static_cast<std::int32_t>(TimeMs() - Shell.startTime);
    const std::int32_t delta = elapsed - Shell.lastFrameTime;
    if (elapsed >= Shell.runTimeMs) {
      RaiseFinished();
    } else if (EscapePressed() || StopStatus() != 0) {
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
    Shell.lastFrameTime = elapsed;
    TimingMark("due");
    DirectionFrame(elapsed, delta);
    ConvertAndPresent();
    TimingMark("frame");
  }

  MusicEnd();
  WriteTimingLog(PresenterName(), OpenGlRenderer());
  ShutDown();
  MusicClose();
  if (soundFailed) {
    std::fprintf(stderr, "orbit565: the sound device could not be opened: %s\n", MusicOutputError());
  }
  if (StopStatus() != 0) return StopStatus();
  return soundFailed ? 1 : 0;
}

int ShowStillFrame(WindowKind kind, PresenterChoice presenter, std::int32_t frameMs) {
  StartTimingLog();
  CatchStopRequests();
  StartPresenterProbe(presenter);
  if (!StartVideo()) {
    std::fprintf(stderr, "orbit565: no display found\n");
    return 1;
  }
  RenderFrameHeadless(frameMs);  // the frame exactly as --frame renders it

  HideCursor();
  Shell.monitor = MeasurePrimaryMonitor();
  Shell.geometry = ChooseDisplayGeometry(Shell.monitor);
  const DisplayGeometry& g = Shell.geometry;
  if (!CreateDisplay(g.windowWidth, g.windowHeight, g.viewportWidth, g.viewportHeight, kFrameWidth,
                     kStartupClearRows, kVisibleRows, kind, presenter)) {
    ShutDown();
    return 1;
  }
  while (!EscapePressed() && StopStatus() == 0) {
    PresentFrame(Shell.stagingBuffer);
    TimingMark("frame");
    SleepMs(static_cast<std::uint32_t>(kFrameIntervalMs));
  }
  WriteTimingLog(PresenterName(), OpenGlRenderer());
  ShutDown();
  return StopStatus();
}

int RenderFrameToPng(std::int32_t frameMs, const std::string& path) {
  CatchStopRequests();  // nothing to give back: a stop request ends it at once, the temporary file removed
  RenderFrameHeadless(frameMs);
  std::string why;
  if (!WriteFramePng(path, Shell.stagingBuffer, &why)) {
    std::fprintf(stderr, "orbit565: cannot write '%s': %s\n", path.c_str(), why.c_str());
    return 1;
  }
  return 0;
}

}  // namespace orbit
