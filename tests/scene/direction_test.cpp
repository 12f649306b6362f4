// Timeline, animation, scene set-up and the content build, on the embedded content.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "content/content.h"
#include "direction/direction.h"

namespace orbit {
namespace {

// Every test shares the global direction, content, raster and Framebuffer state, so each one
// restarts the direction itself instead of relying on an earlier test's run.
class SceneTest : public ::testing::Test {
 protected:
  // Built once for the suite. SecondContentBuildIsIdentical depends on this first build having
  // run, because it snapshots the result before building again.
  static void SetUpTestSuite() { BuildContent(nullptr); }
  // Runs the timeline as the live demo would, a frame every 20 ms up to `ms`.
  static void PlayTo(std::int32_t ms) {
    StartDirection();
    // Frames start at 20 ms and never at 0, so PlayTo(ms) leaves the state of a run that has just
    // shown frame ms. An ms below 20 only restarts the direction.
    for (std::int32_t t = 20; t <= ms; t += 20) DirectionFrame(t, 20);
  }
};

TEST_F(SceneTest, CueLookupHoldsTheLatestPosition) {
  // Each lookup entry holds the latest cue position at or before its tick. For example, tick 550
  // reads 518, and every tick from 3321 to 8191 holds 3321.
  const std::pair<int, int> cases[] = {{0, 0}, {36, 0}, {37, 37}, {67, 37}, {68, 68},
                                       {550, 518}, {3320, 3303}, {3321, 3321}, {8191, 3321}};
  // The tick indexes cueLookup directly, and entry 8191 is read, so the table has at least 8192
  // entries.
  for (auto [tick, code] : cases) EXPECT_EQ(direction.cueLookup[tick], code) << "tick " << tick;
}

TEST_F(SceneTest, SubModeFollowsTheCueEvents) {
  StartDirection();
  const std::pair<std::int32_t, std::int32_t> steps[] = {
      {20, 0},       {1849, 0},     {1850, 0},     {25899, 0},    {25900, 1},   {27550, 1},
      {49799, 1},    {49800, 0},    {51500, 2},    {67500, 0},    {70200, 3},   {115400, 4},
      {155449, 4},   {155450, 0},   {162000, 99},  {167400, 99},
  };
  for (auto [ms, subMode] : steps) {
    // Only the timeline runs here, with nothing drawn. The sub-mode changes exactly at the cue
    // times, as in 25899 giving 0 and 25900 giving 1, while the scene stays 3 throughout.
    TimelineUpdate(ms);
    EXPECT_EQ(direction.sceneIndex, 3) << ms;
    EXPECT_EQ(direction.subMode, subMode) << ms;
  }
}

TEST_F(SceneTest, TicksBeyondTheLookupHoldItsLastEntry) {
  StartDirection();
  // 99 is the last sub-mode. The later times must leave it untouched.
  TimelineUpdate(162000);
  ASSERT_EQ(direction.subMode, 99);
  // 409.6 s and far beyond: no event, nothing read past the table.
  for (std::int32_t ms : {409600, 500000, 2000000000}) {
    TimelineUpdate(ms);
    EXPECT_EQ(direction.subMode, 99);
  }
}

TEST_F(SceneTest, ARepeatedEventOnlyStoresTheSubMode) {
  PlayTo(25900);
  // The angle is taken after the 25900 event's set-up. Codes that repeat at 25920 and 25940 must
  // not run the set-up again.
  const std::int32_t angle = direction.angleY[0];
  TimelineUpdate(25920);  // code 518 still held
  TimelineUpdate(25940);
  EXPECT_EQ(direction.angleY[0], angle);
  EXPECT_EQ(direction.subMode, 1);
  // Setting up the scene that is already current, with a new sub-mode, changes only subMode and
  // keeps the animation.
  SceneSetup(3, 2);
  EXPECT_EQ(direction.angleY[0], angle);
  EXPECT_EQ(direction.subMode, 2);
}

TEST_F(SceneTest, AnimationAdvancesByDelta) {
  StartDirection();
  TimelineUpdate(20);  // sets scene 3 up
  const std::int32_t a = direction.angleY[0], b = direction.angleX[0], c = direction.angleZ[0];
  // One 20 ms step moves object 0's Y, X and Z angles by 40, 60 and 140, and leaves object 1's Z
  // angle at -20.
  AdvanceAnimation(20);
  EXPECT_EQ(direction.angleY[0] - a, 40);
  EXPECT_EQ(direction.angleX[0] - b, 60);
  EXPECT_EQ(direction.angleZ[0] - c, 140);
  EXPECT_EQ(direction.angleZ[1], -20);
}

TEST_F(SceneTest, FadeRunsTo255AndStops) {
  StartDirection();
  direction.fadeActive = 1;
  direction.fadeLevel = 0;
  // Here each 20 ms step raises the level by one: 255 steps reach 255 while fadeActive stays 1,
  // and the next step clears fadeActive.
  for (int i = 0; i < 255; ++i) AdvanceAnimation(20);
  EXPECT_EQ(direction.fadeLevel, 255);
  EXPECT_EQ(direction.fadeActive, 1);
  AdvanceAnimation(20);
  EXPECT_EQ(direction.fadeLevel, 255);
  EXPECT_EQ(direction.fadeActive, 0);
}

TEST_F(SceneTest, ContentBuildMakesTheEmblemWithCube) {
  const Mesh& cube = content.earthCubeMesh;
  ASSERT_EQ(cube.vertexCount, 56);
  ASSERT_EQ(cube.faceCount, 108);
  const std::set<std::int32_t> allowed = {-155, -52, 51, 155};
  // Vertices are numbered from 1, so index 0 is not checked.
  for (int v = 1; v <= 56; ++v) {
    EXPECT_TRUE(allowed.count(cube.vertices[v].x) && allowed.count(cube.vertices[v].y) &&
                allowed.count(cube.vertices[v].z))
        << "vertex " << v;
  }
  const Mesh& object = content.emblemWithCubeMesh;
  ASSERT_TRUE(object.ready);
  ASSERT_EQ(object.vertexCount, 460);
  ASSERT_EQ(object.faceCount, 860);
  // The emblem comes first, with faces 1 to 752 and vertices 1 to 404. The cube follows, with its
  // 108 faces given material 1 and its 56 vertices tagged 1, so its face corners are shifted by
  // 404.
  for (int f = 1; f <= 752; ++f) {
    EXPECT_TRUE(object.faces[f].material == 6 || object.faces[f].material == 7) << f;
  }
  for (int f = 753; f <= 860; ++f) EXPECT_EQ(object.faces[f].material, 1) << f;
  for (int v = 1; v <= 404; ++v) EXPECT_EQ(object.vertices[v].tag, 0) << v;
  for (int v = 405; v <= 460; ++v) EXPECT_EQ(object.vertices[v].tag, 1) << v;
  EXPECT_EQ(object.faces[753].a, cube.faces[1].a + 404);
  EXPECT_EQ(object.faces[753].b, cube.faces[1].b + 404);
  EXPECT_EQ(object.faces[753].c, cube.faces[1].c + 404);
}

// The build converts copies of the stored data, so building again changes nothing.
TEST_F(SceneTest, SecondContentBuildIsIdentical) {
  // memcmp compares the whole ContentState, padding included, so the second build has to write the
  // same bytes.
  std::vector<unsigned char> first(sizeof(ContentState));
  std::memcpy(first.data(), &content, first.size());
  BuildContent(nullptr);
  EXPECT_EQ(std::memcmp(first.data(), &content, first.size()), 0);
}

TEST_F(SceneTest, EarthTextureSceneSetsTheEarthTextureAndRamp) {
  StartDirection();
  // Both sides are pointers, so the raster must point straight at the content's Earth texels.
  EXPECT_EQ(raster.texture, content.earthTexture.texel);
  EXPECT_EQ(direction.objectShadeRamp.entry[0], 0x08A2);
}

// In sub-mode 0 a frame holds the background, the ramp's face colours, the
// line intensities and the Earth texture's colours — nothing else.
TEST_F(SceneTest, SubModeZeroFrameShowsBackgroundAndObject) {
  PlayTo(10000);
  ASSERT_EQ(direction.subMode, 0);
  std::set<std::uint16_t> allowed(std::begin(direction.objectShadeRamp.entry),
                                  std::end(direction.objectShadeRamp.entry));
  allowed.insert(kBackgroundColour);
  allowed.insert(std::begin(content.earthPalette.entry), std::end(content.earthPalette.entry));
  int background = 0;
  for (int i = 0; i < kFramePixels; ++i) {
    ASSERT_TRUE(allowed.count(Framebuffer[i])) << "pixel " << i << " = " << Framebuffer[i];
    background += Framebuffer[i] == kBackgroundColour;
  }
  // The object covers part of the frame, not all of it; the corners are background.
  EXPECT_GT(background, kFramePixels / 3);
  EXPECT_LT(background, kFramePixels);
  EXPECT_EQ(Framebuffer[0], kBackgroundColour);
  EXPECT_EQ(Framebuffer[kFramePixels - 1], kBackgroundColour);
}

// Counts pixels whose colour is one of the title picture's letter colours.
int TitleColourPixels() {
  const Palette565& palette = content.overlayPalettes[0];
  std::set<std::uint16_t> letters;
  // Entries 1 to 14 are the letter colours. Zero is erased so that black pixels are not counted.
  for (int i = 1; i < 15; ++i) letters.insert(palette.entry[i]);
  letters.erase(0);
  int count = 0;
  for (int i = 0; i < kVisiblePixels; ++i) count += letters.count(Framebuffer[i]) ? 1 : 0;
  return count;
}

TEST_F(SceneTest, TitleAppearsAndLeavesOnCue) {
  PlayTo(25880);
  const int before = TitleColourPixels();
  DirectionFrame(25900, 20);
  const int during = TitleColourPixels();
  // The title adds more than 2000 letter pixels. By 49800 the sub-mode is back to 0 and the count
  // has fallen by more than 2000.
  EXPECT_GT(during, before + 2000);
  for (std::int32_t t = 25920; t <= 49800; t += 20) DirectionFrame(t, 20);
  EXPECT_EQ(direction.subMode, 0);
  EXPECT_LT(TitleColourPixels(), during - 2000);
}

TEST_F(SceneTest, FadeEndsInBlack) {
  // 167400 ms lies past the fade, so every visible pixel is 0.
  PlayTo(167400);
  for (int i = 0; i < kVisiblePixels; ++i) ASSERT_EQ(Framebuffer[i], 0) << "pixel " << i;
  // The two rows below the picture are not faded.
  EXPECT_EQ(Framebuffer[kVisiblePixels], kBackgroundColour);
}

}  // namespace
}  // namespace orbit
