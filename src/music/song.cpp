// song.cpp — decoding the music into the two sample arrays, and the sample
// arithmetic of playing them (each sample's scaling is in sample_scale.cpp).
// No audio backend here: the stream lives in portaudio_output.cpp, and
// outputs that pull samples call MusicPull.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "music/music_internal.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

namespace orbit {

SongState loadedSong;

namespace {

// Frames of `left` and `right` written by earlier decodes: a later, shorter
// decode clears the tail it leaves behind. Storage that was never written is
// still zero and is left untouched, so it never becomes resident memory.
std::int32_t songHighWater = 0;

// Stereo files decode straight into the two channel arrays: frames
// [from, from + limit) from where `vorbis` stands, or fewer when the stream
// ends first. Returns the frames written.
std::int32_t DecodeStereo(stb_vorbis* vorbis, std::int32_t from, std::int32_t limit) {
  std::int32_t frames = 0;
  while (frames < limit) {
    short* channels[2] = {loadedSong.left + from + frames, loadedSong.right + from + frames};
    const int n = stb_vorbis_get_samples_short(vorbis, 2, channels, limit - frames);
    if (n <= 0) break;
    frames += n;
  }
  return frames;
}

// Any other channel count: the interleaved samples are dealt out in turn,
// even ones to `left`, odd ones to `right`. Returns the samples kept.
std::int32_t DecodeInterleaved(stb_vorbis* vorbis, int channels) {
  static short chunk[8192];
  std::int32_t samples = 0;
  while (samples < kDecodeSampleLimit) {
    const int frames = stb_vorbis_get_samples_short_interleaved(vorbis, channels, chunk, 8192);
    if (frames <= 0) break;
    const std::int32_t count = std::min(frames * channels, kDecodeSampleLimit - samples);
    for (std::int32_t k = 0; k < count; ++k, ++samples) {
      std::int16_t* channel = (samples & 1) ? loadedSong.right : loadedSong.left;
      channel[samples >> 1] = chunk[k];
    }
  }
  return samples;
}

// A decode in progress. A stereo stream is decoded in two halves at once
// (DecodePartOf's two parts): `head` from the start up to `middle`, `tail`
// from a seek to `middle` to the end. Vorbis packets decode independently
// apart from the overlap with the previous packet, which the seek decodes
// first, so the two halves join sample for sample into what one decoder
// would have written.
struct DecodeJob {
  stb_vorbis* head = nullptr;
  stb_vorbis* tail = nullptr;
  int channels = 0;
  std::int32_t sampleRate = 0;
  std::int32_t middle = 0;        // 0: no split
  std::int32_t headCount = 0;     // frames (stereo) or samples (other) the head wrote
  std::int32_t tailFrames = -1;   // frames the tail wrote; -1: its seek failed
  std::thread headThread, tailThread;
  bool pending = false;
  bool opened = false;
};
DecodeJob job;

// Writing 30 MB of fresh samples costs a page fault per 4 KiB, which on
// some machines (virtual ones above all) takes longer than decoding them:
// where the system offers huge pages for such storage, ask for them. Only
// the pages the decode writes become resident either way.
void AdviseHugePages(void* begin, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
  const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(begin) + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(begin) + bytes) & ~(kHugePage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);  // a hint only
#else
  (void)begin;
  (void)bytes;
#endif
}

// Runs `work` on a thread of its own where there are threads; in plain
// WebAssembly, at once on the caller's.
template <typename Work>
void StartWorker(std::thread& thread, Work work) {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  (void)thread;
  work();
#else
  thread = std::thread(work);
#endif
}

void CloseDecoders() {
  if (job.head != nullptr) stb_vorbis_close(job.head);
  if (job.tail != nullptr) stb_vorbis_close(job.tail);
  job.head = nullptr;
  job.tail = nullptr;
}

void EndSong(SongState& song) {
  song.ended.store(1, std::memory_order_relaxed);
  song.finishedFlag.store(1, std::memory_order_release);
}

}  // namespace

void MusicDecodeBegin(const std::uint8_t* data, std::int32_t length, std::int32_t sampleRate) {
  StartDecode(data, length, sampleRate, 2);
}

