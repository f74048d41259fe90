#pragma once

#include "core/containers/SharedString.h"
#include "core/containers/StringArray.h"
#include "core/memory/DynamicArray.h"
#include "math/Vector3.h"
#include "gfx/mesh/MeshRecords.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>
#include <vector>

class SceneObject;

// Blend-shape arrays.
constexpr MemoryCategory kBlendShapeCategory = MemoryCategory(68);
// Channel names made by Init; names read from a file go to the string category.
constexpr MemoryCategory kBlendShapeChannelNameCategory = MemoryCategory(16);

// Deltas at or below this length are not stored.
constexpr float kBlendShapeDeltaThreshold = 1e-5f;
// Frame weights at or below this apply nothing.
constexpr double kBlendShapeNegligibleWeight = 1e-4;

// Source line of the message for damaged blend-shape data.
constexpr int kBlendShapeDamagedLine = 3710;

// The stored names, shared with the sample-project generator. The frame's run
// fields carry the names of the mesh section's.
inline constexpr const char* kBlendShapeDataTypeName = "BlendShapeData";
inline constexpr const char* kBlendShapeVertexTypeName = "BlendShapeVertex";
inline constexpr const char* kBlendShapeFrameTypeName = "BlendShapeFrame";
inline constexpr const char* kBlendShapeChannelTypeName = "BlendShapeChannel";
inline constexpr const char* kBlendShapeVerticesName = "vertices";
inline constexpr const char* kBlendShapeFramesName = "shapes";
inline constexpr const char* kBlendShapeChannelsName = "channels";
inline constexpr const char* kBlendShapeFrameWeightsName = "fullWeights";
inline constexpr const char* kBlendShapePositionDeltaName = "vertex";
inline constexpr const char* kBlendShapeNormalDeltaName = "normal";
inline constexpr const char* kBlendShapeTangentDeltaName = "tangent";
inline constexpr const char* kBlendShapeVertexIndexName = "index";
inline constexpr const char* kMeshSectionFirstVertexName = "firstVertex";
inline constexpr const char* kMeshSectionVertexCountName = "vertexCount";
inline constexpr const char* kBlendShapeHasNormalsName = "hasNormals";
inline constexpr const char* kBlendShapeHasTangentsName = "hasTangents";
inline constexpr const char* kBlendShapeChannelNameName = "name";
inline constexpr const char* kBlendShapeChannelHashName = "nameHash";
inline constexpr const char* kBlendShapeChannelFirstFrameName = "frameIndex";
inline constexpr const char* kBlendShapeChannelFrameCountName = "frameCount";

// One vertex's offsets in one frame.
struct BlendShapeVertex
{
    Vector3 positionDelta;
    Vector3 normalDelta;
    Vector3 tangentDelta;
    uint32_t vertex;
};
static_assert(sizeof(BlendShapeVertex) == 40);

struct BlendShapeFrame
{
    uint32_t firstVertex;
    uint32_t vertexCount;
    uint8_t hasNormals;
    uint8_t hasTangents;
    uint8_t reserved[2];
};

struct BlendShapeChannel
{
    SharedString name;
    uint32_t nameHash = 0;
    int32_t firstFrame = 0;
    int32_t frameCount = 0;

    // The name in kBlendShapeChannelNameCategory and its CRC-32.
    void Init(const char* text, int32_t first, int32_t count);
};

using BlendShapeChannelList =
    std::vector<BlendShapeChannel, StandardAllocator<BlendShapeChannel, kBlendShapeCategory>>;

// The sparse per-vertex offsets of a mesh's blend shapes: every frame's vertex
// records lie in one array in increasing vertex order, the frames of one
// channel back to back in channel order, their weights strictly increasing.
struct BlendShapeData
{
    DynamicArray<BlendShapeVertex> vertices{kBlendShapeCategory};
    DynamicArray<BlendShapeFrame> frames{kBlendShapeCategory};
    BlendShapeChannelList channels;
    DynamicArray<float> frameWeights{kBlendShapeCategory};

    uint32_t GetChannelCount() const { return uint32_t(channels.size()); }
    void Clear();
    void Release() { Clear(); }
    // This becomes a copy of source (names shared).
    void CopyFrom(const BlendShapeData& source);

    // The empty text for an index outside the channels.
    const char* GetChannelName(int32_t index) const;
    // The first match, -1 when none.
    int32_t FindChannelByName(const char* name) const;
    int32_t FindChannelByNameHash(uint32_t hash) const;

    // Appends the records of the vertices whose deltas exceed the threshold and
    // fills the frame's run and flags. Normals and tangents may be null.
    void AppendFrameVertices(const Vector3* positions, const Vector3* normals, const Vector3* tangents,
                             BlendShapeFrame& frame, uint32_t vertexCount);
    // One frame expanded into dense arrays of vertexCount (outputs may be null).
    void GetFrameDeltas(Vector3* positions, Vector3* normals, Vector3* tangents, const BlendShapeFrame& frame,
                        uint32_t vertexCount) const;

