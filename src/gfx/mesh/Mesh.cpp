/*
 * Holds a mesh's CPU data and its device buffers in two reference-counted blocks and carries
 * changes from the first to the second. Writers detach a block that others also hold, so those
 * holders keep what they took, and changes are noted as pending bits in m_DirtyFlags until
 * UploadToGpu spends them, usually through PrepareDrawBuffers. One more flag records that colour
 * bytes sit in memory with red and blue exchanged, and the colour readers undo that. Users and
 * observers hang on circular intrusive lists and hear of changed data, changed bounds and release.
 * Bone boxes, the highest bone index and skin buffers are caches that must be dropped when their
 * source data change.
 */
#include "gfx/mesh/Mesh.h"

#include "app/ModuleInterfaces.h"
#include "core/memory/HandlePool.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/mesh/CompressedMeshData.h"
#include "gfx/mesh/MeshTriangulation.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/serialize/ObjectStore.h"
#include "object/types/TypeRegistry.h"

#include <string>

#include <cfloat>
#include <cstring>
#include <xmmintrin.h>

MessageDescriptor kMeshChangedMessage = {"MeshChanged", 0, kNoMessageId, nullptr, 0};
MessageDescriptor kMeshBoundsChangedMessage = {"MeshBoundsChanged", 0, kNoMessageId, nullptr, 0};
MessageDescriptor kMeshDestroyedMessage = {"MeshDestroyed", 0, kNoMessageId, nullptr, 0};