void StartDecode(const std::uint8_t* data, std::int32_t length, std::int32_t sampleRate, std::int32_t threads) {
  if (job.pending) MusicDecodeFinish();
  job = {};
  job.pending = true;
  static bool advised = false;
  if (!advised) {
    AdviseHugePages(loadedSong.left, sizeof(loadedSong.left));
    AdviseHugePages(loadedSong.right, sizeof(loadedSong.right));
    advised = true;
  }
  job.sampleRate = sampleRate;
  // Both decoders are opened here, one after the other: opening one writes
  // the decoder library's shared CRC table.
  int error = 0;
  job.head = stb_vorbis_open_memory(data, length, &error, nullptr);
  if (job.head == nullptr) return;
  job.opened = true;
  job.channels = stb_vorbis_get_info(job.head).channels;
  if (job.channels == 2 && threads >= 2) {
    job.tail = stb_vorbis_open_memory(data, length, &error, nullptr);
    if (job.tail != nullptr) {
      const auto streamFrames = static_cast<std::int64_t>(stb_vorbis_stream_length_in_samples(job.tail));
      // The second part's start: 0 where the song is decoded in one part.
      job.middle = DecodePartOf(streamFrames, 1, 2).start;
      if (job.middle == 0) {
        stb_vorbis_close(job.tail);
        job.tail = nullptr;
      }
    }
  }
  if (job.channels != 2) {
    StartWorker(job.headThread, [] { job.headCount = DecodeInterleaved(job.head, job.channels); });
  } else if (job.middle == 0) {
    StartWorker(job.headThread, [] { job.headCount = DecodeStereo(job.head, 0, kSongFrameLimit); });
  } else {
    StartWorker(job.headThread, [] { job.headCount = DecodeStereo(job.head, 0, job.middle); });
    StartWorker(job.tailThread, [] {
      if (stb_vorbis_seek(job.tail, static_cast<unsigned>(job.middle)) != 0) {
        job.tailFrames = DecodeStereo(job.tail, job.middle, kSongFrameLimit - job.middle);
      }
    });
  }
}

bool MusicDecodeFinish() {
  if (!job.pending) return false;
  job.pending = false;
  if (job.headThread.joinable()) job.headThread.join();
  if (job.tailThread.joinable()) job.tailThread.join();
  if (!job.opened) return false;

  std::int32_t frames = 0;
  std::int32_t written = 0;  // frames of the arrays this decode wrote
  bool decoded = false;
  if (job.channels != 2) {
    frames = job.headCount / 2;
    written = (job.headCount + 1) / 2;
    decoded = job.headCount > 0;
  } else if (job.middle == 0) {
    frames = written = job.headCount;
    decoded = frames > 0;
  } else {
    frames = job.headCount;
    written = frames;
    if (job.headCount == job.middle) {
      if (job.tailFrames < 0) {
        // The seek failed: the head decoder stands at the middle and goes on.
        job.tailFrames = DecodeStereo(job.head, job.middle, kSongFrameLimit - job.middle);
      }
      frames += job.tailFrames;
      written = frames;
    } else if (job.tailFrames > 0) {
      written = job.middle + job.tailFrames;  // the stream ended before its stated length
    }
    decoded = frames > 0;
  }
  CloseDecoders();
  if (!decoded) return false;

  // Everything from `frames` on reads as silence.
  const std::int32_t dirtyEnd = std::max(songHighWater, written);
  for (std::int32_t i = frames; i < dirtyEnd; ++i) {
    loadedSong.left[i] = 0;
    loadedSong.right[i] = 0;
  }
  songHighWater = frames;

  ScaledSamples();  // made here, before any stream plays, not in its first callback

  const PlayCursor info{0, 0, frames, frames, static_cast<double>(job.sampleRate)};
  loadedSong.decodedInfo = info;
  loadedSong.cursor = info;
  return true;
}

std::int32_t DecodeSplitFrame() { return job.middle; }

bool MusicDecode(const std::uint8_t* data, std::int32_t length, std::int32_t sampleRate) {
  MusicDecodeBegin(data, length, sampleRate);
  return MusicDecodeFinish();
}

void MusicEnd() { EndSong(loadedSong); }

bool MusicFinished() { return loadedSong.finishedFlag.load(std::memory_order_acquire) != 0; }

void RaiseFinished() { loadedSong.finishedFlag.store(1, std::memory_order_release); }

