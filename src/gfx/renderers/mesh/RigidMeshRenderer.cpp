/*
 * Turns renderers that show a mesh, with an optional second mesh of additional streams, into draw
 * nodes. UpdateCachedMeshes resolves the stored ids into cached pointers and registers the
 * renderer as a user of both meshes; mesh messages then mark the bounds as stale or drop the
 * pointers. Node building works from the cached pointers. The main-thread filler uploads buffers
 * and refreshes bounds on the spot, while the job filler hands back a renderer that needs either.
 */
#include "gfx/renderers/mesh/RigidMeshRenderer.h"

#include "gfx/mesh/MeshDrawCallbacks.h"
#include "gfx/mesh/MeshDrawData.h"
#include "gfx/view/DrawNode.h"
#include "gfx/view/RendererRegistry.h"
#include "gfx/renderers/base/RendererDrawNodes.h"

GANNET_DEFINE_TRANSFER_ENTRIES(RigidMeshRenderer)

namespace
{

Mesh* ResolveMesh(InstanceId id)
{
    SceneObject* object = ObjectRef::Get(id);
    return object && object->GetTypeInfo()->IsDerivedFrom(Mesh::GetClassTypeInfo())
               ? static_cast<Mesh*>(object)
               : nullptr;
}

void HandleMeshChanged(SceneObject* receiver, int32_t, MessageData*)
{
    static_cast<RigidMeshRenderer*>(receiver)->OnMeshChanged();
}

void HandleMeshDestroyed(SceneObject* receiver, int32_t, MessageData* data)
{
    // The mesh sends itself along: only the pointer to that mesh goes.
    const auto* destroyed = data ? reinterpret_cast<const Mesh*>(data->extra) : nullptr;
    static_cast<RigidMeshRenderer*>(receiver)->OnMeshDestroyed(destroyed);
}

void UploadIfNeeded(Mesh& mesh)
{
    // The check for lost buffers comes before the flags are read, so that an upload it may ask for
    // happens in this same call.
    mesh.CheckGpuBuffersLost();
    if (mesh.GetDirtyFlags() & (kMeshVertexUploadPending | kMeshIndexUploadPending))
        mesh.UploadToGpu();
}

// A node has one cleanup callback, so this one has to release both the mesh record and the
// materials.
void ReleaseRigidNode(DrawNodeQueue& queue, uint32_t nodeIndex)
{
    MeshDrawCleanupCallback(queue, nodeIndex);
    ReleaseNodeMaterials(queue.GetNode(nodeIndex));
}

// The mesh part of a filled node: its draw record, key, flags and callbacks.
void CompleteMeshNode(DrawNodeQueue& queue, DrawNode& node, RigidMeshRenderer& renderer, Mesh& mesh,
                      ReferenceBatch* batch = nullptr)
{
    node.meshDrawKey = int32_t(mesh.GetDrawKey());
    auto* record = static_cast<MeshDrawData*>(queue.AllocateChunkMemory(uint32_t(sizeof(MeshDrawData))));
    MeshDrawData::Init(*record, mesh, renderer.GetCachedAdditionalMesh(), uint32_t(renderer.GetInstanceId()),
                       nullptr, nullptr, batch);
    node.customData = record;
    // Assigned, not added: earlier draw flags of the node are replaced. With a flag byte of 0 and
    // no static batch range both bits are set; a range of one or more submeshes drops the second.
    node.drawFlags = (renderer.GetDrawFlagByte() == 0 ? kDrawNodeCombinable : 0u) |
                     (renderer.GetStaticBatchRange().submeshCount == 0 ? kDrawNodeNotStaticBatched : 0u);
    node.drawCallback = &MeshDrawCallback;
    node.batchCallback = &MeshDrawBatchCallback;
    node.customCallback = &MeshDrawCallback;
    node.cleanupCallback = &ReleaseRigidNode;
}

} // namespace

RigidMeshRenderer::RigidMeshRenderer(MemoryCategory category, int32_t creationMode)
    : Renderer(kRigidMeshRenderableKind, category, creationMode)
{
    m_MeshUser.owner = this;
    m_AdditionalUser.owner = this;
}

RigidMeshRenderer::~RigidMeshRenderer()
{
    m_MeshUser.Unlink();
    m_AdditionalUser.Unlink();
}

void RigidMeshRenderer::SetMeshRef(InstanceId id)
{
    // There is no early return for an equal id, so setting it again picks up a mesh that has
    // become available or was dropped since.
    m_MeshRef = id;
    UpdateCachedMeshes();
}

Mesh* RigidMeshRenderer::GetAdditionalStreamsMesh() const
{
    return ResolveMesh(m_AdditionalMeshRef);
}

