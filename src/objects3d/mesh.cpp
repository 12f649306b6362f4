// mesh.cpp — loading ObjectFile images into a Mesh and the mesh operations.
#include "objects3d/mesh.h"

#include <algorithm>

#include "objects3d/math3d.h"
#include "raster/fixed_point.h"

namespace orbit {
namespace {

constexpr std::size_t kHeaderBytes = 14;  // magic, L, N
constexpr std::size_t kEntryBytes = 8;    // one vertex or face entry

std::uint16_t ReadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::int16_t ReadI16(const std::uint8_t* p) { return static_cast<std::int16_t>(ReadU16(p)); }
std::uint32_t ReadU32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

// The face counter is 16-bit but the table holds kMeshCapacity faces: loops
// over a hand-edited record never run past it.
int FaceLimit(const Mesh& mesh) { return std::min<int>(mesh.faceCount, kMeshCapacity); }

}  // namespace

bool LoadObject(Mesh* mesh, const std::uint8_t* image, std::size_t length) {
  // Check everything before touching the mesh: every byte read lies inside the
  // image, the counts fit the tables and every corner names a loaded vertex.
  // On refusal the tables stay as they were but the mesh is marked not ready,
  // so a record its owner meant to replace is never drawn half-trusted.
  const auto refuse = [mesh] {
    mesh->ready = 0;
    return false;
  };
  if (image == nullptr || length < kHeaderBytes) return refuse();
  const std::size_t vertexBlockBytes = ReadU32(image + 8);
  const std::size_t entryCount = ReadU16(image + 12);  // N, terminator included
  if (entryCount == 0 || entryCount - 1 > static_cast<std::size_t>(kMeshCapacity)) return refuse();
  const std::size_t vertexCount = entryCount - 1;
  if (kHeaderBytes + kEntryBytes * vertexCount > length) return refuse();

  const std::size_t faceCountOffset = kHeaderBytes + vertexBlockBytes;
  if (faceCountOffset + 4 > length) return refuse();
  const std::size_t faceCount = ReadU32(image + faceCountOffset) & 0xFFFF;
  if (faceCount > static_cast<std::size_t>(kMeshCapacity)) return refuse();
  const std::uint8_t* faceEntries = image + faceCountOffset + 4;
  if (faceCountOffset + 4 + kEntryBytes * faceCount > length) return refuse();

  for (std::size_t f = 0; f < faceCount; ++f) {
    const std::uint8_t* entry = faceEntries + kEntryBytes * f;
    for (int corner = 0; corner < 3; ++corner) {
      const std::int32_t stored = ReadI16(entry + 2 * corner);
      if (stored < 0 || static_cast<std::size_t>(stored) >= vertexCount) return refuse();
    }
  }

  const std::uint8_t* vertexEntries = image + kHeaderBytes;
  for (std::size_t i = 0; i < vertexCount; ++i) {
    const std::uint8_t* entry = vertexEntries + kEntryBytes * i;
    MeshVertex& v = mesh->vertices[i + 1];
    v.x = ReadI16(entry);
    v.y = ReadI16(entry + 2);
    v.z = ReadI16(entry + 4);
    v.tag = ReadU16(entry + 6);
  }
  for (std::size_t f = 0; f < faceCount; ++f) {
    const std::uint8_t* entry = faceEntries + kEntryBytes * f;
    MeshFace& face = mesh->faces[f + 1];
    face.a = ReadI16(entry) + 1;
    face.b = ReadI16(entry + 2) + 1;
    face.c = ReadI16(entry + 4) + 1;
    face.material = ReadI16(entry + 6);
    face.ua = face.va = face.ub = face.vb = face.uc = face.vc = 0;
    face.edgeAB = face.edgeBC = face.edgeCA = 1;
  }
  mesh->vertexCount = static_cast<std::uint16_t>(vertexCount);
  mesh->faceCount = static_cast<std::uint16_t>(faceCount);
  if (vertexCount != 0) mesh->ready = 1;
  return true;
}

void SetFaceUVFlipped(Mesh* mesh, const std::uint8_t* table) {
  // v is stored mirrored: (-v) & 0xFF of the byte read as signed (85 -> 171, 128 -> 128).
  const auto flip = [](std::uint8_t t) { return (-static_cast<std::int32_t>(static_cast<std::int8_t>(t))) & 0xFF; };
  const int faces = FaceLimit(*mesh);
  for (int f = 1; f <= faces; ++f) {
    const std::uint8_t* t = table + 6 * (f - 1);
    MeshFace& face = mesh->faces[f];
    face.ua = t[0];
    face.va = flip(t[1]);
    face.ub = t[2];
    face.vb = flip(t[3]);
    face.uc = t[4];
    face.vc = flip(t[5]);
  }
}

void ScrollFaceUV(Mesh* mesh, std::int8_t du, std::int8_t dv, std::int32_t firstFace) {
  const int faces = FaceLimit(*mesh);
  const auto step = [](std::int32_t c, std::int32_t d) { return WrapAdd(c, d) & 0xFF; };
  for (int f = std::max(firstFace, 1); f <= faces; ++f) {
    MeshFace& face = mesh->faces[f];
    face.ua = step(face.ua, du);
    face.va = step(face.va, dv);
    face.ub = step(face.ub, du);
    face.vb = step(face.vb, dv);
    face.uc = step(face.uc, du);
    face.vc = step(face.vc, dv);
  }
}

void ReplaceMaterial(Mesh* mesh, std::int32_t from, std::int32_t to) {
  const int faces = FaceLimit(*mesh);
  for (int f = 1; f <= faces; ++f) {
    if (mesh->faces[f].material == from) mesh->faces[f].material = to;
  }
}

void ScaleVertices(Mesh* mesh, std::int32_t tag, std::int32_t s) {
  if (mesh->vertexCount > kMeshCapacity - 1) return;
  for (int i = 1; i <= mesh->vertexCount; ++i) {
    MeshVertex& v = mesh->vertices[i];
    if (tag < 0 || v.tag == tag) {
      const Vec3 scaled = Vec3Scale({v.x, v.y, v.z}, s);
      v.x = scaled.x;
      v.y = scaled.y;
      v.z = scaled.z;
    }
  }
}

void SetFaceEdgeFlags(Mesh* mesh, const std::uint8_t* table) {
  const int faces = FaceLimit(*mesh);
  for (int f = 1; f <= faces; ++f) {
    const std::uint8_t* t = table + 3 * (f - 1);
    MeshFace& face = mesh->faces[f];
    face.edgeAB = t[0];
    face.edgeBC = t[1];
    face.edgeCA = t[2];
  }
}

bool AppendMesh(Mesh* mesh, const Mesh& src, std::uint16_t tag) {
  // Counts are taken before anything is written, so appending a mesh to itself works.
  const int baseVertices = mesh->vertexCount;
  const int baseFaces = mesh->faceCount;
  const int addVertices = src.vertexCount;
  const int addFaces = src.faceCount;
  if (baseVertices + addVertices > kMeshCapacity || baseFaces + addFaces > kMeshCapacity) return false;
  for (int i = 1; i <= addVertices; ++i) {
    MeshVertex v = src.vertices[i];
    v.tag = tag;
    mesh->vertices[baseVertices + i] = v;
  }
  for (int j = 1; j <= addFaces; ++j) {
    MeshFace face = src.faces[j];
    face.a = WrapAdd(face.a, baseVertices);
    face.b = WrapAdd(face.b, baseVertices);
    face.c = WrapAdd(face.c, baseVertices);
    mesh->faces[baseFaces + j] = face;
  }
  mesh->vertexCount = static_cast<std::uint16_t>(baseVertices + addVertices);
  mesh->faceCount = static_cast<std::uint16_t>(baseFaces + addFaces);
  if (mesh->vertexCount != 0) mesh->ready = 1;
  return true;
}

}  // namespace orbit
