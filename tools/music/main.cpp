// music_gen — composes the demo's soundtrack, renders it with FluidSynth,
// masters it to -14 LUFS with peaks under -1 dBFS and writes assets/music.ogg.
//
//   music_gen [output.ogg] [soundfont.sf2]
//
// Deterministic: no randomness beyond a fixed-seed generator, FluidSynth runs
// offline on one thread and the Ogg stream has a fixed serial number, so each
// run writes the same bytes.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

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

const char* kStemNames[kChannels + kReturns] = {"lead", "lead2", "arp",   "pad",  "strings", "bass",
                                                "sub",  "bells", "keys",  "drums", "fx",     "choir",
                                                "brass", "riser", "arp2", "-",    "reverb", "chorus",
                                                "delay"};

void PrintStemLevels(const Song& song, const StemLevels& levels) {
  std::printf("stem levels (dBFS RMS before mastering):\n%-13s", "");
  for (int c = 0; c < kChannels + kReturns; ++c)
    if (c != 15) std::printf("%8s", kStemNames[c]);
  std::printf("\n");
  for (std::size_t s = 0; s < song.sections.size(); ++s) {
    std::printf("%-13s", song.sections[s].name);
    for (int c = 0; c < kChannels + kReturns; ++c) {
      if (c == 15) continue;
      const double ms = levels.meanSquare[s][static_cast<std::size_t>(c)];
      if (ms < 1e-12) std::printf("%8s", ".");
      else std::printf("%8.1f", 10.0 * std::log10(ms));
    }
    std::printf("\n");
  }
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
  std::printf("score: %zu events, %zu kicks; grid tempo %.3f BPM (kick interval %lld frames = %.3f s)\n",
              song.events.size(), song.kicks.size(), gridBpm, static_cast<long long>(kickInterval),
              static_cast<double>(kickInterval) / kSampleRate);
  std::printf("first downbeat (bar 1) at %.3f s; sections:\n", BarSeconds(1));
  for (const Section& s : song.sections)
    std::printf("  %-13s bars %3d..%3d  %7.2f s .. %7.2f s\n", s.name, s.firstBar, s.endBar - 1,
                s.firstBar == 0 ? 0.0 : BarSeconds(s.firstBar), std::min(BarSeconds(s.endBar), kTotalFrames / double(kSampleRate)));

  StemLevels levels;
  const StereoBuffer mix = RenderMix(song, soundfont, &levels);
  std::printf("rendered %zu frames in %.1f s; raw mix peak %.2f dBFS, %.2f LUFS\n", mix.Frames(), Seconds(t0),
              ToDb(SamplePeak(mix)), IntegratedLoudness(mix));
  PrintStemLevels(song, levels);

  MasterSettings settings;
  settings.ceiling = std::pow(10.0, -2.0 / 20.0);
  settings.gainDb = kTargetLufs - IntegratedLoudness(mix);
  double target = kTargetLufs;
  std::vector<std::uint8_t> file;
  Decoded decoded;
  double decodedLufs = 0.0, decodedTruePeak = 0.0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    LimiterStats limiter;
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

  const double audioBpm = AudioTempo(decoded.audio, BarSeconds(16), BarSeconds(97));
  std::printf("result: tempo %.2f BPM (grid), %.2f BPM (measured from the audio, bars 16..96)\n", gridBpm, audioBpm);
  std::printf("result: sample peak %.2f dBFS (%d), true peak %.2f dBTP, integrated %.2f LUFS\n",
              ToDb(decoded.peakInt16 / 32768.0), decoded.peakInt16, ToDb(decodedTruePeak), decodedLufs);
  std::printf("result: %d frames, %d channels, %.3f s, %zu bytes (%.1f kbit/s)\n", decoded.frames, decoded.channels,
              decoded.frames / double(kSampleRate), file.size(),
              file.size() * 8.0 / (decoded.frames / double(kSampleRate)) / 1000.0);
  tools::WriteFileOrDie(outputPath, file);
  std::printf("done in %.1f s\n", Seconds(t0));
  return 0;
}
