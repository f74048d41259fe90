/*
 * Ties a renderer to an impostor asset and turns it into draw nodes. The stored asset id is
 * resolved to a pointer, the renderer links itself as a listener of that asset, and a change of
 * asset marks the transform and the registry entry so that the derived values are computed again.
 * UpdateTransformData takes the scales, yaw and matrix from the entity, and FillDrawNode copies
 * them, with a reference to the asset's data, into the node's custom data. The job filler builds
 * nothing and hands each impostor back.
 */
#include "gfx/renderers/impostor/ImpostorRenderer.h"

#include "core/threads/StartupCallbackTable.h"
#include "gfx/renderers/impostor/ImpostorDrawing.h"
#include "gfx/view/DrawNode.h"
#include "gfx/view/RendererRegistry.h"
#include "math/Quaternion.h"
#include "object/Entity.h"
#include "gfx/renderers/base/RendererDrawNodes.h"
#include "scene/transform/Transform.h"
#include "object/types/TypeRegistry.h"

#include <cmath>

GANNET_DEFINE_TRANSFER_ENTRIES(ImpostorRenderer)

namespace
{

constexpr float kTwoPi = 6.28318530717958647692f;

const StartupCallbackRegistrar s_Hooks([](void*) { InstallImpostorRendererHooks(); }, nullptr, 0, nullptr);

// The cast is unchecked, so callers must pass an impostor renderer. On false, bounds is left as it
// was.
bool AssetBounds(const Renderer& renderer, AABB& bounds)
{
    const ImpostorAsset* asset = static_cast<const ImpostorRenderer&>(renderer).GetResolvedAsset();
    if (!asset)
        return false;
    bounds = asset->GetBounds();
    return true;
}

// Null both for an id that finds nothing and for an object of another type; the type test is what
// makes the cast valid.
ImpostorAsset* ResolveAsset(InstanceId id)
{
    SceneObject* object = ObjectRef::Get(id);
    return object && object->IsDerivedFrom(ImpostorAsset::GetClassTypeInfo()) ? static_cast<ImpostorAsset*>(object)
                                                                                : nullptr;
}

} // namespace

ImpostorRenderer::ImpostorRenderer(MemoryCategory category, int32_t creationMode)
    : Renderer(kImpostorRenderableKind, category, creationMode)
{
    // The owner must be set before RefreshAsset links the node into an asset's listener list.
    m_ListenerNode.owner = this;
    // An impostor neither casts nor receives shadows and uses no probes unless asked to.
    SetShadowCastingMode(0);
    SetReceiveShadows(false);
    SetBoxProbeMode(0);
    SetProbeUsage(0);
}

ImpostorRenderer::~ImpostorRenderer()
{
    // A node still linked after this point would leave the asset's list pointing into a dead
    // renderer.
    m_ListenerNode.Unlink();
}

void ImpostorRenderer::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    // The id has been read by now, so it can be resolved. The entry is marked separately because
    // RefreshAsset returns early when the pointer stays the same, for example null.
    RefreshAsset();
    MarkRegistryEntryDirty();
}

void ImpostorRenderer::AboutToDestroy()
{
    m_ListenerNode.Unlink();
    Super::AboutToDestroy();
}

void ImpostorRenderer::SetAsset(InstanceId id)
{
    // Setting the same id again does nothing, not even a new lookup; RefreshAsset is the call that
    // repeats the lookup.
    if (id == m_Asset)
        return;
    m_Asset = id;
    RefreshAsset();
}

void ImpostorRenderer::RefreshAsset()
{
    ImpostorAsset* asset = ResolveAsset(m_Asset);
    if (asset == m_ResolvedAsset)
        return;
    m_ResolvedAsset = asset;
    OnAssetChanged();
    // The one node can sit in one list at a time, so it leaves the old asset's list first. With no
    // new asset it stays unlinked.
    m_ListenerNode.Unlink();
    if (asset)
        asset->LinkListener(m_ListenerNode);
}

void ImpostorRenderer::OnAssetChanged()
{
    // Without this flag UpdateTransformData would return early and keep the world box of the
    // previous asset.
    m_TransformChanged = 1;
    MarkRegistryEntryDirty();
}

int32_t ImpostorRenderer::GetMaterialRef(int32_t) const
{
    return m_ResolvedAsset ? m_ResolvedAsset->GetMaterial() : 0;
}

void ImpostorRenderer::UpdateLocalBounds()
{
    m_LocalAABB = m_ResolvedAsset ? m_ResolvedAsset->GetBounds() : AABB(Vector3(0, 0, 0), Vector3(0, 0, 0));
}