void RigidMeshRenderer::SetAdditionalStreamsMesh(Mesh* mesh)
{
    m_AdditionalMeshRef = mesh ? mesh->GetInstanceId() : 0;
    UpdateCachedMeshes();
}

void RigidMeshRenderer::UpdateCachedMeshes()
{
    Mesh* mesh = ResolveMesh(m_MeshRef);
    // After loading m_Mesh is still null at the first lookup, so a stored static batch range
    // survives it. The range is cleared only when a cached mesh gives way to another one or to
    // none.
    if (mesh != m_Mesh)
    {
        // A static batch was made of the old mesh's sections.
        if (m_Mesh)
            ClearStaticBatchRange();
        m_Mesh = mesh;
        m_TransformChanged = 1;
        MarkRegistryEntryDirty();
        // The user node leaves the old mesh's list before it joins the new one; with a null mesh
        // it stays unlinked.
        m_MeshUser.Unlink();
        if (mesh)
            mesh->AddUser(m_MeshUser);
    }
    Mesh* additional = ResolveMesh(m_AdditionalMeshRef);
    // No bounds are marked here, because the local bounds are computed from the main mesh alone.
    if (additional != m_AdditionalMesh)
    {
        m_AdditionalMesh = additional;
        m_AdditionalUser.Unlink();
        if (additional)
            additional->AddUser(m_AdditionalUser);
    }
}

void RigidMeshRenderer::OnMeshChanged()
{
    m_TransformChanged = 1;
    MarkRegistryEntryDirty();
}

// Only the cached pointers go. The ids stay, so a later UpdateCachedMeshes looks them up again.
void RigidMeshRenderer::OnMeshDestroyed(const Mesh* destroyed)
{
    // Losing the streams mesh must not stop the renderer's own mesh from
    // drawing; without a sender both are dropped.
    if (!destroyed || destroyed == m_Mesh)
        m_Mesh = nullptr;
    if (!destroyed || destroyed == m_AdditionalMesh)
        m_AdditionalMesh = nullptr;
}

void RigidMeshRenderer::UpdateLocalBounds()
{
    if (m_Mesh)
        ComputeLocalBounds(m_LocalAABB, *this, *m_Mesh);
    else
        m_LocalAABB = AABB(Vector3(0, 0, 0), Vector3(0, 0, 0));
}

void RigidMeshRenderer::ComputeLocalBounds(AABB& out, const Renderer& renderer, const Mesh& mesh)
{
    const StaticBatchRange& range = renderer.GetStaticBatchRange();
    const MeshSharedData* data = mesh.GetSharedData();
    const uint32_t sections = data ? data->sections.size() : 0;
    // The range comes from a file: only the mesh's own sections count.
    const uint32_t first = range.firstSubmesh;
    uint32_t count = range.submeshCount;
    // Testing first against the section count before subtracting keeps the unsigned difference
    // from wrapping. With 4 sections, first 2 and count 5, the count becomes 2 and sections 2 and
    // 3 are used; with first 4 it becomes 0.
    if (first >= sections)
        count = 0;
    else if (count > sections - first)
        count = sections - first;
    // No static batch, a range outside the mesh and missing shared data all end here. The code
    // below may therefore use data without a null test.
    if (count == 0)
    {
        out = mesh.GetBounds();
        return;
    }
    if (count == 1)
    {
        out = data->sections[first].bounds;
        return;
    }
    BoxMinMax box = BoxMinMax::Empty();
    for (uint32_t s = first; s < first + count; ++s)
    {
        const AABB& bounds = data->sections[s].bounds;
        BoxMinMax::Include(box, bounds.GetMin());
        BoxMinMax::Include(box, bounds.GetMax());
    }
    // The box takes centre and half size: corners (0, 0, 0) and (4, 2, 2) give the centre (2, 1,
    // 1) and the half size (2, 1, 1).
    out = AABB((box.m_Min + box.m_Max) * 0.5f, (box.m_Max - box.m_Min) * 0.5f);
}

InstanceId RigidMeshRenderer::GetStaticBatchMeshId() const
{
    return m_Mesh && GetStaticBatchRange().submeshCount != 0 ? m_Mesh->GetInstanceId() : 0;
}

int32_t RigidMeshRenderer::AddDrawNode(DrawNodeQueue& queue, float lodFade)
{
    if (!m_Mesh)
        return -1;
    // This uploads directly, as the main-thread filler does, so it does not belong on a job.
    UploadIfNeeded(*m_Mesh);
    const int32_t index = ::FillDrawNode(queue, *this, lodFade);
    if (index < 0)
        return -1;
    CompleteMeshNode(queue, queue.GetNode(uint32_t(index)), *this, *m_Mesh);
    return index;
}

