// music.h — the music player: the embedded Ogg Vorbis file decoded once into
// two sample arrays, then played through the system's audio output (or
// pulled, MusicPull, by the video capture).
//
// Interface first:
//   MusicInit()                        the volume and the audio library (a failure only means a silent run)
//   MusicDecode(data, length, rate)    the whole file into the player's sample arrays
//   MusicDecodeBegin / MusicDecodeFinish   the same decode on worker threads, waited for later
//   MusicStart()                       opens and starts the default output
//   MusicOutputError()                 why it could not (empty when it could)
//   MusicEnd()                         no more samples; raises the finished flag (safe on the audio thread)
//   MusicClose()                       stops and closes the stream and releases the audio library
//   MusicFinished(), RaiseFinished()   the flag that ends the demo's loop
//   MusicTotalFrames()                 frames decoded (0 before a decode)
//   MusicPull(out, frameCount)         the next frames exactly as the stream plays them
//   MusicFirstFrameHeardIn(ms)         when the stream's first music frame is heard, from now
//                                      (after a move: when it would be, played through to here)
//   MusicHeardFrames(frames)           how far into the music the listener is now
//   MusicAudioThread()                 the stream's callback thread, for its scheduling priority
//   MusicPause()                       silence from the next buffer on, the play position held
//   MusicMoveTo(frame)                 playing on from another frame, unpaused, from the next buffer
//   MusicAwaitMove(number)             until the output has played from there and timed it
//   AlignedClockOrigin(now, heardIn)   the visual clock's origin that puts it at kHeardLagMs
//
// Formats and limits:
//   output      interleaved signed 16-bit stereo, each sample trunc(s * 0.97)
//               in extended precision (32767 -> 31783, -32768 -> -31784)
//   length      at most kSongFrameLimit, 20,185,087 frames (longer music is cut)
//   stream      256 frames per buffer, kOutputLatencySeconds of latency asked
//               for (more where the device's least is more); it opens, waits
//               kStreamStartWaitMs, starts, and waits kStreamSettleMs more,
//               and then until the device asks for buffers in its steady
//               state (at most kHeardWaitLimitMs), whose timing says when
//               they are heard; it plays kStartSilenceFrames of silence
//               ahead of the music; a buffer ALSA dropped on an underrun is
//               played again
//
// Threads: everything runs on the main thread except the stream's callback
// (and MusicEnd called from it) and the decode's worker threads, which write
// the sample arrays between MusicDecodeBegin and MusicDecodeFinish. The
// sample arrays are written before the stream is opened and only read
// afterwards; the finished flag only ever goes from false to true.
//
// The backend (PortAudio, portaudio_output.cpp) stays inside this module,
// and the record it plays from is in music_internal.h, for the module and
// its tests only. The video capture pulls the samples itself (MusicPull, in
// place of MusicStart). The web page does not play through this module at
// all: its workers decode the song with a module of their own
// (src/web/decode_main.cpp) that shares only decode_parts.h with it, the
// split of the decode into parts and the scaling of each sample, so the
// page's samples are the stream's to the bit.
#pragma once

#include <cstdint>

