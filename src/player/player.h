// player.h — the demo played the same way by every front end (the live
// shell, --frame and --still, the video capture, the web page): the start-up
// work, its order and its loading bar, the run time and the rule that ends a
// run, and the frame step. The front ends keep only what is theirs: the
// clock, the display, file or canvas, and the sound output, which they hand
// to the start-up as callbacks (StartUpDevices). No devices here.
//
// Interface first:
//   start-up     RunStartUp(devices)           the whole start-up in its one order (below)
//                StartUpDevices, StartUpMusic, StartUpResult, BeginStartUp()
//                kSongOnWorkers, kSongHere     the embedded song, decoded on workers or here
//                TakeStartUpStep(step), StartUpStep   the order's check, made by every step
//                BuildPlayerContent(show)      content build, loading-bar steps 1..3
//                MusicDecoded(frames)          the music's length, its run time, step 4
//                SetMusicLength(frames)        the run time alone, for a length known better later
//                DrawLoadingStep()             the next loading-bar step
//                StartRun()                    a fresh run of the scene
//   frame step   PlayFrame(elapsed, delta)     DirectionFrame, then the visible rows as RGBA
//                PlayUnseenFrame(elapsed, delta)  the same, not converted (frames before a span)
//                BlackFrame()                  the frame shown before anything is drawn
//                PlayFramesUpTo(ms)            a run's frames from its start up to ms, the last converted
//                RenderFrameHeadless(ms)       the whole start-up and every frame up to ms
//   seeking      SeekFrameMs(ms), SeekRun(ms)  the run moved to the frame at any visual time
//                KeepSeekSnapshots(), SeekSnapshotsKept(), SeekSnapshotBytes(), ForgetSeekSnapshots()
//   end          RunIsOver(elapsed, runTime, musicPlayedOut), MusicPlayedOutAt(ms, frames),
//                LastFrameMs(runTime, frames), RunTimeFromFrames(frames)
//   player       the player's state record
//
// Time: milliseconds of the visual clock, whose origin is taken just before
// the sound output is opened. A live run renders a frame whenever 20 ms have
// passed since the last one; a capture or a headless frame renders every
// 20 ms exactly. The sound output opens, waits 512 ms and starts, and waits
// 2 ms more: the music's first sample leaves 514 ms after the origin. A live
// run then moves the origin once, before its first frame, so that the sample
// is heard at kHeardLagMs (534 ms) whatever the device's latency; a capture
// places it at 514 ms exactly.
#pragma once

#include <cstdint>
#include <functional>

#include "gfx2d/gfx2d.h"
#include "music/music.h"
#include "raster/raster.h"

