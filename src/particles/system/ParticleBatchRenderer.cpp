/*
 * Turns a particle renderer's settings and prepared render data into draw nodes, and draws those
 * nodes from the dynamic vertex buffer. The stream mask first becomes a vertex layout and a cached
 * format. FillDrawNode then copies the render data into the queue's scratch memory, and the draw
 * callbacks work from that copy. Trails travel in the same nodes under subset 1 and are drawn
 * before the quads or meshes. Deferred geometry is reference counted: a node holds its references
 * from filling until its cleanup callback.
 */
#include "particles/system/ParticleBatchRenderer.h"

#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/VertexFormat.h"
#include "gfx/renderers/base/RendererDrawNodes.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/vertex/VertexLayouts.h"
#include "gfx/view/DrawNode.h"
#include "gfx/view/RendererRegistry.h"
#include "math/TriangleStripConversion.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "particles/store/WaitForParticleJobs.h"
#include "particles/system/ParticleGeometryJobs.h"
#include "particles/system/ParticleSystem.h"

#include <algorithm>

GANNET_DEFINE_TRANSFER_ENTRIES(ParticleBatchRenderer)

namespace
{
// The particles' two materials: the quads' and the trails'.
constexpr int32_t kParticleRendererMaterialSlots = 2;
// Texture-coordinate channels 0 to 3 are all a vertex has.
constexpr int32_t kParticleUVChannels = 4;
// Ranges of one device draw; more are drawn in further calls.
constexpr int32_t kParticleRangesPerDraw = 64;

// One row per stream bit. The rows are visited in table order, which decides the
// texture-coordinate channel of each row without a fixed one, so moving a row changes the vertex
// layout.
struct StreamEntry
{
    uint32_t bit;
    // -1: the next texture-coordinate channel.
    int32_t channel;
    uint8_t format;
    uint8_t dimension;
    bool countsUVSet;
};

constexpr StreamEntry kStreamTable[] = {
    {0x1, kVertexChannelPosition, kVertexFormatFloat32, 3, false},
    {0x2, kVertexChannelNormal, kVertexFormatFloat32, 3, false},
    {0x4, kVertexChannelTangent, kVertexFormatFloat32, 4, false},
    {0x8, kVertexChannelColor, kVertexFormatUNorm8, 4, false},
    {0x10, -1, kVertexFormatFloat32, 2, true},
    {0x20, -1, kVertexFormatFloat32, 4, true},
    {0x40, -1, kVertexFormatFloat32, 4, false},
    {0x80, -1, kVertexFormatFloat32, 3, false},
    {0x100, -1, kVertexFormatFloat32, 3, false},
    {0x200, -1, kVertexFormatFloat32, 3, false},
    {0x400, -1, kVertexFormatFloat32, 2, false},
    {0x800, -1, kVertexFormatFloat32, 4, false},
    {0x1000, -1, kVertexFormatFloat32, 4, false},
    {0x2000, -1, kVertexFormatFloat32, 4, false},
};

// The custom block of a particle draw node.
struct ParticleNodeData
{
    // The inverse of render.worldToView, or the identity when that matrix cannot be inverted.
    Matrix4x4 viewToWorld;
    // A copy taken when the node is filled; its two deferred pointers are counted references of
    // the node's own.
    ParticleRenderData render;
    int32_t renderMode;
};

// Null means the node is skipped. A deferred record passes without the chunk check, because its
// geometry is not written until the draw.
const ParticleNodeData* DrawableData(const DrawNode& node, const DynamicVertexBuffer& buffer)
{
    const auto* data = static_cast<const ParticleNodeData*>(node.customData);
    if (!data || data->renderMode == int32_t(ParticleRenderMode::None) || data->render.particleCount <= 0 ||
        !data->render.vertexFormat || data->render.vertexStride <= 0 ||
        (!data->render.deferred && !buffer.IsChunkValid(data->render.geometry)))
        return nullptr;
    return data;
}

// The chunk a node draws from: the prepared one, or one written now from the
// node's record for a buffer that draws only its latest chunk.
bool NodeChunk(const ParticleNodeData& data, DynamicVertexBuffer& buffer, DynamicVertexChunk& chunk)
{
    if (!data.render.deferred)
    {
        chunk = data.render.geometry;
        return true;
    }
    // False leaves the node without geometry, and both callers then skip it.
    return WriteDeferredGeometry(*data.render.deferred, buffer, chunk);
}

// Id and frame stamp must both agree before ranges may share a device call; an equal id from
// another frame is a different chunk.
bool SameChunk(const DynamicVertexChunk& a, const DynamicVertexChunk& b)
{
    return a.chunkId == b.chunkId && a.frameStamp == b.frameStamp;
}

// The node's cleanup callback: gives back the references taken in FillDrawNode, then the
// materials.
void ReleaseParticleNode(DrawNodeQueue& queue, uint32_t nodeIndex)
{
    DrawNode& node = queue.GetNode(nodeIndex);
    if (auto* data = static_cast<ParticleNodeData*>(node.customData))
    {
        ReleaseDeferredGeometry(data->render.deferred);
        ReleaseDeferredTrail(data->render.deferredTrail);
    }
    ReleaseNodeMaterials(node);
}

// An id that finds nothing, or an object that is not a mesh, gives null, so a wrong reference
// counts as an empty slot.
Mesh* ResolveMeshRef(InstanceId id)
{
    SceneObject* object = ObjectRef::Get(id);
    return object && object->IsDerivedFrom(Mesh::GetClassTypeInfo()) ? static_cast<Mesh*>(object) : nullptr;
}

// Registered in InitClass for the mesh-destroyed message. The extra word carries the mesh's
// address, which is only compared with the resolved pointers, not read through.
void HandleMeshDataReleased(SceneObject* receiver, int32_t, MessageData* data)
{
    if (receiver && data)
        static_cast<ParticleBatchRenderer*>(receiver)->OnMeshDataReleased(reinterpret_cast<const Mesh*>(data->extra));
}

// The mesh layout of a renderer without custom streams: position and colour,
// the first mesh's normals and tangents, and its texture-coordinate sets (set
// 1 carries the sheet's blend pair as well, so four floats).
ParticleVertexLayout ComputeMeshParticleLayout(const Mesh* mesh)
{
    uint32_t streams = kVertexStreamPosition | kVertexStreamColor;
    uint16_t uvSets = 0;
    if (mesh)
    {
        const uint32_t channels = mesh->GetChannelMask();
        if (channels & (1u << kVertexChannelNormal))
            streams |= kVertexStreamNormal;
        if (channels & (1u << kVertexChannelTangent))
            streams |= kVertexStreamTangent;
        // Searching down from the highest channel counts gaps as sets: a mesh with sets 0 and 2
        // gives uvSets 3, and set 1 takes room in the vertex as well.
        for (int set = kParticleUVChannels - 1; set >= 0; --set)
            if (channels & (1u << (kVertexChannelTexCoord0 + set)))
            {
                uvSets = uint16_t(set + 1);
                break;
            }
    }
    // The streams passed here use no texture-coordinate channel, so the sets added below can start
    // at channel 0 without a clash.
    ParticleVertexLayout layout = ComputeParticleVertexLayout(streams);
    for (uint16_t set = 0; set < uvSets; ++set)
    {
        const uint8_t dimension = set == 1 ? 4 : 2;
        const int32_t channel = kVertexChannelTexCoord0 + set;
        layout.channelMask |= 1u << channel;
        layout.channelFormats[channel] = MakeChannelFormat(kVertexFormatFloat32, dimension);
        // Position, colour and two sets add up to 12 + 4 + 8 + 16 = 40 bytes.
        layout.stride += 4u * dimension;
    }
    layout.uvSets = uvSets;
    return layout;
}

} // namespace

