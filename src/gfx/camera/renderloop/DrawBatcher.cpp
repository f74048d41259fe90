/*
 * Groups consecutive draw items into runs that share a pass, callbacks and property block, and
 * submits each run through the first node's callbacks. SetupPass obtains the pass binding, Add
 * queues an item or draws it at once, and Flush hands the queue to DrawItems. The binding and the
 * instancing buffer are shared state read at draw time, not stored per item, so queued items must
 * be flushed before another pass is set up. Per-draw values travel separately, through a sheet
 * that is flattened and sent to the device. An optional process-wide counter tallies the items
 * handed to callbacks.
 */
#include "gfx/camera/renderloop/DrawBatcher.h"

#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/materials/BatchPassSetup.h"
#include "gfx/materials/Material.h"
#include "gfx/runtimeshaders/ShaderPass.h"

#include <atomic>
#include <cstring>

namespace
{

// Off unless asked for: the draw loops then pay one relaxed load per draw.
std::atomic<bool> s_CountingDraws{false};
std::atomic<uint64_t> s_RendererDraws{0};

// Relaxed order is enough because the atomic add loses no increments between threads; the total
// orders no other data.
inline void CountRendererDraws(int32_t count)
{
    if (s_CountingDraws.load(std::memory_order_relaxed))
        s_RendererDraws.fetch_add(uint64_t(count), std::memory_order_relaxed);
}

} // namespace

// Switching does not reset the total, so a caller measuring one stretch of work subtracts the
// count read before it from the count read after.
void SetRendererDrawCounting(bool on)
{
    s_CountingDraws.store(on, std::memory_order_relaxed);
}

uint64_t GetRendererDrawCount()
{
    return s_RendererDraws.load(std::memory_order_relaxed);
}

DrawBatcher::DrawBatcher()
{
    pending.Reserve(kDrawBatcherReserve);
}

DrawBatcher::~DrawBatcher()
{
    // Released here as well as in End, so a batcher that goes out of scope without End still gives
    // the buffer back.
    InstancingBuffer::Release(instancingBuffer);
}

// Resets all per-job state. Items still pending from earlier use are dropped, not drawn, so flush
// before calling this again.
void DrawBatcher::Begin(void* jobData, const DrawNode* nodeArray, bool combined, bool wantInstancing)
{
    device = GetGraphicsDevice();
    job = jobData;
    nodes = nodeArray;
    allowCombined = combined ? 1 : 0;
    instancingEnabled = (wantInstancing && GetGraphicsCaps().supportsInstancing) ? 1 : 0;
    pending.ResizeUninitialized(0);
    currentDraw = nullptr;
    currentBatchDraw = nullptr;
    currentDrawFlags = 0;
    // With a null binding Add discards items, so nothing is drawn until a pass set-up yields one.
    binding = nullptr;
    batchPassFlags = 0;
    propertyBlockKey = 0;
    instancingState = InstancingState{};
    InstancingBuffer::Release(instancingBuffer);
    instancedBlockKey = 0;
    flags = kBatcherRenderFlag | kBatcherBlockHeld;
    drawPropertiesDirty = false;
    // Each pass set-up hands its programs over afresh, which takes any
    // draw's own values back.
    nodeBlockApplied = false;
}

// Does not flush: items still pending would be drawn with the new binding and instancing buffer.
void DrawBatcher::SetupPass(ShaderGlobalState& passContext, MaterialState* materialInfo, Material& material,
                            ShaderPass* pass, int32_t passIndex, uint32_t renderFlags, bool allowInstancing,
                            int32_t extra)
{
    const bool useInstancing = instancingEnabled && pass && ShaderPassSupportsInstancing(*pass);
    flags = (flags & ~(kBatcherInstancing | kBatcherRenderFlag)) | (useInstancing ? kBatcherInstancing : 0u) |
            (renderFlags & kBatcherRenderFlag);
    // The keyword needs both bits. A pass that supports instancing but is set up without the
    // render flag runs with the keyword cleared.
    if ((flags & (kBatcherInstancing | kBatcherRenderFlag)) == (kBatcherInstancing | kBatcherRenderFlag))
        passContext.value |= kPassContextInstancingBit;
    else
        passContext.value &= ~kPassContextInstancingBit;

    BatchPassSetup setup;
    binding = ApplyMaterialPassForBatch(materialInfo, passContext, material, pass, passIndex, extra,
                                        useInstancing, setup);
    // The batching mode sits above the two flag bits: combinable, instancing allowed and mode 2
    // pack to 0x1 | 0x2 | (2 << 2) = 0xB.
    batchPassFlags = (setup.allowsCombining ? kBatchPassCombinable : 0u) |
                     (allowInstancing ? kBatchPassInstancing : 0u) |
                     (GetShaderBatchingMode(material) << kBatchPassModeShift);
    if (binding && useInstancing)
    {
        // An active buffer with the same state is kept, which saves a set-up when consecutive
        // passes match.
        if (setup.instancingState != instancingState || !instancingBuffer.active)
        {
            InstancingBuffer::Setup(instancingBuffer, setup.instancingState);
            instancingState = setup.instancingState;
        }
        // Only a placeholder until the first item is queued: Add replaces it with the node's
        // second key, and CanAdd ignores it while nothing is pending.
        instancedBlockKey = uint32_t(reinterpret_cast<uintptr_t>(materialInfo));
    }
    else
    {
        InstancingBuffer::Release(instancingBuffer);
        instancingState = InstancingState{};
    }
}

