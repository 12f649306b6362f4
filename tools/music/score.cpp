// score.cpp — the soundtrack, composed in code.
//
// Form (bar numbers; each section opens on a picture change as heard):
//   0        swell: pad and reverse cymbal fade in
//   1..15    intro in A minor: pad and filtered arpeggio, an electric-piano
//            motif, then hats, bass and kick, the hook foreshadowed on the
//            glockenspiel
//   16..30   main theme: the saw-lead hook over Am F C G, an answering phrase
//   31       break: pad and glockenspiel, a breath before the second theme
//   32..41   second theme: half-time groove, square lead, electric piano
//   42..43   break (4 + 2 beats): snare roll and riser
//   44..59   main section: the hook low on the square lead under a new groove,
//            then a varied hook on the saw lead, harmonised
//   60..67   breakdown: no drums, pad, strings, choir and the electric piano
//   68..71   build: snare roll, riser, the lead climbing to the dominant of B
//            minor, all stopping half a beat before the climax
//   72..96   climax in B minor: the hook a tone up with choir and brass, a new
//            soaring theme, the long answer with the brass underneath
//   97..100  outro: pad, arpeggio, glockenspiel hook, thinning drums
//   101..    last chord under the fade to silence
#include "score.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

namespace music {

// ---------------------------------------------------------------- tempo map

namespace {

// The bars pinned to the visual clock: the first downbeat on the first cue
// position, then one bar for every picture change, in order.
constexpr int kAnchorBars[] = {1, 16, 31, 32, 42, 44, 72, 97, 101};
constexpr int kFirstCueTick = 37;

struct Anchor {
  double beat;
  double frame;
};

const std::vector<Anchor>& Anchors() {
  static const std::vector<Anchor> anchors = [] {
    static_assert(std::size(kAnchorBars) == std::size(kPictureChangeTicks) + 1);
    std::vector<Anchor> v;
    for (std::size_t i = 0; i < std::size(kAnchorBars); ++i) {
      const int tick = i == 0 ? kFirstCueTick : kPictureChangeTicks[i - 1];
      const double visual = tick * kCueTickMs / 1000.0;
      v.push_back({BarBeat(kAnchorBars[i]), std::round((visual - kHeardLagSeconds) * kSampleRate)});
    }
    return v;
  }();
  return anchors;
}

// Segment of the map used for `beat` (before the first anchor the first
// segment's tempo holds, after the last one the last segment's).
std::size_t SegmentOf(double x, bool byFrame) {
  const std::vector<Anchor>& a = Anchors();
  std::size_t i = 0;
  while (i + 2 < a.size() && (byFrame ? a[i + 1].frame : a[i + 1].beat) <= x) ++i;
  return i;
}

}  // namespace

double BarBeat(int bar) { return bar <= kShortBar ? 4.0 * bar : 4.0 * bar - 2.0; }

std::int64_t BeatToFrame(double beat) {
  const std::vector<Anchor>& a = Anchors();
  const std::size_t i = SegmentOf(beat, false);
  const double t = (beat - a[i].beat) / (a[i + 1].beat - a[i].beat);
  return std::llround(a[i].frame + t * (a[i + 1].frame - a[i].frame));
}

double FrameToBeat(double frame) {
  const std::vector<Anchor>& a = Anchors();
  const std::size_t i = SegmentOf(frame, true);
  const double t = (frame - a[i].frame) / (a[i + 1].frame - a[i].frame);
  return a[i].beat + t * (a[i + 1].beat - a[i].beat);
}

double BarTempo(int bar) {
  const double beats = BarBeat(bar + 1) - BarBeat(bar);
  const double seconds = static_cast<double>(BarFrame(bar + 1) - BarFrame(bar)) / kSampleRate;
  return 60.0 * beats / seconds;
}

namespace {

// ---------------------------------------------------------------- pitch, chords

[[noreturn]] void Fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "score: %s: '%.*s'\n", what, static_cast<int>(text.size()), text.data());
  std::exit(1);
}

int PitchClass(char letter) {
  switch (letter) {
    case 'C': return 0;
    case 'D': return 2;
    case 'E': return 4;
    case 'F': return 5;
    case 'G': return 7;
    case 'A': return 9;
    case 'B': return 11;
    default: return -1;
  }
}

// "C#5" -> 73 (C4 = 60).
int Key(std::string_view name) {
  if (name.empty() || PitchClass(name[0]) < 0) Fail("bad note", name);
  int pc = PitchClass(name[0]);
  std::size_t i = 1;
  if (i < name.size() && name[i] == '#') { ++pc; ++i; }
  else if (i < name.size() && name[i] == 'b') { --pc; ++i; }
  if (i >= name.size()) Fail("note without octave", name);
  int octave = 0;
  for (; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') Fail("bad octave", name);
    octave = octave * 10 + (name[i] - '0');
  }
  return 12 * (octave + 1) + pc;
}

int Mod12(int v) { return ((v % 12) + 12) % 12; }

struct Chord {
  int root = 0;                 // pitch class
  std::vector<int> intervals;   // semitones above the root
  bool Has(int key) const {
    for (int iv : intervals) if (Mod12(root + iv) == Mod12(key)) return true;
    return false;
  }
};

// "Am", "F#", "F#sus4", "Bmadd9", "E7".
Chord ParseChord(std::string_view s) {
  Chord c;
  if (s.empty() || PitchClass(s[0]) < 0) Fail("bad chord", s);
  c.root = PitchClass(s[0]);
  std::size_t i = 1;
  if (i < s.size() && s[i] == '#') { ++c.root; ++i; }
  else if (i < s.size() && s[i] == 'b') { --c.root; ++i; }
  c.root = Mod12(c.root);
  const std::string_view q = s.substr(i);
  if (q.empty()) c.intervals = {0, 4, 7};
  else if (q == "m") c.intervals = {0, 3, 7};
  else if (q == "7") c.intervals = {0, 4, 7, 10};
  else if (q == "m7") c.intervals = {0, 3, 7, 10};
  else if (q == "sus4") c.intervals = {0, 5, 7};
  else if (q == "madd9") c.intervals = {0, 3, 7, 2};
  else Fail("bad chord quality", s);
  return c;
}

// Close voicing: the first `count` chord tones at or above `low`.
std::vector<int> Voicing(const Chord& c, int low, int count) {
  std::vector<int> keys;
  for (int k = low; static_cast<int>(keys.size()) < count; ++k)
    if (c.Has(k)) keys.push_back(k);
  return keys;
}

// The chord root in the octave starting at `low`.
int RootIn(const Chord& c, int low) { return low + Mod12(c.root - low); }

// ---------------------------------------------------------------- chord chart

constexpr std::array<const char*, kBars> kChart = {
    "Am",                                              // 0 swell
    "Am", "F", "C", "G", "Am", "F", "C", "G",          // 1..8 intro
    "Am", "F", "C", "G", "F", "G", "E",                // 9..15
    "Am", "F", "C", "G", "Am", "F", "C", "E",          // 16..23 main theme
    "Dm", "Am", "F", "C", "Dm", "F", "E",              // 24..30 answer
    "Am",                                              // 31 break
    "F", "G", "Em", "Am", "F", "G", "C", "C", "Dm", "E",  // 32..41 second theme
    "Am", "E",                                         // 42..43 break
    "Am", "F", "C", "G", "Am", "F", "C", "E",          // 44..51 main section
    "Am", "F", "C", "G", "Am", "F", "C", "E",          // 52..59
    "Dm", "Am", "F", "C", "Dm", "Am", "F", "E",        // 60..67 breakdown
    "G", "A", "F#sus4", "F#",                          // 68..71 build
    "Bm", "G", "D", "A", "Bm", "G", "D", "F#",         // 72..79 climax, B minor
    "Bm", "G", "D", "A", "Bm", "G", "D", "F#",         // 80..87
    "Em", "Bm", "G", "D", "Em", "Bm", "G", "F#",       // 88..95
    "Bm",                                              // 96
    "Bm", "G", "D", "A",                               // 97..100 outro
    "Bmadd9", "Bmadd9", "Bmadd9",                      // 101..103 last chord
};