namespace
{
// Registers the descriptors during static initialisation. The descriptors are defined earlier in
// the same source file, so they are already initialised when this object's constructor takes their
// addresses.
struct MeshMessagesAtStartup
{
    MeshMessagesAtStartup()
    {
        AddMessageDescriptor(&kMeshChangedMessage);
        AddMessageDescriptor(&kMeshBoundsChangedMessage);
        AddMessageDescriptor(&kMeshDestroyedMessage);
    }
} s_MeshMessagesAtStartup;

constexpr MemoryCategory kMeshArrayCategory = MemoryCategory(68);
constexpr MemoryCategory kTemporaryCategory = MemoryCategory(1);

// The empty box of the point walks; finite, so that arithmetic on an empty
// box stays finite.
constexpr float kBoundsSentinel = FLT_MAX;
// The ends are reversed on purpose: the first Widen replaces both, so widening with (1, 2, 3)
// gives a box whose minimum and maximum are that point.
BoxMinMax EmptyBox()
{
    return {Vector3{kBoundsSentinel, kBoundsSentinel, kBoundsSentinel},
            Vector3{-kBoundsSentinel, -kBoundsSentinel, -kBoundsSentinel}};
}
// Converts to centre and half size: the box from (-1, 0, 2) to (3, 4, 8) becomes centre (1, 2, 5)
// with half size (2, 2, 3).
AABB ToAABB(const BoxMinMax& box)
{
    return {(box.m_Max + box.m_Min) * 0.5f, (box.m_Max - box.m_Min) * 0.5f};
}
inline void Widen(BoxMinMax& box, const Vector3& p)
{
    box.m_Min = Min(box.m_Min, p);
    box.m_Max = Max(box.m_Max, p);
}
// Copies the bytes instead of reading through a Vector3 pointer, so a position may start at any
// byte offset in a vertex stream.
inline Vector3 LoadPosition(const uint8_t* p)
{
    Vector3 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// Min and max of count positions by stride, four lanes at a time. The fourth
// lane reads the word after the position, which the vertex buffer's padding
// keeps inside the allocation; its result is dropped.
BoxMinMax PositionBounds(const uint8_t* positions, uint32_t stride, uint32_t count)
{
    __m128 lo = _mm_set1_ps(kBoundsSentinel);
    __m128 hi = _mm_set1_ps(-kBoundsSentinel);
    for (uint32_t i = 0; i < count; ++i, positions += stride)
    {
        // The load must be the unaligned one: with a stride of 12, for example, most positions do
        // not start on a 16-byte boundary.
        const __m128 p = _mm_loadu_ps(reinterpret_cast<const float*>(positions));
        lo = _mm_min_ps(lo, p);
        hi = _mm_max_ps(hi, p);
    }
    alignas(16) float a[4], b[4];
    _mm_store_ps(a, lo);
    _mm_store_ps(b, hi);
    return {Vector3{a[0], a[1], a[2]}, Vector3{b[0], b[1], b[2]}};
}

// Works on a circular list whose head is a sentinel, so an empty list needs no special case. A
// node that is already linked is taken out first; adding it twice moves it to the tail and does
// not put it in the list twice.
template <class Node> void LinkAtTail(Node& head, Node& node)
{
    if (node.IsLinked())
        node.Unlink();
    node.previous = head.previous;
    node.next = &head;
    head.previous->next = &node;
    head.previous = &node;
}

// A null next pointer marks a node that is in no list, which makes a second call do nothing.
template <class Node> void UnlinkNode(Node& node)
{
    if (!node.next)
        return;
    node.previous->next = node.next;
    node.next->previous = node.previous;
    node.previous = node.next = nullptr;
}

// Clears the links of each node as well as the head. A node that outlives the list can then call
// Unlink later without writing to neighbours that may be gone. The next pointer has to be read
// before it is cleared.
template <class Node> void UnlinkAll(Node& head)
{
    Node* node = head.next;
    while (node != &head)
    {
        Node* next = node->next;
        node->previous = nullptr;
        node->next = nullptr;
        node = next;
    }
    head.previous = head.next = &head;
}

GraphicsDevice* MeshDevice()
{
    return GetGraphicsDeviceOrMain();
}

// The colours of every vertex into out: stored bytes are handed one vertex at
// a time to write, any other colour channel, or none, is converted to four
// components of outFormat.
template <class Write> void ReadColors(const VertexData& data, void* out, uint8_t outFormat, Write&& write)
{
    const uint32_t count = data.GetVertexCount();
    // Only 8-bit colours can be stored with red and blue exchanged, so only they go through write,
    // where the caller undoes the exchange. Other formats can be converted directly.
    if (data.HasChannel(kVertexChannelColor) &&
        data.GetChannel(kVertexChannelColor).format == kVertexFormatUNorm8)
    {
        const VertexData::StridedPointer p = data.GetChannelPointer(kVertexChannelColor);
        if (!p.pointer)
            return;
        const uint8_t* color = p.pointer;
        for (uint32_t i = 0; i < count; ++i, color += p.stride)
            write(color, i);
        return;
    }
    // The view describes the caller's own memory as a vertex block with one channel, so the
    // conversion writes straight into out and needs no temporary buffer.
    VertexData view;
    view.InitSingleChannel(out, count, kVertexChannelColor, MakeChannelFormat(outFormat, 4));
    VertexData::CopyChannelsFrom(count, 1u << kVertexChannelColor, data, view);
}

} // namespace

void MeshUserNode::Unlink()
{
    UnlinkNode(*this);
}

void MeshObserverNode::Unlink()
{
    UnlinkNode(*this);
}

HandlePool& GetMeshKeyPool()
{
    // Lives as long as the process: keys may be freed during shutdown.
    static HandlePool* pool = NewTagged<HandlePool>(kMeshArrayCategory, kMeshArrayCategory);
    return *pool;
}

// ---- life cycle ----------------------------------------------------------------------------------

Mesh::Mesh(MemoryCategory category, int32_t creationMode)
    : Asset(category, creationMode), m_SharedData(NewTagged<MeshSharedData>(kMeshBlockCategory, category)),
      m_GpuBuffers(NewTagged<MeshGpuBuffers>(kMeshBlockCategory)), m_BoneNameHashes(category),
      m_BoneBounds(category)
{
    // A head that points at itself is the empty list; the walks below stop when they are back at
    // the head.
    m_Users.previous = m_Users.next = &m_Users;
    m_Observers.previous = m_Observers.next = &m_Observers;
    // Section 0 exists from the start, before any data are set.
    m_SharedData->sections.PushBack(MeshSection{});
}

// After AboutToDestroy both block pointers are null and the user list is empty, so the test fails
// and the release does not run a second time.
Mesh::~Mesh()
{
    // A mesh destroyed without the about-to-destroy step (one made and freed
    // in code) would otherwise leak its blocks and keep its users linked.
    if (m_SharedData || m_GpuBuffers || m_Users.next != &m_Users)
        ReleaseAllData();
    m_CollisionShapes.Release();
    m_Users.previous = m_Users.next = nullptr;
    m_Observers.previous = m_Observers.next = nullptr;
    m_BoneBounds.Free();
    m_BoneNameHashes.Free();
    DropReadCompressedRecord();
}

// The record, its digest and its level are cleared together, so that neither number outlives the
// record it belongs to.
void Mesh::DropReadCompressedRecord()
{
    DeleteTagged(m_ReadCompressedRecord, kPackedArrayCategory);
    m_ReadCompressedRecord = nullptr;
    m_ReadCompressedDigest = 0;
    m_ReadCompressedLevel = 0;
}

// Users and observers are told here, before the base class takes its own step, while the mesh can
// still be read.
void Mesh::AboutToDestroy()
{
    ReleaseAllData();
    Asset::AboutToDestroy();
}

void Mesh::WakeAfterLoad(int32_t mode)
{
    Asset::WakeAfterLoad(mode);
    // A mesh stored unreadable gives up its CPU copies once the device holds them.
    UploadAndReleaseData(false);
    // Keeps a key the mesh already has, so waking a mesh again does not use up another index.
    AcquireDrawKey();
}

// Replaces this mesh's data with a private copy of the source's and leaves the source as it was.
// The source must be another mesh, because this mesh's block is given up before the source's is
// retained. A source whose data were released changes nothing.
void Mesh::CopyStoredStateFrom(Mesh& source)
{
    if (!source.m_SharedData)
        return;
    // The colour bytes travel in stored order; the copy matches them again.
    const bool swapped = (source.m_DirtyFlags & kMeshColorsSwapped) != 0;
    ReleaseSharedBlock(m_SharedData);
    // Retaining first makes the count at least two, which forces DetachSharedData onto its copying
    // path; the temporary reference to the source's block is dropped there.
    m_SharedData = source.RetainSharedData();
    DetachSharedData();
    // The copied bytes are in the source's order, so its flag has to come along first:
    // RestoreColorByteOrder does nothing while the flag is clear.
    if (swapped)
    {
        m_DirtyFlags |= kMeshColorsSwapped;
        RestoreColorByteOrder(true);
    }
    m_CompressionLevel = 0;
    m_Readable = source.m_Readable;
    m_KeepVertices = source.m_KeepVertices;
    m_KeepIndices = source.m_KeepIndices;
    m_LocalBounds = source.m_LocalBounds;
    m_CollisionUsage = source.m_CollisionUsage;
    m_RootBoneNameHash = source.m_RootBoneNameHash;
    m_BoneNameHashes.Free();
    for (uint32_t hash : source.m_BoneNameHashes)
        m_BoneNameHashes.PushBack(hash);
    // These caches described the old skin. Minus one makes ValidateBoneIndices scan again, and the
    // freed boxes are rebuilt by the next GetBoneBounds.
    m_HighestBoneIndex = -1;
    m_BoneBounds.Free();
    // The device buffers still hold the old mesh, so vertices and indices both have to be uploaded
    // again.
    m_DirtyFlags |= kMeshVertexUploadPending | kMeshIndexUploadPending;
    MatchColorByteOrder(true);
}

namespace
{
Mesh* CreateCodeMesh()
{
    SceneObject* object =
        CreateObjectOfType(Mesh::GetClassTypeInfo(), 0, kMeshArrayCategory, kCreateRegisteredLocked);
    return static_cast<Mesh*>(object);
}
} // namespace

// Returns a mesh that belongs to the owner: the given one if it already does, a copy if it has
// vertices, and otherwise, for null too, a new empty mesh. Null comes back only when the new
// object cannot be created.
Mesh* GetOwnedMeshCopy(Mesh* mesh, SceneObject* owner)
{
    const InstanceId ownerId = InstanceIdOf(owner);
    if (mesh && mesh->GetInstanceOwner() == ownerId)
        return mesh;
    // This only logs; the copy is still made and returned.
    if (!IsWorldRunning())
    {
        const std::string text = std::string("Mesh '") + (mesh ? mesh->GetName() : "") +
                                 "' is copied for an owner while the world is not running";
        LogMessage(text.c_str(), 0, __FILE__, kOwnedMeshCopyOutsidePlayLine, 1, owner, ownerId);
    }
    if (mesh && mesh->GetVertexCount() != 0)
    {
        Mesh* copy = CreateCodeMesh();
        if (!copy)
            return nullptr;
        CopySerializedData(*mesh, *copy);
        copy->CopyStoredStateFrom(*mesh);
        // Name and owner are set after both copy steps, so nothing taken from the source can
        // replace them. The owner id is what lets the next call with this copy return it
        // unchanged.
        const std::string name = std::string(mesh->GetName()) + kOwnedMeshCopySuffix;
        copy->SetName(name.c_str());
        copy->SetInstanceOwner(ownerId);
        return copy;
    }
    // A mesh without vertex data may be a shared asset: the owner gets a new
    // mesh of its own rather than that asset taken over in place.
    Mesh* fresh = CreateCodeMesh();
    if (!fresh)
        return nullptr;
    fresh->Reset();
    fresh->SetName(owner ? owner->GetName() : "");
    fresh->SetInstanceOwner(ownerId);
    fresh->WakeAfterLoad(kMeshCodeCreationMode);
    return fresh;
}

// The caller receives a reference of its own and must give it back, either with ReleaseSharedBlock
// or by handing it on, as UploadToGpu does with the device.
MeshSharedData* Mesh::RetainSharedData()
{
    RetainSharedBlock(m_SharedData);
    return m_SharedData;
}

MeshGpuBuffers* Mesh::RetainGpuBuffers()
{
    RetainSharedBlock(m_GpuBuffers);
    return m_GpuBuffers;
}

// Leaves the counting to the batch. It must not be called after ReleaseAllData, which nulls the
// pointer the counter is reached through.
MeshSharedData* Mesh::RetainSharedData(ReferenceBatch& batch)
{
    batch.Add(m_SharedData->refCount);
    return m_SharedData;
}

MeshGpuBuffers* Mesh::RetainGpuBuffers(ReferenceBatch& batch)
{
    batch.Add(m_GpuBuffers->refCount);
    return m_GpuBuffers;
}

// Copy on write: a count of one means nobody else holds the block and it may be written in place.
// With three holders, this mesh moves to a copy and the other two keep the old block. Pointers
// into the data that were taken before the call may then refer to the old block, so fetch them
// afterwards. The acquire load keeps the writes that follow from moving ahead of the test.
void Mesh::DetachSharedData()
{
    if (!m_SharedData || m_SharedData->refCount.load(std::memory_order_acquire) == 1)
        return;
    auto* copy = NewTagged<MeshSharedData>(kMeshBlockCategory, m_SharedData->bindPoses.GetLabel());
    copy->CopyConstruct(*m_SharedData);
    ReleaseSharedBlock(m_SharedData);
    m_SharedData = copy;
}

void Mesh::DetachGpuBuffers()
{
    if (!m_GpuBuffers || m_GpuBuffers->refCount.load(std::memory_order_acquire) == 1)
        return;
    auto* copy = NewTagged<MeshGpuBuffers>(kMeshBlockCategory);
    copy->CopyConstruct(*m_GpuBuffers);
    ReleaseSharedBlock(m_GpuBuffers);
    m_GpuBuffers = copy;
}

const BlendShapeData& Mesh::GetBlendShapeData() const
{
    // A released mesh reads as one without blend shapes.
    static const BlendShapeData none;
    return m_SharedData ? m_SharedData->blendShapes : none;
}

// Detaches before handing out the reference, so edits do not reach other holders of the block. It
// sets no pending bits and tells no user; that is left to the caller. The mesh must still have its
// data.
BlendShapeData& Mesh::EditBlendShapeData()
{
    DetachSharedData();
    return m_SharedData->blendShapes;
}

// Takes over the caller's reference without adding one. A mesh that went through ReleaseAllData
// also gets a new buffer block, so it can be uploaded again. Pending bits and cached bounds are
// left to the caller.
void Mesh::InstallSharedData(MeshSharedData* data)
{
    ReleaseSharedBlock(m_SharedData);
    m_SharedData = data;
    if (!m_GpuBuffers)
        m_GpuBuffers = NewTagged<MeshGpuBuffers>(kMeshBlockCategory);
}

// ---- channels ------------------------------------------------------------------------------------

StridedPointer Mesh::ChannelBegin(int channel, uint8_t format, uint8_t minDimension,
                                  uint8_t exactDimension) const
{
    if (!m_SharedData)
        return {nullptr, 0};
    const VertexData& data = m_SharedData->vertexData;
    const VertexChannelLayout::Channel& entry = data.GetChannel(channel);
    // An exact dimension of 0 means that only the minimum counts. Positions ask for at least 3
    // floats, so a 4-float channel passes too; colours ask for exactly 4 bytes, so a 3-component
    // channel is refused and reads as missing.
    const bool accepted =
        entry.dimension != 0 && entry.format == format &&
        (exactDimension ? entry.dimension == exactDimension : entry.dimension >= minDimension);
    if (!accepted)
        return {nullptr, 0};
    const VertexData::StridedPointer p = data.GetChannelPointer(channel);
    return {p.pointer, p.stride};
}

// With a stride of 32 and 100 vertices the end lies 3200 bytes after the beginning. A missing
// channel gives null for both ends, so a loop between them runs zero times.
StridedPointer Mesh::ChannelEnd(StridedPointer begin) const
{
    if (!begin.pointer)
        return begin;
    return {begin.pointer + size_t(begin.stride) * GetVertexCount(), begin.stride};
}

StridedPointer Mesh::GetPositionBegin() const
{
    return ChannelBegin(kVertexChannelPosition, kVertexFormatFloat32, 3, 0);
}
StridedPointer Mesh::GetPositionEnd() const
{
    return ChannelEnd(GetPositionBegin());
}
StridedPointer Mesh::GetNormalBegin() const
{
    return ChannelBegin(kVertexChannelNormal, kVertexFormatFloat32, 3, 0);
}
StridedPointer Mesh::GetNormalEnd() const
{
    return ChannelEnd(GetNormalBegin());
}
StridedPointer Mesh::GetColorBegin() const
{
    return ChannelBegin(kVertexChannelColor, kVertexFormatUNorm8, 4, 4);
}
StridedPointer Mesh::GetColorEnd() const
{
    return ChannelEnd(GetColorBegin());
}
StridedPointer Mesh::GetTangentBegin() const
{
    return ChannelBegin(kVertexChannelTangent, kVertexFormatFloat32, 4, 4);
}
StridedPointer Mesh::GetTangentEnd() const
{
    return ChannelEnd(GetTangentBegin());
}
StridedPointer Mesh::GetTexCoordBegin(int set) const
{
    // The set is added to a channel number, so a value outside 0 to 3 would read some other
    // channel as texture coordinates.
    if (set < 0 || set > 3)
        return {nullptr, 0};
    return ChannelBegin(kVertexChannelTexCoord0 + set, kVertexFormatFloat32, 2, 0);
}
StridedPointer Mesh::GetTexCoordEnd(int set) const
{
    return ChannelEnd(GetTexCoordBegin(set));
}

// ---- sections ------------------------------------------------------------------------------------

const uint16_t* Mesh::GetSectionIndexPointer(uint32_t section) const
{
    // Sections store their start in bytes: 300 means the 150th 16-bit index, counted from zero.
    // Only the start is checked here, so a caller that walks the section must limit the count
    // itself, as ComputeSectionBounds does.
    const DynamicArray<uint8_t>& indices = m_SharedData->indexData;
    if (indices.empty() || section >= m_SharedData->sections.size())
        return nullptr;
    const uint32_t first = m_SharedData->sections[section].firstIndexByte;
    if (first >= indices.size())
        return nullptr;
    return reinterpret_cast<const uint16_t*>(indices.data() + first);
}

uint32_t Mesh::GetPrimitiveCount() const
{
    uint32_t total = 0;
    for (const MeshSection& section : m_SharedData->sections)
    {
        const uint32_t n = section.indexCount;
        switch (section.topology)
        {
        case kTopologyTriangles:
            total += n / 3;
            break;
        case kTopologyTriangleStrip:
            // A strip of 5 indices makes 3 triangles. The test keeps the unsigned subtraction from
            // wrapping round when there are 0 or 1 indices.
            total += n >= 2 ? n - 2 : 0;
            break;
        case kTopologyQuads:
            // Each quad counts as the two triangles it is drawn as: 8 indices give 4, and a
            // leftover of fewer than 4 indices gives nothing.
            total += (n / 4) * 2;
            break;
        case kTopologyLines:
            total += n / 2;
            break;
        case kTopologyLineStrip:
            total += n >= 1 ? n - 1 : 0;
            break;
        case kTopologyPoints:
            total += n;
            break;
        default:
            break;
        }
    }
    return total;
}

bool Mesh::HasTopology(uint32_t topology) const
{
    for (const MeshSection& section : m_SharedData->sections)
        if (section.topology == topology)
            return true;
    return false;
}

SectionDrawRange Mesh::GetSectionDrawRange(uint32_t section, bool stripsTriangulated) const
{
    return m_SharedData->sections[section].GetDrawRange(stripsTriangulated);
}

// ---- colour byte order ---------------------------------------------------------------------------

void Mesh::SwapColorBytes()
{
    // Detaching comes before the channel pointer is fetched; otherwise the swap would change bytes
    // another holder is reading. The flag is left to the callers. Bytes 10 20 30 40 become 30 20
    // 10 40, and a second swap brings them back, so one routine serves both directions.
    DetachSharedData();
    const uint32_t count = GetVertexCount();
    const VertexData::StridedPointer p = GetVertexData().GetChannelPointer(kVertexChannelColor);
    if (!p.pointer)
        return;
    uint8_t* color = p.pointer;
    for (uint32_t i = 0; i < count; ++i, color += p.stride)
    {
        uint32_t value;
        std::memcpy(&value, color, 4);
        value = SwapRedBlue(value);
        std::memcpy(color, &value, 4);
    }
}

// Brings the colours into the order the device wants. With swapNow false only the flag changes, so
// the caller answers for the bytes being in that order.
void Mesh::MatchColorByteOrder(bool swapNow)
{
    if (!m_SharedData)
        return;
    const VertexData& data = GetVertexData();
    if (!data.HasChannel(kVertexChannelColor) ||
        data.GetChannel(kVertexChannelColor).format != kVertexFormatUNorm8)
    {
        // Without 8-bit colours there is nothing to exchange; a flag left set would make readers
        // swap colours that are written later.
        m_DirtyFlags &= ~kMeshColorsSwapped;
        return;
    }
    const bool wanted = GetGraphicsCaps().vertexColorsBlueFirst;
    const bool swapped = (m_DirtyFlags & kMeshColorsSwapped) != 0;
    // The flag already describes the bytes, so stopping here prevents a second swap that would
    // undo the first.
    if (wanted == swapped)
        return;
    if (swapNow)
        SwapColorBytes();
    m_DirtyFlags = wanted ? m_DirtyFlags | kMeshColorsSwapped : m_DirtyFlags & ~kMeshColorsSwapped;
}

// Goes back to the stored order whatever the device prefers, for work that needs the stored form,
// such as CopyStoredStateFrom.
void Mesh::RestoreColorByteOrder(bool swapNow)
{
    if (!m_SharedData || !(m_DirtyFlags & kMeshColorsSwapped))
        return;
    if (swapNow)
        SwapColorBytes();
    m_DirtyFlags &= ~kMeshColorsSwapped;
}

// Writes one word per vertex in stored order, whatever order is in memory; out must have room for
// all vertices. A released mesh leaves out untouched.
void Mesh::GetColors32(uint32_t* out) const
{
    if (!m_SharedData)
        return;
    const bool swapped = (m_DirtyFlags & kMeshColorsSwapped) != 0;
    ReadColors(GetVertexData(), out, kVertexFormatUNorm8, [out, swapped](const uint8_t* color, uint32_t i) {
                   uint32_t value;
                   std::memcpy(&value, color, 4);
                   out[i] = swapped ? SwapRedBlue(value) : value;
               });
}

void Mesh::GetColorsFloat(float* out) const
{
    if (!m_SharedData)
        return;
    const bool swapped = (m_DirtyFlags & kMeshColorsSwapped) != 0;
    ReadColors(GetVertexData(), out, kVertexFormatFloat32, [out, swapped](const uint8_t* color, uint32_t i) {
                   float* rgba = out + 4 * size_t(i);
                   // While the bytes are exchanged, red sits in byte 2 and blue in byte 0. Byte
                   // 255 becomes 1.0 and 51 becomes 0.2; out takes four floats per vertex.
                   rgba[0] = color[swapped ? 2 : 0] / 255.0f;
                   rgba[1] = color[1] / 255.0f;
                   rgba[2] = color[swapped ? 0 : 2] / 255.0f;
                   rgba[3] = color[3] / 255.0f;
               });
}

// ---- upload --------------------------------------------------------------------------------------

void Mesh::UploadToGpu()
{
    // Without a device or data the pending bits stay set, so a later call can still do the upload.
    GraphicsDevice* device = MeshDevice();
    if (!device || !m_SharedData || !m_GpuBuffers)
        return;
    const int32_t dynamicHint = (m_DirtyFlags & kMeshDynamic) ? 1 : 0;
    // The devices read the argument after the usage as the byte offset of a
    // range update: a whole-buffer fill passes 0 whatever the second usage
    // hint (text meshes carry it) says, or the buffer would never be filled.
    const int32_t fillOffset = 0;
    // The device may read the block's bytes until its commands have run.
    MeshSharedData* retained = RetainSharedData();
    // The stream and index buffer pointers are about to change, so the mesh first needs a buffer
    // block nobody else holds.
    DetachGpuBuffers();
    MeshGpuBuffers& buffers = *m_GpuBuffers;

    if (m_DirtyFlags & kMeshVertexUploadPending)
    {
        const VertexData& data = retained->vertexData;
        const VertexChannelLayout channels = data.GetChannels();
        VertexStreamInfo streams[kVertexStreamCount];
        std::memcpy(streams, data.GetStreams(), sizeof(streams));
        const uint8_t* bytes = data.GetData();
        const uint32_t vertexCount = data.GetVertexCount();
        ReleaseSkinBuffers();
        for (int s = 0; s < kVertexStreamCount; ++s)
        {
            // A stream that no channel uses, or a mesh without vertices, must also lose its old
            // buffer, or draws would go on binding the previous contents.
            if (streams[s].channelMask == 0 || vertexCount == 0 || !bytes)
            {
                buffers.ReleaseStream(s);
                continue;
            }
            MeshGpuBuffers::Stream& stream = buffers.GetStream(s);
            if (stream.buffer && stream.buffer->IsLost())
            {
                device->DeleteBuffer(stream.buffer);
                stream.buffer = nullptr;
            }
            if (!stream.buffer)
                stream.buffer = device->CreateVertexBuffer();
            if (!stream.buffer)
                continue;
            // The streams lie in one allocation, each at its own offset: a stride of 24 with 1000
            // vertices sends 24000 bytes from there. These bytes belong to the retained block, so
            // the device may still read them after this call.
            device->UpdateBuffer(stream.buffer, dynamicHint, fillOffset,
                                 int32_t(streams[s].stride * vertexCount), bytes + streams[s].offset, 1);
            device->SetBufferName(stream.buffer, GetName());
            stream.stride = streams[s].stride;
        }
        // PrepareDrawBuffers takes a missing format as a mesh that cannot be drawn, so the format
        // is set along with the streams.
        buffers.SetVertexFormat(GetVertexFormatCache().GetVertexFormat(channels));
    }

    if (m_DirtyFlags & kMeshIndexUploadPending)
    {
        const DynamicArray<uint8_t>& indexData = retained->indexData;
        // Fewer than two bytes cannot hold even one 16-bit index.
        if (indexData.size() < 2)
            buffers.ReleaseIndexBuffer();
        else
        {
            DeviceBuffer* indexBuffer = buffers.GetIndexBuffer();
            if (indexBuffer && indexBuffer->IsLost())
                buffers.ReleaseIndexBuffer();
            if (!buffers.GetIndexBuffer())
                buffers.SetIndexBuffer(device->CreateIndexBuffer());
            if (DeviceBuffer* target = buffers.GetIndexBuffer())
            {
                const uint32_t count = indexData.size() / 2;
                // One section of quads or strips sends the whole index data through a temporary
                // copy. The triangulation changes that copy only, so the CPU data keep their
                // original topology for readers and later edits.
                if (HasTopology(kTopologyQuads) || HasTopology(kTopologyTriangleStrip))
                {
                    DynamicArray<uint16_t> triangulated(kTemporaryCategory);
                    if (triangulated.ResizeUninitialized(count))
                    {
                        std::memcpy(triangulated.data(), indexData.data(), size_t(count) * 2);
                        // The size is read again after this step, because a quad of 4 indices
                        // needs 6 as two triangles.
                        TriangulateSections(retained->sections, triangulated);
                        // Freed below: the device copies it now.
                        device->UpdateBuffer(target, dynamicHint, fillOffset,
                                             int32_t(triangulated.size() * 2), triangulated.data(), 0);
                        device->SetBufferName(target, GetName());
                    }
                }
                else
                {
                    device->UpdateBuffer(target, dynamicHint, fillOffset, int32_t(count * 2),
                                         indexData.data(), 1);
                    device->SetBufferName(target, GetName());
                }
            }
        }
    }

    // Hands the reference taken above to the device, which is why it is not released here.
    device->ReleaseMeshDataWhenDone(retained);
    m_DirtyFlags &= ~(kMeshVertexUploadPending | kMeshIndexUploadPending);
    ReleaseSkinBuffers();
}

// Only sets pending bits; the new buffers are made in UploadToGpu. Meshes that are not dynamic are
// not checked.
void Mesh::CheckGpuBuffersLost()
{
    if (!(m_DirtyFlags & kMeshDynamic) || !m_GpuBuffers)
        return;
    for (int s = 0; s < MeshGpuBuffers::kStreamCount; ++s)
    {
        DeviceBuffer* buffer = m_GpuBuffers->GetStream(s).buffer;
        if (!buffer)
            break;
        if (buffer->IsLost())
            m_DirtyFlags |= kMeshVertexUploadPending;
    }
    if (DeviceBuffer* indexBuffer = m_GpuBuffers->GetIndexBuffer(); indexBuffer && indexBuffer->IsLost())
        m_DirtyFlags |= kMeshIndexUploadPending;
}

bool Mesh::PrepareDrawBuffers(DrawBufferSet& out, uint32_t requestedChannels, Mesh* additionalStreams,
                              bool append)
{
    // Refilling needs the CPU copy, so a mesh that keeps none draws with the buffers it already
    // has.
    if (m_Readable || m_KeepVertices)
    {
        CheckGpuBuffersLost();
        if (m_DirtyFlags & (kMeshVertexUploadPending | kMeshIndexUploadPending))
            UploadToGpu();
    }
    // The whole set is cleared on failure, so the caller cannot draw with buffers left from an
    // earlier mesh. In append mode this also removes the streams that were there before.
    if (!m_GpuBuffers || !m_GpuBuffers->GetVertexFormat() || GetVertexCount() == 0)
    {
        out.indexBuffer = nullptr;
        out.streamCount = 0;
        for (VertexBufferStream& stream : out.streams)
            stream = {nullptr, 0};
        return false;
    }
    // Appending adds only this mesh's streams; the index buffer and declaration stay those of the
    // mesh that filled the set first.
    if (!append)
    {
        out.indexBuffer = m_GpuBuffers->GetIndexBuffer();
        out.streamCount = 0;
    }
    m_GpuBuffers->AppendStreamsTo(out);
    uint32_t available = GetChannelMask();
    const VertexFormat* extra = nullptr;
    if (additionalStreams && additionalStreams->m_GpuBuffers &&
        additionalStreams->m_GpuBuffers->AppendStreamsTo(out) > 0)
    {
        // Both meshes' channels count as supplied, so a channel carried only by the additional
        // mesh is not treated as missing when default streams are bound.
        available |= additionalStreams->GetChannelMask();
        extra = additionalStreams->m_GpuBuffers->GetVertexFormat();
    }
    if (!append)
    {
        if (GraphicsDevice* device = MeshDevice())
            BindDefaultStreams(*device, out, int32_t(GetVertexCount()), requestedChannels, available);
        out.declaration = m_GpuBuffers->GetVertexFormat()->GetDeviceDeclaration(requestedChannels, extra);
    }
    return out.indexBuffer != nullptr || out.streamCount != 0;
}

DeviceBuffer* Mesh::GetSkinBuffer(int kind)
{
    const void* skin = GetSkin(kind);
    if (!skin)
        return nullptr;
    // Called for its side effect; the set itself is thrown away. A pending upload runs here and
    // deletes the old skin buffers, so this must come before the slot is tested, or a buffer with
    // the old skin could be returned.
    DrawBufferSet local = {};
    PrepareDrawBuffers(local, GetChannelMask(), nullptr, false);
    if (!local.indexBuffer)
        return nullptr;
    const int slot = kind == kSkinFourBones ? 0 : kind == kSkinTwoBones ? 1 : 2;
    static const int32_t kStrides[3] = {kSkinBufferStride4, kSkinBufferStride2, kSkinBufferStride1};
    // Built at the first request and kept until ReleaseSkinBuffers runs.
    if (!m_SkinBuffers[slot])
    {
        GraphicsDevice* device = MeshDevice();
        if (!device)
            return nullptr;
        m_SkinBuffers[slot] = device->CreateVertexBuffer();
        if (m_SkinBuffers[slot])
            device->UpdateBuffer(m_SkinBuffers[slot], 0, 0, kStrides[slot] * int32_t(GetVertexCount()), skin,
                                 0);
    }
    return m_SkinBuffers[slot];
}

void Mesh::ReleaseSkinBuffers()
{
    GraphicsDevice* device = nullptr;
    for (DeviceBuffer*& buffer : m_SkinBuffers)
    {
        if (!buffer)
            continue;
        if (!device)
            device = MeshDevice();
        if (device)
            device->DeleteBuffer(buffer);
        buffer = nullptr;
    }
}

// ---- change tracking -----------------------------------------------------------------------------

void Mesh::AddUser(MeshUserNode& node)
{
    // Linking the head into its own list would break the ring.
    if (&node == &m_Users)
        return;
    LinkAtTail(m_Users, node);
}

void Mesh::AddObserver(MeshObserverNode& node)
{
    if (&node == &m_Observers)
        return;
    LinkAtTail(m_Observers, node);
}

// The mesh travels in the message as an integer address. A user may unlink itself when told, but
// must not destroy the node after it, whose address is already held. Nodes without an owner are
// skipped.
void Mesh::NotifyUsers(const MessageDescriptor& message)
{
    MeshUserNode* node = m_Users.next;
    while (node != &m_Users)
    {
        // Read first: the user may unlink itself while it is told.
        MeshUserNode* next = node->next;
        if (node->owner)
        {
            MessageData data;
            data.type = GetClassTypeInfo();
            data.value = 0;
            data.extra = reinterpret_cast<uintptr_t>(this);
            SendMessageToComponent(node->owner, message, data);
        }
        node = next;
    }
}

// To be called after the data were written. A colour change only requests a vertex upload; moved
// positions or new indices also make the collision shapes and bone boxes out of date. The local
// bounds are not recomputed here; that takes RebuildBounds. The message goes out even when nothing
// was flagged.
void Mesh::MarkModified(uint32_t channelMask, bool indicesChanged)
{
    if (channelMask != 0)
        m_DirtyFlags |= kMeshVertexUploadPending;
    if (indicesChanged)
        m_DirtyFlags |= kMeshIndexUploadPending;
    if ((channelMask & (1u << kVertexChannelPosition)) || indicesChanged)
    {
        m_CollisionShapes.MarkRebuild();
        m_BoneBounds.Free();
    }
    NotifyUsers(kMeshChangedMessage);
}

void Mesh::SetDynamicUsage()
{
    if (m_DirtyFlags & kMeshDynamic)
        return;
    m_DirtyFlags |= kMeshDynamic;
    // The usage hint is passed when a buffer is filled, so buffers filled earlier have to be
    // filled again for it to take effect.
    MarkModified(GetChannelMask(), true);
}

void Mesh::ClearSkinDerivedData()
{
    m_BoneBounds.Free();
    // A block somebody else holds (a skin job on the render thread may read its
    // one- and two-bone forms) keeps them: every writer of the skin detaches
    // first, so a shared block's forms still match its skin.
    if (m_SharedData && m_SharedData->refCount.load(std::memory_order_acquire) == 1)
        m_SharedData->ClearSkinCaches();
    // Minus one stands for not scanned yet; the next ValidateBoneIndices reads the new skin.
    m_HighestBoneIndex = -1;
    ReleaseSkinBuffers();
}

// Users are told first, by message, and then observers, by direct call. An observer may unlink
// itself during its call.
void Mesh::SendBoundsChanged()
{
    NotifyUsers(kMeshBoundsChangedMessage);
    MeshObserverNode* node = m_Observers.next;
    while (node != &m_Observers)
    {
        MeshObserverNode* next = node->next;
        if (node->observer)
            node->observer->OnMeshBoundsChanged(*this);
        node = next;
    }
}

void Mesh::SetBounds(const AABB& box)
{
    m_LocalBounds = box;
    SendBoundsChanged();
}

// ---- bounds --------------------------------------------------------------------------------------

void Mesh::ComputeSectionBounds(uint32_t sectionIndex)
{
    MeshSection& section = m_SharedData->sections[sectionIndex];
    // A section without indices, positions or a valid start keeps this zero box.
    section.bounds = AABB{};
    const StridedPointer positions = GetPositionBegin();
    const uint16_t* indices = GetSectionIndexPointer(sectionIndex);
    if (section.indexCount == 0 || !positions.pointer || !indices)
        return;
    // Indices past the index data, and vertices past the vertex count, reach nothing.
    const uint32_t available = (m_SharedData->indexData.size() - section.firstIndexByte) / 2;
    // With 600 bytes of index data and a section starting at byte 540, 30 indices are left, so a
    // stated count of 36 is cut to 30. The subtraction cannot wrap, because GetSectionIndexPointer
    // has already refused a start past the end.
    const uint32_t count = section.indexCount < available ? section.indexCount : available;
    const uint32_t vertexCount = GetVertexCount();
    BoxMinMax box = EmptyBox();
    bool any = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint16_t index;
        std::memcpy(&index, indices + i, 2);
        if (index >= vertexCount)
            continue;
        Widen(box, LoadPosition(positions.pointer + size_t(index) * positions.stride));
        any = true;
    }
    // If every index was out of range, the box is still reversed and would turn into a negative
    // size.
    if (any)
        section.bounds = ToAABB(box);
}

