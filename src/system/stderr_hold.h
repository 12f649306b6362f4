// stderr_hold.h — what libraries print on stderr during one call, kept
// aside and shown only when the call went well: a sound device that refuses
// the stream makes PortAudio print its internal assertion lines, and the
// user should see our one line with the reason instead.
//
// Interface first:
//   HoldStderr()            from now on, stderr (descriptor 2) goes to a buffer in memory
//   ReleaseStderr(show)     stderr is what it was again; the buffer written to it when `show`
//
// On Windows nothing is held (PortAudio's host API there does not print).
#pragma once

namespace orbit {

#if defined(_WIN32)
inline void HoldStderr() {}
inline void ReleaseStderr(bool /*show*/) {}
#else
void HoldStderr();
void ReleaseStderr(bool show);
#endif

}  // namespace orbit
