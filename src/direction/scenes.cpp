// scenes.cpp — scene set-up and the scene-3 frame: the tumbling emblem with
// the Earth cube over dark blue, a text picture or the fade on top.
#include "direction/direction.h"

namespace orbit {

namespace {

constexpr std::int32_t kSceneThree = 3;
constexpr std::int32_t kSceneFive = 5;

// The camera's fixed tilt: a quarter turn about x (equal w and x magnitudes).
constexpr Quat kCameraQuat = {-16384, 16384, 0, 0};

constexpr std::int32_t kFarLimit = -20000;
constexpr std::int32_t kNearLimit = 2100;
constexpr std::int32_t kCentreX = kFrameWidth - kFrameWidth / 2;  // 200
constexpr std::int32_t kCentreY = (kVisibleRows / 18) * 10;       // 120
constexpr std::int32_t kScaleShift = 10;
constexpr std::int32_t kFadeSubMode = 99;

// Material modes of the scene's object: material 1 is the textured cube,
// 6 the emblem's caps (flat, brightest ramp entry), 7 its sides (flat and
// outlined). The other materials are not used by the object.
struct MaterialSetting {
  std::int32_t mode, material;
};
constexpr MaterialSetting kSceneMaterials[] = {
    {8, 0}, {0, 1}, {8, 2}, {8, 3}, {8, 4}, {8, 5}, {6, 6}, {8, 7},
};

void SetUpSceneFive() {
  if (Direction.resources.earthTexture) SetTextureB(Direction.resources.earthTexture->texel);
  BuildShadeRamp(0x08A2, 0xEE8B, &Direction.objectShadeRamp);
}

void SetUpSceneThree() {
  DirectionState& d = Direction;
  // Object 0 turns once in 32.8 s about y, 21.8 s about x, 9.4 s about z;
  // object 1, carried by object 0, adds its own turn and rolls backwards.
  d.angleA[0] = 16384; d.angleB[0] = 0; d.angleC[0] = 0;
  d.speedA[0] = 2;     d.speedB[0] = 3; d.speedC[0] = 7;
  d.angleA[1] = 16384; d.angleB[1] = 0; d.angleC[1] = 0;
  d.speedA[1] = 2;     d.speedB[1] = 3; d.speedC[1] = -1;
}

}  // namespace

void SceneSetup(std::int32_t index, std::int32_t subMode) {
  if (index < 0 || index >= kSceneCount) return;
  if (Direction.sceneReady[index] == 0) {
    if (index == kSceneFive) SetUpSceneFive();
    if (index == kSceneThree) SetUpSceneThree();
  }
  Direction.subMode = subMode;
  Direction.sceneReady[index] = 1;
}

void RenderSceneThree(std::int32_t /*elapsed*/) {
  DirectionState& d = Direction;

  // The camera's tilt on the matrices of objects 0..3 (the quaternion is
  // normalised afresh from its constant, so one matrix serves all four).
  Quat q = kCameraQuat;
  Matrix4 camera;
  QuatToMatrixTransposed(&camera, &q);
  for (int i = 0; i < 4; ++i) {
    Matrix4 tilted;
    MatrixMultiply(&tilted, camera, d.transformSet[i]);
    d.transformSet[i] = tilted;
  }

  FillRenderTarget(Framebuffer, kBackgroundColour);
  // Every piece of raster state the frame draws with is set here, so the
  // frame does not depend on what was drawn before it.
  if (d.resources.earthTexture) SetTextureB(d.resources.earthTexture->texel);
  SetDepthLimits(kFarLimit, kNearLimit);
  for (const MaterialSetting& s : kSceneMaterials) SetMaterialMode(s.mode, s.material);
  SetShadeRamp(&d.objectShadeRamp);
  if (d.resources.object) DrawMesh(*d.resources.object, d.transformSet, kCentreX, kCentreY, kScaleShift);

  if (d.subMode >= 1 && d.subMode <= 4) {
    const OverlayPicture& picture = d.resources.pictures[d.subMode - 1];
    if (picture.indices && picture.palette) DrawOverlayPicture(Framebuffer, picture);
  } else if (d.subMode == kFadeSubMode) {
    d.fadeActive = 1;
    FadeRenderTarget(Framebuffer, static_cast<std::uint16_t>(d.fadeLevel >> 2));
  }
}

}  // namespace orbit
