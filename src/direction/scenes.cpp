// scenes.cpp — scene set-up and the emblem scene's frame: the tumbling emblem
// with the Earth cube over dark blue, a text picture or the fade on top.
#include "direction/direction.h"

namespace orbit {

namespace {

void SetUpEarthTextureScene() {
  if (direction.resources.earthTexture) SetTexture(direction.resources.earthTexture->texel);
  BuildObjectShadeRamp(&direction.objectShadeRamp);
}

void SetUpEmblemScene() {
  DirectionState& d = direction;
  // Object 0 turns once in 32.8 s about y, 21.8 s about x, 9.4 s about z;
  // object 1, carried by object 0, adds its own turn and rolls backwards.
  d.angleY[0] = 16384; d.angleX[0] = 0; d.angleZ[0] = 0;
  d.speedY[0] = 2;     d.speedX[0] = 3; d.speedZ[0] = 7;
  d.angleY[1] = 16384; d.angleX[1] = 0; d.angleZ[1] = 0;
  d.speedY[1] = 2;     d.speedX[1] = 3; d.speedZ[1] = -1;
}

}  // namespace

void SceneSetup(std::int32_t index, std::int32_t subMode) {
  if (index < 0 || index >= kSceneCount) return;
  if (direction.sceneReady[index] == 0) {
    if (index == kEarthTextureScene) SetUpEarthTextureScene();
    if (index == kEmblemScene) SetUpEmblemScene();
  }
  direction.subMode = subMode;
  direction.sceneReady[index] = 1;
}

void RenderEmblemScene(std::int32_t /*elapsed*/) {
  EmblemSceneStep();
  DrawEmblemScene();
}

void EmblemSceneStep() {
  DirectionState& d = direction;
  TiltByCamera(d.transformSet, kCameraTiltedObjects);
  // The fade level the drawing reads is not changed by this flag: the next
  // animation step raises it.
  if (d.subMode == kFadeSubMode) d.fadeActive = 1;
}

void DrawEmblemScene() {
  const DirectionState& d = direction;
  FillRenderTarget(Framebuffer, kBackgroundColour);
  // Every piece of raster state the frame draws with is set here, so the
  // frame does not depend on what was drawn before it.
  if (d.resources.earthTexture) SetTexture(d.resources.earthTexture->texel);
  ApplySceneRaster(&d.objectShadeRamp);
  if (d.resources.emblemWithCube) DrawSceneMesh(*d.resources.emblemWithCube, d.transformSet);

  if (d.subMode >= 1 && d.subMode <= 4) {
    const OverlayPicture& picture = d.resources.pictures[d.subMode - 1];
    if (picture.indices && picture.palette) DrawOverlayPicture(Framebuffer, picture);
  } else if (d.subMode == kFadeSubMode) {
    FadeRenderTarget(Framebuffer, static_cast<std::uint16_t>(d.fadeLevel >> 2));
  }
}

}  // namespace orbit
