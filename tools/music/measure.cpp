// measure.cpp — loudness meter, peak meters and tempo estimates.
#include "measure.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace music {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Biquad {
  double b0, b1, b2, a1, a2;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double Run(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// The two K-weighting stages (a high shelf of about +4 dB above 1.5 kHz and a
// high-pass near 38 Hz), derived for the given sample rate.
void KWeighting(double rate, Biquad* shelf, Biquad* highPass) {
  {
    const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
    const double k = std::tan(kPi * f0 / rate);
    const double vh = std::pow(10.0, gainDb / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    *shelf = {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
              2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
  }
  {
    const double f0 = 38.13547087602444, q = 0.5003270373238773;
    const double k = std::tan(kPi * f0 / rate);
    const double a0 = 1.0 + k / q + k * k;
    *highPass = {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
  }
}

}  // namespace

LoudnessMeter::LoudnessMeter(const StereoBuffer& audio) {
  const std::size_t n = audio.Frames();
  // Prefix sums of the K-weighted energy, both channels summed (weight 1 each).
  prefix_.assign(n + 1, 0.0);
  Biquad shelfL, hpL, shelfR, hpR;
  KWeighting(kSampleRate, &shelfL, &hpL);
  shelfR = shelfL;
  hpR = hpL;
  for (std::size_t i = 0; i < n; ++i) {
    const double l = hpL.Run(shelfL.Run(audio.left[i]));
    const double r = hpR.Run(shelfR.Run(audio.right[i]));
    prefix_[i + 1] = prefix_[i] + l * l + r * r;
  }
}

double LoudnessMeter::Integrated(std::size_t from, std::size_t to) const {
  to = std::min(to, prefix_.size() - 1);
  const std::size_t block = kSampleRate * 4 / 10, hop = kSampleRate / 10;
  std::vector<double> power;  // mean square per block, channels summed
  for (std::size_t s = from; s + block <= to; s += hop) power.push_back((prefix_[s + block] - prefix_[s]) / block);
  auto loudness = [](double p) { return -0.691 + 10.0 * std::log10(p); };
  double sum = 0.0;
  int count = 0;
  for (double p : power)
    if (p > 0 && loudness(p) > -70.0) sum += p, ++count;
  if (count == 0) return -999.0;
  const double relativeGate = loudness(sum / count) - 10.0;
  sum = 0.0;
  count = 0;
  for (double p : power)
    if (p > 0 && loudness(p) > -70.0 && loudness(p) > relativeGate) sum += p, ++count;
  return count ? loudness(sum / count) : -999.0;
}

double IntegratedLoudness(const StereoBuffer& audio) {
  return LoudnessMeter(audio).Integrated(0, audio.Frames());
}

std::vector<double> BandLevels(const StereoBuffer& audio, std::size_t from, std::size_t to,
                               const std::vector<double>& centres) {
  std::vector<double> levels;
  to = std::min(to, audio.Frames());
  const std::size_t warm = std::min<std::size_t>(from, kSampleRate / 2);
  for (double fc : centres) {
    // RBJ band-pass, 0 dB at the centre, a third of an octave wide.
    const double w0 = 2.0 * kPi * fc / kSampleRate;
    const double bw = 1.0 / 3.0;
    const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2.0 * bw * w0 / std::sin(w0));
    const double a0 = 1.0 + alpha;
    Biquad f{alpha / a0, 0.0, -alpha / a0, -2.0 * std::cos(w0) / a0, (1.0 - alpha) / a0};
    double sum = 0.0;
    for (std::size_t i = from - warm; i < to; ++i) {
      const double y = f.Run(0.5 * (audio.left[i] + audio.right[i]));
      if (i >= from) sum += y * y;
    }
    levels.push_back(10.0 * std::log10(sum / static_cast<double>(std::max<std::size_t>(1, to - from)) + 1e-20));
  }
  return levels;
}

double SamplePeak(const StereoBuffer& audio) {
  double peak = 0.0;
  for (std::size_t i = 0; i < audio.Frames(); ++i)
    peak = std::max({peak, static_cast<double>(std::fabs(audio.left[i])), static_cast<double>(std::fabs(audio.right[i]))});
  return peak;
}

double TruePeak(const StereoBuffer& audio) {
  // 65-tap windowed-sinc interpolator (Blackman window), 4 phases.
  constexpr int kTaps = 65, kCentre = 32, kFactor = 4;
  double h[kTaps];
  for (int t = 0; t < kTaps; ++t) {
    const double x = static_cast<double>(t - kCentre) / kFactor;
    const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
    const double w = 0.42 - 0.5 * std::cos(2.0 * kPi * t / (kTaps - 1)) + 0.08 * std::cos(4.0 * kPi * t / (kTaps - 1));
    h[t] = sinc * w;
  }
  double peak = SamplePeak(audio);
  const std::size_t n = audio.Frames();
  for (const std::vector<float>* ch : {&audio.left, &audio.right}) {
    const std::vector<float>& x = *ch;
    for (std::size_t m = kTaps / kFactor; m < n; ++m) {
      for (int phase = 1; phase < kFactor; ++phase) {
        double y = 0.0;
        for (int t = phase, k = 0; t < kTaps; t += kFactor, ++k) y += x[m - static_cast<std::size_t>(k)] * h[t];
        peak = std::max(peak, std::fabs(y));
      }
    }
  }
  return peak;
}

double GridTempo(const std::vector<std::int64_t>& kicks, std::int64_t* interval) {
  std::map<std::int64_t, int> histogram;
  for (std::size_t i = 1; i < kicks.size(); ++i) ++histogram[kicks[i] - kicks[i - 1]];
  std::int64_t best = 0;
  int bestCount = 0;
  for (const auto& [gap, count] : histogram)
    if (count > bestCount) best = gap, bestCount = count;
  if (interval) *interval = best;
  return best > 0 ? 60.0 * kSampleRate / static_cast<double>(best) : 0.0;
}

}  // namespace music
