/*
 * Keeps one terrain's patch quadtree, chooses the patches to draw for a camera and turns them into
 * draw nodes. SelectLodAt gives each node it reaches a state, BalanceLevels splits leaves that are
 * too coarse beside finer ones, and Submit adds renderables while comparing the new states with
 * the last submitted ones to recycle buffers. GPU data is made later: when a renderable is queued,
 * EnsureNodeBuffers fills the node's vertices and picks a shared index buffer. Balancing can
 * change states in linked terrains, so linked renderers should all have selected before one
 * balances, and all have balanced before one submits. The draw data holds its own buffer
 * references until its cleanup callback runs.
 */
#include "terrain/TerrainRenderer.h"

#include "core/memory/FixedSizePool.h"
#include "gfx/camera/Camera.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/VertexFormat.h"
#include "gfx/renderers/base/RendererDrawNodes.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/view/DrawNode.h"
#include "math/TriangleStripConversion.h"
#include "terrain/Heightmap.h"
#include "terrain/StitchStripCache.h"
#include "terrain/TerrainAsset.h"

#include <cmath>
#include <new>

namespace
{

// Made on first use by GetTerrainPatchPool. While it is null, the renderables' operator delete
// does nothing.
FixedSizePool* g_PatchPool = nullptr;

// As the transient renderables classify their placements.
constexpr float kPatchScaleTolerance = 1e-5f;
constexpr float kDegreesToRadians = 3.14159265358979323846f / 180.0f;
constexpr uint32_t kPatchVertexBytes = uint32_t(kPatchVertexStride) * uint32_t(kPatchVertexCount);

// Takes the pointer by reference and clears it, so a second call on the same member does nothing.
void ReleaseSheet(ParameterSheet*& sheet)
{
    if (sheet)
        sheet->Release(kPropertyBlockCategory);
    sheet = nullptr;
}

// Three, three and two floats at offsets 0, 12 and 24 make 32 bytes, which has to stay equal to
// kPatchVertexStride. Both texture channels point at offset 24, so one stored coordinate serves
// both.
VertexChannelLayout BuildPatchVertexLayout()
{
    VertexChannelLayout layout{};
    layout.channels[kVertexChannelPosition] = {0, 0, kVertexFormatFloat32, 3};
    layout.channels[kVertexChannelNormal] = {0, 12, kVertexFormatFloat32, 3};
    layout.channels[kVertexChannelTexCoord0] = {0, 24, kVertexFormatFloat32, 2};
    layout.channels[kVertexChannelTexCoord1] = {0, 24, kVertexFormatFloat32, 2};
    return layout;
}

// A translation leaves the extent alone, so moving the centre is enough.
AABB Moved(const AABB& box, const Vector3& by)
{
    return AABB(box.m_Center + by, box.m_Extent);
}

} // namespace

// ---- construction --------------------------------------------------------------------------------

TerrainRenderer::TerrainRenderer(InstanceId terrain, TerrainAsset* data, const Vector3& terrainPosition)
    : terrainData(data), m_TerrainPosition(terrainPosition), m_VertexLayout(BuildPatchVertexLayout())
{
    (void)terrain;
    // The level count has to be known before BuildNodes, which sizes the array and the grid sides
    // from it.
    if (const Heightmap* map = GetHeightmap())
        m_Levels = map->GetLevels();
    BuildNodes();
}

TerrainRenderer::~TerrainRenderer()
{
    // Vertex buffers still held by nodes join the free list first, so that ReleaseEveryBuffer
    // finds them there. It has to happen before the node array is freed.
    for (PatchNode& node : m_Nodes)
    {
        if (node.vertexBuffer)
            m_FreeVertexBuffers.PushBack(node.vertexBuffer);
        node.vertexBuffer = nullptr;
        node.indexBuffer = nullptr;
        node.flags &= uint8_t(~(kPatchVerticesDirty | kPatchStitchChanged));
    }
    ReleaseEveryBuffer();
    ReleaseSheet(m_PropertyBlock);
    m_Nodes.Free();
}

const Heightmap* TerrainRenderer::GetHeightmap() const
{
    return terrainData ? &terrainData->GetHeightmap() : nullptr;
}

