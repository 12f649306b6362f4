// timing_log.h — an opt-in record of when the start-up's stages ended and
// when every frame was presented, for the measurement scripts in bench/.
// Off unless the environment variable ORBIT565_TIMING_LOG names a file; then
// the record is kept in memory and written there when the demo ends, one
// "label seconds" line per event, the seconds being the system's monotonic
// clock (the steady clock: CLOCK_MONOTONIC on Linux, the performance counter
// on Windows, which wine reads from CLOCK_MONOTONIC_RAW), and "presenter
// NAME" and "renderer TEXT" lines.
// In the main loop "due" marks the moment a frame is found due (before it is
// rendered) and "frame" the moment it has been presented. With sound,
// "music heard" is when the device says the first music frame is heard and
// "visual origin" where the visual clock's zero was placed for it.
//
// Interface first:
//   StartTimingLog()     reads the environment (call first thing)
//   TimingMark(label)    one event now; label must be a string literal
//   TimingMarkFromNow(label, ms)   one event ms milliseconds from now (negative: before)
//   WriteTimingLog()     writes the file whole (or says on stderr why it could
//                        not; the run goes on as if it had)
#pragma once

namespace orbit {

void StartTimingLog();
void TimingMark(const char* label);
void TimingMarkFromNow(const char* label, double milliseconds);
void WriteTimingLog(const char* presenter, const char* renderer);

}  // namespace orbit