// Gives each requested stream its fixed channel or the next free texture-coordinate channel. For
// 0x59 (position, colour, UV, center) UV takes set 0 and center set 1, the stride is 12 + 4 + 8 +
// 16 = 40, and uvSets is 1, since center is not a sheet set.
ParticleVertexLayout ComputeParticleVertexLayout(uint32_t streams)
{
    ParticleVertexLayout layout;
    int32_t nextUV = 0;
    for (const StreamEntry& entry : kStreamTable)
    {
        if (!(streams & entry.bit))
            continue;
        int32_t channel = entry.channel;
        if (channel < 0)
        {
            // Table order decides who loses: with 0x10, 0x20, 0x40, 0x80 and 0x100 requested, the
            // first four take the channels and 0x100 is dropped.
            if (nextUV >= kParticleUVChannels)
            {
                // Streams beyond the fourth texture-coordinate channel would
                // share channel 3 while the stride counts them all: left out.
                layout.dropped |= entry.bit;
                continue;
            }
            channel = kVertexChannelTexCoord0 + nextUV++;
        }
        // Ends up holding only bits the vertex really carries, so it can be smaller than the
        // request: dropped streams and bits without a table row are missing.
        layout.streams |= entry.bit;
        layout.stride += GetVertexComponentSize(entry.format) * entry.dimension;
        layout.channelMask |= 1u << channel;
        layout.channelFormats[channel] = MakeChannelFormat(entry.format, entry.dimension);
        if (entry.countsUVSet)
            ++layout.uvSets;
    }
    return layout;
}

