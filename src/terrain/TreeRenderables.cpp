/*
 * Gives the trees of a tree renderer their drawing state and turns them into draw nodes. The
 * renderer constructs one of three renderable classes and sets matrix, bounds, shadow and probe
 * state through their shared base. FillDrawNode later appends a node with a scratch record and
 * callbacks, or returns -1 when there is nothing to draw; a call made on a job is handed back
 * instead. ComputeTreeBend stands apart: it turns the wind at a box into the rotation that mesh
 * trees pass to their shader.
 */
#include "terrain/TreeRenderables.h"

#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/MeshDrawCallbacks.h"
#include "gfx/mesh/MeshDrawData.h"
#include "gfx/renderers/base/RendererDrawNodes.h"
#include "gfx/renderers/impostor/ImpostorAsset.h"
#include "gfx/renderers/impostor/ImpostorDrawing.h"
#include "gfx/renderers/impostor/ImpostorRenderer.h"
#include "gfx/view/DrawNode.h"
#include "gfx/view/RenderableBase.h"
#include "math/GradientNoise.h"
#include "math/Quaternion.h"
#include "terrain/TreeRenderer.h"
#include "terrain/wind/WindSource.h"

#include <cmath>

namespace
{

// Matrices this close to a uniform scale draw as one.
constexpr float kTreeScaleTolerance = 1e-5f;
// The scale class bit that flips the winding.
constexpr uint32_t kScaleClassMirroredBit = 4;

// A node has one cleanup callback, so the mesh record's cleanup and the release of the node's
// materials are chained here. Dropping either call would leave its half unreleased.
void ReleaseTreeMeshNode(DrawNodeQueue& queue, uint32_t nodeIndex)
{
    MeshDrawCleanupCallback(queue, nodeIndex);
    ReleaseNodeMaterials(queue.GetNode(nodeIndex));
}

// The same chaining for billboard nodes, whose record is an ImpostorDrawData instead of a
// MeshDrawData.
void ReleaseTreeBillboardNode(DrawNodeQueue& queue, uint32_t nodeIndex)
{
    ReleaseImpostorNode(queue, nodeIndex);
    ReleaseNodeMaterials(queue.GetNode(nodeIndex));
}

} // namespace

// ---- TreeRenderable ------------------------------------------------------------------------------

TreeRenderable::TreeRenderable(int32_t kind, TreeRenderer& renderer, int32_t instance)
    : m_Kind(kind), m_Renderer(&renderer), m_Instance(instance)
{
    // Placement and bounds are the renderer's to set; nothing refreshes them.
    m_TransformChanged = 0;
    m_BoundsDirty = 0;
}

// A negative last layer is reported as 0. GetTreeLayerMask masks the layer with 31, so -1 would
// otherwise come out there as bit 31.
int32_t TreeRenderable::GetLayer() const
{
    const int32_t layer = m_Renderer->GetLastLayer();
    return layer < 0 ? 0 : layer;
}

// The previous matrix is set to the same value, so a moved tree shows no motion between the two. A
// mirrored matrix has a negative determinant, for example -1 for the scale (-1, 1, 1), and gets
// the winding bit on top of its scale class. Both dirty marks are cleared because the world box is
// computed right here; the renderer stores the returned box beside its scene entry.
AABB TreeRenderable::SetMatrixAndBounds(const Matrix4x4& matrix, const AABB& localBounds)
{
    m_WorldMatrix = matrix;
    m_PreviousWorldMatrix = matrix;
    m_WorldScaleClass = uint32_t(ClassifyMatrixScale(matrix, kTreeScaleTolerance));
    if (matrix.Determinant() < 0.0f)
        m_WorldScaleClass |= kScaleClassMirroredBit;
    m_LocalAABB = localBounds;
    TransformAABB(localBounds, matrix, m_WorldAABB);
    m_TransformChanged = 0;
    m_BoundsDirty = 0;
    return m_WorldAABB;
}

