// player_music.cpp — the embedded song decoded for the start-up: apart from
// player.cpp and start_up.cpp so that what only plays frames (--frame, the
// web page's module) does not carry the song or the music's sample arrays.
#include "content/embedded_assets.h"
#include "player/player.h"

namespace orbit {

namespace {

void BeginSongDecode() {
  const EmbeddedAsset song = EmbeddedSong();
  MusicDecodeBegin(song.data, static_cast<std::int32_t>(song.size), kSampleRate);
}

std::int32_t FinishSongDecode() { return MusicDecodeFinish() ? MusicTotalFrames() : 0; }

std::int32_t DecodeSong() {
  const EmbeddedAsset song = EmbeddedSong();
  const bool decoded = MusicDecode(song.data, static_cast<std::int32_t>(song.size), kSampleRate);
  return decoded ? MusicTotalFrames() : 0;
}

}  // namespace

const StartUpMusic kSongOnWorkers = {BeginSongDecode, FinishSongDecode};
const StartUpMusic kSongHere = {nullptr, DecodeSong};

}  // namespace orbit
