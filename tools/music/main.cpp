// music_gen — composes the demo's soundtrack, renders it with FluidSynth,
// masters it to -14 LUFS with peaks under -1 dBFS and writes assets/music.ogg.
// It refuses to write a file whose sections do not open, as heard, on the
// picture changes, and it reports what it measured: loudness per section,
// band levels, the bar lines as heard, how many phrases differ, the accent
// and the step in level at each picture change, the limiter's work per
// section and the octave-band balance of the whole track.
//
//   music_gen [output.ogg] [soundfont.sf2]
//
// Deterministic: no randomness beyond a fixed-seed generator, FluidSynth runs
// offline on one thread and the Ogg stream has a fixed serial number, so each
// run writes the same bytes.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "asset_io.h"
#include "measure.h"
#include "mixdown.h"
#include "score.h"
#include "vorbis_io.h"

namespace {

using namespace music;

constexpr double kTargetLufs = -14.0;
constexpr int kPeakLimitInt16 = 29204;       // -1 dBFS of 32768
constexpr double kTruePeakLimitDb = -1.0;
constexpr float kQuality = 0.5f;             // about 160 kbit/s

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

const char* kStemNames[kChannels + kReturns] = {"lead",  "lead2", "arp",   "pad",    "strings", "bass",  "sub",
                                                "bells", "keys",  "drums", "fx",     "choir",   "brass", "riser",
                                                "arp2",  "double", "reverb", "chorus", "delay"};

void PrintStemLevels(const Song& song, const StemLevels& levels) {
  std::printf("stem levels (dBFS RMS before mastering):\n%-13s", "");
  for (int c = 0; c < kChannels + kReturns; ++c) std::printf("%8s", kStemNames[c]);
  std::printf("\n");
  for (std::size_t s = 0; s < song.sections.size(); ++s) {
    std::printf("%-13s", song.sections[s].name);
    for (int c = 0; c < kChannels + kReturns; ++c) {
      const double ms = levels.meanSquare[s][static_cast<std::size_t>(c)];
      if (ms < 1e-12) std::printf("%8s", ".");
      else std::printf("%8.1f", 10.0 * std::log10(ms));
    }
    std::printf("\n");
  }
}

std::size_t FrameIndex(std::int64_t frame) {
  return static_cast<std::size_t>(std::clamp<std::int64_t>(frame, 0, kTotalFrames));
}

// Checks that every picture change opens a section or phrase as heard, for
// the device latency we assume and for the ends of the usual range.
bool ReportHeardTime(const Song& song) {
  std::printf("picture changes as heard (visual time; error = downbeat heard minus picture change):\n");
  std::printf("  %9s %5s  %-18s %9s %9s %9s\n", "visual s", "bar", "opens", "15 ms", "20 ms", "25 ms");
  const std::vector<HeardError> at15 = HeardTimeErrors(song, 0.015);
  const std::vector<HeardError> at20 = HeardTimeErrors(song, kDeviceLatencySeconds);
  const std::vector<HeardError> at25 = HeardTimeErrors(song, 0.025);
  for (std::size_t i = 0; i < at20.size(); ++i)
    std::printf("  %9.2f %5d  %-18s %+7.1f ms %+7.1f ms %+7.1f ms\n", at20[i].visualSeconds, at20[i].bar,
                at20[i].opens ? at20[i].opens : "(nothing)", 1000.0 * at15[i].error, 1000.0 * at20[i].error,
                1000.0 * at25[i].error);
  return HeardTimeOk(at20);
}

// The cue positions as stored for the timeline: every picture change must be
// one of them, and we count how many fall near a bar line as heard.
void ReportCuePositions(const std::string& cueFile) {
  std::FILE* f = std::fopen(cueFile.c_str(), "rb");
  if (!f) {
    std::printf("cue positions: %s not found, not compared\n", cueFile.c_str());
    return;
  }
  std::fclose(f);
  const tools::Bytes bytes = tools::ReadFileOrDie(cueFile);
  std::vector<int> ticks;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) ticks.push_back(bytes[i] << 8 | bytes[i + 1]);
  for (int tick : kPictureChangeTicks) {
    if (std::find(ticks.begin(), ticks.end(), tick) == ticks.end()) {
      std::fprintf(stderr, "picture change at tick %d is not among the cue positions in %s\n", tick, cueFile.c_str());
      std::exit(1);
    }
  }
  int near = 0;
  for (int tick : ticks) {
    double best = 1e9;
    for (int bar = 0; bar < kBars; ++bar)
      best = std::min(best, std::fabs(BarSeconds(bar) + kHeardLagSeconds - tick * kCueTickMs / 1000.0));
    if (best <= 0.100) ++near;
  }
  std::printf("cue positions: %zu, of which %d within 100 ms of a bar line as heard\n", ticks.size(), near);
}

