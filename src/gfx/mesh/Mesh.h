#pragma once

#include "core/containers/ReferenceBatch.h"
#include "core/memory/DynamicArray.h"
#include "gfx/mesh/BlendShapeData.h"
#include "gfx/mesh/MeshGpuBuffers.h"
#include "gfx/mesh/MeshSharedData.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "math/AABB.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"
#include "object/Asset.h"
#include "object/MessageRegistry.h"
#include "gfx/mesh/MeshCollisionShapes.h"

#include <cstdint>

class Component;
class HandlePool;
struct CompressedMeshData;

// The state flags word of a mesh.
constexpr uint32_t kMeshVertexUploadPending = 0x1;
constexpr uint32_t kMeshIndexUploadPending = 0x2;
constexpr uint32_t kMeshDynamic = 0x4;
// Set on text meshes.
constexpr uint32_t kMeshSecondUsageHint = 0x8;
// The colour bytes are in the device's order (red and blue exchanged).
constexpr uint32_t kMeshColorsSwapped = 0x10;

// Which engine meshes the collision-usage word asks for.
constexpr int32_t kMeshCollisionUsageConvex = 2;
constexpr int32_t kMeshCollisionUsageTriangles = 4;

// Bytes per vertex of the skin forms' device buffers.
constexpr int32_t kSkinBufferStride4 = 32;
constexpr int32_t kSkinBufferStride2 = 16;
constexpr int32_t kSkinBufferStride1 = 4;

// Sent to a mesh's users with {Mesh type, mesh, 0}.
extern MessageDescriptor kMeshChangedMessage;
extern MessageDescriptor kMeshBoundsChangedMessage;
extern MessageDescriptor kMeshDestroyedMessage;

// Source line of the invalid-bone-index error.
constexpr int kMeshInvalidBoneIndicesLine = 3150;

// Membership of one user in one mesh's user list; unlinked nodes have null links.
struct MeshUserNode
{
    MeshUserNode* previous = nullptr;
    MeshUserNode* next = nullptr;
    Component* owner = nullptr;

    bool IsLinked() const { return previous != nullptr; }
    void Unlink();
};

// Told directly (not by message) when a mesh's data goes or its bounds change.
class MeshObserver
{
public:
    virtual ~MeshObserver() = default;
    virtual void OnMeshDataReleased(class Mesh& mesh) = 0;
    virtual void OnMeshBoundsChanged(class Mesh& mesh) = 0;
};

struct MeshObserverNode
{
    MeshObserverNode* previous = nullptr;
    MeshObserverNode* next = nullptr;
    MeshObserver* observer = nullptr;

    bool IsLinked() const { return next != nullptr; }
    void Unlink();
};

// A strided walk over one channel: Begin to End by stride.
struct StridedPointer
{
    uint8_t* pointer;
    uint32_t stride;
};

// Red and blue exchanged in a packed colour.
inline uint32_t SwapRedBlue(uint32_t color)
{
    return (color & 0xFF00FF00u) | ((color & 0xFFu) << 16) | ((color >> 16) & 0xFFu);
}

