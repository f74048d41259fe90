#pragma once

#include "math/Matrix4x4.h"
#include "math/Vector4.h"

#include <cstdint>
#include <vector>

class Mesh;

// One submesh of a mesh placed into a combined mesh.
struct MeshCombineEntry
{
    Mesh* mesh = nullptr;
    // Same vertex count as mesh; its channels, where present, replace the mesh's.
    Mesh* additionalStreams = nullptr;
    int32_t submesh = 0;
    Matrix4x4 transform = IdentityMatrix();
    // Scale x, scale y, offset x, offset y of texture-coordinate sets 1 and 2.
    Vector4 lightmapScaleOffset = Vector4(1, 1, 0, 0);
    Vector4 secondScaleOffset = Vector4(1, 1, 0, 0);
    // The base of this entry's indices when the caller gives the offsets.
    int32_t vertexOffset = 0;

    bool IsValid() const;
    // The additional-streams mesh when it has the channel, else the mesh.
    Mesh* GetChannelSource(int channel) const;

    static Matrix4x4 IdentityMatrix()
    {
        Matrix4x4 m;
        m.SetIdentity();
        return m;
    }
};

// The most vertices 16-bit indices of one combined mesh reach.
constexpr uint32_t kMaxCombinedVertices = 65536;
// Below this a transformed normal has no direction; a matrix's axes closer
// than this to each other in length count as one scale.
constexpr float kCombineNormalEpsilon = 1e-5f;
constexpr float kCombineScaleTolerance = 1e-5f;

// Source lines of the combining messages.
constexpr int kCombineTargetUnreadableLine = 3800;
constexpr int kCombineNullMeshLine = 3801;
constexpr int kCombineTargetAmongEntriesLine = 3802;
constexpr int kCombineBadSubmeshLine = 3803;
constexpr int kCombineUnreadableLine = 3804;
constexpr int kCombineStreamsMismatchLine = 3805;
constexpr int kCombineTooManyVerticesLine = 3806;

// The target becomes the entries combined: one section of all indices or one
// section per entry. Invalid entries are skipped with a warning; an unreadable
// target, a target among the entries or more vertices than 16-bit indices
// reach leave the target unchanged with an error (answer false).
bool MergeMeshes(const std::vector<MeshCombineEntry>& entries, Mesh& target, bool mergeSections,
                 bool applyTransforms);
void CombineVertexData(const std::vector<MeshCombineEntry>& validEntries, const char* name, Mesh& target,
                       bool applyTransforms);
void CombineIndexData(const std::vector<MeshCombineEntry>& validEntries, Mesh& target, bool mergeSections,
                      bool useEntryVertexOffsets);
void CombineSkinData(const std::vector<MeshCombineEntry>& validEntries, Mesh& target);
// Appends one entry's triangle indices, offset by its base, reversed under a
// mirroring transform; advances runningBase by the mesh's vertex count.
void GatherEntryIndices(std::vector<uint32_t>& scratch, const MeshCombineEntry& entry, bool useEntryVertexOffsets,
                        uint32_t& runningBase, std::vector<uint16_t>& out);
