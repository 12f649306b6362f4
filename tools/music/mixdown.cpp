// mixdown.cpp — offline FluidSynth rendering, stem processing and mastering.
#include "mixdown.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>

namespace music {
namespace {

constexpr int kBlock = 64;  // FluidSynth's internal block; events apply between blocks
constexpr double kPi = 3.14159265358979323846;

// RBJ second-order high-pass, Butterworth Q.
struct HighPass {
  // The defaults pass the signal through unchanged until Set is called. Each history array keeps
  // index 0 for the left channel and index 1 for the right.
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1[2] = {0, 0}, x2[2] = {0, 0}, y1[2] = {0, 0}, y2[2] = {0, 0};
  void Set(double hz) {
    // RBJ high-pass with Q = 1/√2, which puts the -3 dB point at hz.
    const double w0 = 2.0 * kPi * hz / kSampleRate;
    const double alpha = std::sin(w0) / (2.0 * 0.7071067811865476);
    const double c = std::cos(w0);
    const double a0 = 1.0 + alpha;
    b0 = (1.0 + c) / 2.0 / a0;
    b1 = -(1.0 + c) / a0;
    b2 = (1.0 + c) / 2.0 / a0;
    a1 = -2.0 * c / a0;
    a2 = (1.0 - alpha) / a0;
  }
  // ch picks the history, so a given signal must always use the same index.
  double Run(int ch, double x) {
    const double y = b0 * x + b1 * x1[ch] + b2 * x2[ch] - a1 * y1[ch] - a2 * y2[ch];
    x2[ch] = x1[ch];
    x1[ch] = x;
    y2[ch] = y1[ch];
    y1[ch] = y;
    return y;
  }
};

// RBJ peaking equaliser, one octave wide.
struct Peaking {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1[2] = {0, 0}, x2[2] = {0, 0}, y1[2] = {0, 0}, y2[2] = {0, 0};
  void Set(double hz, double db) {
    // a = 10^(db/40), so the centre gain a² equals db. For db = -2, a ≈ 0.891 and the peak gain ≈
    // 0.794, which is -2 dB.
    const double a = std::pow(10.0, db / 40.0);
    const double w0 = 2.0 * kPi * hz / kSampleRate;
    // The bandwidth term is 1, which makes the bell one octave wide.
    const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2.0 * w0 / std::sin(w0));
    const double c = std::cos(w0);
    const double a0 = 1.0 + alpha / a;
    b0 = (1.0 + alpha * a) / a0;
    b1 = -2.0 * c / a0;
    b2 = (1.0 - alpha * a) / a0;
    a1 = -2.0 * c / a0;
    a2 = (1.0 - alpha / a) / a0;
  }
  double Run(int ch, double x) {
    const double y = b0 * x + b1 * x1[ch] + b2 * x2[ch] - a1 * y1[ch] - a2 * y2[ch];
    x2[ch] = x1[ch];
    x1[ch] = x;
    y2[ch] = y1[ch];
    y1[ch] = y;
    return y;
  }
};

// How each stem is treated before it joins the mix.
struct StemProcess {
  double gain;       // linear
  double highPass;   // Hz, 0 = none
  double duck;       // depth of the kick sidechain, 0..1
  double delaySend;  // into the ping-pong delay
  double dipDb = 0;  // cut around kDipHz, where the kick and the synth bass pile up over the sub
  double warmDb = 0;  // lift (or cut) around warmHz: the body of the chords under the leads
  double warmHz = 250.0;
};
constexpr double kDipHz = 120.0;

std::array<StemProcess, kChannels> StemTable() {
  std::array<StemProcess, kChannels> t{};
  // Every stem starts at unity gain with no filter, duck or send. The braces fill fields in
  // declaration order, and shorter lists leave dipDb and warmDb at 0 and warmHz at 250 Hz.
  for (auto& s : t) s = {1.0, 0.0, 0.0, 0.0, 0.0};
  // The saw leads a little softer at 1 kHz, where their fundamentals and the
  // choir's vowel crowd together; their edge above stays.
  t[kLead] = {1.3, 100.0, 0.0, 0.20, 0.0, -2.0, 1000.0};
  t[kLeadDouble] = {1.1, 100.0, 0.0, 0.16, 0.0, -2.0, 1000.0};
  // Six values: the +2 dB warm lift falls at the default 250 Hz.
  t[kLead2] = {1.0, 110.0, 0.10, 0.16, 0.0, 2.0};
  t[kArp] = {2.0, 160.0, 0.35, 0.10};
  t[kPad] = {1.8, 80.0, 0.30, 0.0, 0.0, 5.0, 180.0};
  t[kStrings] = {1.1, 90.0, 0.25, 0.0, 0.0, 4.0};
  t[kBass] = {1.5, 60.0, 0.35, 0.0, 0.0, 3.0, 180.0};
  t[kSub] = {1.7, 25.0, 0.40, 0.0};
  t[kBells] = {2.2, 300.0, 0.0, 0.25};
  t[kKeys] = {1.4, 90.0, 0.25, 0.08, 0.0, 2.0};
  // Drums carry the table's only dip: -1 dB around kDipHz.
  t[kDrums] = {1.2, 28.0, 0.0, 0.0, -1.0};
  t[kFx] = {1.0, 200.0, 0.0, 0.0};
  t[kChoir] = {0.6, 110.0, 0.20, 0.0, 0.0, 4.0};
  t[kBrass] = {1.1, 90.0, 0.15, 0.05, 0.0, 3.0};
  t[kRiser] = {1.0, 200.0, 0.0, 0.0};
  t[kArp2] = {1.8, 180.0, 0.40, 0.15};
  return t;
}

// Kick sidechain shape: 1.5 ms attack, 10 ms hold, cosine release to 0 at 220 ms.
double DuckShape(std::int64_t dt) {
  // dt is frames since the kick. The shape is 0 before the kick and from the end of the release
  // on; it ramps linearly through the attack, stays at 1 through the hold, then falls as a raised
  // cosine, reaching 0.5 halfway through the release.
  constexpr std::int64_t attack = 64, hold = 441, release = 9702;
  if (dt < 0 || dt >= release) return 0.0;
  if (dt < attack) return static_cast<double>(dt) / attack;
  if (dt < hold) return 1.0;
  return 0.5 * (1.0 + std::cos(kPi * static_cast<double>(dt - hold) / (release - hold)));
}

// Ping-pong delay, dotted eighth (0.3 s), damped feedback.
struct PingPong {
  static constexpr std::size_t kLength = 13230;
  std::vector<double> left = std::vector<double>(kLength, 0.0), right = std::vector<double>(kLength, 0.0);
  std::size_t pos = 0;
  double lpL = 0.0, lpR = 0.0;
  void Run(double in, double* outL, double* outR) {
    const double dl = left[pos], dr = right[pos];
    // One-pole low-pass (coefficient 0.35) on each line's output before feedback. The returned
    // outputs are the undamped reads.
    lpL += 0.35 * (dl - lpL);
    lpR += 0.35 * (dr - lpR);
    // Only the left line takes input; the right line takes 0.38 of the damped left output, and the
    // left takes 0.38 of the damped right. An impulse therefore echoes on the left after kLength
    // frames, then on the right kLength frames later, and so on, each pass scaled and darkened.
    left[pos] = in + 0.38 * lpR;
    right[pos] = 0.38 * lpL;
    pos = (pos + 1) % kLength;
    *outL = dl;
    *outR = dr;
  }
};

void Check(int result, const char* what) {
  // Any FLUID_FAILED result ends the program with status 1 after naming the step.
  if (result == FLUID_FAILED) {
    std::fprintf(stderr, "fluidsynth: %s failed\n", what);
    std::exit(1);
  }
}

void AddFilterModulators(fluid_synth_t* synth) {
  // CC74 lowers the filter cutoff by up to 72 semitones as it goes to 0;
  // CC71 raises the filter resonance by up to 20 dB.
  fluid_mod_t* cutoff = new_fluid_mod();
  fluid_mod_set_source1(cutoff, 74, FLUID_MOD_CC | FLUID_MOD_UNIPOLAR | FLUID_MOD_LINEAR | FLUID_MOD_NEGATIVE);
  fluid_mod_set_source2(cutoff, FLUID_MOD_NONE, FLUID_MOD_GC);
  fluid_mod_set_dest(cutoff, GEN_FILTERFC);
  fluid_mod_set_amount(cutoff, -7200.0);
  // Added as default modulators, so they apply to voices the synth starts afterwards.
  Check(fluid_synth_add_default_mod(synth, cutoff, FLUID_SYNTH_ADD), "cutoff modulator");
  delete_fluid_mod(cutoff);

  fluid_mod_t* resonance = new_fluid_mod();
  fluid_mod_set_source1(resonance, 71, FLUID_MOD_CC | FLUID_MOD_UNIPOLAR | FLUID_MOD_LINEAR | FLUID_MOD_POSITIVE);
  fluid_mod_set_source2(resonance, FLUID_MOD_NONE, FLUID_MOD_GC);
  fluid_mod_set_dest(resonance, GEN_FILTERQ);
  // The amount is in centibels, so 200 gives the stated 20 dB at full CC71.
  fluid_mod_set_amount(resonance, 200.0);
  Check(fluid_synth_add_default_mod(synth, resonance, FLUID_SYNTH_ADD), "resonance modulator");
  delete_fluid_mod(resonance);
}

int SectionOf(const Song& song, std::int64_t frame) {
  for (std::size_t i = 0; i < song.sections.size(); ++i) {
    const Section& s = song.sections[i];
    // The section starting at bar 0 begins at frame 0 regardless of BarFrame(0).
    const std::int64_t from = s.firstBar == 0 ? 0 : BarFrame(s.firstBar);
    const std::int64_t to = BarFrame(s.endBar);
    if (frame >= from && frame < to) return static_cast<int>(i);
  }
  // Frames past every section count toward the last section.
  return static_cast<int>(song.sections.size()) - 1;
}

// The master fader ride as a gain per frame: linear in dB between its points.
std::vector<float> RideGain(const Song& song) {
  std::vector<float> gain(static_cast<std::size_t>(kTotalFrames), 1.0f);
  if (song.ride.empty()) return gain;
  auto frameOf = [](double bar) {
    const int whole = static_cast<int>(std::floor(bar));
    // A fractional bar maps to a beat by interpolating between the bar's start and the next bar's
    // start. So 2.5 is halfway through bar 2 even when bars differ in length.
    const double beat = BarBeat(whole) + (bar - whole) * (BarBeat(whole + 1) - BarBeat(whole));
    return static_cast<double>(BeatToFrame(beat));
  };
  std::vector<double> at;
  for (const RidePoint& p : song.ride) at.push_back(frameOf(p.bar));
  std::size_t k = 0;
  for (std::int64_t i = 0; i < kTotalFrames; ++i) {
    const double f = static_cast<double>(i);
    while (k + 1 < at.size() && at[k + 1] <= f) ++k;
    double db = song.ride[k].db;
    // Interpolation is linear in dB: halfway between 0 dB and -6 dB gives -3 dB, a gain of about
    // 0.708.
    if (k + 1 < at.size() && f > at[k]) db += (song.ride[k + 1].db - db) * (f - at[k]) / (at[k + 1] - at[k]);
    gain[static_cast<std::size_t>(i)] = static_cast<float>(std::pow(10.0, db / 20.0));
  }
  return gain;
}

}  // namespace