// Lays the quadtree out flat in the heightmap's patch order. The root has the last index, so its
// index plus one is the node count: with m_Levels 2 the sides are 4, 2 and 1, giving 16 + 4 + 1 =
// 21 nodes. Buffer pointers in old nodes are overwritten, not released, so a caller hands them
// back beforehand.
void TerrainRenderer::BuildNodes()
{
    const Heightmap* map = GetHeightmap();
    if (!map)
    {
        m_Nodes.ResizeUninitialized(0);
        return;
    }
    const uint32_t count = uint32_t(map->GetPatchIndex(0, 0, m_Levels) + 1);
    // FindNodeWithOwner adds z * n + x to these starts, so the heightmap's order within a level
    // has to be row by row.
    for (int32_t level = 0; level <= m_Levels; ++level)
        m_LevelStart[level] = map->GetPatchIndex(0, 0, level);
    m_Nodes.ResizeUninitialized(0);
    if (!m_Nodes.ResizeInitialized(count))
        return;
    for (PatchNode& node : m_Nodes)
        node = PatchNode();
    for (int32_t level = 0; level <= m_Levels; ++level)
    {
        const int32_t side = 1 << (m_Levels - level);
        for (int32_t z = 0; z < side; ++z)
        {
            for (int32_t x = 0; x < side; ++x)
            {
                PatchNode& node = m_Nodes[uint32_t(map->GetPatchIndex(x, z, level))];
                node.x = x;
                node.z = z;
                node.level = level;
                node.error = map->GetPatchError(x, z, level);
                // The heightmap's boxes are relative to the terrain. They are stored in world
                // space so that selection can measure the camera's distance directly.
                node.bounds = Moved(map->GetPatchBounds(x, z, level), m_TerrainPosition);
            }
        }
    }
}

// Sets this side of the links only; the neighbours need their own call to point back. A null link
// marks an outer edge.
void TerrainRenderer::SetNeighbours(TerrainRenderer* leftLink, TerrainRenderer* topLink,
                                    TerrainRenderer* rightLink, TerrainRenderer* bottomLink)
{
    left = leftLink;
    top = topLink;
    right = rightLink;
    bottom = bottomLink;
}

void TerrainRenderer::SetPropertyBlock(ParameterSheet* sheet)
{
    if (sheet == m_PropertyBlock)
        return;
    // The new sheet is retained before the old one is released, and passing the current sheet
    // again changes no reference count.
    if (sheet)
        sheet->Retain();
    ReleaseSheet(m_PropertyBlock);
    m_PropertyBlock = sheet;
}

// ---- data changes --------------------------------------------------------------------------------

void TerrainRenderer::ReloadErrors()
{
    // Marking the vertices dirty makes EnsureNodeBuffers refill a patch the next time it is
    // queued. Nothing is uploaded here, and the bounds are left to ReloadBounds.
    const Heightmap* map = GetHeightmap();
    if (!map)
        return;
    for (PatchNode& node : m_Nodes)
    {
        node.error = map->GetPatchError(node.x, node.z, node.level);
        node.flags |= kPatchVerticesDirty;
    }
}

void TerrainRenderer::ReloadBounds()
{
    const Heightmap* map = GetHeightmap();
    if (!map)
        return;
    for (PatchNode& node : m_Nodes)
        node.bounds = Moved(map->GetPatchBounds(node.x, node.z, node.level), m_TerrainPosition);
}

// For a heightmap whose level count may have changed. The leaves' buffers go to the free list
// first, because BuildNodes overwrites the nodes. Both states are tested: a node may have just
// become a leaf, or may still hold buffers from the last submission. The new nodes start at None,
// so a selection must run before anything is drawn again.
void TerrainRenderer::RebuildNodes()
{
    for (PatchNode& node : m_Nodes)
    {
        if (node.state == PatchNodeState::Leaf || node.previousState == PatchNodeState::Leaf)
            ReleaseNodeBuffers(node);
        node.state = node.previousState = PatchNodeState::None;
    }
    if (const Heightmap* map = GetHeightmap())
        m_Levels = map->GetLevels();
    BuildNodes();
}

// Releases the free vertex buffers and the index table, but not vertex buffers that nodes still
// hold. Both callers empty the nodes first, which also keeps a node from pointing at a released
// index buffer.
void TerrainRenderer::ReleaseEveryBuffer()
{
    for (SharedGpuBuffer*& buffer : m_FreeVertexBuffers)
        ReleaseSharedGpuBuffer(buffer);
    m_FreeVertexBuffers.Free();
    for (SharedGpuBuffer*& buffer : m_IndexBuffers)
        ReleaseSharedGpuBuffer(buffer);
}

void TerrainRenderer::ReleaseGpuResources()
{
    for (PatchNode& node : m_Nodes)
    {
        if (node.vertexBuffer)
            m_FreeVertexBuffers.PushBack(node.vertexBuffer);
        node.vertexBuffer = nullptr;
        // The node's index buffer is one of the table's, which goes now.
        node.indexBuffer = nullptr;
        // The node states survive, so a leaf may stay a leaf and not be marked dirty by
        // SubmitNode. These flags make its next draw build both buffers again.
        node.flags |= kPatchVerticesDirty | kPatchStitchChanged;
    }
    ReleaseEveryBuffer();
    m_VertexFormat = nullptr;
}

// ---- finding nodes -------------------------------------------------------------------------------