void Mesh::RebuildSectionBounds(uint32_t section)
{
    ComputeSectionBounds(section);
    SendBoundsChanged();
}

void Mesh::RebuildBoundsNoNotify()
{
    // The section bounds written below live in the shared block, so other holders must be left
    // with their own copy.
    DetachSharedData();
    const uint32_t vertexCount = GetVertexCount();
    const StridedPointer positions = GetPositionBegin();
    m_LocalBounds = AABB{};
    if (vertexCount != 0 && positions.pointer)
    {
        BoxMinMax box = PositionBounds(positions.pointer, positions.stride, vertexCount);
        // Each blend shape vertex widens the box by its position at full weight: a base x of 1
        // with a delta of 0.5 reaches 1.5. Several shapes applied together can go beyond this box.
        for (const BlendShapeVertex& shape : m_SharedData->blendShapes.vertices)
        {
            if (shape.vertex >= vertexCount)
                continue;
            Widen(box, LoadPosition(positions.pointer + size_t(shape.vertex) * positions.stride) +
                           shape.positionDelta);
        }
        m_LocalBounds = ToAABB(box);
    }
    for (uint32_t s = 0; s < m_SharedData->sections.size(); ++s)
        ComputeSectionBounds(s);
}

void Mesh::RebuildBounds()
{
    RebuildBoundsNoNotify();
    SendBoundsChanged();
}

