// vorbis_io.cpp — libvorbisenc encoder and the stb_vorbis decoder (compiled
// into this file: the Debian header carries the whole implementation).
#include "vorbis_io.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <stb_vorbis.h>

namespace music {
namespace {

// Copies the page's header bytes and then its body bytes onto the output. The page points into the
// stream's own buffers, so it is copied before the next stream call.
void Append(std::vector<std::uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<std::uint8_t> EncodeVorbis(const StereoBuffer& audio, float quality) {
  vorbis_info info;
  vorbis_info_init(&info);
  // Two channels at kSampleRate in quality-based VBR mode; a failed set-up ends the process.
  if (vorbis_encode_init_vbr(&info, 2, kSampleRate, quality) != 0) {
    std::fprintf(stderr, "vorbis: encoder set-up failed\n");
    std::exit(1);
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_comment_add_tag(&comment, "TITLE", "orbit565");

  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 0x4F524231);  // fixed serial number

  std::vector<std::uint8_t> out;
  ogg_page page;
  ogg_packet packet;
  {
    // The three Vorbis header packets are flushed onto pages of their own before any audio packet
    // is queued, so the audio starts on a fresh page.
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    while (ogg_stream_flush(&stream, &page) != 0) Append(out, page);
  }

  // Takes each block the analyser has ready, runs it through the bitrate manager and queues the
  // resulting packets. pageout only returns full pages, so the final flush emits the partly filled
  // one.
  auto drain = [&] {
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) Append(out, page);
      }
    }
  };

  constexpr std::size_t kChunk = 4096;
  const std::size_t frames = audio.Frames();
  // Feeds the encoder in chunks of at most 4096 frames; 10000 frames go in as 4096, 4096 and 1808.
  for (std::size_t start = 0; start < frames; start += kChunk) {
    const std::size_t n = std::min(kChunk, frames - start);
    float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
    std::memcpy(buffer[0], audio.left.data() + start, n * sizeof(float));
    std::memcpy(buffer[1], audio.right.data() + start, n * sizeof(float));
    vorbis_analysis_wrote(&dsp, static_cast<int>(n));
    drain();
  }
  vorbis_analysis_wrote(&dsp, 0);  // end of stream: the last page carries the exact length
  drain();
  while (ogg_stream_flush(&stream, &page) != 0) Append(out, page);

  // Encoder state is released in reverse order of set-up.
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

Decoded DecodeVorbis(const std::vector<std::uint8_t>& file) {
  Decoded d;
  int rate = 0;
  short* pcm = nullptr;
  // Returns frames per channel and interleaved 16-bit samples in a buffer that is released with
  // free below.
  d.frames = stb_vorbis_decode_memory(file.data(), static_cast<int>(file.size()), &d.channels, &rate, &pcm);
  if (d.frames <= 0 || !pcm || d.channels < 1) {
    std::fprintf(stderr, "stb_vorbis: cannot decode the file\n");
    std::exit(1);
  }
  const std::size_t frames = static_cast<std::size_t>(d.frames);
  d.audio.left.resize(frames);
  d.audio.right.resize(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const int l = pcm[i * static_cast<std::size_t>(d.channels)];
    // For a mono file both sides read channel 0; only the first two channels of a wider file are
    // kept.
    const int r = pcm[i * static_cast<std::size_t>(d.channels) + (d.channels > 1 ? 1 : 0)];
    d.peakInt16 = std::max({d.peakInt16, std::abs(l), std::abs(r)});
    // Dividing by 32768 maps -32768..32767 onto -1.0 to just under 1.0.
    d.audio.left[i] = static_cast<float>(l / 32768.0);
    d.audio.right[i] = static_cast<float>(r / 32768.0);
  }
  std::free(pcm);
  return d;
}

}  // namespace music