void ImpostorRenderer::UpdateTransformData()
{
    // Read before the base update, so that the test below does not depend on what that update does
    // to the flag.
    const bool changed = m_TransformChanged != 0;
    Renderer::UpdateTransformData();
    Entity* entity = GetEntity();
    TransformBase* base = entity ? entity->GetTransform() : nullptr;
    if (!changed || !base)
        return;
    auto* transform = static_cast<Transform*>(base);
    const Quaternion rotation = transform->GetWorldRotation();
    const Vector3 scale = transform->GetApproxWorldScale();
    const Vector3 position = transform->GetWorldPosition();
    m_WidthScale = scale.x;
    m_HeightScale = scale.y;
    // Wraps the angle into one turn from 0 up to 2pi. For -pi/2 the floor is -1, which adds a turn
    // and gives 3pi/2; for 7.0 the floor is 1, which leaves about 0.717.
    const float a = QuaternionToEuler(rotation, kRotationZXY).y;
    m_Yaw = a - std::floor(a / kTwoPi) * kTwoPi;
    // The quad turns to the camera: no rotation, the width scale across both
    // horizontal axes.
    m_WorldMatrix.SetTRS(position, Quaternion::Identity(), Vector3(scale.x, scale.y, scale.x));
    // The world box is rebuilt from the matrix without rotation so that the two agree. The
    // entity's z scale has no part in it: a world scale of (2, 3, 5) is used as (2, 3, 2).
    TransformAABB(m_LocalAABB, m_WorldMatrix, m_WorldAABB);
}

int32_t ImpostorRenderer::FillDrawNode(DrawNodeQueue& queue, float lodFade)
{
    // Also guards the use of m_ResolvedAsset below: without an asset the material id is 0, which
    // must not name an object.
    if (!ObjectRef::Get(GetMaterialRef(0)))
        return -1;
    const int32_t index = ::FillDrawNode(queue, *this, lodFade);
    if (index < 0)
        return -1;
    // The reference is taken only once the node exists, so the early returns above have nothing to
    // give back. ReleaseImpostorNode is the cleanup callback that ends it.
    auto* data = static_cast<ImpostorDrawData*>(queue.AllocateScratch(uint32_t(sizeof(ImpostorDrawData))));
    *data = {m_ResolvedAsset->RetainData(), m_WidthScale, m_HeightScale, m_Yaw, m_ExtraParam, GetInstanceId()};
    DrawNode& node = queue.GetNode(uint32_t(index));
    node.customData = data;
    node.drawCallback = &DrawImpostorNode;
    node.customCallback = &DrawImpostorNode;
    node.batchCallback = &DrawImpostorNodes;
    node.cleanupCallback = &ReleaseImpostorNode;
    node.batchKey = kImpostorBatchKey;
    node.drawFlags |= kDrawNodeCombinable | kDrawNodeNotStaticBatched;
    return index;
}

void ImpostorRenderer::BuildDrawNodes(DrawNodeFillContext& context)
{
    // The loop moves the context's own cursor, so on return it stands at the first renderer of
    // another kind. A renderer that answers -1 simply adds no node.
    for (uint32_t& position = context.position; position < context.count; ++position)
    {
        RenderableBase* renderable = context.renderables[position];
        if (renderable->GetRenderableKind() != kImpostorRenderableKind)
            break;
        static_cast<ImpostorRenderer*>(renderable)->FillDrawNode(*context.queue,
                                                                 context.lodFades ? context.lodFades[position] : 0.0f);
    }
}

void ImpostorRenderer::BuildDrawNodesInJob(DrawNodeFillContext& context)
{
    // HandBackRenderer is given only the context, so the cursor must still stand at the renderer
    // when it is called.
    for (uint32_t& position = context.position; position < context.count; ++position)
    {
        if (context.renderables[position]->GetRenderableKind() != kImpostorRenderableKind)
            break;
        HandBackRenderer(context);
    }
}

void RegisterImpostorRenderer()
{
    RegisterClass<ImpostorRenderer>({kImpostorRendererClassId, "ImpostorRenderer", "", false, true});
}

void InstallImpostorRendererHooks()
{
    GetLodImpostorHooks().assetBounds = &AssetBounds;
    GetRendererRegistry().RegisterNodeFillers(kImpostorRenderableKind, &ImpostorRenderer::BuildDrawNodes,
                                              &ImpostorRenderer::BuildDrawNodesInJob);
}
