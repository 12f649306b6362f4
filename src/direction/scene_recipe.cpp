// scene_recipe.cpp — how the emblem and the Earth cube are made and drawn.
#include "direction/direction.h"

namespace orbit {

namespace {

// Material modes of the emblem with the cube; the other materials are not used.
struct MaterialSetting {
  std::int32_t mode, material;
};
constexpr MaterialSetting kSceneMaterials[] = {
    {kModeOutlined, 0}, {kModeTextured, kCubeMaterial}, {kModeOutlined, 2},
    {kModeOutlined, 3}, {kModeOutlined, 4},             {kModeOutlined, 5},
    {kModeFlat, kEmblemCapMaterial}, {kModeOutlined, kEmblemSideMaterial},
};

// A face table applies only when it covers every face of the mesh.
bool CoversFaces(std::span<const std::uint8_t> table, const Mesh& mesh, std::size_t bytesPerFace) {
  return table.size() >= bytesPerFace * mesh.faceCount;
}

}  // namespace

void BuildObjectShadeRamp(ShadeRamp* ramp) { BuildShadeRamp(kObjectRampFrom, kObjectRampTo, ramp); }

void ApplySceneRaster(const ShadeRamp* ramp) {
  SetDepthLimits(kSceneFarLimit, kSceneNearLimit);
  for (const MaterialSetting& s : kSceneMaterials) SetMaterialMode(s.mode, s.material);
  SetShadeRamp(ramp);
}

void TiltByCamera(Matrix4* transforms, int count) {
  // The quaternion is normalised afresh from its constant, so one matrix serves all.
  Quat q = kSceneCameraQuat;
  Matrix4 camera;
  QuatToMatrixTransposed(&camera, &q);
  for (int i = 0; i < count; ++i) {
    Matrix4 tilted;
    MatrixMultiply(&tilted, camera, transforms[i]);
    transforms[i] = tilted;
  }
}

void DrawSceneMesh(const Mesh& mesh, const Matrix4* transformSet) {
  DrawMesh(mesh, transformSet, kSceneCentreX, kSceneCentreY, kSceneScaleShift);
}

bool PrepareEarthCube(Mesh* cube, std::span<const std::uint8_t> object, std::span<const std::uint8_t> uvTable,
                      std::int32_t scale) {
  if (!LoadObject(cube, object.data(), object.size())) return false;
  if (CoversFaces(uvTable, *cube, 6)) SetFaceUVFlipped(cube, uvTable.data());
  ScrollFaceUV(cube, 0, -2, 1);
  ScaleVertices(cube, -1, scale);
  for (int f = 1; f <= cube->faceCount; ++f) {
    cube->faces[f].material = cube->faces[f].material > 0 ? 2 : kCubeMaterial;
  }
  return true;
}

bool PrepareEmblemWithCube(Mesh* emblem, std::span<const std::uint8_t> object,
                           std::span<const std::uint8_t> edgeFlags, const Mesh& cube) {
  if (!LoadObject(emblem, object.data(), object.size())) return false;
  // In this order, so no face is renamed twice.
  ReplaceMaterial(emblem, 0, kEmblemCapMaterial);
  ReplaceMaterial(emblem, 1, kEmblemSideMaterial);
  ScaleVertices(emblem, -1, kEmblemScale);
  if (CoversFaces(edgeFlags, *emblem, 3)) SetFaceEdgeFlags(emblem, edgeFlags.data());
  // Last, so the cube keeps its own scale, materials and texture coordinates.
  AppendMesh(emblem, cube, kEarthCubeTag);
  return true;
}

}  // namespace orbit
