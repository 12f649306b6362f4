// mixdown.h — renders the score through FluidSynth offline (one stereo stem per
// MIDI channel), mixes the stems in float with per-part filtering, sidechain
// ducking on the kick and a ping-pong delay, and masters the result.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "score.h"

namespace music {

struct StereoBuffer {
  std::vector<float> left, right;
  std::size_t Frames() const { return left.size(); }
};

// Mean-square level of every stem and of the three effect returns (reverb,
// chorus, delay at kChannels, +1, +2) in every section, after processing:
// for judging the balance.
constexpr int kReturns = 3;
struct StemLevels {
  std::vector<std::array<double, kChannels + kReturns>> meanSquare;  // [section][stem]
  // The pad alone, mean square per 10 ms (kEnvelopeHop frames): for finding
  // gaps between its chords.
  std::vector<double> padEnvelope;
};
constexpr int kEnvelopeHop = 441;

// Renders the song to exactly kTotalFrames frames of the raw mix.
StereoBuffer RenderMix(const Song& song, const std::string& soundfont, StemLevels* levels);

struct MasterSettings {
  double gainDb = 0.0;        // applied before the limiter
  double ceiling = 0.79;      // limiter ceiling, linear sample peak
  double fadeStartSeconds = 162.0;
};

struct LimiterStats {
  double maxReductionDb = 0.0;
  double framesOver1dB = 0.0;  // fraction of frames with more than 1 dB reduction
  std::vector<float> gain;     // the limiter's gain on every frame (1 = untouched)
};

// Gain, a look-ahead peak limiter and the final fade to silence.
StereoBuffer Master(const StereoBuffer& mix, const MasterSettings& settings, LimiterStats* stats);

}  // namespace music