PatchNode* TerrainRenderer::FindNodeWithOwner(int32_t x, int32_t z, int32_t level, TerrainRenderer** owner)
{
    // Looks up a patch by grid position and follows the links when the position lies just outside.
    // The coordinate is rewritten for the terrain entered: with m_Levels 2, level 0 has n = 4, so
    // x = -1 becomes x = 3 in the left terrain. A corner such as (-1, -1) takes two steps, left
    // and then bottom. Positions further out, or past a missing link, give null, and owner is
    // written only on success.
    TerrainRenderer* renderer = this;
    // A link chain can only go round a loop of terrains; more steps than
    // terrains a grid could hold means the links are circular without a node.
    for (int32_t steps = 0; steps < 64 && level >= 0 && level <= renderer->m_Levels; ++steps)
    {
        const int32_t n = 1 << (renderer->m_Levels - level);
        if (x >= 0 && x < n && z >= 0 && z < n)
        {
            // A links-only renderer has no nodes, yet its m_Levels of 0 lets position (0, 0) at
            // level 0 pass the range test.
            if (renderer->m_Nodes.empty())
                return nullptr;
            if (owner)
                *owner = renderer;
            return &renderer->m_Nodes[uint32_t(renderer->m_LevelStart[level] + z * n + x)];
        }
        if (x == -1 && renderer->left)
            x = n - 1, renderer = renderer->left;
        else if (x == n && renderer->right)
            x = 0, renderer = renderer->right;
        else if (z == n && renderer->top)
            z = 0, renderer = renderer->top;
        else if (z == -1 && renderer->bottom)
            z = n - 1, renderer = renderer->bottom;
        else
            return nullptr;
    }
    return nullptr;
}

// The direction number is also the bit number in ComputeStitchMask, so the two tables and the
// stitch strips must keep one order.
PatchNode* TerrainRenderer::FindNeighbour(const PatchNode& node, int32_t direction, TerrainRenderer** owner)
{
    static constexpr int32_t kDx[4] = {-1, 1, 0, 0};
    static constexpr int32_t kDz[4] = {0, 0, 1, -1};
    return FindNodeWithOwner(node.x + kDx[direction & 3], node.z + kDz[direction & 3], node.level, owner);
}

// Bit 0 of i steps in x and bit 1 in z: child 3 of patch (1, 0) at level 2 is (3, 1) at level 1.
// Below level 0 the lookup yields null.
PatchNode* TerrainRenderer::GetChild(const PatchNode& node, int32_t i)
{
    return FindNode(2 * node.x + (i & 1), 2 * node.z + (i >> 1), node.level - 1);
}

// ---- selection -----------------------------------------------------------------------------------

void TerrainRenderer::SelectLod(const Camera& camera, int32_t maximumLod, float pixelError,
                                float basemapDistance)
{
    SelectLodAt(camera.GetWorldPosition(), camera.GetVerticalFov(), camera.GetViewportPixels().height,
                maximumLod, pixelError, basemapDistance);
}

void TerrainRenderer::SelectLodAt(const Vector3& cameraPosition, float verticalFov, float viewportHeight,
                                  int32_t maximumLod, float pixelError, float basemapDistance)
{
    // Despite its name, maximumLod is the finest level allowed, since level 0 has the most detail.
    // A value of 2 stops splitting at level 2; negative values become 0, and values past the root
    // are held at the root's level.
    m_MinimumLevel = maximumLod < 0 ? 0 : std::min(maximumLod, m_Levels);
    m_CameraPosition = cameraPosition;
    // Turns a patch error into the distance at which it covers pixelError pixels. With a height of
    // 1080, a field of view of 90 degrees and pixelError 5, the scale is 1080 / (2 * 5 * 1) = 108,
    // so a patch with error 2 splits until the camera is more than 216 units away.
    m_LodScale =
        viewportHeight / (2.0f * pixelError * std::fabs(std::tan(verticalFov * kDegreesToRadians * 0.5f)));
    m_BasemapDistanceSquared = basemapDistance * basemapDistance;
    if (!m_Nodes.empty())
        SelectLodNode(GetRoot());
}

// Walks down from the root and stops at the first patch that is fine enough. The distance is taken
// to the box, so a camera inside it gets s = 0 and the patch splits unless the minimum level is
// reached.
void TerrainRenderer::SelectLodNode(PatchNode& node)
{
    const float s = SqrDistancePointAABB(m_CameraPosition, node.bounds);
    const float r = m_LodScale * node.error;
    // An infinite error (pending) is never fine enough: r * r is infinite.
    if (s > r * r || node.level == m_MinimumLevel)
    {
        node.state = PatchNodeState::Leaf;
        // Replaces just the material bit; the dirty bits must survive because the buffers have yet
        // to be updated.
        node.flags = uint8_t((node.flags & ~kPatchDrawFullMaterial) |
                             (s < m_BasemapDistanceSquared ? kPatchDrawFullMaterial : 0));
        // An earlier selection may have left states below this node. They would mislead the
        // neighbour tests, which read None as drawn by a coarser ancestor.
        SetSubtreeState(node, PatchNodeState::None);
        return;
    }
    node.state = PatchNodeState::Split;
    for (int32_t i = 0; i < 4; ++i)
        if (PatchNode* child = GetChild(node, i))
            SelectLodNode(*child);
}

