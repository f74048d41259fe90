#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/mesh/BlendShapeData.h"
#include "gfx/mesh/BoneWeights.h"
#include "gfx/mesh/SharedBlock.h"
#include "gfx/vertex/VertexData.h"
#include "math/AABB.h"
#include "math/Matrix4x4.h"

#include <cstdint>

// Section arrays.
constexpr MemoryCategory kMeshSectionCategory = MemoryCategory(16);

enum SectionTopology : uint32_t
{
    kTopologyTriangles = 0,
    kTopologyTriangleStrip = 1,
    kTopologyQuads = 2,
    kTopologyLines = 3,
    kTopologyLineStrip = 4,
    kTopologyPoints = 5,
};

// What one draw of a section uses.
struct SectionDrawRange
{
    uint32_t topology;
    uint32_t firstIndexByte;
    uint32_t indexCount;
    uint32_t baseVertex;
    uint32_t firstVertex;
    uint32_t vertexCount;
    uint32_t reserved[2];
};

// One submesh: its run of 16-bit indices inside the index data, the triangle
// list copy the upload makes of quads and strips, and its bounds.
struct MeshSection
{
    uint32_t triangulatedFirstByte = 0;
    uint32_t triangulatedIndexCount = 0;
    AABB bounds = {};
    uint32_t firstIndexByte = 0;
    uint32_t indexCount = 0;
    uint32_t topology = kTopologyTriangles;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;

    // Quads drawn without triangulated strips, and strips drawn with them, use
    // the triangle list copy.
    SectionDrawRange GetDrawRange(bool stripsTriangulated) const;
};

// The skin forms GetSkin hands out.
constexpr int kSkinFourBones = 4;
constexpr int kSkinTwoBones = 2;
constexpr int kSkinOneBone = 1;

// All of a mesh's geometry in one reference-counted block, so that draw
// records, skinning jobs and the render thread can keep a consistent snapshot
// while the main thread edits the mesh: writers detach (copy) first when the
// count is above 1. The blend shapes live here too: a skin job that applies
// them may run on the render thread after the mesh changed or went away.
// Made with NewTagged in kMeshBlockCategory.
class MeshSharedData : public SharedBlock
{
public:
    explicit MeshSharedData(MemoryCategory label);
    ~MeshSharedData() override;
    MeshSharedData(const MeshSharedData&) = delete;
    MeshSharedData& operator=(const MeshSharedData&) = delete;

    // This (new, empty) block becomes a deep copy of other: the vertex data
    // restricted to other's channels, every array element by element.
    void CopyConstruct(const MeshSharedData& other);

    // Kind 4 the skin, 2 and 1 the two-bone and one-bone forms (built on the
    // first request after a clear); null for any other kind or without skin.
    const void* GetSkin(int kind);
    // The section of the index, an index past the last giving the last; the
    // block must have a section.
    const MeshSection& GetClampedSection(uint32_t index) const
    {
        const uint32_t last = sections.size() - 1;
        return sections[index < last ? index : last];
    }
    void ClearSkinCaches();

    VertexData vertexData;
    DynamicArray<uint8_t> indexData{kMeshBlockCategory};
    DynamicArray<MeshSection> sections{kMeshSectionCategory};
    DynamicArray<Matrix4x4> bindPoses;
    DynamicArray<BoneWeights4> skin;
    DynamicArray<BoneWeights2> twoBoneSkin;
    DynamicArray<uint32_t> oneBoneSkin;
    BlendShapeData blendShapes;
};

// The two-bone form of one record: w0 and w1 scaled to sum 1; a record whose
// first two weights sum to 0 gives (1, 0), so that it follows its first bone.
BoneWeights2 MakeBoneWeights2(const BoneWeights4& weights);
