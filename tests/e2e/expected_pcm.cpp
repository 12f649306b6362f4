// expected_pcm.cpp — writes the embedded music as the audio device should
// receive it: decoded in one call, every sample scaled by the volume 0.97 and
// truncated toward zero, interleaved left/right, 16-bit little-endian.
// Usage: expected_pcm OUT.raw
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "content/embedded_assets.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: expected_pcm OUT.raw\n");
    return 2;
  }
  const orbit::EmbeddedAsset song = orbit::EmbeddedSong();
  int channels = 0, rate = 0;
  short* pcm = nullptr;
  const int frames =
      stb_vorbis_decode_memory(song.data, static_cast<int>(song.size), &channels, &rate, &pcm);
  if (frames <= 0 || channels != 2) {
    std::fprintf(stderr, "expected_pcm: the embedded music does not decode to stereo\n");
    return 1;
  }
  const float volume = 0.97f;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(frames) * 4);
  for (std::size_t i = 0; i < static_cast<std::size_t>(frames) * 2; ++i) {
    const long double scaled = static_cast<long double>(pcm[i]) / 32767.0L * volume * 32767.0L;
    const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<std::int32_t>(scaled)));
    bytes[2 * i] = static_cast<std::uint8_t>(sample & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
  }
  std::free(pcm);
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "expected_pcm: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
