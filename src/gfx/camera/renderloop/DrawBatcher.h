#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/device/InstancingBuffer.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/view/DrawNode.h"

#include <cstdint>

class GraphicsDevice;
class Material;
class ShaderPass;
class MaterialState;
struct ShaderGlobalState;

// Bits of DrawBatcher::batchPassFlags.
constexpr uint32_t kBatchPassCombinable = 0x1;
constexpr uint32_t kBatchPassInstancing = 0x2;
constexpr uint32_t kBatchPassModeShift = 2;
// The pass context's instancing keyword.
constexpr int32_t kPassContextInstancingBit = 1 << 24;
// Bits of DrawBatcher::flags.
constexpr uint32_t kBatcherInstancing = 0x1;
constexpr uint32_t kBatcherRenderFlag = 0x2;
constexpr uint32_t kBatcherBlockHeld = 0x4;
// Memory category of the pending items.
constexpr MemoryCategory kDrawBatcherCategory = MemoryCategory(1);
constexpr uint32_t kDrawBatcherReserve = 128;

// Collects consecutive render items that share a pass and draws them through
// their nodes' batch-draw callback in one call; items that cannot be combined
// are drawn at once through the single-draw callback. One per render job, on
// the caller's stack: Begin, then (SetupPass, Add*)*, then Flush.
class DrawBatcher
{
public:
    DrawBatcher();
    ~DrawBatcher();
    DrawBatcher(const DrawBatcher&) = delete;
    DrawBatcher& operator=(const DrawBatcher&) = delete;

    void Begin(void* job, const DrawNode* nodes, bool allowCombined, bool wantInstancing);
    // Sets up the material pass for the items that follow (pass: a pass of the
    // material's shader, or null for pass passIndex of sub-shader extra).
    void SetupPass(ShaderGlobalState& passContext, MaterialState* materialInfo, Material& material,
                   ShaderPass* pass, int32_t passIndex, uint32_t renderFlags, bool allowInstancing,
                   int32_t extra);
    void Add(const BatchItem& item);
    // Whether the node may join the pending run: same property block, and
    // with instancing the same second block key.
    bool CanAdd(const DrawNode& node) const;
    void Flush();
    void DrawItems(const BatchItem* items, int32_t count, const uint32_t* passBinding);
    // Draws one node alone with its own pass set-up (no instancing).
    void DrawSingle(ShaderGlobalState& passContext, MaterialState* materialInfo, Material& material,
                    ShaderPass* pass, int32_t passIndex, uint32_t nodeIndex, uint32_t subset,
                    bool useAlternateCallback);
    // The per-draw values to the device; the sheet is emptied, its storage kept.
    void ApplyDrawProperties();
    // Frees the pending items, the instancing buffer and the sheet's storage.
    void End();

    // Values callers write for the next draw.
    ParameterSheet drawProperties{MemoryCategory(20)};
    // Set by callers when the per-draw values must be sent even with an empty sheet.
    bool drawPropertiesDirty = false;

    const uint32_t* GetBinding() const { return binding; }
    uint32_t GetBatchPassFlags() const { return batchPassFlags; }
    uint32_t GetFlags() const { return flags; }
    const InstancingBuffer& GetInstancingBuffer() const { return instancingBuffer; }
    const InstancingState& GetInstancingState() const { return instancingState; }
    uint32_t GetPendingCount() const { return pending.size(); }

private:
    bool HasDrawProperties() const { return drawProperties.GetEntryCount() != 0; }
    bool NodeStartsNewRun(const DrawNode& node) const;
    void TakeNodeCallbacks(const DrawNode& node);
    void DrawAlone(uint32_t nodeIndex, uint32_t subset, DrawNodeSingleCallback callback);
    // The node's property block as the draw's own values; a node without one
    // after a node with one takes the pass's values back.
    void ApplyNodeBlock(const DrawNode& node);

    GraphicsDevice* device = nullptr;
    DynamicArray<BatchItem> pending{kDrawBatcherCategory};
    uint8_t allowCombined = 0;
    uint8_t instancingEnabled = 0;
    void* job = nullptr;
    const DrawNode* nodes = nullptr;
    DrawNodeSingleCallback currentDraw = nullptr;
    DrawNodeBatchCallback currentBatchDraw = nullptr;
    uint32_t currentDrawFlags = 0;
    const uint32_t* binding = nullptr;
    uint32_t batchPassFlags = 0;
    uint32_t propertyBlockKey = 0;
    InstancingState instancingState{};
    InstancingBuffer instancingBuffer;
    uint32_t instancedBlockKey = 0;
    uint32_t flags = kBatcherRenderFlag | kBatcherBlockHeld;
    bool nodeBlockApplied = false;
    // The per-draw sheet in the device's flat form.
    DynamicArray<uint8_t, 16> flatProperties{kDrawBatcherCategory};
};

// The renderer draws every batcher hands to the nodes' callbacks (one per
// item, alone or in a run), counted only while switched on (off by default).
// A run that records its drawing stages compares them between back ends.
void SetRendererDrawCounting(bool on);
uint64_t GetRendererDrawCount();

// The device's transform sign value: -1 for a negatively scaled object, else 1.
void SetNegativeScaleSign(GraphicsDevice& device, bool negative);
// Where the transform sign lives: the w of this built-in vector.
constexpr int32_t kTransformSignVector = 108;
