// visual_clock.h — the live run's visual clock: where visual time zero lies
// on the system's millisecond clock, and the one operation that moves it.
// A live run places it where the music's first frame is heard and then keeps
// it on the music as it is heard: after a dropout, a starved sound server or
// a machine that stood still for a moment, the picture moves onto the sound.
// Whatever else moves the visual time (a seek, a pause) moves it the same
// way, with MoveClock.
//
// Interface first:
//   VisualTimeAt(clock, now)               visual time at clock value now
//   MoveClock(clock, now, visualMs)        visual time visualMs is now; the move returned
//   HeardVisualMs(heardFrames)             the visual time of the music heard
//   FollowHeardMusic(clock, now, heardMs)  MoveClock when the two are more than a frame apart
//
// Time: milliseconds; the clock's values wrap after 2^32 as the platform's
// clock does. Moving the clock never redraws anything: a clock moved back
// makes the loop hold the picture until the visual time passes its last
// frame (visual time shown never runs backwards), one moved forward makes the
// next frame come at once with a longer step.
#pragma once

#include <cstdint>

namespace orbit {

// How far apart picture and sound may drift before the picture is moved:
// half a frame, so that what the listener sees stays within a frame of what
// is heard even where the device's latency was reported a few milliseconds
// off as it settled. The heard time follows the device's pace, steady to a
// fraction of a millisecond, so nothing smaller than a real drift moves it.
inline constexpr std::int32_t kFollowToleranceMs = 10;

struct VisualClock {
  std::uint32_t originMs = 0;  // clock value at visual time 0
  std::int32_t moves = 0;      // how often it has been moved since placed
};

// Visual time at clock value nowMs.
constexpr std::int32_t VisualTimeAt(const VisualClock& clock, std::uint32_t nowMs) {
  return static_cast<std::int32_t>(nowMs - clock.originMs);
}

// Moves the clock so that visual time visualMs is at clock value nowMs.
// Returns how far the visual time moved: positive forward, negative back.
std::int32_t MoveClock(VisualClock& clock, std::uint32_t nowMs, std::int32_t visualMs);

// The visual time at which the music is heard heardFrames frames in: the
// first frame at kHeardLagMs, then 44,100 frames a second.
double HeardVisualMs(double heardFrames);

// Keeps the clock on the music: when the visual time at nowMs and
// heardVisualMs are more than kFollowToleranceMs apart, the clock is moved
// onto the music. The clock's value nowMs was read somewhere in its
// millisecond, on average half a millisecond in: the move allows for that.
// Returns the move (0: none).
std::int32_t FollowHeardMusic(VisualClock& clock, std::uint32_t nowMs, double heardVisualMs);

}  // namespace orbit