// Stops at a child that already has the state. That works for None, the value both callers pass,
// because the nodes below a None node are None as well.
void TerrainRenderer::SetSubtreeState(PatchNode& node, PatchNodeState state)
{
    if (node.level == 0)
        return;
    for (int32_t i = 0; i < 4; ++i)
    {
        PatchNode* child = GetChild(node, i);
        if (!child || child->state == state)
            continue;
        child->state = state;
        SetSubtreeState(*child, state);
    }
}

// ---- balancing -----------------------------------------------------------------------------------

void TerrainRenderer::BalanceLevels()
{
    // Needed between selection and submission: a stitch mask has one bit per side and can't tell
    // one level of difference from two.
    if (!m_Nodes.empty())
        BalanceNode(GetRoot());
}

// Looks across each side of a leaf. A same-level neighbour in state None is covered by something
// coarser; if its parent is None too, the gap is at least two levels. For a level 0 leaf beside a
// level 2 leaf, the level 1 parent is None, so ForceSplit turns the level 2 leaf into four level 1
// leaves.
void TerrainRenderer::BalanceNode(PatchNode& node)
{
    if (node.state == PatchNodeState::None)
        return;
    if (node.state == PatchNodeState::Split)
    {
        for (int32_t i = 0; i < 4; ++i)
            if (PatchNode* child = GetChild(node, i))
                BalanceNode(*child);
        return;
    }
    for (int32_t direction = 0; direction < 4; ++direction)
    {
        TerrainRenderer* owner = nullptr;
        PatchNode* neighbour = FindNeighbour(node, direction, &owner);
        // The root has no parent to split. The owner is read last because it is set only when a
        // neighbour was found.
        if (!neighbour || neighbour->state != PatchNodeState::None || neighbour->level == owner->m_Levels)
            continue;
        PatchNode* parent = owner->FindNode(neighbour->x / 2, neighbour->z / 2, neighbour->level + 1);
        if (parent && parent->state == PatchNodeState::None)
            owner->ForceSplit(*parent);
    }
}

// Makes the given node drawable by splitting its parent, not the node itself. It is called on the
// owning renderer, so the new leaves use that terrain's camera position and basemap distance.
void TerrainRenderer::ForceSplit(PatchNode& node)
{
    PatchNode* parent = FindNode(node.x / 2, node.z / 2, node.level + 1);
    if (!parent)
        return;
    // Works from the top down: if the parent is covered by a coarser leaf as well, that one is
    // split first, which makes the parent a leaf.
    if (parent->state == PatchNodeState::None)
        ForceSplit(*parent);
    // The state is read again after the recursion. If the parent is already split, there is
    // nothing left to do.
    if (parent->state != PatchNodeState::Leaf)
        return;
    PatchNode* children[4] = {};
    for (int32_t i = 0; i < 4; ++i)
    {
        children[i] = GetChild(*parent, i);
        PatchNode* child = children[i];
        if (!child)
            continue;
        child->state = PatchNodeState::Leaf;
        const float s = SqrDistancePointAABB(m_CameraPosition, child->bounds);
        // The material choice is made afresh for each child, since its box can be on the other
        // side of the basemap distance from its parent's.
        child->flags = uint8_t((child->flags & ~kPatchDrawFullMaterial) |
                               (s < m_BasemapDistanceSquared ? kPatchDrawFullMaterial : 0));
        SetSubtreeState(*child, PatchNodeState::None);
    }
    // Split before the children balance, so that their neighbours' searches see it.
    parent->state = PatchNodeState::Split;
    // New leaves can be two levels finer than their own neighbours, so splitting spreads outwards
    // from here. It starts once all four are leaves.
    for (PatchNode* child : children)
        if (child)
            BalanceNode(*child);
}

// A set bit means that side needs no stitching: the neighbour is drawn at this level or finer, or
// there is none. If only the +x neighbour is coarser, bit 1 is clear and the mask is 1 + 4 + 8 =
// 13.
int32_t TerrainRenderer::ComputeStitchMask(const PatchNode& leaf)
{
    int32_t mask = 0;
    for (int32_t i = 0; i < 4; ++i)
    {
        const PatchNode* neighbour = FindNeighbour(leaf, i, nullptr);
        if (!neighbour || neighbour->state != PatchNodeState::None)
            mask |= 1 << i;
    }
    return mask;
}

// ---- submission ----------------------------------------------------------------------------------