namespace orbit {

inline constexpr std::int32_t kFrameIntervalMs = 20;
inline constexpr std::int32_t kFramesPerSecond = 1000 / kFrameIntervalMs;
inline constexpr std::int32_t kSampleRate = 44'100;
inline constexpr std::int32_t kMusicDelayMs = kStreamStartWaitMs + kStreamSettleMs;  // 514
static_assert(kMusicDelayMs == 514);
inline constexpr std::int32_t kFallbackRunTimeMs = 100;  // when the music cannot be decoded
// The sound on the visual clock: slot n of the 44,100 Hz grid plays at
// n / 44.1 ms, and a 20 ms frame is exactly 882 slots.
inline constexpr std::int32_t kSlotsPerFrame = kSampleRate / kFramesPerSecond;
static_assert(kSlotsPerFrame * kFramesPerSecond == kSampleRate);

// Loading bar: three rows from x = 50, 25 pixels per step, at most 13 steps,
// in one colour over the loading background.
inline constexpr Colour565 kBarColour = 0xFCEB;
inline constexpr std::int32_t kBarLeft = kFrameWidth / 8;
inline constexpr std::int32_t kBarTopRow = kVisibleRows / 2;
inline constexpr std::int32_t kBarStepLength = (kFrameWidth - 2 * kBarLeft) / 12;
inline constexpr std::int32_t kBarMaxSteps = 13;

// The frame as the front ends show it: the visible rows, 400 pixels per row,
// bytes red, green, blue, 255.
inline constexpr std::int32_t kShownFrameBytes = kVisiblePixels * 4;
// Shows a frame of the start-up (a loading-bar step) at once.
using ShowFrame = void (*)(const std::uint8_t* rgba);

// The start-up's steps, in the one order they are taken. A front end takes
// those it has devices for and leaves the others out; none is taken twice.
enum class StartUpStep : std::int32_t {
  kNone = 0,       // nothing yet: a start-up begins
  kProbed,         // the presenter probed (it may fork: before any thread starts)
  kDecodeBegun,    // the music decoding on worker threads, overlapping what follows
  kContentBuilt,   // the content built under loading-bar steps 1..3
  kSoundPrepared,  // the sound output's library started, before the decode is waited for
  kMusicKnown,     // the music's length, the run time and loading-bar step 4
  kSoundStarted,   // the sound output opened and started (or refused)
  kRunning,        // a run started (StartRun may start it again)
};

struct PlayerState {
  std::uint8_t frame[kShownFrameBytes];  // the last frame converted
  ShowFrame show = nullptr;               // where the loading-bar steps go; null: drawn only
  std::int32_t loadingStep = 0;           // loading-bar steps drawn so far
  std::int32_t runTimeMs = kFallbackRunTimeMs;
  std::int32_t musicFrames = 0;           // frames of the decoded music (0: none)
  StartUpStep startUp = StartUpStep::kNone;  // the start-up's last step taken
  bool decoding = false;                  // the decode's worker threads begun and not waited for
  ShadeRamp barRamp = {};                 // the loading bar's one colour
};
extern PlayerState player;

// --- start-up ------------------------------------------------------------------
// One order for every front end:
//   the presenter probe      first, while the process has one thread: it forks a child
//   the video system         false: the start-up ends before any thread starts
//   the music decode begun   on worker threads, so that it overlaps all that follows
//   the display              false: the start-up ends, its decode waited for first
//   the content              loading-bar steps 1..3, each shown at once
//   the sound prepared       the audio library started while the decode goes on
//   the music's length       the decode waited for (or run here): run time, step 4
//   the sound started        the sound output opened and started
//   the run                  StartRun
// Each step checks its place in that order (TakeStartUpStep) and refuses,
// doing nothing, when it is out of it.

// Takes `step` when the order allows it: after the step taken last; the
// probe only while no decode thread runs; the music's length only over the
// content's loading bar; the sound's start and the run only once the run
// time is known. False, nothing changed, otherwise.
bool TakeStartUpStep(StartUpStep step);

// How the music's length is had: `begin` starts a decode on worker threads
// (null: none), `finish` waits for it, or decodes at once, and returns the
// length in frames (0: it could not be decoded). Between the two no other
// music function may be called but MusicInit (prepareSound).
struct StartUpMusic {
  void (*begin)();
  std::int32_t (*finish)();
};
// The embedded song, decoded on worker threads from the start-up's third
// step (MusicDecodeBegin), or here when its length is wanted (MusicDecode).
extern const StartUpMusic kSongOnWorkers;
extern const StartUpMusic kSongHere;

// What a front end brings to the start-up: its devices as callbacks, each
// one left empty when it has none.
struct StartUpDevices {
  std::function<void()> probePresenter;  // may fork: called before any thread starts
  std::function<bool()> startVideo;      // false: no video system
  std::function<bool()> openDisplay;     // false: no display
  ShowFrame show = nullptr;              // shows a loading-bar step at once; null: drawn only
  std::function<void()> prepareSound;    // the sound output's library, started during the decode
  std::function<bool()> startSound;      // opens and starts the sound output; false: refused
  void (*mark)(const char* label) = nullptr;  // "content" and "decoded" as they end (a timing log)
  const StartUpMusic* music = nullptr;   // null: no music (run time kFallbackRunTimeMs)
};

enum class StartUpResult {
  kStarted,     // a run started, with its sound output if it has one
  kSilent,      // a run started, but the sound output refused to start
  kNoVideo,     // ended at startVideo: nothing begun
  kNoDisplay,   // ended at openDisplay: the decode waited for, no content built
  kOutOfOrder,  // refused: a decode of an earlier start-up still runs
};

// The player's state back to a start-up's beginning (loading bar at step 0,
// the run time of no music, no step taken), then every step above in order
// with the devices given.
StartUpResult RunStartUp(const StartUpDevices& devices);
// That state back alone (no step taken, the loading bar at step 0, the run
// time of no music): RunStartUp and a second BuildPlayerContent begin so.
void BeginStartUp();

// Builds the content: the frame is cleared and loading-bar steps 1 to 3 are
// drawn, each converted and handed to `show` (null: drawn, not shown). After
// a start-up's content it begins a new start-up: the bar from step 1 again,
// the run time of no music.
void BuildPlayerContent(ShowFrame show);
// Draws loading-bar step loadingStep + 1 over the frame, in kBarColour, and
// shows it; nothing once 13 steps are drawn. The raster's shade ramp is left
// as it was.
void DrawLoadingStep();
// The music's length is known (0 frames: it could not be decoded): sets the
// run time, keeps the seek snapshots for it and draws loading-bar step 4.
// False, nothing done, before the content or once the length is known.
bool MusicDecoded(std::int32_t frames);
// The run time alone, for a length known better later (the page's decode
// ending elsewhere than its stream said).
void SetMusicLength(std::int32_t frames);
// A fresh run of the scene, from the state its first frame expects. False,
// nothing done, before the run time is known.
bool StartRun();

// --- the frame step --------------------------------------------------------------

// player.frame cleared to black, for the frames shown before anything is drawn.
const std::uint8_t* BlackFrame();

// One frame of the sequence at visual time elapsedMs, deltaMs after the
// previous one: drawn and converted into player.frame, which it returns.
const std::uint8_t* PlayFrame(std::int32_t elapsedMs, std::int32_t deltaMs);
// The same frame for nobody to see: drawn (every frame moves the animation
// on), not converted.
void PlayUnseenFrame(std::int32_t elapsedMs, std::int32_t deltaMs);
// The frames of a run just started from 20 ms to frameMs, every 20 ms,
// unseen but the last, which is converted. Returns player.frame.
const std::uint8_t* PlayFramesUpTo(std::int32_t frameMs);
// The frame a live run shows at frameMs when it renders every 20 ms, without
// devices: the start-up with no devices (the loading bar drawn but not shown,
// no music), then every frame from 20 ms to frameMs. Returns player.frame.
const std::uint8_t* RenderFrameHeadless(std::int32_t frameMs);

// --- seeking ----------------------------------------------------------------------
// A run can be moved to any frame of the 20 ms grid and shows there exactly
// the frame that playing every 20 ms from the start shows (what --frame
// renders). The animation carries its state from frame to frame (the fade
// counts frames, a cue's sub-mode holds until the next one), so a seek
// restores the state kept at the nearest snapshot point before the frame and
// steps the frames in between without drawing them. The points are every
// kSeekSnapshotIntervalMs; each is kept the first time a seek steps past it,
// or all of them at once as soon as the run time is known (MusicDecoded:
// a few milliseconds under the loading bar), so that a seek steps at most 49
// frames (a few microseconds each without their drawing) and draws one.
// The frame itself carries nothing over: every frame is drawn whole.

inline constexpr std::int32_t kSeekSnapshotIntervalMs = 1000;

// The frame a seek to visualMs shows: rounded down to the 20 ms grid, and
// clamped to the run's frames, from the first (20 ms) to the last a live
// run shows (LastFrameMs).
std::int32_t SeekFrameMs(std::int32_t visualMs);
// Moves the run to the frame SeekFrameMs(visualMs): the direction's state as
// a run that played every 20 ms up to it leaves it, and the frame drawn and
// converted into player.frame (not shown). The run goes on from there with
// PlayFrame(frame + delta, delta). Returns the frame's visual time. Needs
// the content built and the run time known.
std::int32_t SeekRun(std::int32_t visualMs);
// Keeps every snapshot up to the run's last frame (those not kept yet). It
// changes the direction's state, not the frame: a run starts afterwards.
void KeepSeekSnapshots();
// Snapshots kept so far, and the memory they take (bytes).
std::int32_t SeekSnapshotsKept();
std::int64_t SeekSnapshotBytes();
// Drops the kept snapshots, so that the next seek starts cold (tests,
// benchmarks).
void ForgetSeekSnapshots();

// --- run time and the end of a run ---------------------------------------------------

// (frames / 44100 + 1) * 1000 in double precision, truncated; frames count
// as an unsigned number.
constexpr std::int32_t RunTimeFromFrames(std::int32_t frames) {
  const double seconds = static_cast<double>(static_cast<std::uint32_t>(frames)) / kSampleRate;
  return static_cast<std::int32_t>((seconds + 1.0) * 1000.0);
}
static_assert(RunTimeFromFrames(7'338'240) == 167'400);

// The one rule that ends a run, whatever plays it: the visual clock has
// reached the run time, or the music has been played out.
constexpr bool RunIsOver(std::int32_t elapsedMs, std::int32_t runTimeMs, bool musicPlayedOut) {
  return musicPlayedOut || elapsedMs >= runTimeMs;
}

// Slot of a multiple of 20 ms on the 44,100 Hz grid.
constexpr std::int64_t SlotOfMs(std::int32_t ms) { return std::int64_t{ms} * kSampleRate / 1000; }
// The slot of the music's first sample: 514 ms x 44.1, to the nearest slot.
constexpr std::int64_t MusicStartSlot() { return (std::int64_t{kMusicDelayMs} * kSampleRate + 500) / 1000; }
static_assert(MusicStartSlot() == 22'667);

// Whether a live sound output has found the music played out by visual time
// ms (no device latency). Its callback does so on the call after the last
// full buffer, which comes only when the song is whole 256-frame buffers long.
bool MusicPlayedOutAt(std::int32_t ms, std::int32_t musicFrames);

// Visual time of the last frame a live run renders, with a sound output, for
// the run time and the music's length (0: not decoded). The pass of the live
// loop that finds the run time passed still renders a frame that is due; a
// pass after the music was found played out renders nothing. A multiple of
// 20, at least 20.
std::int32_t LastFrameMs(std::int32_t runTimeMs, std::int32_t musicFrames);

}  // namespace orbit