ParticleBatchRenderer::ParticleBatchRenderer(MemoryCategory category, int32_t creationMode)
    : Renderer(kParticleRenderableKind, category, creationMode)
{
    Reset();
    SetShadowCastingMode(0);
    SetReceiveShadows(false);
    SetProbeUsage(0);
    // The owner is set once here; ResolveMeshes later links the nodes into the meshes' user lists.
    for (MeshUserNode& node : m_MeshUsers)
        node.owner = this;
}

ParticleBatchRenderer::~ParticleBatchRenderer()
{
    // The nodes are members of this object, so a mesh that still listed one would point into freed
    // memory.
    for (MeshUserNode& node : m_MeshUsers)
        node.Unlink();
    // These are the renderer's own references. Draw nodes still queued hold theirs, so the records
    // live on until those are cleaned up.
    ReleaseDeferredGeometry(renderData.deferred);
    ReleaseDeferredTrail(renderData.deferredTrail);
}

void ParticleBatchRenderer::Reset()
{
    renderMode = 0;
    sortMode = 0;
    minScreenSize = 0.0f;
    maxScreenSize = kParticleMaxScreenSizeDefault;
    cameraVelocityStretch = 0.0f;
    velocityStretch = 0.0f;
    lengthStretch = kParticleLengthStretchDefault;
    sortDepthOffset = 0.0f;
    normalBlend = 1.0f;
    alignment = kParticleAlignView;
    pivot = Vector3(0.0f, 0.0f, 0.0f);
    customVertexStreams = false;
    m_LastCustomFlag = false;
    vertexStreams = int32_t(kParticleDefaultVertexStreams);
    // Zero makes the remembered layout stale: the next UpdateVertexFormat rebuilds it unless the
    // wanted streams are zero too.
    m_LastStreams = 0;
    m_VertexStride = 0;
    m_UVSetCount = 0;
    meshExtent = 0.0f;
    for (InstanceId& ref : meshRefs)
        ref = 0;
    worldBounds = AABB::Invalid();
}

void ParticleBatchRenderer::CheckConsistency()
{
    Super::CheckConsistency();
    minScreenSize = std::max(minScreenSize, 0.0f);
    // Uses the minimum already clamped above, so the order matters: a minimum of -1 with a maximum
    // of -2 ends as 0 and 0.
    maxScreenSize = std::max(maxScreenSize, minScreenSize);
    normalBlend = std::clamp(normalBlend, 0.0f, 1.0f);
}

void ParticleBatchRenderer::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    // Slot 0 serves the particles and slot 1 the trails. A larger count is left alone.
    if (GetMaterialCount() < kParticleRendererMaterialSlots)
        SetMaterialCount(kParticleRendererMaterialSlots);
    // Resolved before the renderer enters the scene, so meshExtent is known by then.
    ResolveMeshes();
    UpdateSceneMembership();
}