void ReportPhrases(const Song& song) {
  std::vector<int> cls;
  const int distinct = DistinctPhrases(song, &cls);
  std::printf("phrases (tune channel, program, rhythm and intervals; transposition ignored):\n");
  for (std::size_t i = 0; i < song.phrases.size(); ++i) {
    const PhraseInfo& p = song.phrases[i];
    std::printf("  bars %3d..%3d  %-18s %-8s %s\n", p.firstBar, p.firstBar + p.bars - 1, p.name,
                kStemNames[p.channel],
                cls[i] == static_cast<int>(i) ? "new" : song.phrases[static_cast<std::size_t>(cls[i])].name);
  }
  std::printf("result: %d distinct phrases of %zu\n", distinct, song.phrases.size());
}

void ReportSections(const Song& song, const StereoBuffer& audio) {
  const LoudnessMeter meter(audio);
  std::printf("sections of the decoded file (heard = file + %.0f ms):\n", 1000.0 * kHeardLagSeconds);
  std::printf("  %-13s %9s %16s %8s %10s\n", "section", "bars", "heard from..to s", "BPM", "LUFS");
  double themeLufs = 0.0, mainLufs = 0.0, climaxLufs = 0.0;
  for (const Section& s : song.sections) {
    const std::int64_t from = s.firstBar == 0 ? 0 : BarFrame(s.firstBar);
    const std::int64_t to = std::min(kTotalFrames, BarFrame(s.endBar));
    const double lufs = meter.Integrated(FrameIndex(from), FrameIndex(to));
    std::printf("  %-13s %3d..%3d  %7.2f..%7.2f %8.2f %10.2f\n", s.name, s.firstBar, s.endBar - 1,
                from / double(kSampleRate) + kHeardLagSeconds, to / double(kSampleRate) + kHeardLagSeconds,
                BarTempo(s.firstBar), lufs);
    if (std::string(s.name) == "main theme") themeLufs = lufs;
    if (std::string(s.name) == "main section") mainLufs = lufs;
    if (std::string(s.name) == "climax") climaxLufs = lufs;
  }
  std::printf("result: climax %.2f LU above the main theme, %.2f LU above the main section\n", climaxLufs - themeLufs,
              climaxLufs - mainLufs);

  const std::vector<double> centres = {40, 50, 63, 80, 100, 125, 160, 250, 500, 1000, 2000, 4000, 8000};
  std::printf("third-octave band levels (dB, mid signal):\n  %-13s", "section");
  for (double c : centres) std::printf("%7.0f", c);
  std::printf("\n");
  for (const Section& s : song.sections) {
    const std::string name = s.name;
    if (name != "main theme" && name != "main section" && name != "breakdown" && name != "climax") continue;
    const std::vector<double> bands =
        BandLevels(audio, FrameIndex(BarFrame(s.firstBar)), FrameIndex(BarFrame(s.endBar)), centres);
    std::printf("  %-13s", s.name);
    for (double b : bands) std::printf("%7.1f", b);
    const double low5080 = 10.0 * std::log10((std::pow(10.0, bands[1] / 10) + std::pow(10.0, bands[2] / 10) +
                                              std::pow(10.0, bands[3] / 10)) / 3.0);
    const double low100125 = 10.0 * std::log10((std::pow(10.0, bands[4] / 10) + std::pow(10.0, bands[5] / 10)) / 2.0);
    std::printf("   50-80 Hz %+.1f dB, 100-125 Hz %+.1f dB over 1 kHz\n", low5080 - bands[9], low100125 - bands[9]);
  }
}