void TerrainRenderer::Submit(const void* camera, int32_t layer, uint8_t castShadows, int32_t probeUsage,
                             InstanceId probeAnchor, const InstanceId* passMaterials,
                             int32_t passMaterialCount, InstanceId basemapMaterial)
{
    if (m_Nodes.empty())
        return;
    // Lives on the stack for this one walk; the renderables copy the values they need from it.
    PatchDrawContext context;
    context.camera = camera;
    context.layer = layer;
    context.castShadows = castShadows;
    context.probeUsage = probeUsage;
    context.probeAnchor = probeAnchor;
    context.passMaterials = passMaterials;
    // Without a material array the count is 0, so SubmitNode's loop never reads the null pointer.
    context.passMaterialCount = passMaterials ? passMaterialCount : 0;
    context.basemapMaterial = basemapMaterial;
    // The world matrix is a translation by the terrain position.
    context.matrix.SetTranslate(m_TerrainPosition);
    context.scaleClass = uint32_t(ClassifyMatrixScale(context.matrix, kPatchScaleTolerance));
    context.list = camera ? &GetCameraTransientList(camera) : &GetSceneTransientList();
    SubmitNode(GetRoot(), context);
}

// Acts on the change from previousState to state: adds renderables for leaves and hands back
// buffers that the last submission's nodes no longer need. No vertices are filled here.
void TerrainRenderer::SubmitNode(PatchNode& node, const PatchDrawContext& context)
{
    switch (node.state)
    {
    case PatchNodeState::Leaf:
    {
        // A new leaf has no vertices of its own yet. A leaf with an infinite error is still
        // pending, so it is marked again on each submission until its error becomes finite.
        if (node.previousState != PatchNodeState::Leaf || std::isinf(node.error))
            node.flags |= kPatchVerticesDirty;
        const int32_t mask = ComputeStitchMask(node);
        // The mask starts at -1 and computed masks run from 0 to 15, so a node's first submission
        // as a leaf counts as a change.
        if (mask != node.stitchMask)
        {
            node.flags |= kPatchStitchChanged;
            node.stitchMask = mask;
        }
        if (node.flags & kPatchDrawFullMaterial)
        {
            for (int32_t i = 0; i < context.passMaterialCount; ++i)
                AddPatchRenderable(node, context.passMaterials[i], context);
        }
        else if (context.basemapMaterial)
        {
            AddPatchRenderable(node, context.basemapMaterial, context);
        }
        // The walk ends at a leaf, so children drawn last time must be cleaned up from here. Their
        // vertex buffers reach the free list before this leaf is queued and can be reused for it.
        if (node.previousState == PatchNodeState::Split)
        {
            for (int32_t i = 0; i < 4; ++i)
            {
                PatchNode* child = GetChild(node, i);
                if (!child)
                    continue;
                if (child->previousState == PatchNodeState::Leaf)
                    ReleaseNodeBuffers(*child);
                else if (child->previousState == PatchNodeState::Split)
                    ReleaseSubtree(*child);
                child->previousState = PatchNodeState::None;
            }
        }
        break;
    }
    case PatchNodeState::Split:
        if (node.previousState == PatchNodeState::Leaf)
            ReleaseNodeBuffers(node);
        for (int32_t i = 0; i < 4; ++i)
            if (PatchNode* child = GetChild(node, i))
                SubmitNode(*child, context);
        break;
    case PatchNodeState::None:
        // Draws nothing and just returns the buffers of whatever this part of the tree drew last
        // time.
        if (node.previousState == PatchNodeState::Split)
        {
            for (int32_t i = 0; i < 4; ++i)
                if (PatchNode* child = GetChild(node, i))
                    ReleaseSubtree(*child);
        }
        else if (node.previousState == PatchNodeState::Leaf)
        {
            ReleaseNodeBuffers(node);
        }
        break;
    }
    // Written after the comparisons above. Selection and balancing leave previousState alone, so
    // selecting several times between two submissions still releases the right buffers.
    node.previousState = node.state;
}

// Follows previousState, since selection has already overwritten state and no longer shows which
// nodes held buffers.
void TerrainRenderer::ReleaseSubtree(PatchNode& node)
{
    if (node.previousState == PatchNodeState::Leaf)
        ReleaseNodeBuffers(node);
    else if (node.previousState == PatchNodeState::Split)
    {
        for (int32_t i = 0; i < 4; ++i)
            if (PatchNode* child = GetChild(node, i))
                ReleaseSubtree(*child);
    }
    node.previousState = PatchNodeState::None;
}

// Passes the vertex buffer on to the free list and merely forgets the index buffer, which belongs
// to the table. Clearing the flags loses nothing: a node that becomes a leaf again is marked
// dirty, and its null index pointer forces a new lookup.
void TerrainRenderer::ReleaseNodeBuffers(PatchNode& node)
{
    if (node.vertexBuffer)
        m_FreeVertexBuffers.PushBack(node.vertexBuffer);
    node.vertexBuffer = nullptr;
    node.indexBuffer = nullptr;
    node.flags &= uint8_t(~(kPatchVerticesDirty | kPatchStitchChanged));
}