namespace
{

// The particle system beside the renderer, when both still exist: the base's
// notification sends a message whose scripts may destroy either.
ParticleSystem* SystemBeside(InstanceId rendererId)
{
    SceneObject* object = FindLiveObject(rendererId);
    if (!object || !object->IsDerivedFrom(ParticleBatchRenderer::GetClassTypeInfo()))
        return nullptr;
    Entity* entity = static_cast<ParticleBatchRenderer*>(object)->GetEntity();
    return entity ? entity->GetComponent<ParticleSystem>() : nullptr;
}

} // namespace

void ParticleBatchRenderer::OnBecameVisible()
{
    // Read before the base call, after which this object may no longer exist; nothing below
    // touches a member.
    const InstanceId id = GetInstanceId();
    Super::OnBecameVisible();
    if (ParticleSystem* system = SystemBeside(id))
        system->ResumeFromOffList();
}

void ParticleBatchRenderer::OnBecameInvisible()
{
    // The same order as in OnBecameVisible, for the same reason.
    const InstanceId id = GetInstanceId();
    Super::OnBecameInvisible();
    if (ParticleSystem* system = SystemBeside(id))
        system->OnRendererInvisible();
}

void ParticleBatchRenderer::Deactivate(int32_t mode)
{
    // Once unlinked, a node is linked again only by ResolveMeshes.
    for (MeshUserNode& node : m_MeshUsers)
        node.Unlink();
    Super::Deactivate(mode);
}

void ParticleBatchRenderer::WillBeRemoved()
{
    // Jobs in flight are completed before the base class goes on with the removal; false leaves
    // their fence unreleased.
    WaitForParticleJobs(false);
    Super::WillBeRemoved();
}

// Fills the resolved slots from meshRefs. A mesh is usable only with shared data and exactly one
// section; otherwise its slot stays null, its user node is unlinked and its converted list is
// emptied. Slots keep their positions, so m_Meshes can have gaps and even slot 0 can be null.
void ParticleBatchRenderer::ResolveMeshes()
{
    meshExtent = 0.0f;
    for (int32_t i = 0; i < 4; ++i)
    {
        m_Meshes[i] = nullptr;
        Mesh* mesh = ResolveMeshRef(meshRefs[i]);
        if (mesh && (!mesh->GetSharedData() || mesh->GetSectionCount() != 1))
            mesh = nullptr;
        if (!mesh)
        {
            m_MeshUsers[i].Unlink();
            m_TriangleLists[i].ResizeUninitialized(0);
            continue;
        }
        m_Meshes[i] = mesh;
        const MeshSection& section = mesh->GetSection(0);
        const uint16_t* indices = mesh->GetSectionIndexPointer(0);
        if (section.topology == kTopologyTriangleStrip && indices)
        {
            // Drawn as a list, the strip's degenerate joins left out.
            m_TriangleLists[i].ResizeUninitialized(0);
            // A strip of 5 indices has 3 triangles and so gives up to 9 list indices, fewer when
            // some of them are degenerate.
            AppendStripAsTriangles16(indices, section.indexCount, m_TriangleLists[i]);
        }
        if (!m_MeshUsers[i].IsLinked())
            mesh->AddUser(m_MeshUsers[i]);
        // The length of the half-extents, largest over all usable meshes: extents (1, 2, 2)
        // contribute 3.
        meshExtent = std::max(meshExtent, mesh->GetBounds().m_Extent.Magnitude());
    }
}

// Counts references that resolve to a mesh, also those ResolveMeshes turns down, so the result can
// exceed the number of filled slots in m_Meshes.
int32_t ParticleBatchRenderer::CountMeshes() const
{
    int32_t count = 0;
    for (InstanceId ref : meshRefs)
        count += ResolveMeshRef(ref) != nullptr;
    return count;
}

void ParticleBatchRenderer::OnMeshDataReleased(const Mesh* mesh)
{
    // One mesh may fill several slots, so the loop goes on after a match.
    for (int32_t i = 0; i < 4; ++i)
        if (mesh && m_Meshes[i] == mesh)
        {
            m_Meshes[i] = nullptr;
            m_MeshUsers[i].Unlink();
        }
}