StereoBuffer RenderMix(const Song& song, const std::string& soundfont, StemLevels* levels) {
  fluid_settings_t* settings = new_fluid_settings();
  fluid_settings_setnum(settings, "synth.sample-rate", kSampleRate);
  // One stereo output and one audio group per channel. The loop reads channel c from out[2c] and
  // out[2c+1], which is how the table's per-channel processing reaches each stem.
  fluid_settings_setint(settings, "synth.audio-channels", kChannels);
  fluid_settings_setint(settings, "synth.audio-groups", kChannels);
  // A single effects group gives the four effect buffers: the loop reads fx[0..1] as reverb and
  // fx[2..3] as chorus.
  fluid_settings_setint(settings, "synth.effects-groups", 1);
  fluid_settings_setint(settings, "synth.polyphony", 512);
  fluid_settings_setint(settings, "synth.cpu-cores", 1);
  fluid_settings_setnum(settings, "synth.gain", 0.2);
  fluid_settings_setint(settings, "synth.reverb.active", 1);
  fluid_settings_setnum(settings, "synth.reverb.room-size", 0.72);
  fluid_settings_setnum(settings, "synth.reverb.damp", 0.35);
  fluid_settings_setnum(settings, "synth.reverb.width", 0.9);
  fluid_settings_setnum(settings, "synth.reverb.level", 0.5);
  fluid_settings_setint(settings, "synth.chorus.active", 1);
  fluid_settings_setint(settings, "synth.chorus.nr", 3);
  fluid_settings_setnum(settings, "synth.chorus.level", 0.25);
  fluid_settings_setnum(settings, "synth.chorus.speed", 0.4);
  fluid_settings_setnum(settings, "synth.chorus.depth", 6.0);

  fluid_synth_t* synth = new_fluid_synth(settings);
  if (!synth) {
    std::fprintf(stderr, "fluidsynth: cannot create the synthesizer\n");
    std::exit(1);
  }
  const int font = fluid_synth_sfload(synth, soundfont.c_str(), 0);
  if (font == FLUID_FAILED) {
    std::fprintf(stderr, "fluidsynth: cannot load %s\n", soundfont.c_str());
    std::exit(1);
  }
  AddFilterModulators(synth);
  // Channel kDrums is switched to drum mode so its note-ons select drum keys.
  Check(fluid_synth_set_channel_type(synth, kDrums, CHANNEL_TYPE_DRUM), "drum channel");

  const std::array<StemProcess, kChannels> table = StemTable();
  std::array<HighPass, kChannels> highPass{};
  std::array<Peaking, kChannels> dip{}, warm{};
  // Filters are set only where the table asks for them. The render loop tests the same fields, so
  // unset filters never run.
  for (int c = 0; c < kChannels; ++c) {
    if (table[c].highPass > 0) highPass[c].Set(table[c].highPass);
    if (table[c].dipDb != 0) dip[c].Set(kDipHz, table[c].dipDb);
    if (table[c].warmDb != 0) warm[c].Set(table[c].warmHz, table[c].warmDb);
  }
  // Reverb and chorus returns are high-passed once for the whole mix, at 140 Hz and 110 Hz.
  HighPass reverbHighPass, chorusHighPass;
  reverbHighPass.Set(140.0);
  chorusHighPass.Set(110.0);
  PingPong delay;
  const std::vector<float> ride = RideGain(song);

  StereoBuffer mix;
  mix.left.assign(static_cast<std::size_t>(kTotalFrames), 0.0f);
  mix.right.assign(static_cast<std::size_t>(kTotalFrames), 0.0f);
  if (levels) {
    // One row per section: a column per stem, then three columns for the reverb, chorus and delay
    // returns. padEnvelope has one slot per kEnvelopeHop frames, plus one for a partial last hop.
    levels->meanSquare.assign(song.sections.size(), {});
    levels->padEnvelope.assign(static_cast<std::size_t>(kTotalFrames / kEnvelopeHop + 1), 0.0);
  }
  std::vector<double> sectionFrames(song.sections.size(), 0.0);

  // One kBlock-long buffer per output (two per stem) plus four effect buffers, all carved from
  // storage.
  std::vector<float> storage(static_cast<std::size_t>((2 * kChannels + 4) * kBlock));
  float* out[2 * kChannels];
  float* fx[4];
  for (int i = 0; i < 2 * kChannels; ++i) out[i] = storage.data() + i * kBlock;
  for (int i = 0; i < 4; ++i) fx[i] = storage.data() + (2 * kChannels + i) * kBlock;

  std::size_t next = 0;
  std::size_t kick = 0;  // index of the first kick after the current frame
  for (std::int64_t start = 0; start < kTotalFrames; start += kBlock) {
    // Every event before the end of this block is sent before it renders, so an event can take
    // effect up to kBlock - 1 frames early. This needs song.events sorted by frame; next carries
    // over between blocks.
    for (; next < song.events.size() && song.events[next].frame < start + kBlock; ++next) {
      const Event& e = song.events[next];
      switch (e.type) {
        case EventType::NoteOff: fluid_synth_noteoff(synth, e.channel, e.a); break;
        case EventType::Program:
          // e.b is the bank and e.a the preset.
          Check(fluid_synth_program_select(synth, e.channel, font, e.b, e.a), "program select");
          break;
        case EventType::Controller: fluid_synth_cc(synth, e.channel, e.a, e.b); break;
        case EventType::PitchBend: fluid_synth_pitch_bend(synth, e.channel, e.bend); break;
        case EventType::NoteOn: fluid_synth_noteon(synth, e.channel, e.a, e.b); break;
      }
    }
    // All buffers are cleared before each block so nothing from the previous block remains.
    std::fill(storage.begin(), storage.end(), 0.0f);
    Check(fluid_synth_process(synth, kBlock, 4, fx, 2 * kChannels, out), "process");

    // The last block may run past kTotalFrames; only its first n frames are kept.
    const int n = static_cast<int>(std::min<std::int64_t>(kBlock, kTotalFrames - start));
    // The section is chosen once per block from its first frame, so a block straddling a boundary
    // counts wholly toward one section.
    const int section = SectionOf(song, start);
    sectionFrames[static_cast<std::size_t>(section)] += n;
    for (int i = 0; i < n; ++i) {
      const std::int64_t frame = start + i;
      while (kick < song.kicks.size() && song.kicks[kick] <= frame) ++kick;
      const double duckShape = kick > 0 ? DuckShape(frame - song.kicks[kick - 1]) : 0.0;
      double sumL = 0.0, sumR = 0.0, send = 0.0;
      for (int c = 0; c < kChannels; ++c) {
        const StemProcess& p = table[c];
        double l = out[2 * c][i], r = out[2 * c + 1][i];
        if (p.highPass > 0) {
          l = highPass[c].Run(0, l);
          r = highPass[c].Run(1, r);
        }
        if (p.dipDb != 0) {
          l = dip[c].Run(0, l);
          r = dip[c].Run(1, r);
        }
        if (p.warmDb != 0) {
          l = warm[c].Run(0, l);
          r = warm[c].Run(1, r);
        }
        // Example: kSub at the shape's peak gets 1.7 × (1 - 0.4) = 1.02.
        const double g = p.gain * (1.0 - p.duck * duckShape);
        l *= g;
        r *= g;
        if (levels) {
          // Stem energy is taken after gain and ducking, so it is what the stem adds to the mix.
          levels->meanSquare[static_cast<std::size_t>(section)][c] += 0.5 * (l * l + r * r);
          // Each frame adds its energy divided by kEnvelopeHop, so a full slot ends as the mean
          // over its hop.
          if (c == kPad) levels->padEnvelope[static_cast<std::size_t>(frame / kEnvelopeHop)] += 0.5 * (l * l + r * r) / kEnvelopeHop;
        }
        sumL += l;
        sumR += r;
        // The delay send is a mono mid signal, weighted by the stem's delaySend.
        send += p.delaySend * 0.5 * (l + r);
      }
      double dl, dr;
      // The delay runs every frame, even with zero send, so earlier echoes keep sounding.
      delay.Run(send, &dl, &dr);
      // Wet returns duck by up to 30 % at the peak of the kick shape.
      const double wetDuck = 1.0 - 0.3 * duckShape;
      const double revL = reverbHighPass.Run(0, fx[0][i]) * wetDuck, revR = reverbHighPass.Run(1, fx[1][i]) * wetDuck;
      const double choL = chorusHighPass.Run(0, fx[2][i]) * wetDuck, choR = chorusHighPass.Run(1, fx[3][i]) * wetDuck;
      dl *= wetDuck;
      dr *= wetDuck;
      if (levels) {
        auto& row = levels->meanSquare[static_cast<std::size_t>(section)];
        row[kChannels] += 0.5 * (revL * revL + revR * revR);
        row[kChannels + 1] += 0.5 * (choL * choL + choR * choR);
        row[kChannels + 2] += 0.5 * (dl * dl + dr * dr);
      }
      // The fader scales dry and wet signals together.
      const double fader = ride[static_cast<std::size_t>(frame)];
      mix.left[static_cast<std::size_t>(frame)] = static_cast<float>((sumL + revL + choL + dl) * fader);
      mix.right[static_cast<std::size_t>(frame)] = static_cast<float>((sumR + revR + choR + dr) * fader);
    }
  }
  if (levels) {
    for (std::size_t s = 0; s < levels->meanSquare.size(); ++s)
      for (double& v : levels->meanSquare[s]) v /= std::max(1.0, sectionFrames[s]);
  }
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);
  return mix;
}

