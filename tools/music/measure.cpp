// measure.cpp — loudness meter, peak meters, band levels, accents, limiter
// reduction and tempo estimates.
#include "measure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>

namespace music {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Biquad {
  double b0, b1, b2, a1, a2;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  // Calls must come in time order for a single signal, because the two-sample input and output
  // histories belong to whichever signal last ran through this object.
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
    // k is the prewarped tangent of the corner, so the bilinear transform puts the corner exactly
    // at f0 for the given rate; the same k feeds both the numerator and a0.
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

// RBJ second-order high-pass or low-pass with quality q.
Biquad Pass(double hz, double q, bool high) {
  // w0 is the corner as an angle per sample, and alpha sets the peak from q. Only b1's sign and b0
  // differ between the two types, and b2 always equals b0. Example: with hz at a quarter of
  // kSampleRate, w0 = π/2 and c = 0, so a high-pass gets b0 = b2 = 0.5/a0 and b1 = -1/a0.
  const double w0 = 2.0 * kPi * hz / kSampleRate;
  const double alpha = std::sin(w0) / (2.0 * q);
  const double c = std::cos(w0);
  const double a0 = 1.0 + alpha;
  const double b1 = high ? -(1.0 + c) : 1.0 - c;
  const double b0 = high ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
  return {b0 / a0, b1 / a0, b0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
}

// In-place radix-2 FFT; the size is a power of two.
void Fft(std::vector<std::complex<double>>& x) {
  const std::size_t n = x.size();
  // Bit-reversal permutation: j follows the bit-reversed i by adding one from the top bit down.
  // Swapping only when i < j moves each pair once; for n = 8, 1↔4 and 3↔6.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  // Butterflies for lengths 2, 4, … n. step rotates w through the len/2 twiddles e^(-2πik/len).
  // The result is unscaled, with no 1/n.
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2.0 * kPi / static_cast<double>(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1.0;
      for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
        const std::complex<double> u = x[i + k], v = x[i + k + len / 2] * w;
        x[i + k] = u + v;
        x[i + k + len / 2] = u - v;
      }
    }
  }
}

// GM drum keys of the cymbals that mark a downbeat: crash 1, china, splash, crash 2.
constexpr int kCymbals[] = {49, 52, 55, 57};

}  // namespace

BandEnergy::BandEnergy(const StereoBuffer& audio, double lowHz, double highHz) {
  // Butterworth, 4th order: two sections with these qualities.
  constexpr double kQ[2] = {0.5411961001461970, 1.3065629648763766};
  const std::size_t n = audio.Frames();
  prefix_.assign(n + 1, 0.0);
  // chain[0] filters the left channel and chain[1] the right, each holding high-pass, high-pass,
  // low-pass, low-pass. The two q values together give the 4th-order Butterworth slope at each
  // edge.
  Biquad chain[2][4];
  for (auto& ch : chain)
    for (int k = 0; k < 2; ++k) {
      ch[k] = Pass(lowHz, kQ[k], true);
      ch[2 + k] = Pass(highHz, kQ[k], false);
    }
  for (std::size_t i = 0; i < n; ++i) {
    double l = audio.left[i], r = audio.right[i];
    for (Biquad& f : chain[0]) l = f.Run(l);
    for (Biquad& f : chain[1]) r = f.Run(r);
    // prefix_ has n + 1 entries with prefix_[0] = 0, so prefix_[i] holds the channel-averaged
    // energy of frames [0, i).
    prefix_[i + 1] = prefix_[i] + 0.5 * (l * l + r * r);
  }
}

double BandEnergy::MeanSquare(std::size_t from, std::size_t to) const {
  // to is clamped to the last prefix index, and an empty or reversed range gives 0 instead of
  // dividing by zero. Example: from 100, to 300 gives (prefix_[300] - prefix_[100]) / 200.
  to = std::min(to, prefix_.size() - 1);
  if (to <= from) return 0.0;
  return (prefix_[to] - prefix_[from]) / static_cast<double>(to - from);
}

double BandEnergy::Db(std::size_t from, std::size_t to) const {
  // The 1e-20 floor makes silence read -200 dB rather than -infinity.
  return 10.0 * std::log10(MeanSquare(from, to) + 1e-20);
}