const Chord& ChordAt(int bar) {
  static const std::vector<Chord> chords = [] {
    std::vector<Chord> v;
    for (const char* name : kChart) v.push_back(ParseChord(name));
    return v;
  }();
  return chords.at(static_cast<std::size_t>(bar));
}

// ---------------------------------------------------------------- melodies
// A melody is text: "E5:3 A5:3 r:2" = note E5 for three sixteenths, A5 for
// three, a rest of two. One string per bar (16 sixteenths).

struct MelNote {
  int start16;
  int len16;
  int key;
};

std::vector<MelNote> ParseMelody(std::string_view text) {
  std::vector<MelNote> notes;
  int pos = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) break;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    const std::string_view tok = text.substr(i, j - i);
    const std::size_t colon = tok.find(':');
    if (colon == std::string_view::npos) Fail("melody token without length", tok);
    const int len = std::atoi(std::string(tok.substr(colon + 1)).c_str());
    if (len <= 0) Fail("bad melody length", tok);
    const std::string_view pitch = tok.substr(0, colon);
    if (pitch != "r") notes.push_back({pos, len, Key(pitch)});
    pos += len;
    i = j;
  }
  return notes;
}

using Phrase = std::vector<const char*>;

// The hook, over Am F C G | Am F C E.
const Phrase kHook = {
    "E5:3 A5:3 G5:2 E5:4 D5:2 C5:2",
    "D5:3 C5:3 A4:2 C5:6 r:2",
    "E5:3 G5:3 C6:2 B5:4 G5:2 E5:2",
    "D5:3 E5:3 D5:2 B4:8",
    "E5:3 A5:3 G5:2 E5:4 D5:2 C5:2",
    "D5:3 C5:3 A4:2 F5:6 E5:2",
    "E5:3 G5:3 C6:2 B5:4 C6:2 D6:2",
    "E6:3 D6:3 B5:2 G#5:8",
};

// The hook varied, over the same chords: the head turned upwards, a new
// second half that climbs to the top before falling onto the dominant.
const Phrase kHookVaried = {
    "E5:2 A5:2 B5:2 C6:4 B5:2 A5:2 G5:2",
    "A5:3 F5:3 C5:2 F5:4 A5:4",
    "G5:3 E5:3 C5:2 G5:2 A5:2 G5:2 E5:2",
    "D5:4 G5:4 B5:6 r:2",
    "C6:3 B5:3 A5:2 E5:4 A5:4",
    "F5:3 A5:3 C6:2 D6:4 C6:4",
    "E6:3 D6:3 C6:2 G5:4 E5:4",
    "B5:4 G#5:4 E5:8",
};

// The answer of the main theme, over Dm Am F C Dm F E, resolving in the break.
const Phrase kAnswer = {
    "F5:3 E5:3 D5:2 A5:8",
    "C6:3 B5:3 A5:2 E5:8",
    "F5:3 G5:3 A5:2 C6:8",
    "B5:3 C6:3 G5:2 E5:8",
    "F5:3 E5:3 D5:2 A5:4 G5:2 F5:2",
    "C5:3 D5:3 F5:2 A5:8",
    "B5:6 A5:2 G#5:8",
    "A5:12 r:4",
};

// The longer answer, over Dm Am F C Dm Am F E (played a tone up in the climax).
const Phrase kAnswerLong = {
    "F5:3 E5:3 D5:2 A5:8",
    "C6:3 B5:3 A5:2 E5:8",
    "F5:3 G5:3 A5:2 C6:8",
    "B5:3 C6:3 G5:2 E5:8",
    "F5:3 E5:3 D5:2 A5:4 G5:2 F5:2",
    "E5:3 C5:3 E5:2 A5:8",
    "C6:3 A5:3 F5:2 C6:4 D6:4",
    "E6:6 D6:2 B5:4 G#5:4",
};

// The second theme, over F G Em Am F G C C Dm E.
const Phrase kThemeB = {
    "A5:6 G5:2 F5:4 C5:4",
    "D5:6 E5:2 G5:8",
    "B5:6 A5:2 G5:4 E5:4",
    "A5:10 G5:2 A5:2 B5:2",
    "C6:6 B5:2 A5:4 F5:4",
    "G5:6 A5:2 B5:4 D6:4",
    "C6:6 D6:2 E6:8",
    "D6:4 C6:4 G5:8",
    "F5:4 A5:4 D6:4 C6:4",
    "B5:8 G#5:4 E5:4",
};

// The intro's electric-piano motif, over Am F C G.
const Phrase kIntroMotif = {
    "E5:4 r:2 C5:2 A4:8",
    "F5:4 r:2 C5:2 A4:8",
    "G5:4 r:2 E5:2 C5:8",
    "D5:4 r:2 B4:2 G4:6 A4:2",
};

// The breakdown's slow line, over Dm Am F C Dm Am F E.
const Phrase kBreakdownLine = {
    "A5:8 F5:4 E5:4",
    "E5:12 r:4",
    "C6:8 A5:4 F5:4",
    "G5:12 r:4",
    "F5:4 A5:4 D6:8",
    "C6:4 B5:4 A5:8",
    "A5:4 C6:4 F6:8",
    "E6:8 D6:4 B5:4",
};

// The build: the lead climbs over G A F#sus4 F#.
const Phrase kClimb = {
    "D5:4 E5:4 F#5:4 G5:4",
    "A5:4 B5:4 C#6:4 D6:4",
    "F#5:4 G#5:4 A#5:4 B5:4",
    "C#6:4 E6:4 F#6:4 A#6:4",
};

// The climax's own theme, over Bm G D A Bm G D F#.
const Phrase kSoar = {
    "F#5:6 B5:2 D6:8",
    "D6:3 C#6:3 B5:2 G5:8",
    "A5:6 D6:2 F#6:8",
    "E6:3 F#6:3 E6:2 C#6:8",
    "D6:4 F#6:4 B6:8",
    "B6:3 A6:3 G6:2 D6:8",
    "F#6:3 E6:3 D6:2 A5:4 B5:2 C#6:2",
    "D6:4 C#6:4 A#5:8",
};

// ---------------------------------------------------------------- event writer

// Deterministic xorshift for small velocity variations.
struct Rng {
  std::uint32_t state = 0x0565A11Du;
  int Range(int lo, int hi) {  // inclusive
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return lo + static_cast<int>(state % static_cast<std::uint32_t>(hi - lo + 1));
  }
};

// The score position of the file's first frame.
double StartBeat() { return FrameToBeat(0.0); }

class Writer {
 public:
  void Program(int ch, int bank, int program, double beat) {
    Push(BeatToFrame(beat), EventType::Program, ch, program, bank, 0);
  }
  void ProgramAtStart(int ch, int bank, int program) { Push(0, EventType::Program, ch, program, bank, 0); }
  void CcAtStart(int ch, int cc, int value) { Push(0, EventType::Controller, ch, cc, value, 0); }
  void BendAtStart(int ch, double semis) { Push(0, EventType::PitchBend, ch, 0, 0, BendValue(semis)); }
  void Cc(int ch, double beat, int cc, int value) {
    Push(BeatToFrame(beat), EventType::Controller, ch, cc, std::clamp(value, 0, 127), 0);
  }
  // Controller ramp, one step every 1/16 beat (25 ms), only where the value changes.
  void Ramp(int ch, double from, double to, int cc, int v0, int v1) {
    int last = -1;
    const int steps = std::max(1, static_cast<int>(std::lround((to - from) * 16.0)));
    for (int s = 0; s <= steps; ++s) {
      const double t = static_cast<double>(s) / steps;
      const int v = static_cast<int>(std::lround(v0 + (v1 - v0) * t));
      if (v != last) Cc(ch, from + (to - from) * t, cc, v);
      last = v;
    }
  }
  // Pitch-bend ramp in semitones (the bend range is set to 12 semitones).
  void BendRamp(int ch, double from, double to, double semis0, double semis1) {
    const int steps = std::max(1, static_cast<int>(std::lround((to - from) * 16.0)));
    for (int s = 0; s <= steps; ++s) {
      const double t = static_cast<double>(s) / steps;
      Push(BeatToFrame(from + (to - from) * t), EventType::PitchBend, ch, 0, 0,
           BendValue(semis0 + (semis1 - semis0) * t));
    }
  }
  void Note(int ch, double beat, double length, int key, int velocity) {
    if (key < 0 || key > 127) {
      std::fprintf(stderr, "score: key %d out of range\n", key);
      std::exit(1);
    }
    const std::int64_t on = BeatToFrame(beat);
    const std::int64_t off = std::max(on + 1, BeatToFrame(beat + length));
    if (on < 0) {
      std::fprintf(stderr, "score: note on channel %d at beat %.2f, before the file starts\n", ch, beat);
      std::exit(1);
    }
    velocity = std::clamp(velocity, 1, 127);
    // Two parts striking the same key at once (a fill over the groove) make
    // one note at the louder velocity.
    const auto id = std::make_tuple(on, ch, key);
    if (auto it = noteOns_.find(id); it != noteOns_.end()) {
      NoteSpan& n = notes_[it->second];
      n.velocity = std::max(n.velocity, velocity);
      n.off = std::max(n.off, off);
      return;
    }
    noteOns_.emplace(id, notes_.size());
    notes_.push_back({on, off, ch, key, velocity});
    if (ch == kDrums && (key == 35 || key == 36)) kicks_.push_back(on);
  }