// The pad in the exposed intro: the deepest point of its level from 50 ms
// before to 300 ms after each bar line, against its level over the bar.
void ReportPadGaps(const StemLevels& levels) {
  const auto& env = levels.padEnvelope;
  auto db = [&](std::int64_t frame) {
    return 10.0 * std::log10(env[static_cast<std::size_t>(frame / kEnvelopeHop)] + 1e-20);
  };
  const std::int64_t ms = kSampleRate / 1000;
  // Deepest point in [at - 50 ms, at + 300 ms] against the mean level of the
  // bar before `at`, away from its ends.
  auto dip = [&](std::int64_t at, std::int64_t barStart, std::int64_t barEnd) {
    double body = 0.0;
    int n = 0;
    for (std::int64_t f = barStart + 300 * ms; f < barEnd - 300 * ms; f += kEnvelopeHop, ++n) body += db(f);
    body /= std::max(1, n);
    double low = 0.0;
    for (std::int64_t f = at - 50 * ms; f < at + 300 * ms; f += kEnvelopeHop) low = std::min(low, db(f) - body);
    return low;
  };
  double atLines = 0.0, worst = 0.0, midBar = 0.0;
  int count = 0;
  for (int bar = 2; bar <= 8; ++bar) {
    const std::int64_t line = BarFrame(bar), before = BarFrame(bar - 1);
    const double d = dip(line, before, line);
    atLines += d;
    worst = std::min(worst, d);
    midBar += dip((before + line) / 2, before, line);
    ++count;
  }
  std::printf("result: pad in the intro, deepest dip around bar lines 2..8: %+.1f dB on average (%+.1f dB at worst); "
              "around mid-bar: %+.1f dB\n", atLines / count, worst, midBar / count);
}

// What the next change to the score should be judged by, measured on the
// decoded file (and, for the limiter, on the last master pass): the accent
// and the step in level at every picture change, the limiter's work and the
// crest factor per section, the octave-band balance of the whole track.
void ReportMeasurements(const Song& song, const StereoBuffer& audio, const std::vector<float>& limiterGain) {
  const LoudnessMeter meter(audio);
  const BandEnergy high(audio, kAccentLowHz, kAccentHighHz);
  const std::size_t accentFrames = static_cast<std::size_t>(kAccentSeconds * kSampleRate);
  std::printf("downbeats at the picture changes (accent: 4-16 kHz over the first %.0f ms of the bar against the\n"
              "median of the section's ordinary downbeats; steps: the 4-16 kHz band over the first %.0f ms of the bar\n"
              "against the %.0f ms before it, and the bar's loudness against the bar before; limiter: its reduction\n"
              "at the downbeat):\n",
              1000.0 * kAccentSeconds, 1000.0 * kAccentSeconds, 1000.0 * kAccentSeconds);
  std::printf("  %9s %5s  %-14s %7s %5s %10s %10s %9s\n", "visual s", "bar", "opens", "accent", "refs", "high step",
              "LU step", "limiter");
  double climaxHighStep = 0.0, climaxLuStep = 0.0, leastAccent = 1e9;
  for (const HeardError& e : HeardTimeErrors(song, kDeviceLatencySeconds)) {
    const Accent a = DownbeatAccent(song, high, e.bar);
    const std::size_t at = FrameIndex(BarFrame(e.bar)), before = FrameIndex(BarFrame(e.bar - 1));
    const std::size_t next = FrameIndex(BarFrame(e.bar + 1));
    const double highStep = high.Db(at, at + accentFrames) - high.Db(at - accentFrames, at);
    const double luStep = meter.Integrated(at, next) - meter.Integrated(before, at);
    const double reduction = at < limiterGain.size() ? std::max(0.0, -ToDb(limiterGain[at])) : 0.0;
    std::printf("  %9.2f %5d  %-14s %7.1f %5d %+7.1f dB %+7.1f LU %6.1f dB\n", e.visualSeconds, e.bar,
                e.opens ? e.opens : "(nothing)", a.ratio, a.references, highStep, luStep, reduction);
    if (e.bar == 72) climaxHighStep = highStep, climaxLuStep = luStep;
    // The planned drop-out (bar 31), the soft break (bar 42) and the fade are meant to be quiet.
    if (e.bar != 31 && e.bar != 42 && e.bar != 101) leastAccent = std::min(leastAccent, a.ratio);
  }
  std::printf("result: least accent on the picture changes that land %.1f; into the climax %+.1f dB high band, "
              "%+.1f LU\n", leastAccent, climaxHighStep, climaxLuStep);

  std::printf("per section: limiter reduction over 1 dB (share of 20 ms windows), deepest; crest factor:\n");
  double worstShare = 0.0;
  const char* worstSection = "";
  for (const Section& s : song.sections) {
    const std::size_t from = s.firstBar == 0 ? 0 : FrameIndex(BarFrame(s.firstBar));
    const std::size_t to = FrameIndex(BarFrame(s.endBar));
    const ReductionShare r = LimiterReduction(limiterGain, from, to);
    double peak = 0.0, sum = 0.0;
    for (std::size_t i = from; i < to; ++i) {
      peak = std::max({peak, static_cast<double>(std::fabs(audio.left[i])), static_cast<double>(std::fabs(audio.right[i]))});
      sum += 0.5 * (audio.left[i] * audio.left[i] + audio.right[i] * audio.right[i]);
    }
    const double rms = std::sqrt(sum / static_cast<double>(std::max<std::size_t>(1, to - from)));
    std::printf("  %-13s %5.1f %% %5.1f dB   crest %5.1f dB\n", s.name, 100.0 * r.shareOver1dB, r.maxDb,
                ToDb(peak) - ToDb(rms));
    if (r.shareOver1dB > worstShare) worstShare = r.shareOver1dB, worstSection = s.name;
  }
  std::printf("result: the limiter takes over 1 dB in at most %.1f %% of a section's 20 ms windows (%s)\n",
              100.0 * worstShare, worstSection);

  const std::vector<double> centres = {63, 125, 250, 500, 1000, 2000, 4000, 8000};
  const std::vector<double> bands = OctaveBandLevels(audio, centres);
  std::printf("octave bands of the whole track (dB relative to 1 kHz):\n ");
  for (std::size_t i = 0; i < centres.size(); ++i) std::printf(" %5.0f Hz %+5.1f", centres[i], bands[i] - bands[4]);
  std::printf("\nresult: 125 Hz %+.1f dB, 250 Hz %+.1f dB, 500 Hz %+.1f dB relative to 1 kHz\n", bands[1] - bands[4],
              bands[2] - bands[4], bands[3] - bands[4]);
}