    // A frame at weight for the named channel: a new name appends a channel; a
    // known name is taken only for the last channel and a weight above its last
    // frame's. False (nothing changed) otherwise.
    bool AddFrame(const char* channelName, float weight, const Vector3* positions, const Vector3* normals,
                  const Vector3* tangents, uint32_t vertexCount);

    // After a read: drops vertex records whose index is not below vertexCount,
    // channels and frames whose runs do not fit their arrays, and frames whose
    // weight does not rise above the one before (of two equal weights the later
    // frame stays). One error is logged when anything was dropped; false then.
    bool Validate(uint32_t vertexCount, const SceneObject* context);

    // The stored form, every pass.
    template <class Pass> void Transfer(Pass& pass, const char* name, uint32_t metaFlags = 0);
};

// The smallest s in 0..c-2 with x <= w[s + 1]; c - 2 above every weight.
int32_t FindBlendFrameSegment(int32_t frameCount, const float* weights, float weight);

// What the blend-shape application reads of a deformation job: interleaved
// vertices of sourceStride bytes, positions at byte 0.
struct BlendShapeJob
{
    const uint8_t* sourceVertices = nullptr;
    uint32_t sourceStride = 0;
    uint32_t normalOffset = 0;
    uint32_t tangentOffset = 0;
    uint8_t hasNormals = 0;
    uint8_t hasTangents = 0;
    uint32_t vertexCount = 0;
    const float* channelWeights = nullptr;
    uint32_t channelCount = 0;
    const BlendShapeData* blendShapes = nullptr;
};

// Four vertices as columns, and the vertex each lane stands for.
struct BlendShapeFourVertices
{
    float px[4], py[4], pz[4];
    float nx[4], ny[4], nz[4];
    uint32_t vertex[4];
};

// The source vertices copied to output with every weighted channel added.
void ApplyBlendShapes(const BlendShapeJob& job, uint8_t* output);
// The same for four vertices; tangents are not changed.
void ApplyBlendShapesToFour(const BlendShapeJob& job, BlendShapeFourVertices& block);
// One frame at weight (clamped to 1) into output.
void ApplyBlendShapeFrame(const BlendShapeFrame& frame, const BlendShapeData& data, float weight,
                          const BlendShapeJob& job, uint8_t* output);

// ---- stored form ------------------------------------------------------------------------------------

template <class Pass> void BlendShapeData::Transfer(Pass& pass, const char* name, uint32_t metaFlags)
{
    if (!pass.BeginComposite(name, kBlendShapeDataTypeName, this, metaFlags))
        return;
    TransferWordRecordArray(pass, vertices, kBlendShapeVerticesName, kBlendShapeVertexTypeName,
                            [](Pass& p, BlendShapeVertex& v)
                            {
                                if (!p.BeginComposite(kArrayElementFieldName, kBlendShapeVertexTypeName, &v, 0))
                                    return;
                                TransferVector3(p, v.positionDelta, kBlendShapePositionDeltaName);
                                TransferVector3(p, v.normalDelta, kBlendShapeNormalDeltaName);
                                TransferVector3(p, v.tangentDelta, kBlendShapeTangentDeltaName);
                                TransferField(p, v.vertex, kBlendShapeVertexIndexName);
                                p.EndComposite();
                            });
    TransferArray(pass, frames, kBlendShapeFramesName, 12, 0,
                  [](Pass& p, BlendShapeFrame& f)
                  {
                      if (!p.BeginComposite(kArrayElementFieldName, kBlendShapeFrameTypeName, &f, 0))
                          return;
                      TransferField(p, f.firstVertex, kMeshSectionFirstVertexName);
                      TransferField(p, f.vertexCount, kMeshSectionVertexCountName);
                      p.TransferScalar(f.hasNormals, kBlendShapeHasNormalsName, kBoolTypeName, 0);
                      p.TransferScalar(f.hasTangents, kBlendShapeHasTangentsName, kBoolTypeName, 0);
                      p.Align();
                      p.EndComposite();
                  });
    TransferArray(pass, channels, kBlendShapeChannelsName, 16, 0,
                  [](Pass& p, BlendShapeChannel& c)
                  {
                      if (!p.BeginComposite(kArrayElementFieldName, kBlendShapeChannelTypeName, &c, 0))
                          return;
                      // Read names go to the string category.
                      TransferSharedString(p, c.name, kBlendShapeChannelNameName);
                      TransferField(p, c.nameHash, kBlendShapeChannelHashName);
                      TransferField(p, c.firstFrame, kBlendShapeChannelFirstFrameName);
                      TransferField(p, c.frameCount, kBlendShapeChannelFrameCountName);
                      p.EndComposite();
                  });
    TransferPlainArray(pass, frameWeights, kBlendShapeFrameWeightsName);
    pass.EndComposite();
}
