#pragma once

#include "math/Color.h"
#include "math/Matrix3x3.h"
#include "math/Matrix4x4.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleGeometryJob.h"
#include "particles/store/RenderValueBuffers.h"

#include <cstdint>

// The options the caller resolves per particle; each combination is an
// instance of its own, so the vertex loop tests none of them.
enum MeshVertexOptions : uint32_t
{
    kMeshVertexSheetAnimation = 0x1,
    kMeshVertexNormal = 0x2,
    kMeshVertexColor = 0x4,
    kMeshVertexTangent = 0x8,
};
constexpr uint32_t kMeshVertexOptionCount = 16;

// Sheet animation when the job's frames bit is set; normal, colour and tangent
// when the renderer's streams have them.
uint32_t GetMeshVertexOptions(uint32_t sheetLayoutWord, uint32_t vertexStreams);

// Writes every vertex of one mesh for one particle at the cursor and stores the
// advanced cursor back: position; the normal, colour, up to four texture
// coordinate sets (set 1 followed by the blend pair), the extra streams in bit
// order; the tangent last. A channel missing from the mesh, or stored in
// another form than floats (four bytes for colour), reads its default; a
// missing position reads as the zero position.
template <uint32_t Options>
    requires((Options & kMeshVertexSheetAnimation) != 0 && Options < kMeshVertexOptionCount)
void WriteMeshParticleVertices(const ParticleMeshEntry& mesh, int32_t particleIndex, const ParticleGeometryJob& job,
                               const RenderValueBuffers& scratch, PackedColor particleColor,
                               const ParticleRendererSettings& settings, const Matrix4x4& particleMatrix,
                               const Matrix3x3& particleRotation, const Vector3& pivotOffset,
                               const ParticleArrays& particles, uint8_t*& cursor);

template <uint32_t Options>
    requires((Options & kMeshVertexSheetAnimation) == 0 && Options < kMeshVertexOptionCount)
void WriteMeshParticleVertices(const ParticleMeshEntry& mesh, int32_t particleIndex, PackedColor particleColor,
                               const ParticleRendererSettings& settings, const Matrix4x4& particleMatrix,
                               const Matrix3x3& particleRotation, const Vector3& pivotOffset,
                               const ParticleArrays& particles, uint8_t*& cursor);

// Texture-coordinate sets a mesh particle vertex carries: the renderer's count,
// at most the four channels that hold them.
constexpr uint32_t kMeshParticleMaxUVSets = 4;