// ---- bones ---------------------------------------------------------------------------------------

bool Mesh::ValidateBoneIndices(int32_t boneCount)
{
    // The cached value has three states: -1 not scanned, -2 a negative index was found, and
    // otherwise the highest index. Keeping the index and not the verdict lets one scan answer for
    // different bone counts: a highest index of 31 passes with 32 bones and fails with 31.
    if (m_HighestBoneIndex == -2)
        return false;
    if (m_HighestBoneIndex >= 0)
        return m_HighestBoneIndex < boneCount;
    // Set before the scan, so the early return on a negative index leaves the mesh marked as
    // invalid.
    m_HighestBoneIndex = -2;
    if (!m_SharedData || m_SharedData->skin.empty())
    {
        // A mesh without skin counts as using bone 0, so it still needs at least one bone.
        m_HighestBoneIndex = 0;
        return boneCount > 0;
    }
    int32_t highest = 0;
    for (const BoneWeights4& record : m_SharedData->skin)
    {
        for (int32_t index : record.boneIndices)
        {
            if (index < 0)
                return false;
            if (index > highest)
                highest = index;
        }
    }
    m_HighestBoneIndex = highest;
    return highest < boneCount;
}

// Widens one box per bone, in that bone's bind space, with the vertices weighted to it. The boxes
// in out must be set to empty beforehand, since they are only ever widened, and skin must hold
// vertexCount records.
void ComputeBoneBounds(const Matrix4x4* bindPoses, uint32_t boneCount, const uint8_t* positions,
                       uint32_t stride, const BoneWeights4* skin, uint32_t vertexCount,
                       const BlendShapeVertex* blendVertices, uint32_t blendVertexCount, BoxMinMax* out)
{
    auto widenBones = [&](const BoneWeights4& record, const Vector3& p)
    {
        for (int j = 0; j < 4; ++j)
        {
            const int32_t bone = record.boneIndices[j];
            // The cast turns a negative index into a very large one, so a single comparison
            // rejects both ends. Influences without weight are skipped, or unused slots would
            // stretch their bone's box.
            if (record.weights[j] > 0.0f && uint32_t(bone) < boneCount)
                Widen(out[bone], bindPoses[bone].MultiplyPoint3(p));
        }
    };
    if (blendVertexCount == 0)
    {
        for (uint32_t v = 0; v < vertexCount; ++v)
            widenBones(skin[v], LoadPosition(positions + size_t(v) * stride));
        return;
    }
    // Two arrays of 12 bytes per vertex: on the stack while small.
    constexpr uint32_t kStackBytes = 2000;
    // A Vector3 takes 12 bytes, so 166 vertices need 1992 and stay on the stack, while 167 need
    // 2004 and go to the heap.
    const size_t bytes = size_t(vertexCount) * sizeof(Vector3);
    alignas(16) uint8_t stack[2][kStackBytes];
    void* heap = nullptr;
    Vector3* lo;
    Vector3* hi;
    if (bytes < kStackBytes)
    {
        lo = reinterpret_cast<Vector3*>(stack[0]);
        hi = reinterpret_cast<Vector3*>(stack[1]);
    }
    else
    {
        heap = AllocateTagged(uint32_t(bytes * 2), kTemporaryCategory, 16, __FILE__, __LINE__);
        // When memory runs out the boxes stay as the caller set them.
        if (!heap)
            return;
        lo = static_cast<Vector3*>(heap);
        hi = lo + vertexCount;
    }
    // lo and hi collect the range each vertex covers across its blend shapes: a base x of 1 with
    // deltas -0.2 and 0.5 ends as 0.8 and 1.5.
    for (uint32_t v = 0; v < vertexCount; ++v)
        lo[v] = hi[v] = LoadPosition(positions + size_t(v) * stride);
    for (uint32_t n = 0; n < blendVertexCount; ++n)
    {
        const uint32_t v = blendVertices[n].vertex;
        if (v >= vertexCount)
            continue;
        const Vector3 moved = LoadPosition(positions + size_t(v) * stride) + blendVertices[n].positionDelta;
        lo[v] = Min(lo[v], moved);
        hi[v] = Max(hi[v], moved);
    }
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        widenBones(skin[v], lo[v]);
        widenBones(skin[v], hi[v]);
    }
    if (heap)
        FreeTagged(heap, kTemporaryCategory);
}

