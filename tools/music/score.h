// score.h — the soundtrack as a list of timed MIDI-style events, composed in
// code (score.cpp) and rendered by mixdown.cpp.
//
// Time grid: about 150 BPM, 4 beats to the bar (one bar of 2), laid out in
// heard time: the downbeat that opens each section is heard at the moment the
// picture changes. The player starts the stream a fixed time after the visual
// clock (kHeardLagSeconds), so a position in the file is heard that much later
// on the visual clock; the tempo map below pins the bars that open sections to
// those visual times and spaces the bars between them evenly. The sections
// run at 146.5-150.6 BPM; the two short breaks between close picture changes
// take what is left over: bar 31 (4 beats in 1.7 s) at 141 BPM and bars
// 42..43 (6 beats in 2.7 s) at 133 BPM, heard as a held breath before the
// next section. Any other bar count there would miss a picture change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace music {

constexpr int kSampleRate = 44100;
constexpr std::int64_t kTotalFrames = 7338240;  // 166.4 s
constexpr int kChannels = 16;                   // MIDI channels, one stem each

// How far the sound lags the visual clock. The player takes its clock origin,
// then opens the stream, waits 512 ms, starts it and waits 2 ms more before
// the first frame is drawn (514 ms); the output device then adds its own
// latency before a sample is heard: PortAudio's default low output latency
// plus one 256-frame buffer, about 15..25 ms on an ordinary ALSA device. We
// take 20 ms. File position p is heard at visual time p + kHeardLagSeconds.
constexpr double kStreamStartWaitSeconds = 0.514;
constexpr double kDeviceLatencySeconds = 0.020;
constexpr double kHeardLagSeconds = kStreamStartWaitSeconds + kDeviceLatencySeconds;

// The visual times (cue tick x 50 ms) at which the picture changes, and the
// last one, where the picture starts to fade out. Every one of them must open
// a section of the music as heard.
constexpr int kPictureChangeTicks[] = {518, 996, 1030, 1350, 1404, 2308, 3109, 3240};
constexpr int kCueTickMs = 50;
// A downbeat counts as on the picture change when heard within this window.
constexpr double kHeardTolerance = 0.030;

// MIDI channel of each part; the mixer treats each channel as its own stem.
enum Part : int {
  kLead = 0,     // saw lead, the hook
  kLead2 = 1,    // second voice: octave double, harmony, the square themes
  kArp = 2,      // 16th-note square arpeggio
  kPad = 3,      // warm pad chords
  kStrings = 4,  // synth strings
  kBass = 5,     // synth bass
  kSub = 6,      // sine sub bass
  kBells = 7,    // glockenspiel motifs
  kKeys = 8,     // electric piano
  kDrums = 9,    // GM channel 10 drum kit
  kFx = 10,      // reverse cymbal swells
  kChoir = 11,   // choir pad
  kBrass = 12,   // synth brass
  kRiser = 13,   // filtered noise risers
  kArp2 = 14,    // high arpeggio layer
  kLeadDouble = 15,  // the saw lead again, detuned and panned apart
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

// A melodic phrase of the form and the channel that carries its tune.
struct PhraseInfo {
  const char* name;
  int firstBar;
  int bars;
  int channel;
};

// A point of the master fader ride: level in dB at the downbeat of `bar`
// (fractional bars allowed); linear in dB between points.
struct RidePoint {
  double bar;
  double db;
};

struct Song {
  std::vector<Event> events;       // sorted by frame, then type, then order
  std::vector<Section> sections;
  std::vector<PhraseInfo> phrases;
  std::vector<RidePoint> ride;
  std::vector<std::int64_t> kicks;  // frames of kick drum hits (for ducking)
};

// ---------------------------------------------------------------- tempo map
// Score time is counted in beats from bar 0. Every bar has 4 beats except
// bar kShortBar, which has 2.
constexpr int kShortBar = 43;
constexpr int kBars = 104;  // bars 0..103; the file ends inside bar 103

// Beat at which `bar` starts.
double BarBeat(int bar);
// Frame at which a score position (in beats) sounds in the file; may be
// negative before the file starts.
std::int64_t BeatToFrame(double beat);
// The inverse, for positions given in time.
double FrameToBeat(double frame);
inline std::int64_t BarFrame(int bar) { return BeatToFrame(BarBeat(bar)); }
inline double BarSeconds(int bar) { return static_cast<double>(BarFrame(bar)) / kSampleRate; }
// Tempo (beats per minute) of the bar that starts at `bar`.
double BarTempo(int bar);

// The whole piece.
Song ComposeSong();

// ---------------------------------------------------------------- checks

// For every picture change (and the fade), the error in seconds between the
// visual time and the nearest section or phrase start as heard with the given
// device latency (positive: the music comes late).
struct HeardError {
  double visualSeconds;
  int bar;         // the bar whose downbeat is nearest
  const char* opens;  // name of the section or phrase it opens, or nullptr
  double error;
};
std::vector<HeardError> HeardTimeErrors(const Song& song, double deviceLatencySeconds);
// True when every error is within kHeardTolerance and every change opens a
// section or phrase.
bool HeardTimeOk(const std::vector<HeardError>& errors);

// Distinct phrases: two phrases are the same when the tune on their carrying
// channels has the same program, rhythm and intervals (transposition ignored).
int DistinctPhrases(const Song& song, std::vector<int>* classOfPhrase);

}  // namespace music
