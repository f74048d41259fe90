#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/transient/TransientRenderables.h"
#include "math/AABB.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "terrain/Heightmap.h"
#include "terrain/SharedGpuBuffer.h"

#include <cstdint>

class Camera;
class FixedSizePool;
class Heightmap;
class ParameterSheet;
class TerrainAsset;
class TerrainRenderer;
class VertexFormat;

// What a patch was chosen for this frame: not drawn (a coarser ancestor draws
// it), split (its four children are used) or drawn at its own level.
enum class PatchNodeState : uint8_t
{
    None = 0,
    Split = 1,
    Leaf = 2,
};

// Bits of a node's flags.
constexpr uint8_t kPatchDrawFullMaterial = 1;
constexpr uint8_t kPatchVerticesDirty = 2;
constexpr uint8_t kPatchStitchChanged = 4;

// Bytes per patch vertex: position, normal, one texture coordinate.
constexpr int32_t kPatchVertexStride = 32;
// The vertex channels: position, normal and both texture coordinates (the
// second reads the first's data).
constexpr uint32_t kPatchVertexChannels = 27;
// The largest vertex scratch kept on the stack.
constexpr uint32_t kPatchScratchStackLimit = 1999;
// The pool of patch renderables.
constexpr int32_t kPatchRenderablePoolBlockSize = 16 * 1024;

// One patch of the quadtree as the renderer draws it.
struct PatchNode
{
    // One of the renderer's index buffers (not owned).
    SharedGpuBuffer* indexBuffer = nullptr;
    // Owned while the node is a leaf.
    SharedGpuBuffer* vertexBuffer = nullptr;
    int32_t stitchMask = -1;
    float error = 1.0f;
    PatchNodeState state = PatchNodeState::None;
    PatchNodeState previousState = PatchNodeState::None;
    int32_t x = 0;
    int32_t z = 0;
    int32_t level = 0;
    // World bounds.
    AABB bounds;
    uint8_t flags = 0;
};

// What one submission hands every patch renderable.
struct PatchDrawContext
{
    const void* camera = nullptr;
    int32_t layer = 0;
    uint8_t castShadows = 0;
    int32_t probeUsage = 0;
    InstanceId probeAnchor = 0;
    const InstanceId* passMaterials = nullptr;
    int32_t passMaterialCount = 0;
    InstanceId basemapMaterial = 0;
    // The terrain's placement, shared by every patch of the submission.
    Matrix4x4 matrix;
    uint32_t scaleClass = 0;
    // The camera's list (the scene's without a camera), looked up once.
    TransientRenderableList* list = nullptr;
};

// The draw data of one patch node, in the draw queue's frame memory; it holds
// one reference on each buffer until the queue releases it.
struct PatchDrawData
{
    const VertexFormat* vertexFormat;
    SharedGpuBuffer* vertexBuffer;
    SharedGpuBuffer* indexBuffer;
    int32_t vertexStride;
    int32_t indexCount;
};

// Draws the heightmap of one terrain for one camera: the heightmap's patch
// quadtree as nodes (in Heightmap::GetPatchIndex order, the root last), the
// leaves chosen from the camera's distance and a screen-space error, balanced
// against each other (also across linked terrains) to at most one level
// apart, and one renderable per leaf and material handed to the camera. The
// heightmap reads the links and the data too.
class TerrainRenderer
{
public:
    // A renderer that draws nothing: links only (the heightmap's neighbour reads).
    TerrainRenderer() = default;
    TerrainRenderer(InstanceId terrain, TerrainAsset* data, const Vector3& terrainPosition);
    ~TerrainRenderer();
    TerrainRenderer(const TerrainRenderer&) = delete;
    TerrainRenderer& operator=(const TerrainRenderer&) = delete;

    TerrainAsset* terrainData = nullptr;
    TerrainRenderer* left = nullptr;   // -x
    TerrainRenderer* right = nullptr;  // +x
    TerrainRenderer* bottom = nullptr; // -z
    TerrainRenderer* top = nullptr;    // +z

