// vorbis_io.h — Ogg Vorbis encoding (libvorbisenc) and decoding (stb_vorbis)
// of stereo 44,100 Hz float audio.
#pragma once

#include <cstdint>
#include <vector>

#include "mixdown.h"

namespace music {

// Encodes every frame of `audio` (VBR at `quality`, -0.1..1.0) into one Ogg
// stream with a fixed serial number, so equal input gives equal bytes.
std::vector<std::uint8_t> EncodeVorbis(const StereoBuffer& audio, float quality);

struct Decoded {
  int channels = 0;
  int frames = 0;      // as returned by stb_vorbis_decode_memory
  StereoBuffer audio;  // samples / 32768
  int peakInt16 = 0;   // largest |sample| in the 16-bit output
};

// Decodes with stb_vorbis_decode_memory, the decoder the demo uses.
Decoded DecodeVorbis(const std::vector<std::uint8_t>& file);

}  // namespace music