std::vector<double> OctaveBandLevels(const StereoBuffer& audio, const std::vector<double>& centres) {
  constexpr std::size_t kSize = 8192, kHop = kSize / 2;
  std::vector<double> window(kSize), power(kSize / 2 + 1, 0.0);
  double windowPower = 0.0;
  for (std::size_t i = 0; i < kSize; ++i) {
    // Periodic Hann window, divided by kSize rather than kSize - 1. windowPower is its sum of
    // squares, which the scale below uses to undo the window's loss.
    window[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / kSize);
    windowPower += window[i] * window[i];
  }
  std::vector<std::complex<double>> x(kSize);
  std::size_t blocks = 0;
  // Only whole frames are used. A signal shorter than kSize gives no blocks, and every level then
  // reads -200 dB.
  for (std::size_t start = 0; start + kSize <= audio.Frames(); start += kHop, ++blocks) {
    for (const std::vector<float>* ch : {&audio.left, &audio.right}) {
      for (std::size_t i = 0; i < kSize; ++i) x[i] = (*ch)[start + i] * window[i];
      Fft(x);
      for (std::size_t k = 0; k <= kSize / 2; ++k) power[k] += std::norm(x[k]);
    }
  }
  // Mean square per bin (one-sided, both channels averaged).
  const double scale = 2.0 / (2.0 * static_cast<double>(std::max<std::size_t>(1, blocks)) * kSize * windowPower);
  std::vector<double> levels;
  for (double fc : centres) {
    double sum = 0.0;
    // Bin 0 (DC) is skipped, and bin k sits at k·kSampleRate/kSize Hz.
    for (std::size_t k = 1; k <= kSize / 2; ++k) {
      const double hz = static_cast<double>(k) * kSampleRate / kSize;
      // The band is half-open: for fc = 1000, bins from 707.1 Hz up to but excluding 1414.2 Hz are
      // summed, so octave centres an octave apart share no bin.
      if (hz >= fc / std::sqrt(2.0) && hz < fc * std::sqrt(2.0)) sum += power[k] * scale;
    }
    levels.push_back(10.0 * std::log10(sum + 1e-20));
  }
  return levels;
}

ReductionShare LimiterReduction(const std::vector<float>& gain, std::size_t from, std::size_t to) {
  constexpr std::size_t kWindow = kSampleRate / 50;  // 20 ms
  // About 0.891, the linear gain 1 dB below unity.
  const double over1dB = std::pow(10.0, -1.0 / 20.0);
  to = std::min(to, gain.size());
  ReductionShare r;
  double deepest = 1.0;
  std::size_t windows = 0, over = 0;
  // Whole, non-overlapping windows only. A trailing piece shorter than kWindow is ignored, and a
  // range shorter than one window leaves both results at 0.
  for (std::size_t s = from; s + kWindow <= to; s += kWindow, ++windows) {
    const float least = *std::min_element(gain.begin() + static_cast<std::ptrdiff_t>(s),
                                          gain.begin() + static_cast<std::ptrdiff_t>(s + kWindow));
    if (least < over1dB) ++over;
    deepest = std::min(deepest, static_cast<double>(least));
  }
  r.shareOver1dB = windows ? static_cast<double>(over) / static_cast<double>(windows) : 0.0;
  // Reported as positive dB of reduction: a deepest gain of 0.5 gives about 6.02. If no gain falls
  // below 1, the result is 0.
  r.maxDb = deepest < 1.0 ? -ToDb(deepest) : 0.0;
  return r;
}

bool CymbalOnDownbeat(const Song& song, int bar) {
  // slack is 3/100 of a second in frames, so the window is the downbeat ± 30 ms, inclusive at both
  // ends.
  const std::int64_t at = BarFrame(bar), slack = kSampleRate * 3 / 100;
  for (const Event& e : song.events) {
    // Breaking early relies on song.events being sorted by frame: the first event past the window
    // ends the scan.
    if (e.frame > at + slack) break;
    if (e.frame < at - slack || e.type != EventType::NoteOn || e.channel != kDrums) continue;
    for (int key : kCymbals)
      if (e.a == key) return true;
  }
  return false;
}

Accent DownbeatAccent(const Song& song, const BandEnergy& high, int bar) {
  Accent a;
  a.bar = bar;
  const std::size_t length = static_cast<std::size_t>(kAccentSeconds * kSampleRate);
  auto energy = [&](int b) {
    // A negative bar frame is clamped to 0.
    const std::size_t at = static_cast<std::size_t>(std::max<std::int64_t>(0, BarFrame(b)));
    return high.MeanSquare(at, at + length);
  };
  const Section* section = nullptr;
  // If sections overlap, the last one containing bar wins. A bar in no section returns ratio 0
  // with references 0.
  for (const Section& s : song.sections)
    if (bar >= s.firstBar && bar < s.endBar) section = &s;
  if (!section) return a;
  std::vector<double> ordinary;
  for (int b = section->firstBar; b < section->endBar; ++b)
    if (b != bar && !CymbalOnDownbeat(song, b)) ordinary.push_back(energy(b));
  a.references = static_cast<int>(ordinary.size());
  if (ordinary.empty()) return a;
  std::sort(ordinary.begin(), ordinary.end());
  const std::size_t m = ordinary.size();
  // Median example: {1, 3, 4, 9} gives 3.5, and {1, 3, 4} gives 3.
  const double median = m % 2 ? ordinary[m / 2] : 0.5 * (ordinary[m / 2 - 1] + ordinary[m / 2]);
  // A zero median gives ratio 0 instead of a division by zero.
  a.ratio = median > 0 ? energy(bar) / median : 0.0;
  return a;
}

