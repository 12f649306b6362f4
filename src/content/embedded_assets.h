// embedded_assets.h — the files under assets/, carried in the executable as
// read-only data (see embedded_assets.S). Nothing is read from disk.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orbit {

struct EmbeddedAsset {
  const std::uint8_t* data;
  std::size_t size;
};

EmbeddedAsset EmbeddedSong();          // Ogg Vorbis, stereo, 44,100 Hz
EmbeddedAsset CueTicksAsset();         // 104 big-endian uint16 tick positions
EmbeddedAsset EarthCubeAsset();          // ObjectFile, the cube
EmbeddedAsset EarthCubeUVTableAsset();   // 6 bytes per ObjectA face
EmbeddedAsset EarthCubeEdgeFlagsAsset(); // 3 bytes per ObjectA face
EmbeddedAsset EmblemAsset();          // ObjectFile, the emblem
EmbeddedAsset EmblemEdgeFlagsAsset(); // 3 bytes per ObjectB face
EmbeddedAsset EarthTextureAsset();     // stored texture
// Overlay pictures 0..3 (title, credits, greetings 1, greetings 2): 90,000 index
// bytes and a 544-byte stored palette each.
EmbeddedAsset OverlayIndicesAsset(int picture);
EmbeddedAsset OverlayPaletteAsset(int picture);

}  // namespace orbit
