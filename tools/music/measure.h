// measure.h — level and tempo measurements of a stereo signal.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "mixdown.h"

namespace music {

// Integrated loudness in LUFS: K-weighting, 400 ms blocks every 100 ms, the
// absolute gate at -70 LUFS and the relative gate 10 LU below (ITU-R BS.1770).
double IntegratedLoudness(const StereoBuffer& audio);

// Loudness of parts of one signal: the K-weighted energy is computed once,
// then any range is gated and integrated like the whole.
class LoudnessMeter {
 public:
  explicit LoudnessMeter(const StereoBuffer& audio);
  // Integrated loudness of frames [from, to) in LUFS (-999 when all gated).
  double Integrated(std::size_t from, std::size_t to) const;

 private:
  std::vector<double> prefix_;  // prefix sums of the K-weighted energy
};

// Level in dB (full scale sine = -3 dB) of the mid signal in a third-octave
// band around each centre frequency, over frames [from, to).
std::vector<double> BandLevels(const StereoBuffer& audio, std::size_t from, std::size_t to,
                               const std::vector<double>& centres);

// Largest |sample| over both channels, linear.
double SamplePeak(const StereoBuffer& audio);

// Largest |sample| of the signal interpolated 4x (an estimate of the true peak).
double TruePeak(const StereoBuffer& audio);

// Tempo from the kick grid: the most common interval between kicks.
double GridTempo(const std::vector<std::int64_t>& kicks, std::int64_t* interval);

inline double ToDb(double linear) { return linear > 0 ? 20.0 * std::log10(linear) : -999.0; }

}  // namespace music