// A mesh asset: its geometry in a copy-on-write block, its device buffers in a
// second shared block, uploaded lazily, with bounds, derived caches and the
// users and observers told of changes.
class Mesh : public Asset
{
    GANNET_CLASS(Mesh, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    Mesh(MemoryCategory category, int32_t creationMode);
    ~Mesh() override;
    // Users and observers are told and dropped and both blocks released here,
    // so the destructor only frees what the object itself owns.
    void AboutToDestroy() override;
    // Made in code or loaded: takes the draw key and uploads.
    void WakeAfterLoad(int32_t mode) override;

    // ---- shared blocks --------------------------------------------------------------------------
    MeshSharedData* GetSharedData() const { return m_SharedData; }
    MeshGpuBuffers* GetGpuBuffers() const { return m_GpuBuffers; }
    MeshSharedData* RetainSharedData();
    MeshGpuBuffers* RetainGpuBuffers();
    // The same, with the references gathered in the batch.
    MeshSharedData* RetainSharedData(ReferenceBatch& batch);
    MeshGpuBuffers* RetainGpuBuffers(ReferenceBatch& batch);
    // A block somebody else holds is replaced by a private deep copy.
    void DetachSharedData();
    // The same for the buffer record (the device buffers stay shared).
    void DetachGpuBuffers();
    // Takes over a block (its reference), dropping the current one.
    void InstallSharedData(MeshSharedData* data);

    VertexData& GetVertexData() { return m_SharedData->vertexData; }
    const VertexData& GetVertexData() const { return m_SharedData->vertexData; }
    uint32_t GetVertexCount() const { return m_SharedData ? m_SharedData->vertexData.GetVertexCount() : 0; }
    uint32_t GetChannelMask() const { return m_SharedData ? m_SharedData->vertexData.GetChannelMask() : 0; }

    // ---- typed channel access: {null, 0} when the channel is not in the form
    // the accessor reads, {null, 1} without vertices --------------------------------------------
    StridedPointer GetPositionBegin() const;
    StridedPointer GetPositionEnd() const;
    StridedPointer GetNormalBegin() const;
    StridedPointer GetNormalEnd() const;
    StridedPointer GetColorBegin() const;
    StridedPointer GetColorEnd() const;
    StridedPointer GetTangentBegin() const;
    StridedPointer GetTangentEnd() const;
    StridedPointer GetTexCoordBegin(int set) const;
    StridedPointer GetTexCoordEnd(int set) const;

    // ---- sections -------------------------------------------------------------------------------
    uint32_t GetSectionCount() const { return m_SharedData->sections.size(); }
    MeshSection& GetSection(uint32_t n) { return m_SharedData->sections[n]; }
    const uint16_t* GetSectionIndexPointer(uint32_t section) const;
    uint32_t GetPrimitiveCount() const;
    bool HasTopology(uint32_t topology) const;
    SectionDrawRange GetSectionDrawRange(uint32_t section, bool stripsTriangulated) const;

    // ---- colour byte order ----------------------------------------------------------------------
    void MatchColorByteOrder(bool swapNow);
    void RestoreColorByteOrder(bool swapNow);
    // RGBA bytes or floats of every vertex, whatever order the channel holds.
    void GetColors32(uint32_t* out) const;
    void GetColorsFloat(float* out) const;

    // ---- upload and drawing ---------------------------------------------------------------------
    void UploadToGpu();
    void CheckGpuBuffersLost();
    bool PrepareDrawBuffers(DrawBufferSet& out, uint32_t requestedChannels, Mesh* additionalStreams,
                            bool append);
    const void* GetSkin(int kind) { return m_SharedData ? m_SharedData->GetSkin(kind) : nullptr; }
    DeviceBuffer* GetSkinBuffer(int kind);
    void ReleaseSkinBuffers();

    // ---- change tracking and bounds -------------------------------------------------------------
    void AddUser(MeshUserNode& node);
    void AddObserver(MeshObserverNode& node);
    void NotifyUsers(const MessageDescriptor& message);
    void MarkModified(uint32_t channelMask, bool indicesChanged);
    void SetDynamicUsage();
    void ClearSkinDerivedData();
    const AABB& GetBounds() const { return m_LocalBounds; }
    void SetBounds(const AABB& box);
    void SetBoundsNoNotify(const AABB& box) { m_LocalBounds = box; }
    void ComputeSectionBounds(uint32_t section);
    void RebuildSectionBounds(uint32_t section);
    void RebuildBoundsNoNotify();
    void RebuildBounds();
    bool ValidateBoneIndices(int32_t boneCount);
    const DynamicArray<BoxMinMax>& GetBoneBounds();
    // Everything the mesh owns outside itself: users and observers told and
    // dropped, engine meshes and device buffers freed, both blocks released.
    void ReleaseAllData();

    // ---- collision meshes -----------------------------------------------------------------------
    // The shared physics shapes of the mesh: kind 0 triangles, kind 1 convex.
    void* GetTriangleCollisionMesh() { return m_CollisionShapes.GetShapeKind0(*this); }
    void* GetConvexCollisionMesh() { return m_CollisionShapes.GetShapeKind1(*this); }
    MeshCollisionShapes& GetCollisionShapes() { return m_CollisionShapes; }
    int32_t GetCollisionUsage() const { return m_CollisionUsage; }
    void SetCollisionUsage(int32_t usage) { m_CollisionUsage = usage; }

    // ---- editing --------------------------------------------------------------------------------
    // Four stream masks: the fixed split for skinned and blend-shaped meshes,
    // else the current streams with stream 0 taking every unplaced channel.
    void GetStreamLayout(uint32_t out[4]) const;
    // Sends no message: the callers mark what they changed.
    void ResizeVertexData(uint32_t vertexCount, uint32_t channelMask, uint32_t convertMask,
                          const uint16_t formats[kVertexChannelCount], const uint32_t streams[4]);
    void ResizeVertexDataWithFormats(uint32_t vertexCount, uint32_t channelMask,
                                     const uint16_t formats[kVertexChannelCount]);
    void RemoveChannel(int channel);
    // Channels in formats the device cannot read become Float32.
    void AdaptChannelFormats();
    void FillDefaultChannels(uint32_t firstVertex, uint32_t count, uint32_t channelMask);
    // Null or a count of 0 removes the channel; any other count than the
    // vertex count is logged and changes nothing.
    void SetNormals(const Vector3* normals, uint32_t count);
    void SetTangents(const float* tangents, uint32_t count);
    void SetTexCoords(int set, const float* coordinates, int dimension, uint32_t count);
    void SetColors32(const uint32_t* colors, uint32_t count);
    void SetColorsFloat(const float* colors, uint32_t count);
    // Every vertex into the caller's Float32 array, whatever the stored form.
    void GetPositions(Vector3* out) const;
    void GetTexCoords(int set, float* out, int dimension) const;
    void SetBindPoses(const Matrix4x4* poses, uint32_t count);
    bool SetBoneWeights(const BoneWeights4* weights, uint32_t count);
    void WriteSectionIndices(uint32_t section, uint32_t count, const void* source, uint32_t topology,
                             uint32_t flags);
    void SetSectionCount(uint32_t count, bool recalculateBounds);
    void UpdateSectionVertexRange(uint32_t section);
    void GetSectionIndices(uint32_t section, DynamicArray<uint32_t>& out) const;
    void GetSectionTriangleList(DynamicArray<uint32_t>& out, uint32_t section) const;
    void CopyTransformedFrom(Mesh& source, const Matrix4x4& transform);

    // ---- editing operations ---------------------------------------------------------------------
    // Refused (logged, nothing changed) above 65 535 vertices or when a stored
    // index would not fit the new count.
    void SetVertices(const Vector3* positions, uint32_t count);
    // Flags: kSectionIndicesSixteenBit, kSectionIndicesResizeOnly,
    // kSectionIndicesWholeMeshRange, kSectionIndicesNoBounds. False, after
    // logging, with the mesh unchanged, for bad arguments.
    bool SetSectionIndices(const void* indices, uint32_t count, uint32_t section, uint32_t topology,
                           uint32_t flags);
    bool SetSectionIndicesFromInt32(const int32_t* indices, uint32_t count, uint32_t section, uint32_t topology,
                                    bool recalculateBounds);
    bool SetSectionIndicesFromUInt16(const uint16_t* indices, uint32_t count, uint32_t section,
                                     uint32_t topology, bool recalculateBounds);
    void ResizeVertices(uint32_t vertexCount, uint32_t channelMask);
    void Clear(bool keepVertexLayout);
    void RebuildNormals();
    void GetTriangleIndices(DynamicArray<uint32_t>& out) const;
    void GetSectionTriangles(DynamicArray<uint32_t>& out, uint32_t section) const;
    bool GetTriangle(uint32_t triangle, uint32_t out[3]) const;
    // Uploads, then frees the CPU copies of a mesh nobody reads (skinned meshes
    // and the keep flags keep theirs).
    void UploadAndReleaseData(bool markNotReadable);

    // ---- stored form ----------------------------------------------------------------------------
    template <class Pass> void Transfer(Pass& pass);
    // Every section, the skin, the blend shapes and their indices checked against
    // the data they point into; what does not fit is emptied with one logged
    // error (the blend shapes' repair logs its own), so that no later reader goes
    // outside the arrays. Answers whether all was sound.
    bool ValidateLoadedData();

    // ---- fields the asset's own operations set --------------------------------------------------
    uint32_t GetDirtyFlags() const { return m_DirtyFlags; }
    void SetDirtyFlags(uint32_t flags) { m_DirtyFlags = flags; }
    bool IsReadable() const { return m_Readable != 0; }
    void SetReadable(bool readable) { m_Readable = readable; }
    bool GetKeepVertices() const { return m_KeepVertices != 0; }
    void SetKeepVertices(bool keep) { m_KeepVertices = keep; }
    bool GetKeepIndices() const { return m_KeepIndices != 0; }
    void SetKeepIndices(bool keep) { m_KeepIndices = keep; }
    uint8_t GetCompressionLevel() const { return m_CompressionLevel; }
    void SetCompressionLevel(uint8_t level) { m_CompressionLevel = level; }
    DynamicArray<uint32_t>& GetBoneNameHashes() { return m_BoneNameHashes; }
    uint32_t GetRootBoneNameHash() const { return m_RootBoneNameHash; }
    void SetRootBoneNameHash(uint32_t hash) { m_RootBoneNameHash = hash; }
    InstanceId GetInstanceOwner() const { return m_InstanceOwner; }
    void SetInstanceOwner(InstanceId owner) { m_InstanceOwner = owner; }
    const MeshUserNode& GetUserListHead() const { return m_Users; }
    const MeshObserverNode& GetObserverListHead() const { return m_Observers; }
    // The fields a serialized copy carries, taken from source (the geometry
    // block shared until one of the two writes).
    void CopyStoredStateFrom(Mesh& source);
    // The blend shapes are in the shared block: reading never copies it, and
    // the editing form detaches it first, like every other geometry write.
    const BlendShapeData& GetBlendShapeData() const;
    BlendShapeData& EditBlendShapeData();
    int32_t GetCachedHighestBoneIndex() const { return m_HighestBoneIndex; }
    const DynamicArray<BoxMinMax>& GetCachedBoneBounds() const { return m_BoneBounds; }
    DeviceBuffer* GetSkinBufferSlot(int n) const { return m_SkinBuffers[n]; }
    uint32_t GetDrawKey() const { return m_DrawKey; }
    // A key from the mesh key pool unless the mesh holds one.
    void AcquireDrawKey();

private:
    void SendBoundsChanged();
    void LogChannelCountMismatch(int channel) const;
    void LogBadSection(uint32_t section) const;
    void PrepareChannel(int channel, uint16_t wantedFormat);
    void RemoveVertexChannelAndNotify(int channel);
    void SwapColorBytes();
    // The compressed record a read brought is let go (memory and all).
    void DropReadCompressedRecord();
    StridedPointer ChannelBegin(int channel, uint8_t format, uint8_t minDimension,
                                uint8_t exactDimension) const;
    StridedPointer ChannelEnd(StridedPointer begin) const;

    MeshSharedData* m_SharedData;
    MeshGpuBuffers* m_GpuBuffers;
    uint8_t m_CompressionLevel = 0;
    uint8_t m_Readable = 1;
    uint8_t m_KeepVertices = 0;
    uint8_t m_KeepIndices = 0;
    uint32_t m_DirtyFlags = kMeshVertexUploadPending | kMeshIndexUploadPending;
    AABB m_LocalBounds = {};
    DynamicArray<uint32_t> m_BoneNameHashes;
    DynamicArray<BoxMinMax> m_BoneBounds;
    uint32_t m_RootBoneNameHash = 0;
    int32_t m_HighestBoneIndex = -1;
    DeviceBuffer* m_SkinBuffers[3] = {};
    MeshCollisionShapes m_CollisionShapes;
    int32_t m_CollisionUsage = 0;
    uint32_t m_DrawKey = 0;
    MeshUserNode m_Users;
    MeshObserverNode m_Observers;
    InstanceId m_InstanceOwner = 0;
    // The compressed record as a read brought it, the level it was read at, and
    // a hash of what the record holds as the mesh held it just after that read
    // (vertex layout and bytes, indices, skin). While the hash and the level are
    // unchanged a write stores the record as read: compressing again from the
    // decoded values would shrink a range the codes do not span and move the
    // vertices at every save. Null when the mesh was not read compressed.
    CompressedMeshData* m_ReadCompressedRecord = nullptr;
    uint64_t m_ReadCompressedDigest = 0;
    uint8_t m_ReadCompressedLevel = 0;
};

// The stored names, shared with the sample-project generator and the fuzz seeds.
inline constexpr const char* kMeshSectionTypeName = "SubMesh";
inline constexpr const char* kMeshSectionsName = "m_SubMeshes";
inline constexpr const char* kMeshSectionFirstByteName = "firstByte";
inline constexpr const char* kMeshSectionIndexCountName = "indexCount";
inline constexpr const char* kMeshSectionTopologyName = "topology";
inline constexpr const char* kMeshSectionBoundsName = "localAABB";
inline constexpr const char* kMeshSectionOldStripName = "isTriStrip";
inline constexpr const char* kMeshBlendShapesName = "m_Shapes";
inline constexpr const char* kMeshBindPosesName = "m_BindPose";
inline constexpr const char* kMeshBoneNameHashesName = "m_BoneNameHashes";
inline constexpr const char* kMeshRootBoneNameHashName = "m_RootBoneNameHash";
inline constexpr const char* kMeshCompressionName = "m_MeshCompression";
inline constexpr const char* kMeshReadableName = "m_IsReadable";
inline constexpr const char* kMeshKeepVerticesName = "m_KeepVertices";
inline constexpr const char* kMeshKeepIndicesName = "m_KeepIndices";
inline constexpr const char* kMeshIndexBytesName = "m_IndexBuffer";
inline constexpr const char* kMeshSkinName = "m_Skin";
inline constexpr const char* kMeshVertexDataName = "m_VertexData";
inline constexpr const char* kMeshCompressedName = "m_CompressedMesh";
inline constexpr const char* kMeshBoundsName = "m_LocalAABB";
inline constexpr const char* kMeshCollisionUsageName = "m_MeshUsageFlags";
// The separate vertex arrays of the older stored form.
inline constexpr const char* kMeshOldPositionsName = "m_Vertices";
inline constexpr const char* kMeshOldTexCoords0Name = "m_UV";
inline constexpr const char* kMeshOldTexCoords1Name = "m_UV1";
inline constexpr const char* kMeshOldTangentsName = "m_Tangents";
inline constexpr const char* kMeshOldNormalsName = "m_Normals";
inline constexpr const char* kMeshOldColorsName = "m_Colors";

// Flags of WriteSectionIndices.
constexpr uint32_t kSectionIndicesSixteenBit = 1;
constexpr uint32_t kSectionIndicesResizeOnly = 8;
constexpr uint32_t kSectionIndicesRecalculate = 4;
constexpr uint32_t kSectionIndicesWholeMeshRange = 0x10;
constexpr uint32_t kSectionIndicesNoBounds = 0x20;

// The class version of the stored form.
constexpr int16_t kMeshVersion = 8;
constexpr int16_t kMeshSectionVersion = 2;
// The largest vertex count 16-bit indices reach.
constexpr uint32_t kMeshMaxVertices = 65535;

// Source lines of the editing errors.
constexpr int kMeshChannelCountMismatchLine = 3300;
constexpr int kMeshBoneWeightsCountMismatchLine = 3301;
constexpr int kMeshBadSectionLine = 3302;
constexpr int kMeshNoTrianglesLine = 3303;
constexpr int kMeshTooManyVerticesLine = 3304;
constexpr int kMeshIndexOutOfRangeLine = 3305;
constexpr int kMeshBadIndicesLine = 3306;
constexpr int kMeshInconsistentDataLine = 3307;

// Normals of the vertices from the triangles around them, weighted by area; a
// vertex in no triangle (or only in degenerate ones) gets the zero normal.
// Triangle indices at or beyond the vertex count are skipped.
void ComputeVertexNormals(const uint8_t* positions, uint32_t positionStride, const uint32_t* triangles,
                          uint32_t vertexCount, uint32_t triangleCount, uint8_t* normals, uint32_t normalStride);

// Packed sources into a strided channel.
void CopyVector3ToChannel(const void* source, uint32_t count, uint8_t* channel, uint32_t stride);
void CopyVector4ToChannel(const void* source, uint32_t count, uint8_t* channel, uint32_t stride);
void CopyVector2ToChannel(const void* source, uint32_t count, uint8_t* channel, uint32_t stride);
void CopyColor32ToChannel(const uint32_t* source, uint32_t count, uint8_t* channel, uint32_t stride);
void CopyColor32SwappedToChannel(const uint32_t* source, uint32_t count, uint8_t* channel, uint32_t stride);
void CopyColorFloatToChannel(const float* source, uint32_t count, uint8_t* channel, uint32_t stride);

// A section as a triangle list appended to out; false (nothing appended) for
// a topology without triangles.
bool AppendSectionTriangles(DynamicArray<uint32_t>& out, const MeshSection& section, const uint16_t* indices);
void AppendQuadTriangles(DynamicArray<uint32_t>& out, const uint16_t* quads, uint32_t count);

// Names of the meshes GetOwnedMeshCopy copies: the source's name and this.
inline constexpr const char* kOwnedMeshCopySuffix = " (Instance)";
// Source line of the copy-outside-play error.
constexpr int kOwnedMeshCopyOutsidePlayLine = 3600;
// Creation mode of meshes made in code.
constexpr int32_t kMeshCodeCreationMode = 4;

// A mesh the owner may edit: its own instance when it already has one, a new
// empty mesh for a null or empty source, else an uncompressed copy of source.
// A shared asset is never taken over in place.
Mesh* GetOwnedMeshCopy(Mesh* mesh, SceneObject* owner);

// The pool the draw keys come from, made on first use with entry 0 reserved.
HandlePool& GetMeshKeyPool();

// Per-bone boxes of the skinned vertices in bind space; a zero weight reaches
// no bone. With blend-shape vertices each vertex counts with the two corners of
// its offsets. Vertices and bones outside the arrays are skipped.
void ComputeBoneBounds(const Matrix4x4* bindPoses, uint32_t boneCount, const uint8_t* positions,
                       uint32_t stride, const BoneWeights4* skin, uint32_t vertexCount,
                       const BlendShapeVertex* blendVertices, uint32_t blendVertexCount, BoxMinMax* out);

// Whether the mesh must be uploaded before it can be drawn, read without
// changing anything (the form usable off the main thread).
bool MeshNeedsUpload(const Mesh& mesh);