// Registers the renderer only if its entity has a particle system at the moment of the call, so it
// has to be called again when that changes. The registry entry is refreshed either way.
void ParticleBatchRenderer::UpdateSceneMembership()
{
    Entity* entity = GetEntity();
    if (entity && entity->GetComponent<ParticleSystem>())
    {
        UpdateSceneRegistration(true);
        MarkRegistryEntryDirty();
    }
    else
    {
        // Without particles there is nothing to draw.
        UpdateSceneRegistration(false);
        SetInActiveList(false);
    }
    RefreshRegistryEntry();
}

// Brings the layout, stride and format up to date with the settings. Mesh mode without custom
// streams rebuilds at each call, because its layout follows the first mesh's channels, and a
// change there does not show in the remembered settings.
void ParticleBatchRenderer::UpdateVertexFormat()
{
    const bool meshMode = renderMode == int16_t(ParticleRenderMode::MeshPerParticle);
    const bool rebuildAlways = meshMode && !customVertexStreams;
    // A null format also fails this test, so a format the cache could not give is asked for again
    // at the next call.
    if (!rebuildAlways && m_VertexFormat && vertexStreams == m_LastStreams && customVertexStreams == m_LastCustomFlag &&
        renderMode == m_LastRenderMode)
        return;
    m_LastStreams = vertexStreams;
    m_LastCustomFlag = customVertexStreams;
    m_LastRenderMode = renderMode;
    const uint32_t streams = customVertexStreams ? uint32_t(vertexStreams) : kParticleDefaultVertexStreams;
    const ParticleVertexLayout layout =
        rebuildAlways ? ComputeMeshParticleLayout(m_Meshes[0]) : ComputeParticleVertexLayout(streams);
    // Logged once per renderer; without the flag a mesh renderer or changing settings could repeat
    // it with every rebuild.
    if (layout.dropped && !m_DroppedStreamsLogged)
    {
        m_DroppedStreamsLogged = true;
        const String text = FormatString("The particle renderer's vertex streams 0x%X need more than four "
                                         "texture-coordinate channels; they are left out of its vertices.",
                                         unsigned(layout.dropped));
        LogMessage(text.c_str(), 0, __FILE__, __LINE__, 0x200, this);
    }
    m_LayoutStreams = layout.streams;
    m_UVSetCount = layout.uvSets;
    VertexChannelLayout channels{};
    // The stride kept is the one returned by the layout builder, not the sum in layout.stride.
    m_VertexStride = BuildSingleStreamLayout(layout.channelMask, layout.channelFormats, channels);
    VertexFormatCache* cache = VertexFormatCache::Get();
    m_VertexFormat = cache ? cache->GetVertexFormat(channels) : nullptr;
}

// Adds this renderer's node to the queue and returns its index, or -1 when the common filler made
// none.
int32_t ParticleBatchRenderer::FillDrawNode(DrawNodeQueue& queue, float lodFade)
{
    // The :: picks the free function that fills the common part of a node; the bare name would
    // find this method.
    const int32_t index = ::FillDrawNode(queue, *this, lodFade);
    if (index < 0)
        return -1;
    DrawNode& node = queue.GetNode(uint32_t(index));
    auto* data = static_cast<ParticleNodeData*>(queue.AllocateScratch(uint32_t(sizeof(ParticleNodeData))));
    // No deferred reference has been taken yet, so this early return has none to give back.
    if (!data)
        return index;
    if (!renderData.worldToView.InvertAffine(data->viewToWorld))
        data->viewToWorld.SetIdentity();
    data->render = renderData;
    // The struct copy above duplicates the deferred pointers without counting them. The node takes
    // its own references at once, and ReleaseParticleNode returns them.
    RetainDeferredGeometry(data->render.deferred);
    RetainDeferredTrail(data->render.deferredTrail);
    data->renderMode = GetDrawnRenderMode();
    node.customData = data;
    node.sortBias = sortDepthOffset;
    const bool meshes = data->renderMode == int32_t(ParticleRenderMode::MeshPerParticle);
    node.drawCallback = meshes ? &DrawMeshParticleNode : &DrawParticleNode;
    node.batchCallback = meshes ? &DrawMeshParticleNodes : &DrawParticleNodes;
    node.customCallback = node.drawCallback;
    node.cleanupCallback = &ReleaseParticleNode;
    node.drawFlags |= kDrawNodeNotStaticBatched;
    // The stream bits fill the upper half, so quads with different layouts get different keys:
    // streams 0x1B give 0x1B0001. The highest stream bit is 0x2000, so the shift loses nothing.
    // Mesh nodes all share key 1.
    node.batchKey = meshes ? 1u : (uint32_t(m_LayoutStreams) << 16) + 1u;
    return index;
}

