// player.h — the demo played the same way by every front end (the live
// shell, --frame and --still, the video capture, the web page): the start-up
// work and its loading bar, the run time and the rule that ends a run, and
// the frame step. The front ends keep only what is theirs: the clock, the
// display, file or canvas, and the sound output. No devices here.
//
// Interface first:
//   start-up     BuildPlayerContent(show)      content build, loading-bar steps 1..3
//                BeginMusicDecode, FinishMusicDecode, DecodeMusic, MusicDecoded(frames),
//                SetMusicLength(frames)
//                                              the music, its run time, step 4
//                StartRun()                    a fresh run of the scene
//   frame step   PlayFrame(elapsed, delta)     DirectionFrame, then the visible rows as RGBA
//                PlayUnseenFrame(elapsed, delta)  the same, not converted (frames before a span)
//                BlackFrame()                  the frame shown before anything is drawn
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

#include "gfx2d/gfx2d.h"
#include "music/music.h"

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

// Loading bar: three rows from x = 50, 25 pixels per step, at most 13 steps.
inline constexpr std::int32_t kBarLeft = kFrameWidth / 8;
inline constexpr std::int32_t kBarTopRow = kVisibleRows / 2;
inline constexpr std::int32_t kBarStepLength = (kFrameWidth - 2 * kBarLeft) / 12;
inline constexpr std::int32_t kBarMaxSteps = 13;

// The frame as the front ends show it: the visible rows, 400 pixels per row,
// bytes red, green, blue, 255.
inline constexpr std::int32_t kShownFrameBytes = kVisiblePixels * 4;
// Shows a frame of the start-up (a loading-bar step) at once.
using ShowFrame = void (*)(const std::uint8_t* rgba);

struct PlayerState {
  std::uint8_t frame[kShownFrameBytes];  // the last frame converted
  ShowFrame show = nullptr;               // where the loading-bar steps go; null: drawn only
  std::int32_t loadingStep = 0;           // loading-bar steps drawn so far
  std::int32_t runTimeMs = kFallbackRunTimeMs;
  std::int32_t musicFrames = 0;           // frames of the decoded music (0: none)
};
extern PlayerState player;

// --- start-up ------------------------------------------------------------------

// Builds the content: the frame is cleared and loading-bar steps 1 to 3 are
// drawn, each converted and handed to `show` (null: drawn, not shown).
void BuildPlayerContent(ShowFrame show);
// Draws loading-bar step loadingStep + 1 over the frame and shows it; nothing
// once 13 steps are drawn.
void DrawLoadingStep();
// The embedded song decoded on worker threads while the caller gets on with
// other work (see MusicDecodeBegin); FinishMusicDecode waits for it.
void BeginMusicDecode();
// Wait for, or run, the decode of the embedded song; then MusicDecoded.
// False when it could not be decoded.
bool FinishMusicDecode();
bool DecodeMusic();
// The music's length is known (0 frames: it could not be decoded): sets the
// run time, keeps the seek snapshots for it and draws loading-bar step 4.
void MusicDecoded(std::int32_t frames);
// The run time alone, for a length known better later (the page's decode
// ending elsewhere than its stream said).
void SetMusicLength(std::int32_t frames);
// A fresh run of the scene, from the state its first frame expects.
void StartRun();

// --- the frame step --------------------------------------------------------------

// player.frame cleared to black, for the frames shown before anything is drawn.
const std::uint8_t* BlackFrame();

// One frame of the sequence at visual time elapsedMs, deltaMs after the
// previous one: drawn and converted into player.frame, which it returns.
const std::uint8_t* PlayFrame(std::int32_t elapsedMs, std::int32_t deltaMs);
// The same frame for nobody to see: drawn (every frame moves the animation
// on), not converted.
void PlayUnseenFrame(std::int32_t elapsedMs, std::int32_t deltaMs);
// The frame a live run shows at frameMs when it renders every 20 ms, without
// devices: the start-up with the loading bar drawn but not shown and no
// music, then every frame from 20 ms to frameMs. Returns player.frame.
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