std::int32_t MusicTotalFrames() { return loadedSong.decodedInfo.totalFrames; }

bool MusicPull(std::int16_t* out, std::int32_t frameCount) {
  return PullFrames(loadedSong, out, frameCount) == PullResult::kContinue;
}

void MusicPause() { loadedSong.paused.store(1, std::memory_order_relaxed); }

std::uint32_t MusicMoveTo(std::int32_t frame) {
  static std::uint32_t posted = 0;  // main thread only
  posted = posted == 0xFFFF'FFFFu ? 1 : posted + 1;  // 0 stands for no move
  loadedSong.postedMove.store(MoveRequest(posted, frame), std::memory_order_release);
  return posted;
}

void SetPlayPosition(SongState& song, std::int32_t frame) {
  PlayCursor& cursor = song.cursor;
  const std::int32_t total = cursor.totalFrames;
  const std::int32_t start = std::clamp(frame, 0, total);
  // The silence counts down to the music's first frame: never more than the
  // music is long, so that a far move cannot outlast the run.
  song.leadingSilence = frame < 0 ? static_cast<std::int32_t>(std::min(-std::int64_t{frame}, std::int64_t{total})) : 0;
  cursor.leftPos = start;
  cursor.rightPos = start;
  cursor.framesRemaining = total - start;
  // A song that was about to end plays on; one ended for good (Escape, the
  // run over) stays ended.
  if (song.finishedFlag.load(std::memory_order_acquire) == 0) song.ended.store(0, std::memory_order_relaxed);
}

bool MovePlayPosition(SongState& song) {
  const std::uint64_t move = song.postedMove.exchange(0, std::memory_order_acquire);
  if (move == 0) return false;
  SetPlayPosition(song, static_cast<std::int32_t>(static_cast<std::uint32_t>(move & 0xFFFF'FFFFu)));
  song.paused.store(0, std::memory_order_relaxed);
  song.movesTaken.store(static_cast<std::uint32_t>(move >> 32), std::memory_order_release);
  return true;
}

std::int32_t PlayPosition(const SongState& song) {
  return song.cursor.totalFrames - song.cursor.framesRemaining - song.leadingSilence;
}

PullResult PullFrames(SongState& song, std::int16_t* out, std::int32_t frameCount) {
  PlayCursor& cursor = song.cursor;
  MovePlayPosition(song);

  if (cursor.framesRemaining <= 0 || song.ended.load(std::memory_order_relaxed) == 1) {
    EndSong(song);
    std::fill(out, out + 2 * frameCount, std::int16_t{0});
    return PullResult::kComplete;
  }
  if (song.paused.load(std::memory_order_relaxed) != 0) {
    std::fill(out, out + 2 * frameCount, std::int16_t{0});
    return PullResult::kContinue;
  }
  if (song.leadingSilence > 0) {
    const std::int32_t silent = std::min(song.leadingSilence, frameCount);
    std::fill(out, out + 2 * silent, std::int16_t{0});
    song.leadingSilence -= silent;
    out += 2 * silent;
    frameCount -= silent;
    if (frameCount == 0) return PullResult::kContinue;
  }

  const bool last = cursor.framesRemaining < frameCount;
  const std::int32_t produce = last ? cursor.framesRemaining : frameCount;
  const std::int16_t* scaled = ScaledSamples();
  for (std::int32_t i = 0; i < produce; ++i) {
    out[2 * i] = scaled[static_cast<std::uint16_t>(song.left[cursor.leftPos])];
    out[2 * i + 1] = scaled[static_cast<std::uint16_t>(song.right[cursor.rightPos])];
    if (++cursor.leftPos == kSongCapacity) cursor.leftPos = 0;
    if (++cursor.rightPos == kSongCapacity) cursor.rightPos = 0;
  }

  if (last) {
    std::fill(out + 2 * produce, out + 2 * frameCount, std::int16_t{0});
    cursor.framesRemaining = 0;
    song.ended.store(1, std::memory_order_relaxed);
    return PullResult::kComplete;
  }
  cursor.framesRemaining -= frameCount;
  if (cursor.framesRemaining <= 0) song.ended.store(1, std::memory_order_relaxed);
  return PullResult::kContinue;
}

}  // namespace orbit