namespace orbit {

inline constexpr std::int32_t kFramesPerBuffer = 256;
inline constexpr std::int32_t kStreamStartWaitMs = 512;  // between opening and starting the stream
inline constexpr std::int32_t kStreamSettleMs = 2;       // after starting it
inline constexpr std::int32_t kHeardWaitLimitMs = 2000;  // for the device's steady state
// The latency the stream asks for: room for a player's thread that a busy
// machine holds up for a while, not the device's least.
inline constexpr double kOutputLatencySeconds = 0.075;
// Silence the stream starts with, ahead of its first music frame: what the
// device takes in one go as it starts is silence, so that a device slow to
// begin asking again (ALSA's pulse plugin waits about a second after its
// first fill) runs dry on silence, and the music's first frame comes in the
// steady state, where the device's timing of it holds. Whole buffers, so the
// music keeps its place in the buffers.
inline constexpr std::int32_t kStartSilenceFrames = 64 * kFramesPerBuffer;  // 372 ms

// The music is laid out to be heard kHeardLagMs behind the visual clock: the
// stream's start-up wait and the 20 ms an ordinary sound card takes to sound
// a sample. Devices differ (a sound server, WMME's buffers, wine's driver add
// far more, some cards less), so the live demo places its clock's origin,
// once and before its first frame, where the device says the first music
// frame is heard.
inline constexpr std::int32_t kAssumedDeviceLatencyMs = 20;
inline constexpr std::int32_t kHeardLagMs = kStreamStartWaitMs + kStreamSettleMs + kAssumedDeviceLatencyMs;

// Sets the volume (0.97), initialises the audio library and resets the play
// cursor. A failure is not reported: no output device is found later, and
// the demo runs silently. The same holds where the system declares no sound
// output at all; there the library is not even started. The libraries'
// chatter about absent devices is kept off stderr.
void MusicInit();
// Decodes a whole Ogg Vorbis file and makes it the music to play from its
// start. False when nothing could be decoded.
bool MusicDecode(const std::uint8_t* data, std::int32_t length, std::int32_t sampleRate);
// The same decode, started on worker threads (a long stereo file in the two
// parts of DecodePartOf, the second seeking to the middle) so that the
// caller can get on with other work; the samples are the same to the bit.
// Until MusicDecodeFinish returns, no other music function may be called
// except MusicInit, and `data` must stay valid.
void MusicDecodeBegin(const std::uint8_t* data, std::int32_t length, std::int32_t sampleRate);
// Waits for the decode and makes it the music to play from its start: what
// MusicDecode returns. False also when no decode was begun.
bool MusicDecodeFinish();
// Opens and starts the default output device. True when playing or when there
// is no output device (a silent run); false, after MusicEnd, when the stream
// cannot be opened or started.
bool MusicStart();
// After MusicStart returned false: the audio library's reason, one line.
const char* MusicOutputError();
void MusicEnd();
void MusicClose();

bool MusicFinished();
void RaiseFinished();
std::int32_t MusicTotalFrames();

// Writes the next frameCount stereo frames to `out` (2 * frameCount samples)
// and advances the play cursor, as the stream's callback does: after the
// last frame the rest of the buffer is silence. Returns false once the music
// has been played out (the call that finds nothing left also ends the music
// and writes silence).
bool MusicPull(std::int16_t* out, std::int32_t frameCount);

// After MusicStart: how many milliseconds after this call (negative: before
// it) the stream's first music frame reaches the listener, from the output
// device's own timing of the buffers it has asked for (or, where the device
// gives none, the latency it reports). False when nothing plays.
bool MusicFirstFrameHeardIn(double* milliseconds);

// After MusicStart: how many frames of the music the listener has heard by
// now (fractional; negative before the first one), from the device's pace in
// its steady state (when it asks for buffers, against how many it was
// handed, with the latency it reported as it settled), and never more than
// the frames handed to it (a starved stream is heard to stop). A dropout, or
// silence a sound server played of its own, shows as the count falling
// behind the clock. False while there is no such timing (nothing plays, the
// steady state not reached, or a device whose buffer timing is not trusted).
bool MusicHeardFrames(double* frames);
// The stream's callback thread once it has run: its kernel thread id on
// Linux (0 before the first callback, 1 where the id is not known).
std::int64_t MusicAudioThread();
// Pausing and moving, for the live demo's pause and seek; the sample
// arithmetic stays exact (the frames played are the music's from the new
// place on). MusicPause makes the output play silence from its next buffer
// and holds the play position (what the device has queued still plays out).
// MusicMoveTo posts a move to music frame `frame` (negative: that many frames
// of silence first, as before the music's start), taken at the output's next
// buffer, where it also ends a pause; it returns the move's number. Before
// MusicStart, the stream starts from there.
void MusicPause();
std::uint32_t MusicMoveTo(std::int32_t frame);
// Waits (at most kHeardWaitLimitMs) until the output has taken move `number`
// and timed a buffer played from it, so that MusicFirstFrameHeardIn tells
// where the music's frame 0 would be heard had it played through to the new
// place. False when nothing plays (no stream, or it has stopped).
bool MusicAwaitMove(std::uint32_t number);

// The visual clock's origin, on the millisecond clock that read nowMs just
// after MusicFirstFrameHeardIn gave heardInMs, that puts the first music
// frame at visual time kHeardLagMs. Wraps around as the clock does.
std::uint32_t AlignedClockOrigin(std::uint32_t nowMs, double heardInMs);

}  // namespace orbit
