// embedded_assets.cpp — spans over the assets that embedded_assets.S carries.
#include "content/embedded_assets.h"

// Declares the begin and end symbols of one asset with C linkage, so they match the labels
// embedded_assets.S defines; nothing else about an asset is declared.
#define ORBIT_DECLARE_ASSET(name)                           \
  extern "C" const std::uint8_t orbit_asset_##name##_begin[]; \
  extern "C" const std::uint8_t orbit_asset_##name##_end[];

ORBIT_DECLARE_ASSET(music)
ORBIT_DECLARE_ASSET(cue_ticks)
ORBIT_DECLARE_ASSET(object_a)
ORBIT_DECLARE_ASSET(object_a_uv)
ORBIT_DECLARE_ASSET(object_a_edges)
ORBIT_DECLARE_ASSET(object_b)
ORBIT_DECLARE_ASSET(object_b_edges)
ORBIT_DECLARE_ASSET(earth_texture)
ORBIT_DECLARE_ASSET(title_idx)
ORBIT_DECLARE_ASSET(title_pal)
ORBIT_DECLARE_ASSET(credits_idx)
ORBIT_DECLARE_ASSET(credits_pal)
ORBIT_DECLARE_ASSET(greetings1_idx)
ORBIT_DECLARE_ASSET(greetings1_pal)
ORBIT_DECLARE_ASSET(greetings2_idx)
ORBIT_DECLARE_ASSET(greetings2_pal)

namespace orbit {
namespace {

// The size is the distance from the begin label to the end label, so an asset's length comes from
// the data itself and no count is stored.
#define ORBIT_ASSET_SPAN(name) \
  EmbeddedAsset{orbit_asset_##name##_begin,  \
                static_cast<std::size_t>(orbit_asset_##name##_end - orbit_asset_##name##_begin)}

}  // namespace

EmbeddedAsset EmbeddedSong() { return ORBIT_ASSET_SPAN(music); }
EmbeddedAsset CueTicksAsset() { return ORBIT_ASSET_SPAN(cue_ticks); }
EmbeddedAsset EarthCubeAsset() { return ORBIT_ASSET_SPAN(object_a); }
EmbeddedAsset EarthCubeUVTableAsset() { return ORBIT_ASSET_SPAN(object_a_uv); }
EmbeddedAsset EarthCubeEdgeFlagsAsset() { return ORBIT_ASSET_SPAN(object_a_edges); }
EmbeddedAsset EmblemAsset() { return ORBIT_ASSET_SPAN(object_b); }
EmbeddedAsset EmblemEdgeFlagsAsset() { return ORBIT_ASSET_SPAN(object_b_edges); }
EmbeddedAsset EarthTextureAsset() { return ORBIT_ASSET_SPAN(earth_texture); }

// Indices 0 to 3 are the title, credits, greetings 1 and greetings 2. Any other index gives a null
// pointer of size 0, which the content build's size checks refuse.
EmbeddedAsset OverlayIndicesAsset(int picture) {
  switch (picture) {
    case 0: return ORBIT_ASSET_SPAN(title_idx);
    case 1: return ORBIT_ASSET_SPAN(credits_idx);
    case 2: return ORBIT_ASSET_SPAN(greetings1_idx);
    case 3: return ORBIT_ASSET_SPAN(greetings2_idx);
    default: return EmbeddedAsset{nullptr, 0};
  }
}

// Uses the same numbering as OverlayIndicesAsset. An out-of-range index gives size 0, smaller than
// a Palette565, so ConvertPictures never copies from it.
EmbeddedAsset OverlayPaletteAsset(int picture) {
  switch (picture) {
    case 0: return ORBIT_ASSET_SPAN(title_pal);
    case 1: return ORBIT_ASSET_SPAN(credits_pal);
    case 2: return ORBIT_ASSET_SPAN(greetings1_pal);
    case 3: return ORBIT_ASSET_SPAN(greetings2_pal);
    default: return EmbeddedAsset{nullptr, 0};
  }
}

}  // namespace orbit
