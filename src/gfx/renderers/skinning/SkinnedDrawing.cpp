/*
 * Turns skinned renderers into draw nodes, derives their bounds and bakes the current pose into a
 * plain mesh. AddToDrawQueue makes sure that skinned vertices exist, then hangs a MeshDrawData
 * record and three callbacks on the node; the draw callbacks later work from that node and record,
 * not from the renderer. StorePreviousTransform swaps the two output buffers, which gives the
 * previous-stream callback an earlier pose to read. The bounds code and BakeMesh share
 * ComputeBoundsFromBones, whose result lies in whatever space the matrices handed to it lead to.
 */
#include "gfx/renderers/skinning/SkinnedRenderer.h"

#include "core/memory/Allocation.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/mesh/MeshDrawCallbacks.h"
#include "gfx/mesh/MeshDrawData.h"
#include "gfx/view/DrawNode.h"
#include "gfx/renderers/base/RendererDrawNodes.h"
#include "scene/transform/Transform.h"

#include <cstring>

namespace
{

// Bone matrices below this many bytes live on the stack.
constexpr size_t kBoneScratchStackLimit = 1997;

// Scratch array for n bone matrices that picks stack or heap by size. It is neither copyable nor
// assignable, because data may point into the object itself or at a block that the destructor
// frees.
struct BoneScratch
{
    Matrix4x4 stack[kBoneScratchStackLimit / sizeof(Matrix4x4)];
    Matrix4x4* data = stack;
    bool heap = false;

    explicit BoneScratch(int32_t n)
    {
        // With 64-byte matrices the stack array holds 1997 / 64 = 31 of them: 31 bones need 1984
        // bytes and stay on the stack, 32 need 2048 and go to the heap.
        if (size_t(n) * sizeof(Matrix4x4) >= kBoneScratchStackLimit)
        {
            data = static_cast<Matrix4x4*>(AllocateTagged(uint32_t(size_t(n) * sizeof(Matrix4x4)),
                                                          MemoryCategory::Temporary, 16, __FILE__, __LINE__));
            heap = true;
        }
    }
    ~BoneScratch()
    {
        // The flag, not the pointer, decides: data is non-null in the stack case too and must not
        // be freed then.
        if (heap)
            FreeTagged(data, MemoryCategory::Temporary);
    }
    BoneScratch(const BoneScratch&) = delete;
    BoneScratch& operator=(const BoneScratch&) = delete;
};

// The dirty flags are read after the lost-buffer check, so an upload which that check asks for
// still happens in this call.
void UploadIfNeeded(Mesh& mesh)
{
    mesh.CheckGpuBuffersLost();
    if (mesh.GetDirtyFlags() & (kMeshVertexUploadPending | kMeshIndexUploadPending))
        mesh.UploadToGpu();
}

void ReleaseSkinnedNode(DrawNodeQueue& queue, uint32_t nodeIndex)
{
    MeshDrawCleanupCallback(queue, nodeIndex);
    ReleaseNodeMaterials(queue.GetNode(nodeIndex));
}

// Shared body of the two draw callbacks. It draws one section of the mesh, or nothing when the
// node has no record, the mesh has no sections or the buffers can't be filled.
void DrawSkinnedNode(const DrawNode* nodes, uint32_t nodeIndex, const uint32_t* binding, uint32_t subset,
                     bool withPreviousStream)
{
    const DrawNode& node = nodes[nodeIndex];
    const auto* record = static_cast<const MeshDrawData*>(node.customData);
    if (!record || !record->sharedData)
        return;
    // A mesh without sections draws nothing (there is no section 0 to clamp to).
    const uint32_t sections = record->sharedData->sections.size();
    if (sections == 0)
        return;
    // A subset past the end draws the last section: with 3 sections, subset 5 becomes section 2.
    // The subtraction can't wrap, since zero sections returned above.
    const uint32_t section = subset < sections ? subset : sections - 1;
    // Without a binding the channel mask is 0; otherwise the first word of the binding is the
    // mask.
    const uint32_t channels = binding ? binding[0] : 0;
    DrawBufferSet set = {};
    if (!record->FillDrawBuffers(channels, set, false, withPreviousStream))
        return;
    GraphicsDevice& device = *GetGraphicsDevice();
    const bool triangulated = device.QueryFeature(kFeatureTriangulatedStrips) ||
                              device.QueryFeature(kFeatureTriangulatedStripsAlt);
    const SectionDrawRange range = record->sharedData->sections[section].GetDrawRange(triangulated);
    SetDeviceWorldMatrix(device, node);
    DrawMeshBufferSet(device, set, &range, 1, channels);
}

} // namespace