  Song Finish(std::vector<Section> sections, std::vector<PhraseInfo> phrases, std::vector<RidePoint> ride) {
    // A key struck again on a channel while its last note still sounds ends
    // that note first, so a note-off never cuts the newer note short.
    std::sort(notes_.begin(), notes_.end(), [](const NoteSpan& x, const NoteSpan& y) {
      return std::tie(x.channel, x.key, x.on) < std::tie(y.channel, y.key, y.on);
    });
    for (std::size_t i = 0; i + 1 < notes_.size(); ++i) {
      NoteSpan& a = notes_[i];
      const NoteSpan& b = notes_[i + 1];
      if (a.channel == b.channel && a.key == b.key && a.off > b.on) a.off = b.on;
    }
    for (const NoteSpan& n : notes_) {
      Push(n.on, EventType::NoteOn, n.channel, n.key, n.velocity, 0);
      Push(n.off, EventType::NoteOff, n.channel, n.key, 0, 0);
    }
    std::sort(events_.begin(), events_.end(), [](const Event& x, const Event& y) {
      if (x.frame != y.frame) return x.frame < y.frame;
      if (x.type != y.type) return x.type < y.type;
      return x.order < y.order;
    });
    std::sort(kicks_.begin(), kicks_.end());
    kicks_.erase(std::unique(kicks_.begin(), kicks_.end()), kicks_.end());
    return Song{std::move(events_), std::move(sections), std::move(phrases), std::move(ride), std::move(kicks_)};
  }

  Rng rng;

 private:
  static int BendValue(double semis) {
    return std::clamp(static_cast<int>(std::lround(8192.0 + semis / 12.0 * 8191.0)), 0, 16383);
  }
  void Push(std::int64_t frame, EventType type, int ch, int a, int b, int bend) {
    if (frame < 0) {
      std::fprintf(stderr, "score: event on channel %d at frame %lld, before the file starts\n", ch,
                   static_cast<long long>(frame));
      std::exit(1);
    }
    events_.push_back(Event{frame, type, static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(a),
                            static_cast<std::uint8_t>(b), static_cast<std::uint16_t>(bend), order_++});
  }
  struct NoteSpan {
    std::int64_t on, off;
    int channel, key, velocity;
  };
  std::vector<Event> events_;
  std::vector<NoteSpan> notes_;
  std::vector<std::int64_t> kicks_;
  std::map<std::tuple<std::int64_t, int, int>, std::size_t> noteOns_;
  std::uint32_t order_ = 0;
};

double At(int bar, double sixteenth) { return BarBeat(bar) + sixteenth / 4.0; }

// ---------------------------------------------------------------- parts

// Plays one bar string per bar from `bar`; long notes get a touch of vibrato.
void Melody(Writer& w, int ch, int bar, const Phrase& phrase, int velocity, int transpose,
            double gate = 0.92, bool vibrato = false) {
  for (std::size_t i = 0; i < phrase.size(); ++i) {
    const int b = bar + static_cast<int>(i);
    for (const MelNote& n : ParseMelody(phrase[i])) {
      const double start = At(b, n.start16);
      const double len = n.len16 / 4.0;
      const int accent = (n.start16 % 4 == 0) ? 6 : 0;
      w.Note(ch, start, len * gate, n.key + transpose, velocity + accent + w.rng.Range(-3, 3));
      if (vibrato) {
        w.Cc(ch, start, 1, 0);
        if (n.len16 >= 6) w.Ramp(ch, start + 0.5, start + len * gate, 1, 0, 48);
      }
    }
  }
}

// The saw lead: the same line on the lead and on its detuned double.
void Lead(Writer& w, int bar, const Phrase& phrase, int velocity, int transpose, double gate = 0.92) {
  Melody(w, kLead, bar, phrase, velocity, transpose, gate, true);
  Melody(w, kLeadDouble, bar, phrase, velocity - 8, transpose, gate, true);
}

// The harmony note under `key`: a third below when that is a chord tone,
// else the nearest chord tone a second to a fourth below, else the diatonic
// third, so the second voice stays consonant with the bar's chord.
int ThirdBelow(int key, const Chord& chord, const std::vector<int>& scale) {
  auto inScale = [&](int k) {
    for (int pc : scale) if (Mod12(k) == pc) return true;
    return false;
  };
  for (int d : {3, 4}) if (chord.Has(key - d)) return key - d;
  for (int d = 2; d <= 5; ++d) if (chord.Has(key - d)) return key - d;
  for (int d : {3, 4}) if (inScale(key - d)) return key - d;
  return key - 3;
}

void Harmony(Writer& w, int ch, int bar, const Phrase& phrase, int velocity, int transpose,
             const std::vector<int>& scale, int octave = 0) {
  for (std::size_t i = 0; i < phrase.size(); ++i) {
    const int b = bar + static_cast<int>(i);
    for (const MelNote& n : ParseMelody(phrase[i])) {
      const int key = ThirdBelow(n.key + transpose, ChordAt(b), scale) + octave;
      w.Note(ch, At(b, n.start16), n.len16 / 4.0 * 0.9, key, velocity + w.rng.Range(-3, 3));
    }
  }
}

// Sustained chords across bars [first, end), legato: common tones are tied,
// the voices that move are struck `early` beats before the bar line and the
// ones they replace held `overlap` beats past it, so the slow attack of the
// pad never leaves a gap at the bar line.
// With `rootLow`, the chord's root in the octave from that key is held too,
// under the close voicing.
void HeldChords(Writer& w, int ch, int first, int end, int low, int count, int velocity,
                double tail = 0.75, double overlap = 1.0, double early = 0.5, int rootLow = 0) {
  struct Held {
    int key;
    double start;
  };
  std::vector<Held> held;
  for (int bar = first; bar < end; ++bar) {
    std::vector<int> voices = Voicing(ChordAt(bar), low, count);
    if (rootLow > 0) voices.push_back(RootIn(ChordAt(bar), rootLow));
    std::vector<Held> keep;
    for (const Held& h : held) {
      if (std::find(voices.begin(), voices.end(), h.key) != voices.end()) keep.push_back(h);
      else w.Note(ch, h.start, BarBeat(bar) - h.start + overlap, h.key, velocity);
    }
    const double strike = bar == first ? BarBeat(bar) : BarBeat(bar) - early;
    held = keep;
    for (int v : voices) {
      bool present = false;
      for (const Held& h : held) present = present || h.key == v;
      if (!present) held.push_back({v, std::max(strike, StartBeat())});  // bar 0 starts before the file
    }
  }
  for (const Held& h : held) w.Note(ch, h.start, BarBeat(end) - h.start - 0.05 + tail, h.key, velocity);
}