void TerrainRenderer::AddPatchRenderable(PatchNode& node, InstanceId material,
                                         const PatchDrawContext& context)
{
    void* block = GetTerrainPatchPool()->Allocate(uint32_t(sizeof(TerrainPatchRenderable)));
    // If the pool has no block, this patch and material are left out of the submission.
    if (!block)
        return;
    auto* renderable = ::new (block) TerrainPatchRenderable();
    // Undoes the offset added when the nodes were built, since the renderable needs both local and
    // world bounds.
    const AABB local(node.bounds.m_Center - m_TerrainPosition, node.bounds.m_Extent);
    renderable->InitPatch(context, local, node.bounds, material);
    // These are raw pointers, one of them into m_Nodes. They hold only while the renderer lives
    // and its node array isn't rebuilt; DetachPatchRenderables clears them.
    renderable->SetPatch(this, &node);
    renderable->SetProbeUsage(context.probeUsage);
    renderable->SetProbeAnchor(context.probeAnchor);
    renderable->SetLightmapData(*this);
    renderable->SetSharedPropertySheet(m_PropertyBlock);
    context.list->Add(renderable);
}

// ---- buffers -------------------------------------------------------------------------------------

const VertexFormat* TerrainRenderer::GetVertexFormat()
{
    if (!m_VertexFormat)
        m_VertexFormat = GetVertexFormatCache().GetVertexFormat(m_VertexLayout);
    return m_VertexFormat;
}

// Keeps one buffer per mask, made on first use and shared by the renderer's patches with that
// mask. The caller gets no reference of its own. A lost buffer keeps its object and has its
// contents uploaded again.
SharedGpuBuffer* TerrainRenderer::GetIndexBuffer(int32_t mask)
{
    mask &= kFullStitchMask;
    SharedGpuBuffer*& buffer = m_IndexBuffers[mask];
    if (buffer && !buffer->IsLost())
        return buffer;
    const StitchStripRecord& strip = GetStitchStrip(mask);
    DynamicArray<uint16_t> triangles(MemoryCategory::Temporary);
    // The draw uses a triangle list, so the strip is converted. An empty strip gives an index
    // count of 0, which DrawPatchCallback skips.
    if (strip.count > 0)
        AppendStripAsTriangles16(strip.indices, uint32_t(strip.count), triangles);
    if (!buffer)
        buffer = SharedGpuBuffer::Create(kDeviceBufferIndex);
    if (!buffer)
        return nullptr;
    if (GraphicsDevice* device = GetGraphicsDevice())
        device->UpdateBuffer(buffer->GetDeviceBuffer(), 0, 0, int32_t(triangles.size() * sizeof(uint16_t)),
                             triangles.data(), 0);
    return buffer;
}

// Returns a buffer that the calling node then owns, or null if none could be made. Free buffers
// are taken from the front, so the one released longest ago is reused first.
SharedGpuBuffer* TerrainRenderer::FillVertexBuffer(int32_t x, int32_t z, int32_t level)
{
    SharedGpuBuffer* buffer = nullptr;
    if (!m_FreeVertexBuffers.empty())
    {
        buffer = m_FreeVertexBuffers[0];
        m_FreeVertexBuffers.Erase(m_FreeVertexBuffers.begin(), m_FreeVertexBuffers.begin() + 1);
        // A draw still pending holds it: it gets a new one rather than new contents.
        buffer = MakeSharedGpuBufferUnique(buffer);
    }
    else
    {
        buffer = SharedGpuBuffer::Create(kDeviceBufferVertex);
    }
    const Heightmap* map = GetHeightmap();
    GraphicsDevice* device = GetGraphicsDevice();
    if (!buffer || !map || !device)
        return buffer;
    const uint32_t bytes = uint32_t(m_VertexStride) * uint32_t(kPatchVertexCount);
    alignas(32) uint8_t local[kPatchScratchStackLimit];
    void* temporary = nullptr;
    uint8_t* scratch = local;
    // The 31 bytes leave room for 32-byte alignment. With 32-byte vertices, 61 fit on the stack
    // (1952 + 31 = 1983), while 62 go to the heap (1984 + 31 = 2015).
    if (bytes + 31 > kPatchScratchStackLimit)
    {
        temporary = AllocateTagged(bytes, MemoryCategory::Temporary, 32, __FILE__, __LINE__);
        scratch = static_cast<uint8_t*>(temporary);
    }
    const uint32_t stride = uint32_t(m_VertexStride);
    // Writes interleaved vertices through three pointers into the same block, each advancing by
    // the full stride. The second texture channel needs no write of its own because it shares the
    // first's offset.
    map->FillPatchVertices(scratch + m_VertexLayout.channels[kVertexChannelPosition].offset, stride,
                           scratch + m_VertexLayout.channels[kVertexChannelNormal].offset, stride,
                           scratch + m_VertexLayout.channels[kVertexChannelTexCoord0].offset, stride, x, z,
                           level, this);
    device->UpdateBuffer(buffer->GetDeviceBuffer(), 1, 0, int32_t(bytes), scratch, 0);
    if (temporary)
        FreeTagged(temporary, MemoryCategory::Temporary);
    return buffer;
}