    void SetNeighbours(TerrainRenderer* leftLink, TerrainRenderer* topLink, TerrainRenderer* rightLink,
                       TerrainRenderer* bottomLink);

    void SelectLod(const Camera& camera, int32_t maximumLod, float pixelError, float basemapDistance);
    // The same from the camera's position, vertical field of view (degrees)
    // and viewport height in pixels.
    void SelectLodAt(const Vector3& cameraPosition, float verticalFov, float viewportHeight,
                     int32_t maximumLod, float pixelError, float basemapDistance);
    void BalanceLevels();
    void Submit(const void* camera, int32_t layer, uint8_t castShadows, int32_t probeUsage,
                InstanceId probeAnchor, const InstanceId* passMaterials, int32_t passMaterialCount,
                InstanceId basemapMaterial);

    void ReloadErrors();
    void ReloadBounds();
    void RebuildNodes();
    void ReleaseGpuResources();

    PatchNode* FindNode(int32_t x, int32_t z, int32_t level)
    {
        return FindNodeWithOwner(x, z, level, nullptr);
    }
    PatchNode* FindNodeWithOwner(int32_t x, int32_t z, int32_t level, TerrainRenderer** owner);
    // Direction 0 -x, 1 +x, 2 +z, 3 -z.
    PatchNode* FindNeighbour(const PatchNode& node, int32_t direction, TerrainRenderer** owner);
    PatchNode* GetChild(const PatchNode& node, int32_t i);
    int32_t ComputeStitchMask(const PatchNode& leaf);

    const VertexFormat* GetVertexFormat();
    SharedGpuBuffer* GetIndexBuffer(int32_t mask);
    const VertexChannelLayout& GetVertexLayout() const { return m_VertexLayout; }

    // Brings a leaf's vertex and index buffers up to date for its draw.
    void EnsureNodeBuffers(PatchNode& node);

    int32_t GetLevels() const { return m_Levels; }
    int32_t GetMinimumLevel() const { return m_MinimumLevel; }
    float GetLodScale() const { return m_LodScale; }
    float GetBasemapDistanceSquared() const { return m_BasemapDistanceSquared; }
    const Vector3& GetCameraPosition() const { return m_CameraPosition; }
    const Vector3& GetTerrainPosition() const { return m_TerrainPosition; }
    DynamicArray<PatchNode>& GetNodes() { return m_Nodes; }
    PatchNode& GetRoot() { return m_Nodes[m_Nodes.size() - 1]; }
    int32_t GetNodeIndex(const PatchNode& node) const { return int32_t(&node - m_Nodes.data()); }
    const DynamicArray<SharedGpuBuffer*>& GetFreeVertexBuffers() const { return m_FreeVertexBuffers; }
    SharedGpuBuffer* GetCachedIndexBuffer(int32_t mask) const { return m_IndexBuffers[mask & 15]; }
    const Heightmap* GetHeightmap() const;

    // Set by the terrain.
    void SetLightmapIndex(int32_t which, int16_t index) { m_LightmapIndex[which & 1] = index; }
    void SetLightmapScaleOffset(int32_t which, const Vector4& value)
    {
        m_LightmapScaleOffset[which & 1] = value;
    }
    int16_t GetLightmapIndex(int32_t which) const { return m_LightmapIndex[which & 1]; }
    const Vector4& GetLightmapScaleOffset(int32_t which) const { return m_LightmapScaleOffset[which & 1]; }
    // One reference is taken; null clears it.
    void SetPropertyBlock(ParameterSheet* sheet);
    ParameterSheet* GetPropertyBlock() const { return m_PropertyBlock; }

private:
    void BuildNodes();
    void SelectLodNode(PatchNode& node);
    void SetSubtreeState(PatchNode& node, PatchNodeState state);
    void BalanceNode(PatchNode& node);
    void ForceSplit(PatchNode& node);
    void SubmitNode(PatchNode& node, const PatchDrawContext& context);
    void ReleaseSubtree(PatchNode& node);
    void ReleaseNodeBuffers(PatchNode& node);
    void AddPatchRenderable(PatchNode& node, InstanceId material, const PatchDrawContext& context);
    SharedGpuBuffer* FillVertexBuffer(int32_t x, int32_t z, int32_t level);
    void ReleaseEveryBuffer();