// The pad: close chords with the root held an octave or so below, in
// G2..F#3, the body of the low mids between the bass and the chords.
constexpr int kPadRootLow = 43;
void PadChords(Writer& w, int first, int end, int low, int count, int velocity, double tail = 0.75) {
  HeldChords(w, kPad, first, end, low, count, velocity, tail, 1.0, 0.5, kPadRootLow);
}

// Rhythmic chord stabs: the bar's chord at each sixteenth position listed.
void Stabs(Writer& w, int ch, int first, int end, int low, int count, const std::vector<int>& positions,
           double length, int velocity) {
  for (int bar = first; bar < end; ++bar) {
    const std::vector<int> keys = Voicing(ChordAt(bar), low, count);
    for (std::size_t i = 0; i < positions.size(); ++i)
      for (int k : keys) w.Note(ch, At(bar, positions[i]), length, k, velocity + (i == 0 ? 8 : 0) + w.rng.Range(-3, 3));
  }
}

// Arpeggio over the chord of each bar: the first eight chord tones from
// `low` upwards are indices 0..7; `pattern` walks them.
void Arpeggio(Writer& w, int ch, int first, int end, int low, const std::vector<int>& pattern,
              double step, int velocity, double gate) {
  int i = 0;
  for (int bar = first; bar < end; ++bar) {
    const std::vector<int> v = Voicing(ChordAt(bar), low, 8);
    const int stepsPerBar = static_cast<int>(std::lround((BarBeat(bar + 1) - BarBeat(bar)) / step));
    for (int s = 0; s < stepsPerBar; ++s, ++i) {
      const int idx = pattern[static_cast<std::size_t>(i) % pattern.size()];
      const int key = v.at(static_cast<std::size_t>(idx));
      const double beat = BarBeat(bar) + s * step;
      const bool onBeat = std::fmod(s * step, 1.0) == 0.0;
      w.Note(ch, beat, step * gate, key, velocity + (onBeat ? 10 : 0) + w.rng.Range(-4, 4));
    }
  }
}

// Bass lines. Synth bass roots sit in C2..B2, the sine sub in E1..D#2.
// The sub holds each root to the next bar line: a gap there would dip the low
// end just before every downbeat.
void SubNotes(Writer& w, int first, int end, int velocity) {
  for (int bar = first; bar < end; ++bar)
    w.Note(kSub, BarBeat(bar), BarBeat(bar + 1) - BarBeat(bar), RootIn(ChordAt(bar), 28), velocity);
}

void WholeBass(Writer& w, int first, int end, int velocity) {
  for (int bar = first; bar < end; ++bar)
    w.Note(kBass, BarBeat(bar), 3.8, RootIn(ChordAt(bar), 36), velocity);
}

// Eighth notes on the off-beats, the classic pumping line.
void OffbeatBass(Writer& w, int first, int end, int velocity) {
  for (int bar = first; bar < end; ++bar) {
    const int r = RootIn(ChordAt(bar), 36);
    for (int beat = 0; beat < 4; ++beat)
      w.Note(kBass, At(bar, beat * 4 + 2), 0.4, r, velocity + w.rng.Range(-3, 3));
  }
}

// Rolling sixteenths: rest on the kick, root, octave, root.
void RollingBass(Writer& w, int first, int end, int velocity) {
  for (int bar = first; bar < end; ++bar) {
    const int r = RootIn(ChordAt(bar), 36);
    for (int beat = 0; beat < 4; ++beat) {
      w.Note(kBass, At(bar, beat * 4 + 1), 0.18, r, velocity + w.rng.Range(-3, 3));
      w.Note(kBass, At(bar, beat * 4 + 2), 0.18, r + 12, velocity - 8 + w.rng.Range(-3, 3));
      w.Note(kBass, At(bar, beat * 4 + 3), 0.18, r, velocity - 4 + w.rng.Range(-3, 3));
    }
  }
}

// The second theme's 3+3+2 line.
void SyncopatedBass(Writer& w, int first, int end, int velocity) {
  static const int pos[6] = {0, 3, 6, 8, 11, 14};
  static const int len[6] = {3, 3, 2, 3, 3, 2};
  static const int up[6] = {0, 0, 12, 0, 7, 12};
  for (int bar = first; bar < end; ++bar) {
    const int r = RootIn(ChordAt(bar), 36);
    for (int i = 0; i < 6; ++i)
      w.Note(kBass, At(bar, pos[i]), len[i] / 4.0 * 0.85, r + up[i], velocity + (i % 3 == 0 ? 6 : 0));
  }
}

// Straight eighths or sixteenths on the root, rising in velocity (the build).
void DrivingBass(Writer& w, int bar, double step, int v0, int v1) {
  const int r = RootIn(ChordAt(bar), 36);
  const int n = static_cast<int>(std::lround(4.0 / step));
  for (int i = 0; i < n; ++i)
    w.Note(kBass, BarBeat(bar) + i * step, step * 0.7, r, v0 + (v1 - v0) * i / n);
}

// ---------------------------------------------------------------- drums
// GM kit keys.
constexpr int kKick = 36, kSnare = 38, kClap = 39, kClosedHat = 42, kPedalHat = 44,
              kOpenHat = 46, kCrash = 49, kRideBell = 53, kTambourine = 54,
              kCrash2 = 57, kShaker = 70;
constexpr int kToms[6] = {50, 48, 47, 45, 43, 41};  // high to low

void Hit(Writer& w, int key, double beat, int velocity, double length = 0.25) {
  w.Note(kDrums, beat, length, key, velocity);
}

void FourOnFloor(Writer& w, int bar, int velocity) {
  for (int b = 0; b < 4; ++b) Hit(w, kKick, BarBeat(bar) + b, velocity + (b == 0 ? 4 : 0));
}

void Backbeat(Writer& w, int bar, int snare, int clap) {
  for (int b : {1, 3}) {
    if (snare > 0) Hit(w, kSnare, BarBeat(bar) + b, snare + w.rng.Range(-3, 3));
    if (clap > 0) Hit(w, kClap, BarBeat(bar) + b, clap + w.rng.Range(-3, 3));
  }
}

// Sixteenth closed hats, the off-beat eighth accented; with `open`, an open
// hat takes the off-beat and the sixteenth after it is left out so it rings.
void Hats(Writer& w, int bar, int velocity, bool open) {
  for (int s = 0; s < 16; ++s) {
    const int inBeat = s % 4;
    if (open && inBeat == 2) {
      Hit(w, kOpenHat, At(bar, s), velocity - 6 + w.rng.Range(-3, 3), 0.4);
      continue;
    }
    if (open && inBeat == 3) continue;
    const int v = inBeat == 2 ? velocity : (inBeat == 0 ? velocity - 18 : velocity - 28);
    Hit(w, kClosedHat, At(bar, s), v + w.rng.Range(-4, 4), 0.2);
  }
}

void EighthHats(Writer& w, int bar, int velocity) {
  for (int e = 0; e < 8; ++e)
    Hit(w, kClosedHat, At(bar, e * 2), (e % 2 ? velocity : velocity - 20) + w.rng.Range(-4, 4), 0.2);
}

void Shaker(Writer& w, int bar, int velocity) {
  for (int s = 0; s < 16; ++s)
    Hit(w, kShaker, At(bar, s), (s % 2 ? velocity : velocity - 12) + w.rng.Range(-4, 4), 0.2);
}

void Crash(Writer& w, int bar, int velocity) { Hit(w, kCrash, BarBeat(bar), velocity, 3.0); }

// Snare sixteenths from `fromBeat` to the bar's end, rising in velocity.
void SnareFill(Writer& w, int bar, int fromBeat, int v0, int v1) {
  const int n = (4 - fromBeat) * 4;
  for (int i = 0; i < n; ++i) Hit(w, kSnare, BarBeat(bar) + fromBeat + i * 0.25, v0 + (v1 - v0) * i / std::max(1, n - 1));
}

// Descending toms from beat 3 over `sixteenths` (8: to the bar line), the
// snare doubling the first of each beat.
void TomFill(Writer& w, int bar, int velocity, int sixteenths = 8) {
  for (int i = 0; i < sixteenths; ++i) {
    const int tom = kToms[std::min(5, i * 6 / 8)];
    Hit(w, tom, BarBeat(bar) + 2 + i * 0.25, velocity + i * 2);
    if (i % 4 == 0) Hit(w, kSnare, BarBeat(bar) + 2 + i * 0.25, velocity);
  }
  Hit(w, kKick, BarBeat(bar) + 2, velocity);
  Hit(w, kKick, BarBeat(bar) + 3, velocity);
}