// Gain before the limiter that brings the mastered float signal to the target.
StereoBuffer MasterToTarget(const StereoBuffer& mix, double target, MasterSettings* settings, LimiterStats* stats) {
  StereoBuffer out;
  for (int pass = 0; pass < 8; ++pass) {
    out = Master(mix, *settings, stats);
    const double lufs = IntegratedLoudness(out);
    if (std::fabs(lufs - target) < 0.02) break;
    settings->gainDb += target - lufs;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string outputPath = argc > 1 ? argv[1] : "assets/music.ogg";
  const std::string soundfont = argc > 2 ? argv[2] : "/usr/share/sounds/sf2/FluidR3_GM.sf2";
  const auto t0 = std::chrono::steady_clock::now();

  const Song song = ComposeSong();
  std::int64_t kickInterval = 0;
  const double gridBpm = GridTempo(song.kicks, &kickInterval);
  std::printf("score: %zu events, %zu kicks; commonest kick interval %lld frames (%.3f BPM)\n", song.events.size(),
              song.kicks.size(), static_cast<long long>(kickInterval), gridBpm);
  std::printf("sound lags the visual clock by %.0f ms (%.0f ms stream start, %.0f ms device)\n",
              1000.0 * kHeardLagSeconds, 1000.0 * kStreamStartWaitSeconds, 1000.0 * kDeviceLatencySeconds);
  if (!ReportHeardTime(song)) {
    std::fprintf(stderr, "a picture change does not open a section or phrase within %.0f ms as heard\n",
                 1000.0 * kHeardTolerance);
    return 1;
  }
  const std::size_t slash = outputPath.find_last_of('/');
  ReportCuePositions((slash == std::string::npos ? std::string() : outputPath.substr(0, slash + 1)) + "cue_ticks.bin");
  ReportPhrases(song);

  StemLevels levels;
  const StereoBuffer mix = RenderMix(song, soundfont, &levels);
  std::printf("rendered %zu frames in %.1f s; raw mix peak %.2f dBFS, %.2f LUFS\n", mix.Frames(), Seconds(t0),
              ToDb(SamplePeak(mix)), IntegratedLoudness(mix));
  PrintStemLevels(song, levels);
  ReportPadGaps(levels);

  MasterSettings settings;
  // The limiter's ceiling leaves the encoder 0.5-0.8 dB for its overshoot
  // (the passes below lower it when the decoded peaks come too close).
  settings.ceiling = std::pow(10.0, -1.8 / 20.0);
  settings.gainDb = kTargetLufs - IntegratedLoudness(mix);
  // The fade starts on the downbeat heard as the picture starts to fade.
  settings.fadeStartSeconds = BarSeconds(HeardTimeErrors(song, kDeviceLatencySeconds).back().bar);
  double target = kTargetLufs;
  std::vector<std::uint8_t> file;
  Decoded decoded;
  LimiterStats limiter;
  double decodedLufs = 0.0, decodedTruePeak = 0.0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    limiter = LimiterStats();
    const StereoBuffer master = MasterToTarget(mix, target, &settings, &limiter);
    file = EncodeVorbis(master, kQuality);
    decoded = DecodeVorbis(file);
    decodedLufs = IntegratedLoudness(decoded.audio);
    decodedTruePeak = TruePeak(decoded.audio);
    std::printf("master pass %d: gain %+.2f dB, ceiling %.2f dBFS, limiter max %.1f dB (%.1f%% of frames > 1 dB); "
                "decoded peak %d (%.2f dBFS), true peak %.2f dBTP, %.2f LUFS, %zu bytes\n",
                attempt + 1, settings.gainDb, ToDb(settings.ceiling), limiter.maxReductionDb,
                100.0 * limiter.framesOver1dB, decoded.peakInt16, ToDb(decoded.peakInt16 / 32768.0),
                ToDb(decodedTruePeak), decodedLufs, file.size());
    const double overshoot = std::max(ToDb(decoded.peakInt16 / 32768.0) - (kTruePeakLimitDb - 0.05),
                                      ToDb(decodedTruePeak) - kTruePeakLimitDb);
    const bool peakOk = decoded.peakInt16 <= kPeakLimitInt16 && overshoot <= 0.0;
    const bool loudnessOk = std::fabs(decodedLufs - kTargetLufs) <= 0.1;
    if (peakOk && loudnessOk) break;
    if (!peakOk) settings.ceiling *= std::pow(10.0, -(overshoot + 0.1) / 20.0);
    if (!loudnessOk) target += kTargetLufs - decodedLufs;
  }

  if (decoded.channels != 2 || decoded.frames != kTotalFrames) {
    std::fprintf(stderr, "decoded %d channels, %d frames; expected 2 and %lld\n", decoded.channels, decoded.frames,
                 static_cast<long long>(kTotalFrames));
    return 1;
  }
  if (decoded.peakInt16 > kPeakLimitInt16) {
    std::fprintf(stderr, "decoded peak %d exceeds %d\n", decoded.peakInt16, kPeakLimitInt16);
    return 1;
  }
  if (std::fabs(decodedLufs - kTargetLufs) > 1.0) {
    std::fprintf(stderr, "decoded loudness %.2f LUFS is off target\n", decodedLufs);
    return 1;
  }

  ReportSections(song, decoded.audio);
  ReportMeasurements(song, decoded.audio, limiter.gain);
  std::printf("result: sample peak %.2f dBFS (%d), true peak %.2f dBTP, integrated %.2f LUFS\n",
              ToDb(decoded.peakInt16 / 32768.0), decoded.peakInt16, ToDb(decodedTruePeak), decodedLufs);
  std::printf("result: %d frames, %d channels, %.3f s, %zu bytes (%.1f kbit/s)\n", decoded.frames, decoded.channels,
              decoded.frames / double(kSampleRate), file.size(),
              file.size() * 8.0 / (decoded.frames / double(kSampleRate)) / 1000.0);
  tools::WriteFileOrDie(outputPath, file);
  std::printf("done in %.1f s\n", Seconds(t0));
  return 0;
}
