// mesh.h — the Mesh record, the ObjectFile format and the mesh operations.
//
// Interface first:
//   LoadObject, SetFaceUVFlipped, ScrollFaceUV, ReplaceMaterial,
//   ScaleVertices, SetFaceEdgeFlags, AppendMesh
//
// ObjectFile (big-endian):
//   0        8 bytes   magic "ZENCAD3D" (not compared)
//   8        uint32    L = 8 * N, byte length of the vertex block
//   12       uint16    N = vertex entries including one terminator (not loaded)
//   14       8 * N     vertex entries: int16 x, y, z, uint16 tag
//   14 + L   uint32    F = face count (low 16 bits kept)
//   18 + L   8 * F     face entries: int16 a, b, c (counted from 0), int16 material
//   total    18 + 8N + 8F bytes
//
// Limits: vertices and faces are numbered from 1; slots 1..8192 exist. Loops
// over faces never go past slot 8192, whatever faceCount says.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orbit {

inline constexpr int kMeshCapacity = 8192;  // vertices 1..8192, faces 1..8192

struct MeshVertex {
  std::int32_t x, y, z;
  std::uint16_t tag;  // selects the TransformSet entry
};

struct MeshFace {
  std::int32_t a, b, c;     // vertex numbers 1..vertexCount
  std::int32_t material;
  std::int32_t ua, va, ub, vb, uc, vc;  // texels of a 256 x 256 texture, kept in 0..255
  std::int32_t edgeAB, edgeBC, edgeCA;  // non-zero: outline drawn for mode-8 faces
};
static_assert(sizeof(MeshFace) == 13 * 4);

struct Mesh {
  MeshVertex vertices[kMeshCapacity + 1];  // slot 0 unused
  MeshFace faces[kMeshCapacity + 1];       // slot 0 unused
  std::uint8_t ready;                      // 0: DrawMesh draws nothing
  std::uint16_t vertexCount;
  std::uint16_t faceCount;
};

// Replaces the mesh's vertices and faces by those of the ObjectFile image of
// `length` bytes: corners + 1, material sign-extended, all three edge flags 1,
// texture coordinates 0, ready when at least one vertex was loaded. Refuses
// (returns false) an image that is shorter than 14 bytes, whose vertex entries
// or face block would be read past `length`, that holds more than 8192
// vertices or faces, or whose face corners are not all in 0..N-2. A refused
// image leaves vertices, faces and counts untouched and clears `ready`, so the
// old contents are not drawn as if they were the new object.
bool LoadObject(Mesh* mesh, const std::uint8_t* image, std::size_t length);
// 6 bytes per face: u, v, u, v, u, v with each v flipped to (-v) & 0xFF.
void SetFaceUVFlipped(Mesh* mesh, const std::uint8_t* table);
// Adds the signed 8-bit du, dv to every texture coordinate of faces
// firstFace..faceCount (firstFace 0 or less means 1), modulo 256.
void ScrollFaceUV(Mesh* mesh, std::int8_t du, std::int8_t dv, std::int32_t firstFace);
void ReplaceMaterial(Mesh* mesh, std::int32_t from, std::int32_t to);
// Scales vertices with this tag (all when tag < 0) by s / 256: c -> (c * s) >> 8.
// Does nothing to a mesh of more than 8191 vertices.
void ScaleVertices(Mesh* mesh, std::int32_t tag, std::int32_t s);
// 3 bytes per face: edgeAB, edgeBC, edgeCA.
void SetFaceEdgeFlags(Mesh* mesh, const std::uint8_t* table);
// Appends src's vertices (all given `tag`) and faces to mesh. Returns false and
// changes nothing when the result would exceed the mesh's capacity.
bool AppendMesh(Mesh* mesh, const Mesh& src, std::uint16_t tag);

}  // namespace orbit