LoudnessMeter::LoudnessMeter(const StereoBuffer& audio) {
  const std::size_t n = audio.Frames();
  // Prefix sums of the K-weighted energy, both channels summed (weight 1 each).
  prefix_.assign(n + 1, 0.0);
  Biquad shelfL, hpL, shelfR, hpR;
  KWeighting(kSampleRate, &shelfL, &hpL);
  // Both channels start from the same coefficients. Copying gives each channel its own zeroed
  // history.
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
  // Blocks of 400 ms stepped by 100 ms, in frames, so consecutive blocks overlap by 75 %.
  const std::size_t block = kSampleRate * 4 / 10, hop = kSampleRate / 10;
  std::vector<double> power;  // mean square per block, channels summed
  // Only whole blocks inside [from, to) are used. Each value is the block's mean of l² + r².
  for (std::size_t s = from; s + block <= to; s += hop) power.push_back((prefix_[s + block] - prefix_[s]) / block);
  auto loudness = [](double p) { return -0.691 + 10.0 * std::log10(p); };
  double sum = 0.0;
  int count = 0;
  // Absolute gate: blocks with zero power, whose log would be -infinity, or at or below -70 LUFS
  // are dropped.
  for (double p : power)
    if (p > 0 && loudness(p) > -70.0) sum += p, ++count;
  if (count == 0) return -999.0;
  // Relative gate: 10 LU below the loudness of the mean power of the blocks that passed. For
  // example, a mean of -14 LUFS requires blocks above -24.
  const double relativeGate = loudness(sum / count) - 10.0;
  sum = 0.0;
  count = 0;
  for (double p : power)
    if (p > 0 && loudness(p) > -70.0 && loudness(p) > relativeGate) sum += p, ++count;
  // Returns -999 when no block survives, which includes ranges shorter than one block.
  return count ? loudness(sum / count) : -999.0;
}

double IntegratedLoudness(const StereoBuffer& audio) {
  return LoudnessMeter(audio).Integrated(0, audio.Frames());
}

std::vector<double> BandLevels(const StereoBuffer& audio, std::size_t from, std::size_t to,
                               const std::vector<double>& centres) {
  std::vector<double> levels;
  to = std::min(to, audio.Frames());
  // Up to half a second before from is filtered but not summed, so most of the filter's start
  // transient falls outside the measurement. Example: from = 1000 gives warm = 1000, and filtering
  // starts at frame 0.
  const std::size_t warm = std::min<std::size_t>(from, kSampleRate / 2);
  for (double fc : centres) {
    // RBJ band-pass, 0 dB at the centre, a third of an octave wide.
    const double w0 = 2.0 * kPi * fc / kSampleRate;
    const double bw = 1.0 / 3.0;
    // Alpha comes from the bandwidth in octaves (1/3). Setting b1 = 0 and b2 = -b0 is the constant
    // 0 dB peak-gain band-pass form.
    const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2.0 * bw * w0 / std::sin(w0));
    const double a0 = 1.0 + alpha;
    Biquad f{alpha / a0, 0.0, -alpha / a0, -2.0 * std::cos(w0) / a0, (1.0 - alpha) / a0};
    double sum = 0.0;
    for (std::size_t i = from - warm; i < to; ++i) {
      const double y = f.Run(0.5 * (audio.left[i] + audio.right[i]));
      if (i >= from) sum += y * y;
    }
    // Mean over to - from frames, divided by at least 1; the 1e-20 floor puts silence at -200 dB.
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
    // x is measured in original-sample units. Taps at multiples of 4 from the centre land on the
    // sinc's zeros, and the window is zero at both ends, so phase 0 would reproduce x[m - 8]
    // exactly.
    const double x = static_cast<double>(t - kCentre) / kFactor;
    const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
    const double w = 0.42 - 0.5 * std::cos(2.0 * kPi * t / (kTaps - 1)) + 0.08 * std::cos(4.0 * kPi * t / (kTaps - 1));
    h[t] = sinc * w;
  }
  double peak = SamplePeak(audio);
  const std::size_t n = audio.Frames();
  for (const std::vector<float>* ch : {&audio.left, &audio.right}) {
    const std::vector<float>& x = *ch;
    // Polyphase: phase p uses taps p, p+4, … against x[m], x[m-1], …. Phase 0 is skipped because
    // SamplePeak already covers the original samples. Starting m at 16 keeps m - k ≥ 1, since each
    // phase has at most 16 taps.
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
  // Builds a histogram of gaps between consecutive kicks, which assumes kicks are listed in time
  // order.
  for (std::size_t i = 1; i < kicks.size(); ++i) ++histogram[kicks[i] - kicks[i - 1]];
  std::int64_t best = 0;
  int bestCount = 0;
  // std::map yields gaps in ascending order, and only a strictly larger count replaces best, so a
  // tie goes to the shorter gap.
  for (const auto& [gap, count] : histogram)
    if (count > bestCount) best = gap, bestCount = count;
  if (interval) *interval = best;
  // Treats the interval as one beat, so a gap of half a second of frames gives 120. Fewer than two
  // kicks gives 0 and an interval of 0.
  return best > 0 ? 60.0 * kSampleRate / static_cast<double>(best) : 0.0;
}

}  // namespace music