const DynamicArray<BoxMinMax>& Mesh::GetBoneBounds()
{
    const uint32_t boneCount = m_SharedData ? m_SharedData->bindPoses.size() : 0;
    // A matching size is the whole test for a valid cache, so code that changes skin or positions
    // has to free the array. A mesh without bones gets the empty array here.
    if (m_BoneBounds.size() == boneCount)
        return m_BoneBounds;
    if (!ValidateBoneIndices(int32_t(boneCount)))
    {
        LogMessage("Mesh has bone indices outside its bind poses; no per-bone bounds", 0, __FILE__,
                   kMeshInvalidBoneIndicesLine, 1, this);
        // The caller gets an empty array, so it must check the size before indexing by bone.
        m_BoneBounds.Free();
        return m_BoneBounds;
    }
    const uint32_t old = m_BoneBounds.size();
    if (!m_BoneBounds.ResizeUninitialized(boneCount))
        return m_BoneBounds;
    // A bone that no vertex is weighted to keeps this reversed box, which readers can recognise by
    // a minimum above the maximum.
    for (uint32_t b = old; b < boneCount; ++b)
        m_BoneBounds[b] = EmptyBox();
    const StridedPointer positions = GetPositionBegin();
    // Takes the smaller count, so neither array is read past its end: 80 skin records with 100
    // vertices cover the first 80.
    const uint32_t skinned =
        m_SharedData->skin.size() < GetVertexCount() ? m_SharedData->skin.size() : GetVertexCount();
    if (positions.pointer && skinned != 0)
        ComputeBoneBounds(m_SharedData->bindPoses.data(), boneCount, positions.pointer, positions.stride,
                          m_SharedData->skin.data(), skinned, m_SharedData->blendShapes.vertices.data(),
                          m_SharedData->blendShapes.vertices.size(), m_BoneBounds.data());
    return m_BoneBounds;
}

