// measure.h — level, band, accent, limiter and tempo measurements of a stereo signal.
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

// Energy of one frequency band, frame by frame (both channels, 4th-order
// Butterworth high-pass then low-pass), kept as prefix sums so the mean
// square over any range costs two lookups.
class BandEnergy {
 public:
  BandEnergy(const StereoBuffer& audio, double lowHz, double highHz);
  // Mean square over frames [from, to), both channels averaged.
  double MeanSquare(std::size_t from, std::size_t to) const;
  double Db(std::size_t from, std::size_t to) const;

 private:
  std::vector<double> prefix_;
};

// Octave-band levels in dB of the whole signal (both channels), from an
// averaged, Hann-windowed spectrum: the power between fc/sqrt(2) and fc*sqrt(2).
std::vector<double> OctaveBandLevels(const StereoBuffer& audio, const std::vector<double>& centres);

// The limiter's gain reduction over frames [from, to): the share of 20 ms
// windows whose deepest reduction exceeds 1 dB, and the deepest, in dB.
struct ReductionShare {
  double shareOver1dB = 0.0;
  double maxDb = 0.0;
};
ReductionShare LimiterReduction(const std::vector<float>& gain, std::size_t from, std::size_t to);

// Accent of a downbeat: the 4-16 kHz energy over the first 400 ms of `bar`,
// against the median of the same over the ordinary downbeats (no cymbal
// struck on them) of the section that bar belongs to, the bar itself
// excluded. 1 is an ordinary downbeat; a crash over the groove makes 5-20.
struct Accent {
  int bar = 0;
  double ratio = 0.0;   // linear energy ratio
  int references = 0;   // ordinary downbeats compared with
};
Accent DownbeatAccent(const Song& song, const BandEnergy& high, int bar);
// Whether a cymbal (crash, splash or china) is struck within 30 ms of the downbeat of `bar`.
bool CymbalOnDownbeat(const Song& song, int bar);
constexpr double kAccentLowHz = 4000.0, kAccentHighHz = 16000.0, kAccentSeconds = 0.4;

// Tempo from the kick grid: the most common interval between kicks.
double GridTempo(const std::vector<std::int64_t>& kicks, std::int64_t* interval);

inline double ToDb(double linear) { return linear > 0 ? 20.0 * std::log10(linear) : -999.0; }

}  // namespace music
