// player_music.cpp — the embedded song decoded for the player: apart from
// player.cpp so that what only plays frames does not carry the music's
// sample arrays.
#include "content/embedded_assets.h"
#include "player/player.h"

namespace orbit {

void BeginMusicDecode() {
  const EmbeddedAsset song = EmbeddedSong();
  MusicDecodeBegin(song.data, static_cast<std::int32_t>(song.size), kSampleRate);
}

bool FinishMusicDecode() {
  const bool decoded = MusicDecodeFinish();
  MusicDecoded(decoded ? MusicTotalFrames() : 0);
  return decoded;
}

bool DecodeMusic() {
  const EmbeddedAsset song = EmbeddedSong();
  const bool decoded = MusicDecode(song.data, static_cast<std::int32_t>(song.size), kSampleRate);
  MusicDecoded(decoded ? MusicTotalFrames() : 0);
  return decoded;
}

}  // namespace orbit