// Replaces just the two cast bits and the receive bit of the shared flags word. The mode is masked
// to two bits, so a larger value cannot spill into neighbouring flags.
void TreeRenderable::SetCastAndReceive(int32_t castMode, bool receive)
{
    m_RenderableFlags = (m_RenderableFlags & ~((3u << kShadowCastingShift) | kShadowReceivingBit)) |
                        ((uint32_t(castMode) & 3u) << kShadowCastingShift) | (receive ? kShadowReceivingBit : 0u);
}

void TreeRenderable::SetShadows(bool opaque)
{
    SetCastAndReceive(opaque ? 1 : 0, opaque);
}

int32_t TreeRenderable::GetCastMode() const
{
    return int32_t((m_RenderableFlags >> kShadowCastingShift) & 3u);
}

bool TreeRenderable::GetReceivesShadows() const
{
    return (m_RenderableFlags & kShadowReceivingBit) != 0;
}

// Adds the instance index to the base: base 100 and count 20 give instance 5 the probe 105, while
// instance 20 gets none. A negative base takes the index away from all eligible renderables.
// Ineligible ones return before their flags are touched, so eligibility has to be set before this
// call.
void TreeRenderable::SetBakedIndex(int32_t base, int32_t count)
{
    if (!m_BakedEligible)
        return;
    if (base >= 0 && m_Instance < count)
    {
        m_BakedIndex = base + m_Instance;
        m_HasBakedIndex = 1;
    }
    else
    {
        m_BakedIndex = -1;
        m_HasBakedIndex = 0;
    }
    ApplyProbeLighting();
}

// The modes are remembered apart from the flags word because ApplyProbeLighting overwrites the
// usage bits while a baked index is held.
void TreeRenderable::SetProbeModes(uint32_t rendererFlags)
{
    m_OwnProbeModes = rendererFlags & (kProbeModeMask | kProbeUsageMask);
    ApplyProbeLighting();
}

// Rebuilds the probe bits from the stored modes, so it can run again after either input changes.
// The old flags word is still needed at the end: its fixed-probe bit tells that a baked index was
// just lost and the cell hint must go back to -1. The new word is therefore stored last.
void TreeRenderable::ApplyProbeLighting()
{
    uint32_t flags = m_RenderableFlags & ~(kProbeModeMask | kProbeUsageMask | kFixedProbeDataBit);
    flags |= m_OwnProbeModes;
    if (m_HasBakedIndex)
    {
        // One fixed probe: the node fill hands the cell hint on as the probe
        // to sample, and the draws light the tree from probes.
        flags = (flags & ~kProbeUsageMask) | (1u << kProbeUsageShift) | kFixedProbeDataBit;
        m_ProbeCellHint = m_BakedIndex;
    }
    else if (m_RenderableFlags & kFixedProbeDataBit)
        m_ProbeCellHint = -1;
    m_RenderableFlags = flags;
}

int32_t TreeRenderable::FillMeshNode(DrawNodeQueue& queue, Mesh& mesh, uint32_t nodeType)
{
    // Lost or pending buffers are brought up to date before the draw key and the mesh record are
    // taken from the mesh.
    mesh.CheckGpuBuffersLost();
    if (mesh.GetDirtyFlags() & (kMeshVertexUploadPending | kMeshIndexUploadPending))
        mesh.UploadToGpu();
    // Set ahead of the base fill, since GetNodeValue reports this member.
    m_NodeType = nodeType;
    const uint32_t index = queue.AppendNode();
    DrawNodeFillRequest request;
    request.renderable = this;
    request.nodeIndex = index;
    RenderableBase::FillDrawNode(queue, request);
    DrawNode& node = queue.GetNode(index);
    node.meshDrawKey = int32_t(mesh.GetDrawKey());
    // The record is allocated from the queue's scratch memory and not from this object, and the
    // node refers to it through customData.
    auto* record = static_cast<MeshDrawData*>(queue.AllocateScratch(uint32_t(sizeof(MeshDrawData))));
    MeshDrawData::Init(*record, mesh, nullptr, 0, nullptr, nullptr);
    node.customData = record;
    node.drawFlags |= kDrawNodeCombinable | kDrawNodeNotStaticBatched;
    node.drawCallback = &MeshDrawCallback;
    node.customCallback = &MeshDrawCallback;
    node.batchCallback = &MeshDrawBatchCallback;
    node.cleanupCallback = &ReleaseTreeMeshNode;
    return int32_t(index);
}