    DynamicArray<PatchNode> m_Nodes{kTerrainMemoryCategory};
    // Where each level's nodes start: the heightmap's patch order without its loop.
    int32_t m_LevelStart[kMaxHeightmapLevels + 2] = {};
    int32_t m_Levels = 0;
    Vector3 m_TerrainPosition{0, 0, 0};
    Vector3 m_CameraPosition{0, 0, 0};
    int32_t m_MinimumLevel = 0;
    float m_LodScale = 1.0f;
    float m_BasemapDistanceSquared = 0.0f;
    Vector4 m_LightmapScaleOffset[2] = {Vector4(1, 1, 0, 0), Vector4(1, 1, 0, 0)};
    int16_t m_LightmapIndex[2] = {-1, -1};
    ParameterSheet* m_PropertyBlock = nullptr;
    DynamicArray<SharedGpuBuffer*> m_FreeVertexBuffers{kTerrainMemoryCategory};
    SharedGpuBuffer* m_IndexBuffers[16] = {};
    VertexChannelLayout m_VertexLayout{};
    const VertexFormat* m_VertexFormat = nullptr;
    int32_t m_VertexStride = kPatchVertexStride;
};

// A patch leaf drawn with one material for one frame of one camera: a
// transient renderable that knows its renderer and node. From a fixed-size
// pool; the list that owns it gives it back.
class TerrainPatchRenderable final : public TransientRenderable
{
public:
    TerrainPatchRenderable() = default;
    ~TerrainPatchRenderable() override;
    // Blocks go back to the pool.
    static void operator delete(void* pointer);

    void SetPatch(TerrainRenderer* renderer, PatchNode* node) { m_Renderer = renderer, m_Node = node; }
    // The transient set-up for a placement that only moves: the world bounds
    // are given, the scale class is the submission's.
    void InitPatch(const PatchDrawContext& context, const AABB& localBounds, const AABB& worldBounds,
                   InstanceId material);
    void SetProbeUsage(int32_t usage);
    void SetLightmapData(const TerrainRenderer& renderer);
    TerrainRenderer* GetRenderer() const { return m_Renderer; }
    PatchNode* GetNode() const { return m_Node; }
    InstanceId GetMaterialId() const { return m_Material; }

    // Fills a draw node; the renderer's node index, or -1 without renderer or node.
    int32_t AddToDrawQueue(DrawNodeQueue& queue);
    // Buffers are filled on the main thread: a job hands it back.
    int32_t FillDrawNode(DrawNodeQueue& queue, bool onJob = false) override;

private:
    TerrainRenderer* m_Renderer = nullptr;
    PatchNode* m_Node = nullptr;
};

void DrawPatchCallback(const DrawNode* nodes, uint32_t nodeIndex, const uint32_t* binding, uint32_t subset);
void ReleasePatchDrawData(DrawNodeQueue& queue, uint32_t nodeIndex);

// The camera's patch renderables of the renderer (their list is emptied only
// after the frame) lose it: a renderer that goes away leaves none behind that
// would reach it.
void DetachPatchRenderables(const void* camera, const TerrainRenderer* renderer);

// The pool of patch renderables: start-up and shutdown callbacks.
void CreateTerrainPatchPool(void* = nullptr);
void DestroyTerrainPatchPool(void* = nullptr);
FixedSizePool* GetTerrainPatchPool();
