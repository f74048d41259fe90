#pragma once

#include "core/memory/DynamicArray.h"
#include "math/AABB.h"
#include "math/Matrix4x4.h"
#include "math/Vector4.h"

#include <cstdint>

class GraphicsDevice;
class RenderableBase;
struct DrawNode;
struct DrawNodeQueue;
struct InstancingBuffer;
class MaterialState;
struct ShaderGlobalState;

// Memory category of the node storage and of the per-node chunks.
constexpr MemoryCategory kDrawNodeCategory = MemoryCategory(2);
// Size of one chunk of per-node data (draw records, material slots).
constexpr uint32_t kDrawNodeChunkSize = 0x8000;

// Bits of a node's draw flags.
// The node may be drawn together with its neighbours in one batch call.
constexpr uint32_t kDrawNodeCombinable = 0x1;
// The node does not draw a part of a statically combined mesh.
constexpr uint32_t kDrawNodeNotStaticBatched = 0x2;
// The node holds a reference of its property block and of each material
// state, which clearing the queue gives back (nodes filled by RenderableBase).
constexpr uint32_t kDrawNodeHoldsReferences = 0x4;

// One material of a node: its property state (one reference held by the node)
// and the render queue the material asks for (-1: the shader's own).
struct DrawNodeMaterialSlot
{
    MaterialState* properties;
    int32_t renderQueue;
};

// One item of a batched draw: a node and the sub-mesh (or part) it draws.
struct BatchItem
{
    uint32_t nodeIndex;
    uint32_t subset;
};

// What a batch-draw callback gets beside the node array.
struct BatchDrawRequest
{
    const BatchItem* items;
    int32_t count;
    // Small meshes of the run may be drawn as dynamic batches.
    bool allowDynamicBatching;
    InstancingBuffer* instancingBuffer;
};

// binding: what the applied pass reads, its vertex channel mask first.
using DrawNodeSingleCallback = void (*)(const DrawNode* nodes, uint32_t nodeIndex, const uint32_t* binding,
                                        uint32_t subset);
using DrawNodeBatchCallback = void (*)(const DrawNode* nodes, const BatchDrawRequest& request,
                                       const uint32_t* binding);
using DrawNodeCleanupCallback = void (*)(DrawNodeQueue& queue, uint32_t nodeIndex);
// The draw callback of an extra node: the node array, its render queue, its index and the pass context it
// draws with.
using DrawNodeExtraCallback = void (*)(const DrawNode* nodes, int32_t queue, uint32_t nodeIndex,
                                       ShaderGlobalState& passContext);
// The kind of an extra node that has a draw callback.
constexpr int32_t kDrawNodeExtraWithCallback = 1;

// One drawn object of a camera's frame: everything sorting and drawing need,
// copied from its renderable so that neither touches the renderer again.
struct DrawNode
{
    // The keys the render-item sort reads come first, together, so that
    // comparing two nodes touches one cache line of each.
    uint32_t sortingKey;
    // Two 16-bit lightmap indices as one word (0xFFFF none).
    uint32_t lightmapWord;
    // The key mesh renderers copy from their mesh.
    int32_t meshDrawKey;
    // The part of a combined mesh the node draws; a count of 0 draws the object's own sub-meshes.
    uint16_t firstSubmesh;
    uint16_t submeshCount;
    Matrix4x4 worldMatrix;
    Matrix4x4 previousWorldMatrix;
    AABB worldBounds;
    AABB localBounds;
    // The draw transform's ScaleClass bits; 4 marks a mirrored scale.
    uint32_t scaleClass;
    Vector4 lightmapScaleOffsets[2];
    // The renderable's flags word (kind, shadow and probe modes, ...).
    uint32_t typeWord;
    float lodFade;
    float sortBias;
    uint32_t drawFlags;
    // The renderer's property block, with one reference the queue gives back
    // when cleared, and the two keys that identify it, 0 without one.
    const void* propertyBlock;
    uint32_t propertyBlockKeys[2];
    int32_t materialCount;
    DrawNodeMaterialSlot* materials;
    // Renderer-specific data in the queue's chunks.
    void* customData;
    DrawNodeSingleCallback drawCallback;
    DrawNodeBatchCallback batchCallback;
    DrawNodeSingleCallback customCallback;
    DrawNodeCleanupCallback cleanupCallback;
    // The owning component renderer's InstanceId, 0 for other drawables.
    int32_t renderer;
    RenderableBase* renderable;
    // RenderableBase::GetNodeValue of the renderable.
    uint32_t nodeValue;
    // Renderers whose nodes draw together store their key here ((kind << 16) | 1
    // for the dynamic-chunk renderers); the draw lists read its low 16 bits.
    uint32_t batchKey;
    // The fill's caller gives it; its sign chooses the winding.
    float signValue;
    // Light-probe group, -1 none.
    int16_t probeGroupIndex;
    // A tie-break of the draw lists: 0, -1 once probe data is disabled.
    int16_t secondaryOrder;
    int16_t probeVolumeIndices[2];
    uint32_t reserved[2];
    float reservedValue;
    // The probe-volume look-up's result and the probe interpolation data (its
    // last word the cell index); their meaning is the lighting code's.
    alignas(4) uint8_t probeVolumeData[24];
    alignas(4) uint8_t probeSample[24];
    // Extra nodes (the run after the normal nodes, ordered by render queue)
    // draw themselves: their render queue, their kind and their callback.
    int32_t extraQueue;
    int32_t extraKind;
    DrawNodeExtraCallback extraCallback;