void ParticleBatchRenderer::FillDrawNodes(DrawNodeFillContext& context)
{
    DrawNodeQueue& queue = *context.queue;
    // position refers into the context, so on leaving the loop it marks the first renderable of
    // another kind, or the end. Shadow passes add no nodes but still move it past the particles.
    for (uint32_t& position = context.position; position < context.count; ++position)
    {
        RenderableBase* renderable = context.renderables[position];
        if (renderable->GetRenderableKind() != kParticleRenderableKind)
            break;
        // Particles cast no shadows.
        if (context.shadowCastersOnly)
            continue;
        const float fade = context.lodFades ? context.lodFades[position] : 1.0f;
        static_cast<ParticleBatchRenderer*>(renderable)->FillDrawNode(queue, fade);
    }
}

void ParticleBatchRenderer::InitClass()
{
    GetMessageRegistry().RegisterHandler(GetClassTypeInfo(), kMeshDestroyedMessage, &HandleMeshDataReleased,
                                         nullptr);
    // The same filler serves both entries, and CleanupClass clears both.
    GetRendererRegistry().RegisterNodeFillers(kParticleRenderableKind, &ParticleBatchRenderer::FillDrawNodes,
                                              &ParticleBatchRenderer::FillDrawNodes);
}

void ParticleBatchRenderer::CleanupClass()
{
    GetRendererRegistry().RegisterNodeFillers(kParticleRenderableKind, nullptr, nullptr);
}

// The renderer's second material draws its trails.
constexpr uint32_t kTrailSubset = 1;

namespace
{

// The trails of the trail items (the second material's), in world space, all
// ranges of one chunk in one device call.
void DrawTrailItems(const DrawNode* nodes, const BatchDrawRequest& request, const uint32_t* binding,
                    GraphicsDevice& device, DynamicVertexBuffer& buffer)
{
    VertexFormat* format = nullptr;
    DynamicDrawRange ranges[kParticleRangesPerDraw];
    int32_t rangeCount = 0;
    DynamicVertexChunk currentChunk;
    bool worldSet = false, sheetSent = false;
    // Draws the ranges gathered so far in one call. It runs when the chunk changes, when the array
    // is full, before a deferred trail is written and once at the end.
    const auto flush = [&] {
        if (rangeCount > 0 && format)
            buffer.DrawChunk(currentChunk, format->GetAvailableChannels(), format->GetLayout(),
                             format->GetDeviceDeclaration(device, binding ? *binding : 0), ranges, rangeCount);
        rangeCount = 0;
    };
    for (int32_t i = 0; i < request.count; ++i)
    {
        if (request.items[i].subset != kTrailSubset)
            continue;
        const DrawNode& node = nodes[request.items[i].nodeIndex];
        const auto* data = static_cast<const ParticleNodeData*>(node.customData);
        if (!data || data->render.particleCount <= 0 || data->render.trailVertexCount <= 0)
            continue;
        // Fetched at the first trail with something to draw. Without the format no trail can be
        // drawn, so the function ends; no range has been gathered by then.
        if (!format && !(format = GetTrailVertexFormat()))
            return;
        DynamicVertexChunk chunk = data->render.trailGeometry;
        if (data->render.deferredTrail)
        {
            // Written now into a chunk of its own, which is the buffer's latest.
            flush();
            // On failure only this trail is left out, as the earlier ranges have just been drawn.
            if (!WriteDeferredTrail(*data->render.deferredTrail, buffer, chunk))
                continue;
        }
        else if (!buffer.IsChunkValid(chunk))
            continue;
        if (!worldSet)
        {
            // Trail vertices are written in world space.
            Matrix4x4 identity;
            identity.SetIdentity();
            device.SetWorldMatrixWithKind(identity, 0);
            worldSet = true;
        }
        if (rangeCount > 0 && !SameChunk(currentChunk, chunk))
            flush();
        currentChunk = chunk;
        // Sent once per request, from the first trail drawn; the later ones draw under the same
        // values.
        if (!sheetSent)
        {
            if (auto* sheet = static_cast<ParameterSheet*>(const_cast<void*>(node.propertyBlock)))
                SendSheetForDraw(device, *sheet);
            sheetSent = true;
        }
        if (rangeCount == kParticleRangesPerDraw)
            flush();
        // Trails are drawn without indices, so the index offset and count stay 0.
        ranges[rangeCount++] =
            DynamicDrawRange{kTrailVertexStride, data->render.trailVertexOffset, data->render.trailVertexCount, 0, 0};
    }
    flush();
}

} // namespace

