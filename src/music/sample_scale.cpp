// sample_scale.cpp — the arithmetic of every played sample, and the table
// that plays it. Apart from song.cpp so that what needs only the scaling (the
// web page's decoder) links no sample arrays.
#include <cstring>

#include "music/music_internal.h"

namespace orbit {

float MusicVolume = 0.97f;

namespace {

// ScaleSample's answer for every 16-bit sample, indexed by the sample's bits
// read as unsigned, for the volume it was made for. The extended-precision
// arithmetic is slow where long double is emulated (WebAssembly: about 250 ns
// a sample, seconds for the song); the table gives the same samples from one
// load each.
struct ScaledSampleTable {
  std::int16_t samples[65536];
  std::uint32_t volumeBits;  // MusicVolume's bits when it was made
  bool made;
};
ScaledSampleTable SampleTable{};

}  // namespace

std::int16_t ScaleSample(std::int16_t sample) {
  long double value = static_cast<long double>(sample) / static_cast<long double>(kSampleScale);
  value *= static_cast<long double>(MusicVolume);
  value *= static_cast<long double>(kSampleScale);
  return static_cast<std::int16_t>(static_cast<std::int32_t>(value));  // toward zero
}

const std::int16_t* ScaledSamples() {
  std::uint32_t volumeBits;  // std::bit_cast is missing from emscripten's library
  std::memcpy(&volumeBits, &MusicVolume, sizeof volumeBits);
  if (!SampleTable.made || SampleTable.volumeBits != volumeBits) {
    for (std::int32_t bits = 0; bits < 65536; ++bits) {
      SampleTable.samples[bits] = ScaleSample(static_cast<std::int16_t>(bits));  // modulo 2^16
    }
    SampleTable.volumeBits = volumeBits;
    SampleTable.made = true;
  }
  return SampleTable.samples;
}

}  // namespace orbit