// The main groove: four on the floor, clap and snare on 2 and 4, hats, with a
// ghost snare now and then.
void MainGroove(Writer& w, int bar, int kick, int snare, int hats) {
  FourOnFloor(w, bar, kick);
  Backbeat(w, bar, snare, snare - 8);
  Hats(w, bar, hats, true);
  if (bar % 2 == 1) Hit(w, kSnare, At(bar, 15), 34 + w.rng.Range(-4, 4));
}

// The second theme's half-time groove: kick on 1 and the "and" of 3, snare on 3.
void HalfTimeGroove(Writer& w, int bar, int velocity) {
  Hit(w, kKick, At(bar, 0), velocity + 4);
  Hit(w, kKick, At(bar, 10), velocity - 6);
  if (bar % 2 == 1) Hit(w, kKick, At(bar, 7), velocity - 16);
  Hit(w, kSnare, At(bar, 8), velocity);
  Hit(w, kClap, At(bar, 8), velocity - 12);
  EighthHats(w, bar, velocity - 32);
  Shaker(w, bar, velocity - 58);
  Hit(w, kTambourine, At(bar, 4), velocity - 48);
  Hit(w, kTambourine, At(bar, 12), velocity - 48);
}

// A percussion layer for the main section's groove: congas around the kick.
constexpr int kMuteConga = 62, kOpenConga = 63, kLowConga = 64;

// The main section's groove: four on the floor with a pushed kick before
// beat 3, clap on 2 and 4, hats and a conga line.
void PushedGroove(Writer& w, int bar, int kick, int snare, int hats) {
  FourOnFloor(w, bar, kick);
  Hit(w, kKick, At(bar, 7), kick - 30);
  Backbeat(w, bar, snare - 10, snare);
  Hats(w, bar, hats, true);
  static const int pos[6] = {3, 6, 10, 11, 14, 15};
  static const int key[6] = {kMuteConga, kOpenConga, kLowConga, kMuteConga, kOpenConga, kLowConga};
  for (int i = 0; i < 6; ++i) Hit(w, key[i], At(bar, pos[i]), hats - 14 + w.rng.Range(-4, 4));
}

// Reverse cymbal whose swell ends on `beat`. At key 60 the sample peaks 1.43 s
// after the note starts; each semitone up shortens that by a twelfth of an octave.
void Swell(Writer& w, double beat, int velocity, int key = 60) {
  const double lead = 1.43 / std::pow(2.0, (key - 60) / 12.0) * kSampleRate;
  const double start = FrameToBeat(static_cast<double>(BeatToFrame(beat)) - lead);
  w.Note(kFx, start, beat - start + 0.1, key, velocity);
}

// A sweep rising in pitch, brightness and level over [from, to) beats.
void Riser(Writer& w, double from, double to, int velocity) {
  w.Cc(kRiser, from - 0.05, 11, 0);
  w.Cc(kRiser, from - 0.05, 74, 10);
  w.BendRamp(kRiser, from - 0.05, from - 0.05, 0.0, 0.0);
  w.Note(kRiser, from, to - from, 67, velocity);
  w.Ramp(kRiser, from, to, 11, 20, 127);
  w.Ramp(kRiser, from, to, 74, 10, 127);
  w.BendRamp(kRiser, from, to, 0.0, 12.0);
  w.Cc(kRiser, to, 11, 0);  // cut, not left to the patch's long release
}

// ---------------------------------------------------------------- set-up

struct ChannelSetup {
  int channel, bank, program, volume, pan, reverb, chorus;
};

constexpr ChannelSetup kSetup[] = {
    {kLead, 0, 81, 92, 54, 40, 10},         // Lead 2 (sawtooth)
    {kLeadDouble, 0, 81, 84, 76, 45, 10},   // the same, detuned, the other side
    {kLead2, 0, 81, 78, 70, 45, 30},        // Lead 2 (sawtooth); square for the themes it carries
    {kArp, 0, 80, 74, 42, 50, 20},          // Lead 1 (square)
    {kPad, 0, 89, 84, 64, 70, 60},          // Pad 2 (warm)
    {kStrings, 0, 50, 80, 80, 70, 30},      // Synth Strings 1
    {kBass, 0, 38, 100, 64, 0, 0},          // Synth Bass 1
    {kSub, 8, 80, 90, 64, 0, 0},            // Sine Wave
    {kBells, 0, 9, 74, 52, 70, 10},         // Glockenspiel
    {kKeys, 0, 5, 86, 72, 60, 40},          // Electric Piano 2
    {kDrums, 128, 24, 110, 64, 25, 0},      // Electronic kit
    {kFx, 0, 119, 80, 64, 40, 0},           // Reverse Cymbal
    {kChoir, 0, 52, 100, 46, 70, 30},       // Choir Aahs
    {kBrass, 0, 62, 100, 82, 40, 20},       // Synth Brass 1
    {kRiser, 0, 95, 70, 64, 60, 40},        // Pad 8 (sweep)
    {kArp2, 0, 80, 64, 88, 55, 20},         // Lead 1 (square), the other side
};

// The double sits 12 cents above the lead: a slow beating that thickens it.
constexpr double kLeadDetuneSemitones = 0.12;

void SetUpChannels(Writer& w) {
  for (const ChannelSetup& c : kSetup) {
    w.ProgramAtStart(c.channel, c.bank, c.program);
    w.CcAtStart(c.channel, 7, c.volume);
    w.CcAtStart(c.channel, 10, c.pan);
    w.CcAtStart(c.channel, 91, c.reverb);
    w.CcAtStart(c.channel, 93, c.chorus);
    w.CcAtStart(c.channel, 11, 127);
    w.CcAtStart(c.channel, 74, 127);  // filter fully open
    w.CcAtStart(c.channel, 71, 0);    // no resonance
    w.CcAtStart(c.channel, 1, 0);
    // Pitch-bend range 12 semitones (RPN 0).
    w.CcAtStart(c.channel, 101, 0);
    w.CcAtStart(c.channel, 100, 0);
    w.CcAtStart(c.channel, 6, 12);
    w.CcAtStart(c.channel, 38, 0);
    w.CcAtStart(c.channel, 101, 127);
    w.CcAtStart(c.channel, 100, 127);
  }
  w.BendAtStart(kLeadDouble, kLeadDetuneSemitones);
}

// A slow sine of filter movement on the arpeggio: one cycle per eight bars.
void FilterWave(Writer& w, int ch, int first, int end, int lo, int hi) {
  int last = -1;
  const double from = BarBeat(first), to = BarBeat(end);
  for (int s = 0; from + s / 4.0 < to; ++s) {
    const double phase = s / 128.0 * 2.0 * 3.14159265358979;
    const int v = static_cast<int>(std::lround(lo + (hi - lo) * (0.5 - 0.5 * std::cos(phase))));
    if (v != last) w.Cc(ch, from + s / 4.0, 74, v);
    last = v;
  }
}

// ---------------------------------------------------------------- sections

const std::vector<int> kAMinor = {9, 11, 0, 2, 4, 5, 7};
const std::vector<int> kBMinor = {11, 1, 2, 4, 6, 7, 9};