// One body serves both fillers. OnJob decides whether a renderer with pending work is handed back
// or brought up to date here, and whether references are batched.
template <bool OnJob> void RigidMeshRenderer::FillNodes(DrawNodeFillContext& context)
{
    DrawNodeQueue& queue = *context.queue;
    // The run's nodes mostly share their materials and meshes: on the jobs their
    // references are counted once per object when the run is done. The objects
    // stay alive meanwhile: the main thread waits for the jobs.
    ReferenceBatch batch;
    ReferenceBatch* const jobBatch = OnJob ? &batch : nullptr;
    // A reference to the context's cursor: HandBackRenderer gets only the context, and the caller
    // finds the cursor at the end of the run.
    uint32_t& position = context.position;
    for (; position < context.count; ++position)
    {
        RenderableBase* renderable = context.renderables[position];
        // The batch is sorted by kind: the run ends at the first other kind.
        if (renderable->GetRenderableKind() != kRigidMeshRenderableKind)
            break;
        auto* renderer = static_cast<RigidMeshRenderer*>(renderable);
        // The two shadow casting bits are zero for a renderer that casts none. It is skipped
        // without being handed back, as is one without a mesh.
        if (context.shadowCastersOnly && !(renderer->GetRenderableFlags() & (3u << kShadowCastingShift)))
            continue;
        Mesh* mesh = renderer->m_Mesh;
        if (!mesh)
            continue;
        Mesh* additional = renderer->m_AdditionalMesh;
        if constexpr (OnJob)
        {
            // Uploads and bounds updates belong to the main thread.
            if (MeshNeedsUpload(*mesh) || (additional && MeshNeedsUpload(*additional)) ||
                renderer->IsTransformChanged() || renderer->IsBoundsDirty())
            {
                HandBackRenderer(context);
                continue;
            }
        }
        else
        {
            UploadIfNeeded(*mesh);
            if (additional)
                UploadIfNeeded(*additional);
            // Called for its effect, with the result unused: the transform and bounds must be
            // current before FillNodeTransform copies from the renderer.
            if (renderer->IsTransformChanged() || renderer->IsBoundsDirty())
                renderer->GetWorldAABB();
        }
        const uint32_t index = queue.AppendNode();
        DrawNode& node = queue.GetNode(index);
        FillNodeTransform(*renderer, context.lodFades ? context.lodFades[position] : 0.0f, node);
        if (!FillNodeMaterials(*renderer, queue, node, OnJob, jobBatch))
        {
            // The failed node is still the last one, so cutting the list back to its index removes
            // it and no other. The node reference must not be used after this.
            queue.nodes.ResizeUninitialized(index);
            HandBackRenderer(context);
            continue;
        }
        // Comes after the materials succeeded, so the path that discards a node has no mesh record
        // to release.
        CompleteMeshNode(queue, node, *renderer, *mesh, jobBatch);
        // Probe volume and probe cell; the cell cache is the renderer's own, so jobs may fill it.
        if (context.wantsLighting)
            RenderableBase::FillNodeLighting(*renderer, node);
    }
}

void RigidMeshRenderer::FillDrawNodes(DrawNodeFillContext& context)
{
    FillNodes<false>(context);
}

void RigidMeshRenderer::FillDrawNodesOnJob(DrawNodeFillContext& context)
{
    FillNodes<true>(context);
}

void RigidMeshRenderer::DetachFromSceneLists()
{
    // Both user nodes leave their meshes' lists before the base detaches the renderer.
    m_MeshUser.Unlink();
    m_AdditionalUser.Unlink();
    Renderer::DetachFromSceneLists();
}

void RigidMeshRenderer::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    // The base has finished its wake-up and the ids are loaded, so the meshes can be looked up and
    // their user lists joined.
    UpdateCachedMeshes();
}

void RigidMeshRenderer::AboutToDestroy()
{
    m_MeshUser.Unlink();
    m_AdditionalUser.Unlink();
    Super::AboutToDestroy();
}

void RigidMeshRenderer::InitClass()
{
    MessageRegistry& messages = GetMessageRegistry();
    // A change of bounds and a change of the mesh share one handler, since both only mark the
    // transform and the registry entry.
    messages.RegisterHandler(GetClassTypeInfo(), kMeshBoundsChangedMessage, &HandleMeshChanged, nullptr);
    messages.RegisterHandler(GetClassTypeInfo(), kMeshChangedMessage, &HandleMeshChanged, nullptr);
    messages.RegisterHandler(GetClassTypeInfo(), kMeshDestroyedMessage, &HandleMeshDestroyed, nullptr);
    GetRendererRegistry().RegisterNodeFillers(kRigidMeshRenderableKind, &RigidMeshRenderer::FillDrawNodes,
                                              &RigidMeshRenderer::FillDrawNodesOnJob);
}