StereoBuffer Master(const StereoBuffer& mix, const MasterSettings& settings, LimiterStats* stats) {
  const std::size_t n = mix.Frames();
  const double gain = std::pow(10.0, settings.gainDb / 20.0);
  constexpr std::size_t kLookAhead = 220;  // 5 ms
  // Per-frame release factor for a 0.12 s time constant: the remaining reduction shrinks by this
  // factor each frame.
  const double release = std::exp(-1.0 / (0.12 * kSampleRate));

  // Gain each frame needs to stay under the ceiling.
  std::vector<float> need(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double peak = gain * std::max(std::fabs(mix.left[i]), std::fabs(mix.right[i]));
    // Example: gain × peak = 1.2 with a ceiling of 0.9 gives 0.75. Frames under the ceiling need
    // 1.
    need[i] = static_cast<float>(peak > settings.ceiling ? settings.ceiling / peak : 1.0);
  }
  // Minimum over the look-ahead window [i, i + L), then a release that only
  // recovers slowly, then a moving average over [i - L + 1, i]: every frame in
  // that average already saw frame i's need, so the result never exceeds it.
  std::vector<float> held(n);
  std::deque<std::size_t> window;
  for (std::size_t j = 0; j < n + kLookAhead; ++j) {
    if (j < n) {
      while (!window.empty() && need[window.back()] >= need[j]) window.pop_back();
      window.push_back(j);
    }
    // Output index i trails j by kLookAhead - 1, so held[i] is the minimum need over [i, i +
    // kLookAhead), cut off at n. j runs past n to flush the last frames.
    if (j + 1 >= kLookAhead) {
      const std::size_t i = j + 1 - kLookAhead;
      if (i >= n) break;
      while (window.front() < i) window.pop_front();
      held[i] = need[window.front()];
    }
  }
  double g = 1.0;
  for (std::size_t i = 0; i < n; ++i) {
    // g drops at once to held[i] but recovers toward 1 only by (1 - g)(1 - release) per frame.
    g = std::min<double>(held[i], 1.0 - (1.0 - g) * release);
    held[i] = static_cast<float>(g);
  }
  StereoBuffer out;
  out.left.resize(n);
  out.right.resize(n);
  if (stats) stats->gain.resize(n);
  double sum = 0.0, maxReduction = 1.0, over = 0.0;
  const double fadeStart = settings.fadeStartSeconds * kSampleRate;
  const double fadeLength = static_cast<double>(n) - fadeStart;
  for (std::size_t i = 0; i < n; ++i) {
    sum += held[i];
    if (i >= kLookAhead) sum -= held[i - kLookAhead];
    // Running sum over the last kLookAhead held values; the first frames average only i + 1
    // values.
    const double smooth = sum / static_cast<double>(std::min(i + 1, kLookAhead));
    const double limit = smooth;
    if (stats) stats->gain[i] = static_cast<float>(limit);
    maxReduction = std::min(maxReduction, limit);
    // 0.891 is about 10^(-1/20), so this counts frames reduced by more than about 1 dB.
    if (limit < 0.891) over += 1.0;
    double fade = 1.0;
    if (static_cast<double>(i) >= fadeStart) {
      const double x = (static_cast<double>(i) - fadeStart) / fadeLength;
      // Quadratic fade from fadeStart to the last frame: x = 0.5 gives 0.25. A fadeStart past the
      // end means no fade.
      fade = (1.0 - x) * (1.0 - x);
    }
    out.left[i] = static_cast<float>(mix.left[i] * gain * limit * fade);
    out.right[i] = static_cast<float>(mix.right[i] * gain * limit * fade);
  }
  if (stats) {
    stats->maxReductionDb = -20.0 * std::log10(maxReduction);
    // A share of frames, not a count.
    stats->framesOver1dB = over / static_cast<double>(n);
  }
  return out;
}

}  // namespace music