// Runs for each renderable of a leaf, but the first call clears the flags, so further materials
// reuse the same buffers.
void TerrainRenderer::EnsureNodeBuffers(PatchNode& node)
{
    if ((node.flags & kPatchVerticesDirty) || !node.vertexBuffer || node.vertexBuffer->IsLost())
    {
        // The old buffer joins the free list before the refill, so if that list was empty the same
        // buffer comes straight back, unless a pending draw makes it be replaced.
        if (node.vertexBuffer)
            m_FreeVertexBuffers.PushBack(node.vertexBuffer);
        node.vertexBuffer = FillVertexBuffer(node.x, node.z, node.level);
        node.flags &= uint8_t(~kPatchVerticesDirty);
    }
    if ((node.flags & kPatchStitchChanged) || !node.indexBuffer || node.indexBuffer->IsLost())
        node.indexBuffer = GetIndexBuffer(node.stitchMask);
    node.flags &= uint8_t(~kPatchStitchChanged);
}

// ---- renderables ---------------------------------------------------------------------------------

TerrainPatchRenderable::~TerrainPatchRenderable()
{
    // The renderer's block is a property block, freed in its own category.
    ReleaseSheet(m_PropertySheet);
}

void TerrainPatchRenderable::operator delete(void* pointer)
{
    if (g_PatchPool)
        g_PatchPool->Free(pointer);
}

void TerrainPatchRenderable::InitPatch(const PatchDrawContext& context, const AABB& localBounds,
                                       const AABB& worldBounds, InstanceId material)
{
    m_Material = material;
    // Layers outside 0 to 31 fall back to 0, so 32 becomes 0.
    m_Layer = context.layer >= 0 && context.layer <= 31 ? context.layer : 0;
    // Casting mode 2 with the cast byte, else 0; always receiving.
    m_RenderableFlags = (m_RenderableFlags & ~(0x3Fu << kShadowCastingShift)) |
                        ((context.castShadows ? 2u : 0u) << kShadowCastingShift) | kShadowReceivingBit |
                        kRenderableVisibleBit;
    m_WorldMatrix = context.matrix;
    m_WorldScaleClass = context.scaleClass;
    m_LocalAABB = localBounds;
    m_WorldAABB = worldBounds;
    m_TransformChanged = 0;
    m_BoundsDirty = 0;
}

void TerrainPatchRenderable::SetProbeUsage(int32_t usage)
{
    // Keeps the low two bits of the usage, so 5 is stored as 1 and can't spill into other flags.
    m_RenderableFlags = (m_RenderableFlags & ~kProbeUsageMask) | ((uint32_t(usage) & 3u) << kProbeUsageShift);
}

void TerrainPatchRenderable::SetLightmapData(const TerrainRenderer& renderer)
{
    for (int32_t which = 0; which < 2; ++which)
    {
        // The unset index -1 becomes 65535 in the unsigned slot.
        m_LightmapSlot[which] = uint16_t(renderer.GetLightmapIndex(which));
        m_LightmapUvTransform[which] = renderer.GetLightmapScaleOffset(which);
    }
}

int32_t TerrainPatchRenderable::FillDrawNode(DrawNodeQueue& queue, bool onJob)
{
    // Filling buffers changes the renderer's free list and index table, which have no lock. A job
    // therefore just reports whether there is something to draw later.
    if (onJob)
        return m_Renderer && m_Node ? kTransientHandBack : -1;
    return AddToDrawQueue(queue);
}

