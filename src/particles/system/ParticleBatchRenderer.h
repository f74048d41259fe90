#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/base/Renderer.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"
#include "particles/store/ParticleGeometryJob.h"

#include <cstdint>

constexpr int32_t kParticleBatchRendererClassId = 199;
// The renderable kind of the particle renderer: a camera's visible ones go to
// its preparation list 36 + 7.
constexpr uint32_t kParticleRenderableKind = 7;
constexpr int16_t kParticleBatchRendererVersion = 2;
// Largest particle, as a fraction of the view width, and the stretched
// quads' length factor, of a new renderer.
constexpr float kParticleMaxScreenSizeDefault = 0.5f;
constexpr float kParticleLengthStretchDefault = 2.0f;
// The vertex streams of a renderer without custom streams: position, normal,
// colour and one texture-coordinate set.
constexpr uint32_t kParticleDefaultVertexStreams = 27;

struct DrawNodeFillContext;
struct DrawNodeQueue;
struct DrawNode;
struct BatchDrawRequest;

// The vertex layout a stream set gives: the stride, the channel mask and
// formats, and the texture-coordinate sets the sprite sheet fills. Streams
// that would need a fifth texture-coordinate channel are left out (dropped).
struct ParticleVertexLayout
{
    uint32_t streams = 0;
    uint32_t dropped = 0;
    uint32_t stride = 0;
    uint32_t channelMask = 0;
    uint16_t uvSets = 0;
    uint16_t channelFormats[kVertexChannelCount] = {};
};
ParticleVertexLayout ComputeParticleVertexLayout(uint32_t streams);

// The renderer that draws the particles of the ParticleSystem on its entity:
// the drawing settings, the world bounds the system keeps for it, and the
// render data the geometry preparation writes each frame for its draw nodes.
class ParticleBatchRenderer : public Renderer
{
    GANNET_CLASS(ParticleBatchRenderer, Renderer)
    GANNET_TRANSFER_ENTRIES()
public:
    // Casts and receives no shadows; joins the scene only beside a particle system.
    ParticleBatchRenderer(MemoryCategory category, int32_t creationMode);
    ~ParticleBatchRenderer() override;

    // The settings' defaults.
    void Reset();
    // The base's check, then the size limits ordered and the normal blend in 0..1.
    void CheckConsistency() override;
    // The base's wake, two material slots at least, then the scene membership.
    void WakeAfterLoad(int32_t mode) override;
    // In the scene while the entity has a particle system, out of it otherwise.
    void UpdateSceneMembership();
    // Leaves the meshes' user lists, then the base's deactivation.
    void Deactivate(int32_t mode) override;
    // The system's update job reads the renderer's settings: it ends first.
    void WillBeRemoved() override;
    // The base's notification, then the entity's particle system hears of it:
    // a procedural system that nobody sees leaves the update list, and catches
    // up by its clock when it is seen again.
    void OnBecameVisible() override;
    void OnBecameInvisible() override;

    // The meshes of the four references that have exactly one section, a
    // strip's triangles as a list, the largest extent; the others are forgotten.
    void ResolveMeshes();
    // The references that name an object.
    int32_t CountMeshes() const;
    // A mesh whose data go is forgotten in every slot that holds it.
    void OnMeshDataReleased(const Mesh* mesh);
    Mesh* GetMesh(int32_t slot) const { return m_Meshes[slot]; }
    // The triangle list made from a strip; empty when the mesh's own indices are drawn.
    const DynamicArray<uint16_t>& GetTriangleList(int32_t slot) const { return m_TriangleLists[slot]; }
    bool IsMeshUserLinked(int32_t slot) const { return m_MeshUsers[slot].IsLinked(); }

    template <class Pass> void Transfer(Pass& pass);

    // The particle system's box in world space after each completed update;
    // the scene's entry follows it.
    void SetWorldBounds(const AABB& bounds);
    void UpdateLocalBounds() override;
    void UpdateTransformData() override;
    float GetSortDepthOffset() const { return sortDepthOffset; }
    // The modes as drawing uses them: scripts store any 16-bit value, and an
    // unknown render mode draws nothing, an unknown sort mode does not sort.
    int16_t GetDrawnRenderMode() const
    {
        return renderMode >= 0 && renderMode <= int16_t(ParticleRenderMode::None) ? renderMode
                                                                                   : int16_t(ParticleRenderMode::None);
    }
    int16_t GetDrawnSortMode() const
    {
        return sortMode >= 0 && sortMode <= int16_t(ParticleSortMode::OldestFirst) ? sortMode
                                                                                   : int16_t(ParticleSortMode::Unsorted);
    }

    // The vertex format and stride of the current streams and mode; rebuilt
    // only when they changed since the last build.
    void UpdateVertexFormat();
    uint32_t GetVertexStride() const { return m_VertexStride; }
    uint32_t GetLayoutStreams() const { return m_LayoutStreams; }
    uint16_t GetUVSetCount() const { return m_UVSetCount; }
    VertexFormat* GetVertexFormat() const { return m_VertexFormat; }

    // One draw node with a copy of the render data; -1 when nothing is drawn.
    int32_t FillDrawNode(DrawNodeQueue& queue, float lodFade);
    static void FillDrawNodes(DrawNodeFillContext& context);
    // The node fillers of kind 7.
    static void InitClass();
    static void CleanupClass();