// Returns the index of the new node, or -1 when there is no mesh, skinning fails or the queue
// gives no node. The order matters: skinning comes before the node is filled, so a failure leaves
// no half-built node behind and the record below receives the current output buffer.
int32_t SkinnedRenderer::AddToDrawQueue(DrawNodeQueue& queue, float lodFade)
{
    Mesh* mesh = m_CachedMesh;
    if (!mesh)
        return -1;
    UploadIfNeeded(*mesh);
    // Skinning on the spot is the fallback for a renderer that just became visible
    // (HandleBecameVisible sets the flag) and for an output buffer that is absent or lost.
    if (m_SkinBeforeDraw || !m_OutputBuffer || !m_OutputBuffer->buffer || m_OutputBuffer->buffer->IsLost())
    {
        if (!SkinNow())
            return -1;
    }
    // The request handle is given back once per request; zeroing it keeps the next call from
    // releasing it again.
    if (m_SkinRequest != 0)
    {
        if (GraphicsDevice* device = GetGraphicsDeviceOrMain())
            device->ReleaseRequestHandle(m_SkinRequest);
        m_SkinRequest = 0;
    }
    const int32_t index = ::FillDrawNode(queue, *this, lodFade);
    if (index < 0)
        return -1;
    ::DrawNode& node = queue.GetNode(uint32_t(index));
    node.meshDrawKey = int32_t(mesh->GetDrawKey());
    // The record comes from the queue's chunk memory, so nothing here frees it; ReleaseSkinnedNode
    // only cleans up what the node refers to.
    auto* record = static_cast<MeshDrawData*>(queue.AllocateChunkMemory(uint32_t(sizeof(MeshDrawData))));
    MeshDrawData::Init(*record, *mesh, nullptr, uint32_t(GetInstanceId()), m_OutputBuffer, m_PreviousOutputBuffer);
    node.customData = record;
    node.drawCallback = &SkinnedRenderer::DrawNode;
    node.customCallback = &SkinnedRenderer::DrawNodeWithPreviousStream;
    node.cleanupCallback = &ReleaseSkinnedNode;
    // The flag is set or cleared explicitly, so the node follows the renderer's setting whatever
    // FillDrawNode left in that bit.
    node.drawFlags = m_KeepPreviousSkin ? (node.drawFlags | kDrawNodeKeepsPreviousSkin)
                                        : (node.drawFlags & ~kDrawNodeKeepsPreviousSkin);
    return index;
}

// Adds the run of skinned renderers that starts at context.position. The position lives in the
// context, so on return it stands at the first renderable of another kind, or at count, and the
// caller can go on from there.
void SkinnedRenderer::FillDrawNodes(DrawNodeFillContext& context)
{
    for (; context.position < context.count; ++context.position)
    {
        RenderableBase* renderable = context.renderables[context.position];
        // The batch is sorted by kind: the run ends at the first other kind.
        if (renderable->GetRenderableKind() != kSkinnedRenderableKind)
            break;
        auto* renderer = static_cast<SkinnedRenderer*>(renderable);
        // The shadow-casting mode is a two-bit field; zero in both bits means the renderer casts
        // none and is passed over in a shadow-only fill.
        if (context.shadowCastersOnly && !(renderer->GetRenderableFlags() & (3u << kShadowCastingShift)))
            continue;
        // Fades are optional: without the array the fade is 0. An index of -1 just leaves this
        // renderer out, and the loop goes on with the next.
        const int32_t index =
            renderer->AddToDrawQueue(*context.queue, context.lodFades ? context.lodFades[context.position] : 0.0f);
        if (index >= 0 && context.wantsLighting)
            RenderableBase::FillNodeLighting(*renderer, context.queue->GetNode(uint32_t(index)));
    }
}

// The job counterpart of FillDrawNodes walks the same run but builds no nodes itself: each
// renderer goes to HandBackRenderer instead of being uploaded, skinned and queued here.
void SkinnedRenderer::FillDrawNodesOnJob(DrawNodeFillContext& context)
{
    for (; context.position < context.count; ++context.position)
    {
        if (context.renderables[context.position]->GetRenderableKind() != kSkinnedRenderableKind)
            break;
        HandBackRenderer(context);
    }
}

void SkinnedRenderer::DrawNode(const ::DrawNode* nodes, uint32_t nodeIndex, const uint32_t* binding, uint32_t subset)
{
    DrawSkinnedNode(nodes, nodeIndex, binding, subset, false);
}

