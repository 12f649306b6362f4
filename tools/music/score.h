// score.h — the soundtrack as a list of timed MIDI-style events, composed in
// code (score.cpp) and rendered by mixdown.cpp.
//
// Time grid: 150 BPM, one beat = 17,640 frames (0.4 s) at 44,100 Hz, one bar =
// 4 beats = 1.6 s = 32 ticks of 50 ms. Bar 0 is a one-bar swell starting at
// 0.25 s; the first downbeat (bar 1) falls at 1.85 s, so every section change
// of the picture lands on a bar line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace music {

constexpr int kSampleRate = 44100;
constexpr std::int64_t kTotalFrames = 7338240;  // 166.4 s
constexpr std::int64_t kFramesPerBeat = 17640;  // 150 BPM
constexpr std::int64_t kFramesPerBar = 4 * kFramesPerBeat;
constexpr std::int64_t kBarZeroFrame = 11025;   // 0.25 s
constexpr int kChannels = 16;                   // MIDI channels, one stem each

// MIDI channel of each part; the mixer treats each channel as its own stem.
enum Part : int {
  kLead = 0,     // saw lead, the hook
  kLead2 = 1,    // octave double, harmony, second theme
  kArp = 2,      // 16th-note square arpeggio
  kPad = 3,      // warm pad chords
  kStrings = 4,  // synth strings
  kBass = 5,     // synth bass
  kSub = 6,      // sine sub bass
  kBells = 7,    // glockenspiel motifs
  kKeys = 8,     // electric piano arpeggios
  kDrums = 9,    // GM channel 10 drum kit
  kFx = 10,      // reverse cymbal swells
  kChoir = 11,   // choir pad
  kBrass = 12,   // synth brass stabs
  kRiser = 13,   // filtered noise risers
  kArp2 = 14,    // high arpeggio layer
};

enum class EventType : std::uint8_t { NoteOff, Program, Controller, PitchBend, NoteOn };

struct Event {
  std::int64_t frame;
  EventType type;
  std::uint8_t channel;
  std::uint8_t a;  // key, controller number or program
  std::uint8_t b;  // velocity or controller value; for Program the bank
  std::uint16_t bend;  // PitchBend: 0..16383, 8192 = centre
  std::uint32_t order;  // insertion order, breaks ties deterministically
};

struct Section {
  const char* name;
  int firstBar;  // inclusive
  int endBar;    // exclusive
};

struct Song {
  std::vector<Event> events;       // sorted by frame, then type, then order
  std::vector<Section> sections;
  std::vector<std::int64_t> kicks;  // frames of kick drum hits (for ducking)
};

// Frame of a position given in beats from bar 0.
std::int64_t BeatToFrame(double beat);
inline double BarSeconds(int bar) {
  return static_cast<double>(kBarZeroFrame + bar * kFramesPerBar) / kSampleRate;
}

// The whole piece.
Song ComposeSong();

}  // namespace music