// Wraps the node as a batch of one, so single and batched draws take the same path.
void DrawParticleNode(const DrawNode* nodes, uint32_t nodeIndex, const uint32_t* binding, uint32_t subset)
{
    const BatchItem item{nodeIndex, subset};
    DrawParticleNodes(nodes, BatchDrawRequest{&item, 1, false, nullptr}, binding);
}

// Draws the trail items first, then gathers quads of consecutive nodes that share chunk and vertex
// format, so that many systems can go out in few device calls.
void DrawParticleNodes(const DrawNode* nodes, const BatchDrawRequest& request, const uint32_t* binding)
{
    GraphicsDevice* device = GetGraphicsDevice();
    DynamicVertexBuffer* buffer = device ? device->GetDynamicVertexBuffer() : nullptr;
    if (!buffer || request.count <= 0)
        return;
    DrawTrailItems(nodes, request, binding, *device, *buffer);
    // Billboard vertices are written in world space.
    Matrix4x4 identity;
    identity.SetIdentity();
    device->SetWorldMatrixWithKind(identity, 0);
    DynamicDrawRange ranges[kParticleRangesPerDraw];
    int32_t rangeCount = 0;
    const ParticleNodeData* current = nullptr;
    DynamicVertexChunk currentChunk;
    // Takes the format from current, so it must run before current moves on to a node with another
    // format or chunk.
    const auto flush = [&] {
        if (rangeCount > 0 && current)
        {
            VertexFormat* format = current->render.vertexFormat;
            buffer->DrawChunk(currentChunk, format->GetAvailableChannels(), format->GetLayout(),
                              format->GetDeviceDeclaration(*device, binding ? *binding : 0), ranges, rangeCount);
        }
        rangeCount = 0;
    };
    bool sheetSent = false;
    for (int32_t i = 0; i < request.count; ++i)
    {
        if (request.items[i].subset == kTrailSubset)
            continue;
        const DrawNode& node = nodes[request.items[i].nodeIndex];
        const ParticleNodeData* data = DrawableData(node, *buffer);
        if (!data)
            continue;
        // A deferred node flushes before NodeChunk writes its geometry: that write makes a new
        // latest chunk, and a buffer that draws only its latest could no longer draw the waiting
        // ranges.
        if (current && (data->render.deferred || !SameChunk(currentChunk, data->render.geometry) ||
                        current->render.vertexFormat != data->render.vertexFormat))
            flush();
        DynamicVertexChunk chunk;
        if (!NodeChunk(*data, *buffer, chunk))
            continue;
        current = data;
        currentChunk = chunk;
        if (!sheetSent)
        {
            if (auto* sheet = static_cast<ParameterSheet*>(const_cast<void*>(node.propertyBlock)))
                SendSheetForDraw(*device, *sheet);
            sheetSent = true;
        }
        const int32_t stride = data->render.vertexStride;
        int64_t offset = data->render.vertexByteOffset;
        // Cuts the node into pieces of limited particle count. Each particle has 4 vertices and 6
        // indices: a piece of 10 with stride 24 has 40 vertices and 60 indices and moves the
        // offset by 960 bytes.
        for (int32_t first = 0; first < data->render.particleCount; first += kParticlesPerDrawChunk)
        {
            const int32_t chunk = std::min(kParticlesPerDrawChunk, data->render.particleCount - first);
            // This flush can fall in the middle of a node. current and currentChunk already name
            // that node, so its earlier pieces go out with the right format.
            if (rangeCount == kParticleRangesPerDraw)
                flush();
            ranges[rangeCount++] = DynamicDrawRange{stride, int32_t(offset), 4 * chunk, 0, 6 * chunk};
            offset += int64_t(chunk) * stride * 4;
        }
    }
    flush();
}