void SkinnedRenderer::DrawNodeWithPreviousStream(const ::DrawNode* nodes, uint32_t nodeIndex,
                                                 const uint32_t* binding, uint32_t subset)
{
    DrawSkinnedNode(nodes, nodeIndex, binding, subset, true);
}

// The swap exchanges pointers only: the current vertices become the previous ones without a copy,
// and the older buffer takes the current slot. With the setting off, both pointers stay as they
// are.
void SkinnedRenderer::StorePreviousTransform()
{
    StorePreviousWorldMatrix();
    if (m_KeepPreviousSkin)
        std::swap(m_OutputBuffer, m_PreviousOutputBuffer);
}

// Unites the boxes of the first n bones after moving each by its matrix. It returns false, with
// out untouched, if there is no mesh, the bone indices don't fit n or there are fewer than n
// boxes.
bool SkinnedRenderer::ComputeBoundsFromBones(const Matrix4x4* matrices, int32_t n, AABB& out)
{
    Mesh* mesh = m_CachedMesh;
    if (!mesh || !mesh->ValidateBoneIndices(n))
        return false;
    const DynamicArray<BoxMinMax>& boxes = mesh->GetBoneBounds();
    if (int32_t(boxes.size()) < n)
        return false;
    BoxMinMax result = BoxMinMax::Empty();
    for (int32_t i = 0; i < n; ++i)
    {
        const BoxMinMax& box = boxes[uint32_t(i)];
        // A box with min above max on some axis is skipped. Written as a negated "<=", the test
        // also rejects NaN, which would otherwise spoil the union.
        if (!(box.m_Min.x <= box.m_Max.x && box.m_Min.y <= box.m_Max.y && box.m_Min.z <= box.m_Max.z))
            continue;
        // From corners to centre and half size: min (0,0,0) and max (2,4,6) give centre (1,2,3)
        // and half size (1,2,3).
        const AABB local((box.m_Min + box.m_Max) * 0.5f, (box.m_Max - box.m_Min) * 0.5f);
        AABB moved;
        TransformAABB(local, matrices[i], moved);
        BoxMinMax::Include(result, moved.GetMin());
        BoxMinMax::Include(result, moved.GetMax());
    }
    out = AABB((result.m_Min + result.m_Max) * 0.5f, (result.m_Max - result.m_Min) * 0.5f);
    return true;
}

// Bounds in the space of the skinning root: the bone matrices are taken relative to its inverse
// world matrix. False without a root or bind poses.
bool SkinnedRenderer::ComputeBoundsInOwnSpace(AABB& out)
{
    const MeshSharedData* data = m_CachedMesh ? m_CachedMesh->GetSharedData() : nullptr;
    const int32_t n = data ? int32_t(data->bindPoses.size()) : 0;
    Transform* root = GetSkinningRoot();
    if (!root || n == 0)
        return false;
    const Matrix4x4 m = root->GetInverseWorldMatrix();
    BoneScratch scratch(n);
    return GetBoneMatricesRelative(m, scratch.data, n) && ComputeBoundsFromBones(scratch.data, n, out);
}