    // Clears the probe mode and usage bits; no probe group, no probe volumes.
    static void DisableProbeData(DrawNode& node);
};

// Lowers the reference of each slot's material property state.
void ReleaseMaterialSlots(DrawNodeMaterialSlot* slots, int32_t count);

// The culled nodes of one camera render, with chunk storage for what the
// nodes point to. Reference-counted: the render loop and its draw jobs hold it.
struct DrawNodeQueue
{
    DrawNodeQueue();
    ~DrawNodeQueue();
    DrawNodeQueue(const DrawNodeQueue&) = delete;
    DrawNodeQueue& operator=(const DrawNodeQueue&) = delete;

    // A new node at the end, zero-filled; its index.
    uint32_t AppendNode();
    DrawNode& GetNode(uint32_t index) { return nodes[index]; }
    uint32_t GetNodeCount() const { return nodes.size(); }
    // size bytes aligned to 16 from the current chunk, a new one of at least
    // kDrawNodeChunkSize when it is full. Never null.
    void* AllocateChunkMemory(uint32_t size);
    // Bump allocation for per-node draw data from the same chunks: size rounded
    // up to 4, the start on a pointer boundary; a chunk without room is followed
    // by a new one of max(kDrawNodeChunkSize, size). Freed with the queue.
    void* AllocateScratch(uint32_t size);
    uint32_t GetChunkCount() const { return m_Chunks.size(); }
    uint32_t GetCurrentChunkSize() const { return m_ChunkSize; }
    // Runs every node's cleanup callback, gives back the references the nodes
    // still hold (property block, material states), then forgets the nodes
    // and the chunks.
    void Clear();
    // Clear's first half: the nodes are released and forgotten, the chunks kept.
    void ReleaseNodes();
    // Takes over the chunks (and the spare chunk) of another queue, which is
    // left without any; this queue goes on allocating in its current chunk.
    void AdoptChunks(DrawNodeQueue& other);

    DynamicArray<DrawNode> nodes{kDrawNodeCategory};
    uint32_t extraCount = 0;

private:
    void* AllocateFromChunk(uint32_t start, uint32_t size);

    DynamicArray<uint8_t*> m_Chunks{kDrawNodeCategory};
    uint32_t m_ChunkUsed = kDrawNodeChunkSize;
    uint32_t m_ChunkSize = 0;
    uint32_t m_FirstChunkSize = 0;
    // A standard chunk kept by Clear for the next frame.
    uint8_t* m_SpareChunk = nullptr;
};

// What a node filler gets: the run of visible renderables of one kind, the
// queue it appends to, and where it hands back what it cannot do itself.
struct DrawNodeFillContext
{
    RenderableBase* const* renderables = nullptr;
    // The level-of-detail fade of each renderable; null for none.
    const float* lodFades = nullptr;
    uint32_t count = 0;
    DrawNodeQueue* queue = nullptr;
    // Only shadow casters are wanted (shadow-map preparation).
    bool shadowCastersOnly = false;
    // Lighting data is wanted in the nodes.
    bool wantsLighting = false;
    // Renderables handed back for the main thread, in order.
    DynamicArray<RenderableBase*> handedBack{kDrawNodeCategory};
    // The renderable the filler works on.
    uint32_t position = 0;
};

// Returns the current renderable of the context for later main-thread processing.
void HandBackRenderer(DrawNodeFillContext& context);

// The world matrix of a draw node with its ScaleClass to the device.
void SetDeviceWorldMatrix(GraphicsDevice& device, const DrawNode& node);