// ---- the three kinds -----------------------------------------------------------------------------

TreeMeshRenderable::TreeMeshRenderable(TreeRenderer& renderer, int32_t instance, Mesh* mesh,
                                       const DynamicArray<Material*>* materials, const Matrix4x4& matrix,
                                       const AABB& localBounds)
    : TreeRenderable(kTreeMeshRenderableKind, renderer, instance), m_Materials(materials), m_Mesh(mesh)
{
    // Shadows start fully on; SetShadows later decides them anew in each pass that draws the tree
    // as a mesh.
    SetMatrixAndBounds(matrix, localBounds);
    SetCastAndReceive(1, true);
    // The per-tree values of every pass go into the own sheet, which the draws read.
    SetSharedPropertySheet(GetOwnPropertySheet());
}

int32_t TreeMeshRenderable::GetMaterialCount() const
{
    return m_Materials ? int32_t(m_Materials->size()) : 0;
}

// Id 0 stands for no material and covers a missing list, an index out of range and an empty slot.
int32_t TreeMeshRenderable::GetMaterialRef(int32_t index) const
{
    if (!m_Materials || index < 0 || uint32_t(index) >= m_Materials->size())
        return 0;
    const Material* material = (*m_Materials)[uint32_t(index)];
    return material ? material->GetInstanceId() : 0;
}

int32_t TreeMeshRenderable::FillDrawNode(DrawNodeQueue& queue, bool onJob)
{
    // Without a mesh the result is -1 on a job too, so no hand-back is spent on a tree that cannot
    // draw.
    if (!m_Mesh)
        return -1;
    // Uploads and material look-ups belong to the main thread.
    if (onJob)
        return kTransientHandBack;
    return FillMeshNode(queue, *m_Mesh, kTreeNodeMesh);
}

TreeLodPartRenderable::TreeLodPartRenderable(TreeRenderer& renderer, int32_t instance, Mesh* mesh,
                                             const DynamicArray<InstanceId>& materials, int32_t windState)
    : TreeRenderable(kTreeLodPartRenderableKind, renderer, instance), m_Mesh(mesh), m_WindState(windState)
{
    // The ids are kept in an own array, so the list does not depend on the prefab renderer's array
    // staying alive.
    m_Materials = materials;
}

int32_t TreeLodPartRenderable::GetMaterialRef(int32_t index) const
{
    return index >= 0 && uint32_t(index) < m_Materials.size() ? m_Materials[uint32_t(index)] : 0;
}

int32_t TreeLodPartRenderable::FillDrawNode(DrawNodeQueue& queue, bool onJob)
{
    if (!m_Mesh)
        return -1;
    if (onJob)
        return kTransientHandBack;
    // The wind flag comes from UpdateVisibleWindOf and has to be set before the fill, because it
    // picks the node type.
    return FillMeshNode(queue, *m_Mesh, m_HasWind ? kTreeNodeWindMesh : kTreeNodeMesh);
}

TreeBillboardRenderable::TreeBillboardRenderable(TreeRenderer& renderer, int32_t instance, int32_t windState,
                                                 bool bakedEligible)
    : TreeRenderable(kTreeBillboardRenderableKind, renderer, instance), m_WindState(windState)
{
    SetBakedLightingEligible(bakedEligible);
}