// A run is submitted through its first node's callbacks, so a change in either callback or in the
// draw flags has to end it.
bool DrawBatcher::NodeStartsNewRun(const DrawNode& node) const
{
    return node.drawCallback != currentDraw || node.batchCallback != currentBatchDraw ||
           node.drawFlags != currentDrawFlags;
}

void DrawBatcher::TakeNodeCallbacks(const DrawNode& node)
{
    currentDraw = node.drawCallback;
    currentBatchDraw = node.batchCallback;
    currentDrawFlags = node.drawFlags;
}

// Property block keys are not compared here; the caller asks CanAdd first and flushes when it
// returns false.
void DrawBatcher::Add(const BatchItem& item)
{
    if (!binding)
    {
        // The per-draw values belong to the item being skipped, so they are dropped with it rather
        // than leaking into the next draw.
        drawPropertiesDirty = false;
        drawProperties.Clear(true);
        return;
    }
    if (HasDrawProperties() || drawPropertiesDirty)
        ApplyDrawProperties();

    const DrawNode& node = nodes[item.nodeIndex];
    if (NodeStartsNewRun(node))
    {
        // Flush before taking the new callbacks, so the queued items go out as their own run.
        Flush();
        TakeNodeCallbacks(node);
    }

    // Undoes the packing from SetupPass: 0xB >> 2 is 2, and the mask keeps the two mode bits.
    const uint32_t mode = (batchPassFlags >> kBatchPassModeShift) & 3u;
    bool combinable;
    // An active instancing buffer overrides the node's combinable flag and the batching mode.
    // Otherwise pass, node and mode must all agree, and one mode also refuses nodes in the middle
    // of a LOD fade (lodFade other than 0).
    if (instancingBuffer.active)
        combinable = true;
    else
        combinable = (batchPassFlags & kBatchPassCombinable) && (node.drawFlags & kDrawNodeCombinable) &&
                     mode != kBatchingNever && (mode != kBatchingWithoutLodFade || node.lodFade == 0.0f);

    if (combinable)
    {
        // The first item of a run fixes the key that CanAdd compares later nodes with.
        if (pending.empty())
            propertyBlockKey = node.propertyBlockKeys[0];
        if (instancingBuffer.active)
        {
            instancedBlockKey = node.propertyBlockKeys[1];
            // A node without a block counts as held, so only a block the buffer lacks is taken in.
            const bool held = !node.propertyBlock ||
                              InstancingBuffer::HoldsPropertyBlock(instancingBuffer, node.propertyBlock);
            flags = held ? (flags | kBatcherBlockHeld) : (flags & ~kBatcherBlockHeld);
            if (!held)
                InstancingBuffer::TakePropertyBlock(instancingBuffer, node.propertyBlock);
        }
        pending.PushBack(item);
        return;
    }

    // Earlier items go first, which keeps the submission order.
    Flush();
    if (!instancingBuffer.active)
        DrawAlone(item.nodeIndex, item.subset, node.drawCallback);
    else if (node.batchCallback)
    {
        const BatchDrawRequest request = {&item, 1, allowCombined && (batchPassFlags & kBatchPassInstancing),
                                          &instancingBuffer};
        node.batchCallback(nodes, request, binding);
        CountRendererDraws(1);
    }
    propertyBlockKey = node.propertyBlockKeys[0];
}

bool DrawBatcher::CanAdd(const DrawNode& node) const
{
    if (pending.empty())
        return true;
    if (node.propertyBlockKeys[0] != propertyBlockKey)
        return false;
    return !instancingBuffer.active || node.propertyBlockKeys[1] == instancedBlockKey;
}

void DrawBatcher::Flush()
{
    if (pending.empty())
        return;
    DrawItems(pending.data(), int32_t(pending.size()), binding);
    pending.ResizeUninitialized(0);
}