// Recomputes the world matrix, scale class and both boxes from the skinning root. Without a root
// everything keeps its last value.
void SkinnedRenderer::UpdateTransformData()
{
    Transform* root = GetSkinningRoot();
    if (!root)
        return;
    const Vector3 p = root->GetWorldPosition();
    const Quaternion q = root->GetWorldRotation();
    const uint32_t s = root->GetWorldScaleClass();
    // A renderer without a mesh counts as skinned. The non-skinned branch further down relies on
    // this when it uses m_CachedMesh unchecked.
    const bool skinned = !m_CachedMesh || (m_CachedMesh->GetSharedData() && !m_CachedMesh->GetSharedData()->skin.empty());
    const bool poseOnly = skinned || m_Cloth || s == 0;
    if (poseOnly)
    {
        // The skinned vertices carry the scale already: only the mirror bit stays.
        m_WorldMatrix.SetTR(p, q);
        m_WorldScaleClass = s & kScaleMirrored;
    }
    else
    {
        root->CopyWorldMatrix(m_WorldMatrix);
        m_WorldScaleClass = s;
    }
    // Here the bones are in world space, so the world box comes first and the local one is derived
    // from it. On failure control falls through to the stored bounds.
    if (m_BoundsFromBones && skinned)
    {
        const MeshSharedData* data = m_CachedMesh ? m_CachedMesh->GetSharedData() : nullptr;
        const int32_t n = data ? int32_t(data->bindPoses.size()) : 0;
        BoneScratch scratch(n);
        AABB box;
        if (n > 0 && GetBoneWorldMatrices(scratch.data, n) && ComputeBoundsFromBones(scratch.data, n, box))
        {
            m_WorldAABB = box;
            InverseTransformAABBByTR(box, p, q, m_LocalAABB);
            return;
        }
    }
    if (m_BoundsNeedUpdate)
    {
        if (!skinned)
        {
            m_LocalBounds = m_CachedMesh->GetBounds();
            m_BoundsNeedUpdate = 0;
        }
        else
        {
            AABB box;
            if (ComputeBoundsInOwnSpace(box))
            {
                m_LocalBounds = box;
                m_BoundsNeedUpdate = 0;
            }
            else
            {
                // The update flag stays set on this path, so the default box is only a stopgap and
                // the next update tries the bones again.
                m_LocalBounds = DefaultSkinnedBounds();
            }
        }
    }
    m_LocalAABB = m_LocalBounds;
    if (s == 0)
    {
        TransformAABBByTR(m_LocalBounds, p, q, m_WorldAABB);
        return;
    }
    const Matrix4x4 world = root->GetWorldMatrix();
    TransformAABB(m_LocalBounds, world, m_WorldAABB);
    // m_WorldMatrix has no scale here, so the local box must carry it. With a uniform scale of 2
    // and no rotation, a half size of 1 becomes 2 in m_LocalAABB.
    if (poseOnly)
    {
        Matrix4x4 inverseTR;
        inverseTR.SetTRInverse(p, q);
        TransformAABB(m_LocalBounds, inverseTR * world, m_LocalAABB);
    }
}

// Writes the skinned pose into target, which afterwards has no bone weights and its own copy of
// the indices and sections. Baking into the source mesh is refused, as it would destroy the data
// being read.
void SkinnedRenderer::BakeMesh(Mesh& target)
{
    Mesh* source = m_CachedMesh;
    if (!source || &target == source)
        return;
    // GetSkinningRoot falls back to the draw transform while the id is 0. The id is put back at
    // the end whether or not there was a job.
    const InstanceId keptRoot = m_SkeletonRoot;
    // The renderer's own transform is the root while baking.
    m_SkeletonRoot = 0;
    SkinJob* job = PrepareSkinJob(kSkinKeepOutputBuffer, nullptr);
    if (job)
    {
        target.SetBoneWeights(nullptr, 0);
        target.DetachSharedData();
        const VertexData& from = source->GetVertexData();
        VertexData& to = target.GetVertexData();
        uint32_t streams[4];
        uint16_t formats[kVertexChannelCount];
        from.GetStreamMasks(streams);
        from.GetChannelFormats(formats);
        to.ChangeLayout(uint32_t(job->vertexCount), m_SkinnedChannels, ~m_SkinnedChannels, streams, formats);
        job->outputVertices = to.GetData() ? to.GetData() + to.GetStream(0).offset : nullptr;
        job->outputStride = int32_t(to.GetStream(0).stride);
        if (job->outputVertices && job->outputStride == job->sourceStride)
            SkinJob::Run(job);
        // The job writes stream 0 only; skinned-layout channels that the source keeps in other
        // streams are copied unchanged.
        VertexData::CopyChannelsFrom(uint32_t(job->vertexCount), m_SkinnedChannels & ~from.GetStream(0).channelMask,
                                     from, to);
        SkinJob::Destroy(job);

        MeshSharedData* targetData = target.GetSharedData();
        const MeshSharedData* sourceData = source->GetSharedData();
        targetData->indexData.Assign(sourceData->indexData);
        targetData->sections.Assign(sourceData->sections);
        // The colour bytes come over as they are, so the flag that describes them has to match the
        // source's.
        const uint32_t colorBit = source->GetDirtyFlags() & kMeshColorsSwapped;
        target.SetDirtyFlags((target.GetDirtyFlags() & ~kMeshColorsSwapped) | colorBit);
        target.MarkModified(target.GetChannelMask(), true);

        Transform* own = GetDrawTransform();
        const int32_t n = int32_t(sourceData->bindPoses.size());
        if (own && n > 0)
        {
            BoneScratch scratch(n);
            AABB box;
            // The target's box is replaced only if both the bone matrices and the bounds can be
            // computed.
            if (GetBoneMatricesRelative(own->GetInverseWorldPoseMatrix(), scratch.data, n) &&
                ComputeBoundsFromBones(scratch.data, n, box))
                target.SetBoundsNoNotify(box);
        }
    }
    m_SkeletonRoot = keptRoot;
}