int32_t TreeBillboardRenderable::FillDrawNode(DrawNodeQueue& queue, bool onJob)
{
    // The asset is looked up by id at each fill, so one destroyed since the last frame gives -1
    // instead of a stale pointer.
    SceneObject* object = m_BillboardData ? ObjectRef::Get(m_BillboardData) : nullptr;
    auto* data = object && object->IsDerivedFrom(ImpostorAsset::GetClassTypeInfo()) ? static_cast<ImpostorAsset*>(object)
                                                                                     : nullptr;
    if (!data || !data->GetData())
        return -1;
    if (onJob)
        return kTransientHandBack;
    m_NodeType = kTreeNodeBillboard;
    const uint32_t index = queue.AppendNode();
    DrawNodeFillRequest request;
    request.renderable = this;
    request.nodeIndex = index;
    RenderableBase::FillDrawNode(queue, request);
    auto* record = static_cast<ImpostorDrawData*>(queue.AllocateScratch(uint32_t(sizeof(ImpostorDrawData))));
    // The renderer word stays 0: the quad's values are this tree's, not a component's.
    *record = {data->RetainData(), m_Width, m_Height, m_Rotation, m_WindPhase, 0};
    DrawNode& node = queue.GetNode(index);
    node.customData = record;
    node.drawCallback = &DrawImpostorNode;
    node.customCallback = &DrawImpostorNode;
    node.batchCallback = &DrawImpostorNodes;
    node.cleanupCallback = &ReleaseTreeBillboardNode;
    // All tree billboards carry the same batch key, which lets the batch callback take several of
    // them together.
    node.batchKey = kImpostorBatchKey;
    node.drawFlags |= kDrawNodeCombinable | kDrawNodeNotStaticBatched;
    return int32_t(index);
}

// ---- bending -------------------------------------------------------------------------------------

namespace
{

// The sway noise: spatial frequency s1, time rates s2 (z) and s4 (x), the
// second noise coordinate's frequency s3, then (noise + o) / d in [0, 1] and
// the x sway's share m of the z sway.
constexpr float kSwaySpatial = 0.05f;
constexpr float kSwayRateZ = 1.3f;
constexpr float kSwaySecond = 0.1f;
constexpr float kSwayRateX = 0.9f;
constexpr float kSwayOffset = 1.0f;
constexpr float kSwayDivisor = 2.0f;
constexpr float kSwayXShare = 0.5f;
// Strength of the whole sway and bend (radians per unit of wind), and the bend's own share.
constexpr float kBendGain = 0.08f;
constexpr float kBendShare = 1.0f;
// Horizontal winds weaker than this bend nothing.
constexpr float kBendAxisThreshold = 1e-4f;

} // namespace

// Sums the wind at the box and combines a steady lean with a noise-driven sway. The lean axis is
// horizontal and at right angles to the wind, so wind (1, 0, 0) gives axis (0, 0, -1) and tips the
// tree toward +x. With bendAmount 1 and horizontal wind (3, 4), the length is 5, the axis (0.8, 0,
// -0.6) and the half angle 0.08 * 5 * 0.5 = 0.2. A bendAmount of 0 gives no rotation at all.
void ComputeTreeBend(const AABB& bounds, float bendAmount, float time, Matrix4x4& bend, Vector4& wind)
{
    wind = SumWindAtTime(GetActiveWindSources(), bounds);
    Vector3 axis(wind.z, 0.0f, -wind.x);
    float length = std::sqrt(axis.x * axis.x + axis.z * axis.z);
    // Guards the division. For nearly still air the length becomes 0, so the lean below has a zero
    // angle and the unnormalized axis no longer matters.
    if (length > kBendAxisThreshold)
        axis = axis * (1.0f / length);
    else
        length = 0.0f;
    // The world position feeds the noise, so trees in different places sway out of step, while
    // time moves the pattern along.
    const Vector3& p = bounds.m_Center;
    const float sz = (PerlinNoise2D(p.z * kSwaySpatial - time * kSwayRateZ, p.z * kSwaySecond) + kSwayOffset) /
                     kSwayDivisor;
    const float sx = ((PerlinNoise2D(p.x * kSwaySpatial - time * kSwayRateX, p.x * kSwaySecond) + kSwayOffset) /
                      kSwayDivisor) *
                     kSwayXShare;
    // The sway scales with the turbulence in wind.w, the lean with the horizontal wind speed.
    const float w = bendAmount * kBendGain * wind.w;
    const Quaternion sway = EulerToQuaternion(Vector3(w * sx, 0.0f, w * sz * 0.5f), kRotationZXY);
    const float half = bendAmount * kBendShare * kBendGain * length * 0.5f;
    const float s = std::sin(half);
    const Quaternion lean{axis.x * s, axis.y * s, axis.z * s, std::cos(half)};
    bend.SetTRS(Vector3(0.0f, 0.0f, 0.0f), lean * sway, Vector3(1.0f, 1.0f, 1.0f));
}