void Intro(Writer& w) {
  // Swell from silence: the pad fades in from the first frame and the filter opens.
  const double start = StartBeat();
  w.Cc(kPad, start, 11, 0);
  w.Ramp(kPad, start, BarBeat(1), 11, 0, 127);
  w.Cc(kPad, start, 74, 40);
  w.Ramp(kPad, start, BarBeat(9), 74, 40, 105);
  w.Ramp(kPad, BarBeat(9), BarBeat(16), 74, 105, 127);
  Swell(w, BarBeat(1), 96, 62);  // a little faster, so it fits before the first downbeat

  // First downbeat: a deep hit.
  Hit(w, kKick, BarBeat(1), 110);
  Crash(w, 1, 92);

  // The arpeggio enters filtered and opens over the intro; the sub holds the
  // roots underneath from the start.
  w.Cc(kArp, start, 74, 30);
  w.Cc(kArp, start, 71, 40);
  w.Ramp(kArp, BarBeat(1), BarBeat(15), 74, 30, 110);
  Arpeggio(w, kArp, 1, 16, 57, {0, 1, 2, 3, 4, 3, 2, 1}, 0.25, 78, 0.55);
  SubNotes(w, 1, 5, 64);

  // The electric piano's motif, then again an octave up over hats and bass.
  Melody(w, kKeys, 1, kIntroMotif, 66, 0, 0.95);
  Melody(w, kKeys, 5, kIntroMotif, 74, 12, 0.95);
  for (int bar = 5; bar < 9; ++bar) EighthHats(w, bar, 62);
  for (int bar = 5; bar < 9; ++bar) Shaker(w, bar, 42);
  WholeBass(w, 5, 9, 78);
  SubNotes(w, 5, 9, 76);

  // Kick and the pumping bass from bar 9; clap from 13; fill in 15.
  Crash(w, 9, 90);
  for (int bar = 9; bar < 16; ++bar) {
    FourOnFloor(w, bar, 108);
    Hats(w, bar, 70, true);
    if (bar >= 13) Backbeat(w, bar, 0, 92);
  }
  OffbeatBass(w, 9, 16, 96);
  SubNotes(w, 9, 16, 80);
  SnareFill(w, 15, 2, 60, 112);
  Swell(w, BarBeat(16), 100);

  // The hook foreshadowed on the glockenspiel.
  Melody(w, kBells, 9, Phrase(kHook.begin(), kHook.begin() + 4), 62, 0, 0.9);
  Melody(w, kBells, 13, {"C5:3 D5:3 C5:2 A4:8", "B4:3 C5:3 D5:2 G5:8", "G#5:8 B5:4 E6:4"}, 60, 0, 0.9);

  PadChords(w, 0, 16, 55, 4, 88);
}

void MainTheme(Writer& w) {
  // Bars 16..30, then the one-bar break at 31.
  for (int bar = 16; bar < 31; ++bar) {
    MainGroove(w, bar, 118, 104, 78);
    if ((bar - 16) % 4 == 0) Crash(w, bar, bar == 16 || bar == 24 ? 112 : 88);
  }
  SnareFill(w, 23, 3, 70, 100);
  TomFill(w, 30, 96);
  Swell(w, BarBeat(32), 104);

  RollingBass(w, 16, 31, 104);
  SubNotes(w, 16, 31, 84);
  PadChords(w, 16, 31, 55, 4, 86);
  HeldChords(w, kStrings, 24, 31, 67, 3, 66);
  Arpeggio(w, kArp, 16, 31, 60, {0, 2, 1, 3, 2, 4, 3, 5}, 0.25, 74, 0.5);
  FilterWave(w, kArp, 16, 31, 78, 127);

  Lead(w, 16, kHook, 100, 0);
  Lead(w, 24, kAnswer, 98, 0);  // the last bar resolves in the break

  // The break: pad alone, filter dipping, a low A underneath.
  PadChords(w, 31, 32, 55, 4, 80);
  w.Ramp(kPad, BarBeat(31), BarBeat(31) + 2.0, 74, 127, 70);
  w.Ramp(kPad, BarBeat(31) + 2.0, BarBeat(32), 74, 70, 110);
  w.Note(kSub, BarBeat(31), 3.8, RootIn(ChordAt(31), 28), 66);
  Melody(w, kBells, 31, {"E6:3 C6:3 A5:2 E5:8"}, 50, 0, 0.9);
}

void SecondTheme(Writer& w) {
  // Bars 32..41: half time, square lead, electric piano, strings.
  for (int bar = 32; bar < 42; ++bar) HalfTimeGroove(w, bar, 100);
  Crash(w, 32, 104);
  Crash(w, 36, 84);
  Crash(w, 40, 84);
  TomFill(w, 41, 84);

  SyncopatedBass(w, 32, 42, 98);
  SubNotes(w, 32, 42, 78);
  PadChords(w, 32, 42, 55, 3, 72);
  HeldChords(w, kStrings, 32, 42, 67, 3, 70);
  Arpeggio(w, kKeys, 32, 42, 60, {0, 1, 2, 3, 4, 3, 2, 1}, 0.5, 80, 0.8);

  w.Program(kLead2, 0, 80, BarBeat(32) - 0.2);  // square for the second theme
  w.Cc(kLead2, BarBeat(32) - 0.1, 10, 64);
  Melody(w, kLead2, 32, kThemeB, 100, 0, 0.95, true);
  // Glockenspiel answers the long notes.
  Melody(w, kBells, 35, {"r:10 E6:2 C6:2 B5:2"}, 52, 0, 0.9);
  Melody(w, kBells, 39, {"r:8 G6:2 E6:2 D6:2 C6:2"}, 52, 0, 0.9);
}

void SecondBreak(Writer& w) {
  // Bars 42..43 (four beats and two): pad and arpeggio, a snare roll and a
  // riser into the main section.
  PadChords(w, 42, 44, 55, 4, 82);
  w.Ramp(kPad, BarBeat(42), BarBeat(44), 74, 60, 127);
  w.Cc(kArp, BarBeat(42) - 0.1, 74, 40);
  w.Ramp(kArp, BarBeat(42), BarBeat(44), 74, 40, 120);
  Arpeggio(w, kArp, 42, 44, 57, {0, 1, 2, 3, 4, 3, 2, 1}, 0.25, 72, 0.5);
  w.Note(kSub, BarBeat(42), BarBeat(44) - BarBeat(42) - 0.2, RootIn(ChordAt(42), 28), 70);
  Crash(w, 42, 80);
  Hit(w, kKick, BarBeat(42), 100);
  Melody(w, kBells, 42, {"E5:3 A5:3 G5:2 E5:4 B4:4"}, 56, 0, 0.9);
  // The roll: eighths, then sixteenths, then thirty-seconds.
  for (int i = 0; i < 4; ++i) Hit(w, kSnare, BarBeat(42) + 2 + i * 0.5, 50 + i * 6);
  for (int i = 0; i < 4; ++i) Hit(w, kSnare, BarBeat(43) + i * 0.25, 76 + i * 5);
  for (int i = 0; i < 8; ++i) Hit(w, kSnare, BarBeat(43) + 1 + i * 0.125, 96 + i * 4);
  Riser(w, BarBeat(42), BarBeat(44), 80);
  Swell(w, BarBeat(44), 104);
}

void MainSection(Writer& w) {
  // Bars 44..51: a new, pushed groove with congas; the hook low on the square
  // lead, the glockenspiel answering in its gaps.
  for (int bar = 44; bar < 52; ++bar) {
    PushedGroove(w, bar, 116, 100, 76);
    if ((bar - 44) % 4 == 0) Crash(w, bar, bar == 44 ? 112 : 90);
  }
  SnareFill(w, 51, 3, 72, 104);
  OffbeatBass(w, 44, 52, 100);
  SubNotes(w, 44, 52, 86);
  PadChords(w, 44, 60, 55, 4, 84);
  HeldChords(w, kStrings, 44, 52, 67, 3, 70);
  w.Cc(kArp, BarBeat(44) - 0.1, 74, 100);
  Arpeggio(w, kArp, 44, 60, 67, {0, 2, 1, 3, 2, 4, 3, 5}, 0.25, 74, 0.5);
  FilterWave(w, kArp, 44, 60, 84, 127);
  Melody(w, kLead2, 44, kHook, 104, -12, 0.9, true);
  Melody(w, kBells, 44, {"r:12 A6:2 G6:2", "F6:4 r:12", "r:12 C7:2 B6:2", "G6:4 r:12",
                         "r:12 A6:2 G6:2", "F6:4 r:12", "r:12 C7:2 D7:2", "E7:4 r:12"},
         58, 0, 0.9);

  // Bars 52..59: the four-on-the-floor groove returns with the saw lead and
  // the varied hook, harmonised by the second voice, now a saw too.
  for (int bar = 52; bar < 60; ++bar) {
    MainGroove(w, bar, 120, 106, 80);
    if ((bar - 52) % 4 == 0) Crash(w, bar, bar == 52 ? 112 : 90);
    Hit(w, kRideBell, BarBeat(bar) + 0.5, 40);
    Hit(w, kRideBell, BarBeat(bar) + 2.5, 40);
  }
  TomFill(w, 55, 100);
  RollingBass(w, 52, 60, 106);
  SubNotes(w, 52, 60, 86);
  HeldChords(w, kStrings, 52, 60, 67, 3, 74);
  Arpeggio(w, kArp2, 52, 60, 67, {7, 5, 6, 4, 5, 3, 4, 2}, 0.5, 56, 0.45);
  w.Program(kLead2, 0, 81, BarBeat(52) - 0.2);  // back to the saw
  w.Cc(kLead2, BarBeat(52) - 0.1, 10, 80);
  Lead(w, 52, kHookVaried, 104, 0);
  Harmony(w, kLead2, 52, kHookVaried, 76, 0, kAMinor);
  // The groove drops out under the last beat: the breakdown lands in space.
  Crash(w, 60, 76);
  Swell(w, BarBeat(60), 84);
}