// ---- release -------------------------------------------------------------------------------------

void Mesh::ReleaseAllData()
{
    // Users and then observers are told before anything is freed, so they can still read the mesh.
    // Both lists are emptied afterwards, and no node keeps a link into this object.
    NotifyUsers(kMeshDestroyedMessage);
    UnlinkAll(m_Users);
    for (MeshObserverNode* node = m_Observers.next; node != &m_Observers;)
    {
        MeshObserverNode* next = node->next;
        if (node->observer)
            node->observer->OnMeshDataReleased(*this);
        node = next;
    }
    UnlinkAll(m_Observers);
    m_CollisionShapes.Release();
    if (m_GpuBuffers)
    {
        // ReleaseAll empties the block, so a block that others still hold is left to them and only
        // this mesh's own copy is emptied.
        DetachGpuBuffers();
        m_GpuBuffers->ReleaseAll();
    }
    ReleaseSkinBuffers();
    DropReadCompressedRecord();
    // If the mesh is given data again, its first upload sends everything.
    m_DirtyFlags |= kMeshVertexUploadPending | kMeshIndexUploadPending;
    // Gives up this mesh's reference only; the block lives on while another holder, such as a
    // pending upload, still has one.
    ReleaseSharedBlock(m_SharedData);
    m_SharedData = nullptr;
    ReleaseSharedBlock(m_GpuBuffers);
    m_GpuBuffers = nullptr;
    if (m_DrawKey)
    {
        // The index can go to another mesh from here on, so the key is zeroed, which stands for
        // having none.
        GetMeshKeyPool().Free(m_DrawKey);
        m_DrawKey = 0;
    }
}

void Mesh::AcquireDrawKey()
{
    if (!m_DrawKey)
        m_DrawKey = GetMeshKeyPool().AllocateIndex();
}

// Makes the same tests as PrepareDrawBuffers and CheckGpuBuffersLost but sets no flags, so it
// works on a const mesh. Lost buffers count only for dynamic meshes, the ones whose loss is also
// checked before a draw.
bool MeshNeedsUpload(const Mesh& mesh)
{
    const uint32_t flags = mesh.GetDirtyFlags();
    if (flags & (kMeshVertexUploadPending | kMeshIndexUploadPending))
        return true;
    const MeshGpuBuffers* buffers = mesh.GetGpuBuffers();
    if (!(flags & kMeshDynamic) || !buffers)
        return false;
    for (int s = 0; s < MeshGpuBuffers::kStreamCount; ++s)
    {
        const DeviceBuffer* buffer = buffers->GetStream(s).buffer;
        if (!buffer)
            break;
        if (buffer->IsLost())
            return true;
    }
    const DeviceBuffer* index = buffers->GetIndexBuffer();
    return index && index->IsLost();
}