    AABB worldBounds = AABB::Invalid();

    // A ParticleRenderMode and a ParticleSortMode.
    int16_t renderMode = 0;
    int16_t sortMode = 0;
    float minScreenSize = 0.0f;
    float maxScreenSize = kParticleMaxScreenSizeDefault;
    // Stretched mode: the shares of the camera and particle velocity and the length factor.
    float cameraVelocityStretch = 0.0f;
    float velocityStretch = 0.0f;
    float lengthStretch = kParticleLengthStretchDefault;
    // Subtracted from the depth when the camera sorts transparent draws.
    float sortDepthOffset = 0.0f;
    float normalBlend = 1.0f;
    int32_t alignment = kParticleAlignView;
    // Offset of each quad or mesh from the particle, in particle sizes.
    Vector3 pivot = Vector3(0.0f, 0.0f, 0.0f);
    bool customVertexStreams = false;
    int32_t vertexStreams = int32_t(kParticleDefaultVertexStreams);
    InstanceId meshRefs[4] = {};
    // Mesh mode: the largest extent of the particle meshes; 0 while unknown.
    float meshExtent = 0.0f;

    // Written by the geometry preparation, copied into the draw nodes.
    ParticleRenderData renderData;

private:
    bool m_LastCustomFlag = false;
    int32_t m_LastStreams = 0;
    int16_t m_LastRenderMode = 0;
    bool m_DroppedStreamsLogged = false;
    uint32_t m_VertexStride = 0;
    uint32_t m_LayoutStreams = 0;
    uint16_t m_UVSetCount = 0;
    VertexFormat* m_VertexFormat = nullptr;
    Mesh* m_Meshes[4] = {};
    MeshUserNode m_MeshUsers[4];
    DynamicArray<uint16_t> m_TriangleLists[4] = {
        DynamicArray<uint16_t>(MemoryCategory(68)), DynamicArray<uint16_t>(MemoryCategory(68)),
        DynamicArray<uint16_t>(MemoryCategory(68)), DynamicArray<uint16_t>(MemoryCategory(68))};
};

template <class Pass> void ParticleBatchRenderer::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kParticleBatchRendererVersion);
    const int16_t modeBefore = renderMode;
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        pass.TransferScalar(renderMode, "m_RenderMode", kSInt16TypeName, 0);
        pass.TransferScalar(sortMode, "m_SortMode", kSInt16TypeName, 0);
        pass.TransferScalar(minScreenSize, "m_MinParticleSize", kFloatTypeName, 0);
        pass.TransferScalar(maxScreenSize, "m_MaxParticleSize", kFloatTypeName, 0);
        pass.TransferScalar(cameraVelocityStretch, "m_CameraVelocityScale", kFloatTypeName, 0);
        pass.TransferScalar(velocityStretch, "m_VelocityScale", kFloatTypeName, 0);
        pass.TransferScalar(lengthStretch, "m_LengthScale", kFloatTypeName, 0);
        pass.TransferScalar(sortDepthOffset, "m_SortingFudge", kFloatTypeName, 0);
        pass.TransferScalar(normalBlend, "m_NormalDirection", kFloatTypeName, 0);
        pass.TransferScalar(alignment, "m_RenderAlignment", kSInt32TypeName, 0);
        TransferVector3(pass, pivot, "m_Pivot");
        pass.TransferScalar(customVertexStreams, "m_UseCustomVertexStreams", kBoolTypeName, 0);
        pass.Align();
        pass.TransferScalar(vertexStreams, "m_VertexStreamMask", kSInt32TypeName, 0);
        if constexpr (PassTraits<Pass>::kReadsByName)
        {
            // Version-1 data had no custom flag: streams other than the
            // default ones meant custom streams.
            if (pass.IsVersionAtMost(1))
                customVertexStreams = uint32_t(vertexStreams) != kParticleDefaultVertexStreams;
        }
    }
    TransferObjectRef(pass, meshRefs[0], "m_Mesh", "PPtr<Mesh>");
    TransferObjectRef(pass, meshRefs[1], "m_Mesh1", "PPtr<Mesh>");
    TransferObjectRef(pass, meshRefs[2], "m_Mesh2", "PPtr<Mesh>");
    TransferObjectRef(pass, meshRefs[3], "m_Mesh3", "PPtr<Mesh>");
    // A changed mode rebuilds the vertex format on the next frame even when
    // the streams stayed.
    if (renderMode != modeBefore)
        m_LastCustomFlag = !customVertexStreams;
}

// Draw callbacks of the particle nodes: every chunk of the nodes' quads in one
// device call per geometry chunk.
void DrawParticleNode(const DrawNode* nodes, uint32_t nodeIndex, const uint32_t* binding, uint32_t subset);
void DrawParticleNodes(const DrawNode* nodes, const BatchDrawRequest& request, const uint32_t* binding);
// Mesh particles: each node with its simulation-to-world matrix, one range per batch.
void DrawMeshParticleNode(const DrawNode* nodes, uint32_t nodeIndex, const uint32_t* binding, uint32_t subset);
void DrawMeshParticleNodes(const DrawNode* nodes, const BatchDrawRequest& request, const uint32_t* binding);
// Billboards are drawn in chunks of this many particles, so that 16-bit
// indices reach every vertex of a chunk.
constexpr int32_t kParticlesPerDrawChunk = 0x4000;