void Breakdown(Writer& w) {
  // Bars 60..67: no kick, no bass line; pad, strings and the sub hold the
  // chords, the electric piano sings a slow line, the choir comes in at 64
  // and a soft shaker and the arpeggio bring the pulse back.
  SubNotes(w, 60, 68, 74);
  PadChords(w, 60, 68, 55, 4, 80);
  w.Ramp(kPad, BarBeat(60), BarBeat(61), 74, 127, 72);
  w.Ramp(kPad, BarBeat(61), BarBeat(68), 74, 72, 118);
  HeldChords(w, kStrings, 60, 68, 62, 4, 64);
  HeldChords(w, kChoir, 64, 68, 62, 3, 62);
  Melody(w, kKeys, 60, kBreakdownLine, 84, 0, 0.97);
  Melody(w, kBells, 63, {"r:8 G6:4 E6:4"}, 46, 0, 0.9);
  Melody(w, kBells, 67, {"r:8 D6:4 B5:4"}, 46, 0, 0.9);
  for (int bar = 64; bar < 68; ++bar) Shaker(w, bar, 36 + (bar - 64) * 4);
  w.Cc(kArp, BarBeat(64) - 0.1, 74, 24);
  w.Ramp(kArp, BarBeat(64), BarBeat(68), 74, 24, 60);
  Arpeggio(w, kArp, 64, 68, 60, {0, 1, 2, 3, 4, 3, 2, 1}, 0.25, 66, 0.5);
}

void Build(Writer& w) {
  // Bars 68..71: a snare roll doubling its pace each bar, the bass driving,
  // a riser, the filter opening onto the dominant of B minor, the lead climbing.
  Crash(w, 68, 100);
  Hit(w, kKick, BarBeat(68), 112);
  for (int i = 0; i < 4; ++i) Hit(w, kSnare, BarBeat(68) + i, 56 + i * 4);
  for (int i = 0; i < 8; ++i) Hit(w, kSnare, BarBeat(69) + i * 0.5, 70 + i * 3);
  for (int i = 0; i < 16; ++i) Hit(w, kSnare, BarBeat(70) + i * 0.25, 84 + i * 2);
  // The last roll stops half a beat before the climax, and everything bright
  // with it (hats, riser, reverse cymbal): the downbeat lands in a breath.
  for (int i = 0; i < 28; ++i) Hit(w, kSnare, BarBeat(71) + i * 0.125, 76 + i / 2);
  for (int bar = 68; bar < 71; ++bar) EighthHats(w, bar, 60 + (bar - 68) * 8);
  for (int e = 0; e < 7; ++e) Hit(w, kClosedHat, At(71, e * 2), (e % 2 ? 84 : 64) + w.rng.Range(-4, 4), 0.2);
  DrivingBass(w, 68, 0.5, 80, 92);
  DrivingBass(w, 69, 0.5, 92, 100);
  DrivingBass(w, 70, 0.25, 96, 106);
  DrivingBass(w, 71, 0.25, 104, 116);
  SubNotes(w, 68, 72, 80);
  PadChords(w, 68, 72, 55, 4, 84);
  HeldChords(w, kStrings, 68, 72, 67, 3, 76);
  HeldChords(w, kChoir, 68, 72, 62, 3, 70);
  w.Ramp(kPad, BarBeat(68), BarBeat(72), 74, 60, 127);
  w.Cc(kArp, BarBeat(68), 74, 50);
  w.Ramp(kArp, BarBeat(68), BarBeat(72), 74, 50, 127);
  Arpeggio(w, kArp, 68, 72, 60, {0, 1, 2, 3, 4, 5, 6, 7}, 0.25, 76, 0.5);
  Riser(w, BarBeat(68), BarBeat(72) - 0.5, 90);
  Swell(w, BarBeat(72) - 0.5, 100);
  Lead(w, 68, kClimb, 92, 0, 0.9);
}

void Climax(Writer& w) {
  // Bars 72..96 in B minor: everything, the choir and the brass in front.
  // The drums play a little softer than the main section's: their peaks are
  // what the limiter would shave; the lift comes from choir, strings and brass.
  for (int bar = 72; bar < 97; ++bar) {
    MainGroove(w, bar, 104, 96, 80);
    if ((bar - 72) % 4 == 0) Crash(w, bar, bar == 72 ? 124 : 112);
    for (int b = 0; b < 4; ++b) Hit(w, kRideBell, BarBeat(bar) + b + 0.5, 42 + w.rng.Range(-3, 3));
    if (bar >= 80) {
      Hit(w, kPedalHat, BarBeat(bar) + 1, 50);
      Hit(w, kPedalHat, BarBeat(bar) + 3, 50);
    }
  }
  Hit(w, kCrash2, BarBeat(72), 112, 3.0);
  Hit(w, kCrash2, BarBeat(80), 100, 3.0);
  Hit(w, kCrash2, BarBeat(88), 100, 3.0);
  TomFill(w, 79, 104);
  SnareFill(w, 83, 3, 76, 108);
  TomFill(w, 87, 106);
  SnareFill(w, 91, 3, 76, 108);
  SnareFill(w, 95, 2, 70, 112);
  // The last fill is short and ends half a beat early: the outro's crash
  // comes out of a gap, not out of the loudest bar.
  TomFill(w, 96, 96, 6);

  RollingBass(w, 72, 97, 92);
  SubNotes(w, 72, 97, 82);
  PadChords(w, 72, 97, 54, 4, 80);
  HeldChords(w, kStrings, 72, 97, 66, 4, 88);
  HeldChords(w, kChoir, 72, 97, 62, 4, 112);
  w.Cc(kArp, BarBeat(72), 74, 127);
  Arpeggio(w, kArp, 72, 97, 59, {0, 2, 1, 3, 2, 4, 3, 5}, 0.25, 80, 0.5);
  Arpeggio(w, kArp2, 72, 97, 66, {7, 5, 6, 4, 5, 3, 4, 2}, 0.5, 60, 0.45);

  // Brass: syncopated stabs under the hook, long swelling chords under the
  // soaring theme, then a counter-line under the long answer.
  Stabs(w, kBrass, 72, 80, 62, 3, {0, 3, 6, 10, 14}, 0.35, 84);
  for (int bar = 80; bar < 88; ++bar) {
    for (int k : Voicing(ChordAt(bar), 62, 3)) {
      w.Note(kBrass, At(bar - 1, 14), 0.4, k, 86);
      w.Note(kBrass, BarBeat(bar), 1.6, k, 96);
      w.Note(kBrass, At(bar, 10), 0.4, k, 74);
    }
    w.Cc(kBrass, BarBeat(bar), 11, 127);
  }
  Harmony(w, kBrass, 88, kAnswerLong, 94, 2, kBMinor, -12);
  Stabs(w, kBrass, 96, 97, 62, 3, {0}, 1.5, 110);

  w.Cc(kLead2, BarBeat(72) - 0.1, 10, 76);
  Lead(w, 72, kHook, 106, 2);
  Melody(w, kLead2, 72, kHook, 70, 14, 0.9);
  Lead(w, 80, kSoar, 108, 0);
  Harmony(w, kLead2, 80, kSoar, 80, 0, kBMinor);
  Melody(w, kBells, 80, kSoar, 50, 12, 0.9);
  Lead(w, 88, kAnswerLong, 108, 2);
  Melody(w, kLead2, 88, kAnswerLong, 70, 14, 0.9);
  Lead(w, 96, {"B5:12 r:4"}, 106, 0, 0.95);
  Melody(w, kLead2, 96, {"F#5:12 r:4"}, 76, 0, 0.95);
}