int32_t TerrainPatchRenderable::AddToDrawQueue(DrawNodeQueue& queue)
{
    if (!m_Renderer || !m_Node)
        return -1;
    // Has to come before the buffers are read below, as it may replace both pointers in the node.
    m_Renderer->EnsureNodeBuffers(*m_Node);
    const int32_t filled = FillBaseNode(queue, 0, false);
    if (filled < 0)
        return -1;
    DrawNode& node = queue.GetNode(uint32_t(filled));
    node.drawCallback = &DrawPatchCallback;
    node.customCallback = &DrawPatchCallback;
    node.cleanupCallback = &ReleasePatchDrawData;
    auto* data = static_cast<PatchDrawData*>(queue.AllocateScratch(uint32_t(sizeof(PatchDrawData))));
    // The references taken here keep the buffers alive until the draw is cleaned up, even if the
    // node releases them meanwhile. They also let FillVertexBuffer see that a buffer is still in
    // use. ReleasePatchDrawData gives them back.
    SharedGpuBuffer* vertices = m_Node->vertexBuffer;
    SharedGpuBuffer* indices = m_Node->indexBuffer;
    if (vertices)
        vertices->Retain();
    if (indices)
        indices->Retain();
    *data = {m_Renderer->GetVertexFormat(), vertices, indices, kPatchVertexStride,
             indices ? indices->GetByteSize() / 2 : 0};
    node.customData = data;
    // The result is the patch's place in the renderer's node array, not the queue index in filled.
    return m_Renderer->GetNodeIndex(*m_Node);
}

void DrawPatchCallback(const DrawNode* nodes, uint32_t nodeIndex, const uint32_t* binding, uint32_t)
{
    const DrawNode& node = nodes[nodeIndex];
    const auto* data = static_cast<const PatchDrawData*>(node.customData);
    GraphicsDevice* device = GetGraphicsDevice();
    // A mask whose strip could not be built has an empty buffer: nothing to draw.
    if (!data || !device || !data->vertexBuffer || !data->indexBuffer || !data->vertexFormat ||
        data->indexCount <= 0)
        return;
    if (node.propertyBlock)
        SendSheetForDraw(
            *device, *const_cast<ParameterSheet*>(static_cast<const ParameterSheet*>(node.propertyBlock)));
    const uint32_t channels = binding ? *binding : kPatchVertexChannels;
    DeviceVertexDeclaration* declaration = data->vertexFormat->GetDeviceDeclaration(channels, nullptr);
    // Buffers and streams run in step: entry 0 is the index data with stride 0, entry 1 the
    // vertices with their real stride.
    DeviceBuffer* buffers[2] = {data->indexBuffer->GetDeviceBuffer(), data->vertexBuffer->GetDeviceBuffer()};
    const DeviceVertexStream streams[2] = {{0, 0}, {0, data->vertexStride}};
    const DeviceDrawRange range = {kPrimitiveTriangles, 0, data->indexCount, 0, 0, kPatchVertexCount, 0, 0};
    device->DrawBuffers(buffers, 2, streams, 1, &range,
                        reinterpret_cast<const VertexChannelLayout*>(declaration), 0);
}

// Gives back the two references taken in AddToDrawQueue. The data block itself is queue scratch
// memory and isn't freed here; clearing customData keeps a second call from releasing the buffers
// twice.
void ReleasePatchDrawData(DrawNodeQueue& queue, uint32_t nodeIndex)
{
    DrawNode& node = queue.GetNode(nodeIndex);
    ReleaseNodeMaterials(node);
    auto* data = static_cast<PatchDrawData*>(node.customData);
    if (!data)
        return;
    ReleaseSharedGpuBuffer(data->vertexBuffer);
    ReleaseSharedGpuBuffer(data->indexBuffer);
    node.customData = nullptr;
}

// ---- the pool ------------------------------------------------------------------------------------

void CreateTerrainPatchPool(void*)
{
    // An existing pool is kept, so calling this after a lazy creation is harmless to the blocks
    // already handed out.
    if (g_PatchPool)
        return;
    void* memory =
        AllocateTagged(uint32_t(sizeof(FixedSizePool)), kTerrainMemoryCategory, 16, __FILE__, __LINE__);
    g_PatchPool = new (memory) FixedSizePool(int32_t(sizeof(TerrainPatchRenderable)),
                                             kPatchRenderablePoolBlockSize, kTerrainMemoryCategory, 16);
}

void DestroyTerrainPatchPool(void*)
{
    if (!g_PatchPool)
        return;
    // The pool was built with placement new in tagged memory, so it needs an explicit destructor
    // call and then a free with the same category.
    g_PatchPool->~FixedSizePool();
    FreeTagged(g_PatchPool, kTerrainMemoryCategory);
    g_PatchPool = nullptr;
}

FixedSizePool* GetTerrainPatchPool()
{
    if (!g_PatchPool)
        CreateTerrainPatchPool();
    return g_PatchPool;
}

// The renderables stay in the list, but with null pointers their queue calls return -1. This
// covers one camera's list, so it has to be called for each camera the renderer was submitted to,
// before the renderer goes away.
void DetachPatchRenderables(const void* camera, const TerrainRenderer* renderer)
{
    TransientRenderableList* list = FindCameraTransientList(camera);
    if (!list)
        return;
    for (uint32_t i = 0; i < list->GetCount(); ++i)
        if (auto* patch = dynamic_cast<TerrainPatchRenderable*>(list->GetEntry(i).renderable))
            if (patch->GetRenderer() == renderer)
                patch->SetPatch(nullptr, nullptr);
}
