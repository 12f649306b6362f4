// earth_cube_gen — writes the Earth texture and the cube object with its uv
// table and edge flags, or previews of the committed files.
//
//   earth_cube_gen assets [earth.jpg]            (run from the project root)
//   earth_cube_gen previews DIR [earth.jpg]
#define ORBIT_TOOLS_PNG_IMPLEMENTATION
#include <cstdio>
#include <cstring>
#include <string>

#include "asset_io.h"
#include "earth_texture.h"
#include "object_a.h"
#include "previews.h"

namespace {

// Picture read by both modes when no path is given on the command line.
constexpr const char* kDefaultSource = "/usr/share/xplanet/images/earth.jpg";

// Exit code 2 marks a command-line mistake, apart from the 1 returned when the committed assets
// are stale.
int Usage() {
  std::fprintf(stderr, "usage: earth_cube_gen assets [earth.jpg] | previews DIR [earth.jpg]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tools::earthcube;
  if (argc < 2) return Usage();
  std::string mode = argv[1];
  // Both modes build the cube afresh and check it first; CheckCubeOrDie exits on the first fault,
  // so a bad cube never reaches the files or the previews.
  tools::earthcube::CubeObject cube = BuildCube();
  CheckCubeOrDie(cube);

  if (mode == "assets") {
    SourceImage source(argc > 2 ? argv[2] : kDefaultSource);
    QuantStats st;
    EarthTexture texture = BuildEarthTexture(source, &st);
    // The background share is taken over all 65536 texels of the 256 x 256 texture.
    std::printf("texture: %d earth texels, %d background (%.1f %%)\n", st.earthTexels, st.backgroundTexels,
                100.0 * st.backgroundTexels / 65536);
    std::printf("quantisation error (OKLab x100): mean %.2f, p99 %.2f, max %.2f; any-RGB565 floor: mean %.2f, p99 %.2f\n",
                st.meanError, st.p99Error, st.maxError, st.meanError565, st.p99Error565);
    std::printf("ocean: %d texels, %d palette colours, mean error %.2f (any-RGB565 floor %.2f)\n", st.oceanTexels,
                st.oceanColours, st.oceanMeanError, st.oceanMeanError565);
    tools::Bytes uv = UVTableBytes(cube);
    // Runs before any file is written and exits on failure, so a failing mapping leaves the
    // committed assets as they were. The relative paths below need the project root as the working
    // directory.
    CheckMappingOrDie(cube, uv, texture, source);
    tools::WriteFileOrDie("assets/earth_texture.bin", StoredTextureBytes(texture));
    tools::WriteFileOrDie("assets/object_a.bin", ObjectFileBytes(cube));
    tools::WriteFileOrDie("assets/object_a_uv.bin", uv);
    tools::WriteFileOrDie("assets/object_a_edges.bin", EdgeFlagBytes(cube));
    return 0;
  }
  // "previews" without DIR falls through to Usage.
  if (mode == "previews" && argc > 2) {
    std::string dir = argv[2];
    SourceImage source(argc > 3 ? argv[3] : kDefaultSource);
    // Previews show the committed files; they must be the ones this tool makes.
    EarthTexture texture = ParseStoredTexture(tools::ReadFileOrDie("assets/earth_texture.bin"));
    tools::Bytes uv = tools::ReadFileOrDie("assets/object_a_uv.bin");
    // The object, uv and edge files are compared byte for byte with this run's output; the texture
    // is only parsed, not rebuilt.
    if (tools::ReadFileOrDie("assets/object_a.bin") != ObjectFileBytes(cube) || uv != UVTableBytes(cube) ||
        tools::ReadFileOrDie("assets/object_a_edges.bin") != EdgeFlagBytes(cube)) {
      std::fprintf(stderr, "assets/object_a*.bin differ from this generator's output: run the asset target\n");
      return 1;
    }
    // Since uv equals the generated table here, this measures the committed texture against the
    // source picture.
    CheckMappingOrDie(cube, uv, texture, source);
    WriteTexturePreviews(texture, dir);
    WriteWireframePreview(cube, dir);
    WriteTexturedCubePreview(cube, uv, texture, dir);
    return 0;
  }
  return Usage();
}