void Outro(Writer& w) {
  // Bars 97..100, then the last chord from 101 under the fade.
  Crash(w, 97, 122);
  Hit(w, kCrash2, BarBeat(97), 104, 3.0);
  for (int bar = 97; bar < 101; ++bar) {
    Hit(w, kKick, BarBeat(bar), bar == 97 ? 116 : 100 - (bar - 97) * 8);
    if (bar < 100) Hit(w, kKick, BarBeat(bar) + 2, 88 - (bar - 97) * 8);
    EighthHats(w, bar, 66 - (bar - 97) * 5);
  }
  WholeBass(w, 97, 101, 80);
  SubNotes(w, 97, 101, 80);
  PadChords(w, 97, 104, 54, 4, 84, 0.0);
  w.Ramp(kPad, BarBeat(97), BarBeat(104), 74, 127, 50);
  HeldChords(w, kStrings, 97, 101, 66, 3, 64);
  HeldChords(w, kChoir, 97, 99, 62, 3, 70);
  w.Ramp(kArp, BarBeat(97), BarBeat(103), 74, 120, 30);
  Arpeggio(w, kArp, 97, 103, 59, {0, 1, 2, 3, 4, 3, 2, 1}, 0.25, 74, 0.55);
  Melody(w, kBells, 97, Phrase(kHook.begin(), kHook.begin() + 4), 64, 2, 0.9);

  // The last chord: a soft low hit, the sub, the glockenspiel's add9.
  Hit(w, kKick, BarBeat(101), 84);
  Hit(w, kCrash, BarBeat(101), 70, 4.0);
  w.Note(kSub, BarBeat(101), 11.0, RootIn(ChordAt(101), 28), 76);
  w.Note(kBass, BarBeat(101), 8.0, RootIn(ChordAt(101), 36), 70);
  Melody(w, kBells, 101, {"B4:3 D5:3 F#5:2 C#6:8", "r:8 B5:8"}, 58, 0, 1.0);
  HeldChords(w, kStrings, 101, 104, 62, 4, 58);
}

}  // namespace

Song ComposeSong() {
  Writer w;
  SetUpChannels(w);
  Intro(w);
  MainTheme(w);
  SecondTheme(w);
  SecondBreak(w);
  MainSection(w);
  Breakdown(w);
  Build(w);
  Climax(w);
  Outro(w);
  return w.Finish(
      {
          {"swell", 0, 1},
          {"intro", 1, 9},
          {"intro groove", 9, 16},
          {"main theme", 16, 31},
          {"break", 31, 32},
          {"second theme", 32, 42},
          {"break 2", 42, 44},
          {"main section", 44, 60},
          {"breakdown", 60, 68},
          {"build", 68, 72},
          {"climax", 72, 97},
          {"outro", 97, 101},
          {"fade", 101, kBars},
      },
      {
          {"intro motif", 1, 8, kKeys},
          {"hook foreshadowed", 9, 7, kBells},
          {"hook", 16, 8, kLead},
          {"answer", 24, 7, kLead},
          {"second theme", 32, 10, kLead2},
          {"hook, low square", 44, 8, kLead2},
          {"hook varied", 52, 8, kLead},
          {"breakdown line", 60, 8, kKeys},
          {"climb", 68, 4, kLead},
          {"hook, climax", 72, 8, kLead},
          {"soaring theme", 80, 8, kLead},
          {"long answer", 88, 8, kLead},
      },
      // The fader: the main theme settles after its entrance, the build sits
      // low so the climax steps up out of it, and the climax itself is lifted
      // only a little, so the limiter does not flatten it.
      {
          {0, 0.0},
          {16, 0.0},
          {20, -1.2},
          {31.9, -1.2},
          {32, 0.5},
          {41.9, 0.5},
          {44, -1.3},
          {59.75, -1.3},
          {60, -0.5},
          {67, -0.5},
          {68, -2.5},
          {71.9, -2.5},
          {72, 0.3},
          {96.9, 0.3},
          {97, 0.0},
      });
}

// ---------------------------------------------------------------- checks

std::vector<HeardError> HeardTimeErrors(const Song& song, double deviceLatencySeconds) {
  std::vector<HeardError> errors;
  for (int tick : kPictureChangeTicks) {
    const double visual = tick * kCueTickMs / 1000.0;
    HeardError e{visual, 0, nullptr, 0.0};
    double best = 1e9;
    for (int bar = 0; bar < kBars; ++bar) {
      const double heard = BarSeconds(bar) + kStreamStartWaitSeconds + deviceLatencySeconds;
      if (std::fabs(heard - visual) < std::fabs(best)) {
        best = heard - visual;
        e.bar = bar;
      }
    }
    e.error = best;
    for (const Section& s : song.sections)
      if (s.firstBar == e.bar) e.opens = s.name;
    for (const PhraseInfo& p : song.phrases)
      if (!e.opens && p.firstBar == e.bar) e.opens = p.name;
    errors.push_back(e);
  }
  return errors;
}

bool HeardTimeOk(const std::vector<HeardError>& errors) {
  for (const HeardError& e : errors)
    if (!e.opens || std::fabs(e.error) > kHeardTolerance) return false;
  return !errors.empty();
}

int DistinctPhrases(const Song& song, std::vector<int>* classOfPhrase) {
  // Fingerprint: the program in force at the phrase's first note, then every
  // note as (start in sixteenths from the phrase start, length in sixteenths,
  // key relative to the first note).
  std::vector<std::string> prints;
  for (const PhraseInfo& p : song.phrases) {
    const std::int64_t from = BarFrame(p.firstBar), to = BarFrame(p.firstBar + p.bars);
    std::string print;
    int program = -1, firstKey = -1;
    for (std::size_t i = 0; i < song.events.size(); ++i) {
      const Event& e = song.events[i];
      if (e.channel != p.channel || e.frame >= to) continue;
      if (e.type == EventType::Program) program = e.a;
      if (e.type != EventType::NoteOn || e.frame < from) continue;
      std::int64_t off = e.frame;
      for (std::size_t j = i + 1; j < song.events.size(); ++j) {
        const Event& f = song.events[j];
        if (f.channel == e.channel && f.a == e.a && f.type == EventType::NoteOff) {
          off = f.frame;
          break;
        }
      }
      if (firstKey < 0) {
        firstKey = e.a;
        char head[16];
        std::snprintf(head, sizeof head, "p%d", program);
        print = head;
      }
      const double start16 = (FrameToBeat(static_cast<double>(e.frame)) - BarBeat(p.firstBar)) * 4.0;
      const double len16 = (FrameToBeat(static_cast<double>(off)) - FrameToBeat(static_cast<double>(e.frame))) * 4.0;
      char note[48];
      std::snprintf(note, sizeof note, " %ld/%ld/%d", std::lround(start16), std::lround(len16),
                    static_cast<int>(e.a) - firstKey);
      print += note;
    }
    prints.push_back(print);
  }
  int distinct = 0;
  if (classOfPhrase) classOfPhrase->assign(prints.size(), -1);
  for (std::size_t i = 0; i < prints.size(); ++i) {
    std::size_t first = i;
    for (std::size_t j = 0; j < i; ++j)
      if (prints[j] == prints[i]) {
        first = j;
        break;
      }
    if (first == i) ++distinct;
    if (classOfPhrase) (*classOfPhrase)[i] = static_cast<int>(first);
  }
  return distinct;
}

}  // namespace music