void DrawBatcher::DrawAlone(uint32_t nodeIndex, uint32_t subset, DrawNodeSingleCallback callback)
{
    if (!callback)
        return;
    SetDeviceWorldMatrix(*device, nodes[nodeIndex]);
    ApplyNodeBlock(nodes[nodeIndex]);
    callback(nodes, nodeIndex, binding, subset);
    CountRendererDraws(1);
}

void DrawBatcher::ApplyNodeBlock(const DrawNode& node)
{
    // nodeBlockApplied remembers that a node's values are on the device, so the null sheet is sent
    // once after such a node and not for every plain node.
    if (const auto* block = static_cast<const ParameterSheet*>(node.propertyBlock))
    {
        SendBlockForDraw(*device, *block);
        nodeBlockApplied = true;
    }
    else if (nodeBlockApplied)
    {
        device->SetDrawParameterSheet(nullptr);
        nodeBlockApplied = false;
    }
}

// Callbacks come from items[0] alone, so the items must share them. Add ensures this for the
// pending run; a direct caller must do so itself.
void DrawBatcher::DrawItems(const BatchItem* items, int32_t count, const uint32_t* passBinding)
{
    if (count <= 0)
        return;
    const DrawNode& node = nodes[items[0].nodeIndex];
    // A run shares one property block: the first node's. Instanced runs
    // carry their blocks in the instancing buffer instead.
    if (!instancingBuffer.active)
        ApplyNodeBlock(node);
    // A lone item takes the single-draw callback only without instancing; an instanced run of one
    // still needs the batch callback, which receives the instancing buffer.
    if (count == 1 && !instancingBuffer.active)
    {
        if (node.drawCallback)
        {
            SetDeviceWorldMatrix(*device, node);
            node.drawCallback(nodes, items[0].nodeIndex, passBinding, items[0].subset);
            CountRendererDraws(1);
        }
        return;
    }
    if (!node.batchCallback)
        return;
    const BatchDrawRequest request = {items, count, allowCombined && (batchPassFlags & kBatchPassInstancing),
                                      instancingBuffer.active ? &instancingBuffer : nullptr};
    node.batchCallback(nodes, request, passBinding);
    CountRendererDraws(count);
}

// Pending items are not flushed, and the binding set here stays in place with instancing off, so
// flush beforehand and call SetupPass again before further Add calls.
void DrawBatcher::DrawSingle(ShaderGlobalState& passContext, MaterialState* materialInfo, Material& material,
                             ShaderPass* pass, int32_t passIndex, uint32_t nodeIndex, uint32_t subset,
                             bool useAlternateCallback)
{
    passContext.value &= ~kPassContextInstancingBit;
    instancingState = InstancingState{};
    InstancingBuffer::Release(instancingBuffer);
    flags &= ~kBatcherInstancing;
    BatchPassSetup setup;
    binding =
        ApplyMaterialPassForBatch(materialInfo, passContext, material, pass, passIndex, 0, false, setup);
    // Done before the binding test, so the sheet is emptied even when the pass cannot be set up.
    if (HasDrawProperties() || drawPropertiesDirty)
        ApplyDrawProperties();
    if (!binding)
        return;
    const DrawNode& node = nodes[nodeIndex];
    // A node without a custom callback falls back to its ordinary one.
    DrawAlone(nodeIndex, subset,
              useAlternateCallback && node.customCallback ? node.customCallback : node.drawCallback);
}

void DrawBatcher::ApplyDrawProperties()
{
    drawProperties.Prepare();
    const uint32_t size = drawProperties.GetFlatSize();
    // One contiguous block: the header first, then the values. A flat size of 48 needs
    // sizeof(DeviceParameterSheet) + 48 bytes, and the header records the 48.
    flatProperties.ResizeUninitialized(uint32_t(sizeof(DeviceParameterSheet)) + size);
    DeviceParameterSheet header = {size, 0};
    std::memcpy(flatProperties.data(), &header, sizeof(header));
    drawProperties.WriteFlat(flatProperties.data() + sizeof(DeviceParameterSheet));
    device->SetDrawParameterSheet(reinterpret_cast<const DeviceParameterSheet*>(flatProperties.data()));
    drawProperties.Clear(true);
    drawPropertiesDirty = false;
}

void DrawBatcher::End()
{
    pending.Free();
    InstancingBuffer::Release(instancingBuffer);
    drawProperties.Clear(false);
    flatProperties.Free();
}

void SetNegativeScaleSign(GraphicsDevice& device, bool negative)
{
    // Only w is written; the vector's other components keep their values.
    device.GetBuiltinValues().vectors[kTransformSignVector].w = negative ? -1.0f : 1.0f;
}