void DrawMeshParticleNode(const DrawNode* nodes, uint32_t nodeIndex, const uint32_t* binding, uint32_t subset)
{
    const BatchItem item{nodeIndex, subset};
    DrawMeshParticleNodes(nodes, BatchDrawRequest{&item, 1, false, nullptr}, binding);
}

// Draws node by node instead of gathering ranges, because each node needs its own world matrix and
// winding, and its own property sheet.
void DrawMeshParticleNodes(const DrawNode* nodes, const BatchDrawRequest& request, const uint32_t* binding)
{
    GraphicsDevice* device = GetGraphicsDevice();
    DynamicVertexBuffer* buffer = device ? device->GetDynamicVertexBuffer() : nullptr;
    if (!buffer || request.count <= 0)
        return;
    DrawTrailItems(nodes, request, binding, *device, *buffer);
    for (int32_t i = 0; i < request.count; ++i)
    {
        if (request.items[i].subset == kTrailSubset)
            continue;
        const DrawNode& node = nodes[request.items[i].nodeIndex];
        const ParticleNodeData* data = DrawableData(node, *buffer);
        if (!data)
            continue;
        const ParticleRenderData& render = data->render;
        DynamicVertexChunk chunk;
        if (!NodeChunk(*data, *buffer, chunk))
            continue;
        // Mesh vertices are in simulation space; a mirrored system turns the winding.
        device->SetWorldMatrixWithKind(render.simulationToWorld, render.mirrored ? 4 : 0);
        if (auto* sheet = static_cast<ParameterSheet*>(const_cast<void*>(node.propertyBlock)))
            SendSheetForDraw(*device, *sheet);
        VertexFormat* format = render.vertexFormat;
        DeviceVertexDeclaration* declaration = format->GetDeviceDeclaration(*device, binding ? *binding : 0);
        const MeshBatchTable& table = render.meshBatches;
        // The table holds running totals, so each batch starts where the last one ended: vertex
        // ends 60000 and 90000 give batches of 60000 and 30000 vertices.
        int32_t firstVertex = 0, firstIndex = 0;
        for (int32_t k = 0; k < table.batchCount && k < kMeshParticleBatchLimit; ++k)
        {
            const int32_t endVertex = table.batchEndVertex[k], endIndex = table.batchEndIndex[k];
            // A batch without indices is not drawn, but the starts below still move on.
            if (endIndex > firstIndex)
            {
                // The vertex offset moves with the batch, so its 16-bit indices count from the
                // batch's own first vertex. An index takes 2 bytes, hence the factor on
                // firstIndex.
                const DynamicDrawRange range{render.vertexStride,
                                             render.vertexByteOffset + firstVertex * render.vertexStride,
                                             endVertex - firstVertex, render.indexByteOffset + 2 * firstIndex,
                                             endIndex - firstIndex};
                buffer->DrawChunk(chunk, format->GetAvailableChannels(), format->GetLayout(), declaration, &range, 1);
            }
            firstVertex = endVertex;
            firstIndex = endIndex;
        }
    }
    // The billboards after these draw in world space again.
    Matrix4x4 identity;
    identity.SetIdentity();
    device->SetWorldMatrixWithKind(identity, 0);
}
