/*
 * Turns the nodes of a prepared queue, or the nodes and slots of an index list, into sorted draw
 * items and submits them to the graphics device in chunks. Two flavours share the templates:
 * shader items draw each pass of their sub-shader node by node, batched items use its first pass
 * and merge neighbours of equal state. An entry point creates a ref-counted list, FillItems adds
 * an item per accepted slot, and Submit sorts them, cuts them into ranges and gives each chunk its
 * own render state. Chunks index the list in sorted order, so the sort must finish before they
 * draw.
 */
#include "gfx/camera/DrawLists.h"

#include "app/FeatureSettingsManager.h"
#include "app/GlobalJobQueue.h"
#include "core/memory/NewTagged.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/materials/Material.h"
#include "gfx/materials/MaterialState.h"
#include "app/quality/QualityLevels.h"
#include "gfx/camera/renderloop/DrawBatcher.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/KeywordMaskScope.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/CameraView.h"
#include "gfx/view/DrawNode.h"

#include <boost/sort/pdqsort/pdqsort.hpp>

#include <algorithm>
#include <cstring>

// ---- keys -----------------------------------------------------------------------------------------

uint32_t MakeDrawKeyA(uint32_t materialSortValue, int16_t firstSubMesh, uint32_t batchKey)
{
    // The masks drop bits, which can only affect the order of items, not which nodes are drawn.
    // The sort value loses its lowest bit, so 6 and 7 both give 3; sort value 6, firstSubMesh 2
    // and batch key 0x12345 make 0x03022345.
    return (((materialSortValue >> 1) & 0xFFu) << 24) | ((uint32_t(uint16_t(firstSubMesh)) & 0xFFu) << 16) |
           (batchKey & 0xFFFFu);
}

uint32_t MakeDrawKeyB(int32_t subShader, uint16_t subMeshCount, uint32_t batchKey, float viewDepth)
{
    // Nodes with a sub-mesh count of 0 share the group 0x3FFF after masking, so they sort to the
    // end of their sub-shader whatever their batch key is.
    const uint32_t group = subMeshCount != 0 ? batchKey : 0xFFFFFFFFu;
    uint32_t depthBits;
    std::memcpy(&depthBits, &viewDepth, sizeof(depthBits));
    // Depth sits in the lowest bits and so decides only between items of equal sub-shader and
    // group. Ten bits hold the sign, the exponent and one mantissa bit: 1.0 and 1.25 both give
    // 254, 1.5 gives 255 and 2.0 gives 256. A negative depth sets the top bit and sorts after the
    // positive ones, larger magnitudes last.
    return ((uint32_t(subShader) & 0xFFu) << 24) | ((group & 0x3FFFu) << 10) | (depthBits >> 22);
}

float ComputeViewDepth(const Matrix4x4& m, const Vector3& c)
{
    // Depends on Matrix4x4 being sixteen consecutive floats. An identity matrix, which FillItems
    // uses when there is no current camera, gives c.z.
    const float* v = reinterpret_cast<const float*>(&m);
    return v[2] * c.x + v[6] * c.y + v[10] * c.z + v[14];
}

uint32_t DrawItemSubMesh(const DrawNode& node, uint32_t slot)
{
    // A slot past the node's last sub-mesh draws that last sub-mesh again, so extra materials
    // still have geometry. With submeshCount 2 and firstSubmesh 3, slot 0 gives 3 and slot 4 is
    // clamped to 1 and gives 4. With a count of 0 the slot is not clamped.
    uint32_t subMesh = slot;
    if (node.submeshCount != 0 && subMesh > uint32_t(node.submeshCount) - 1u)
        subMesh = uint32_t(node.submeshCount) - 1u;
    return subMesh + node.firstSubmesh;
}

// The node's own sorting key outranks the state keys, so grouping by sub-shader and material
// happens only among nodes with equal sorting keys.
bool ShaderDrawItemLess(const ShaderDrawItem& a, const ShaderDrawItem& b)
{
    if (a.sortKey != b.sortKey)
        return a.sortKey < b.sortKey;
    if (a.keyB != b.keyB)
        return a.keyB < b.keyB;
    if (a.keyA != b.keyA)
        return a.keyA < b.keyA;
    // The last tie-break runs downwards: of two otherwise equal items, secondaryOrder 5 comes
    // before 2.
    return a.secondaryOrder > b.secondaryOrder;
}

// Must give the same order as the packed comparison in SortBatchedDrawItems; change both together.
bool BatchedDrawItemLess(const BatchedDrawItem& a, const BatchedDrawItem& b)
{
    if (a.keyB != b.keyB)
        return a.keyB < b.keyB;
    return a.keyA < b.keyA;
}

void SortShaderDrawItems(ShaderDrawItem* items, uint32_t count)
{
    // pdqsort is not stable, so items that compare equal may end up in any order.
    boost::sort::pdqsort(items, items + count, &ShaderDrawItemLess);
}

void SortBatchedDrawItems(BatchedDrawItem* items, uint32_t count)
{
    // Two keys as one 64-bit value compare in one step.
    boost::sort::pdqsort(items, items + count, [](const BatchedDrawItem& a, const BatchedDrawItem& b) {
        // keyB fills the high half and therefore decides first: keyB 1 with keyA 9 sorts before
        // keyB 2 with keyA 0.
        return ((uint64_t(a.keyB) << 32) | a.keyA) < ((uint64_t(b.keyB) << 32) | b.keyA);
    });
}

uint32_t ComputeDrawChunks(uint32_t itemCount, int32_t workers, DrawChunkRange* out, uint32_t capacity)
{
    if (itemCount == 0 || capacity == 0)
        return 0;
    // A worker count of 0 would give no chunk and a division by zero.
    uint32_t chunks = std::min(uint32_t(std::max(workers, 1)), itemCount / kItemsPerDrawChunk + 1);
    chunks = std::max(std::min(chunks, capacity), 1u);
    // There are never more chunks than items, so size is at least 1. 1000 items with 3 workers
    // give min(3, 1000 / 256 + 1) = 3 chunks of 333, 333 and 334 items; 200 items stay in one
    // chunk however many workers there are.
    const uint32_t size = itemCount / chunks;
    for (uint32_t k = 0; k < chunks; ++k)
        out[k] = {k * size, k + 1 == chunks ? itemCount - k * size : size};
    return chunks;
}

int32_t GetDrawListWorkerCount(const ShaderGlobalState& state)
{
    return state.jobs ? GetWorkerThreadCount() : 1;
}

// ---- the sub-shader of an override shader -------------------------------------------------------------

namespace
{

// The sub-shader a slot draws with: the node's snapshot of the material state
// holds the sorted tag overrides that the material had when it was drawn.
int32_t SelectSlotSubShader(const DrawNodeMaterialSlot& slot, const Material& material,
                            const OverrideShaderContext& context)
{
    const MaterialState* state = slot.properties;
    // Without a state the overrides are passed as a null pointer with length 0, so the choice
    // rests on the material and the context alone.
    return SelectOverrideSubShader(material, context, state ? state->tagOverrides.begin() : nullptr,
                                   state ? uint32_t(state->tagOverrides.size()) : 0u);
}

// The pass a batched draw of the sub-shader uses: its first one.
ShaderPass* GetUsablePass(Shader* shader, int32_t subShader)
{
    RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    // The index was chosen from a material and a context, so it is checked against this shader's
    // own sub-shader count before use. A missing runtime shader, an index out of range and a
    // sub-shader without passes all give null.
    if (!runtime || subShader < 0 || subShader >= runtime->GetSubShaderCount())
        return nullptr;
    SubShader* sub = runtime->GetSubShaders()[size_t(subShader)];
    return sub && !sub->passes.empty() ? sub->passes[0] : nullptr;
}

SubShader* SubShaderAt(Shader* shader, int32_t index)
{
    RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    if (!runtime || index < 0 || index >= runtime->GetSubShaderCount())
        return nullptr;
    return runtime->GetSubShaders()[size_t(index)];
}

Material* MaterialOf(const DrawNodeMaterialSlot& slot)
{
    // The state names its material by id instead of pointer, so the lookup can fail once the
    // object is gone. The type check has to come before the static_cast, because the id might
    // belong to another kind of object. Callers must handle null.
    MaterialState* state = slot.properties;
    SceneObject* object = state && state->owner ? FindLiveObject(state->owner) : nullptr;
    return object && object->IsDerivedFrom(Material::GetClassTypeInfo()) ? static_cast<Material*>(object) : nullptr;
}

uint32_t MaterialSortValue(const DrawNodeMaterialSlot& slot)
{
    // Slots without a state sort as 0, ahead of larger sort values in the same keyB.
    return slot.properties ? slot.properties->taggedPassHash : 0u;
}

uint32_t ShadowMode(const DrawNode& node)
{
    // The mode is held in bits 6 and 7 of the type word; a word of 0xC0 gives 3, which is
    // kShadowsOnlyMode.
    return (node.typeWord >> 6) & 3u;
}

bool IsMirrored(const DrawNode& node)
{
    return (node.scaleClass & 4u) != 0;
}

// Appends an item for one slot, or nothing when the slot is past the node's materials, its
// material is no longer alive or no sub-shader matches. The draw callback relies on this: an item
// in the list implies that its slot had a material state.
void AddShaderDrawItem(DynamicArray<ShaderDrawItem>& items, uint32_t nodeIndex, const DrawNode& node, uint32_t slot,
                       float depth, const OverrideShaderContext& context)
{
    if (slot >= uint32_t(node.materialCount))
        return;
    const DrawNodeMaterialSlot& material = node.materials[slot];
    Material* object = MaterialOf(material);
    const int32_t subShader = object ? SelectSlotSubShader(material, *object, context) : -1;
    if (subShader < 0)
        return;
    // The item is not zero-initialised, so each field has to be assigned below, spare included.
    ShaderDrawItem item;
    item.keyA = MakeDrawKeyA(MaterialSortValue(material), int16_t(node.firstSubmesh), node.batchKey);
    item.keyB = MakeDrawKeyB(subShader, node.submeshCount, node.batchKey, depth);
    item.nodeIndex = nodeIndex;
    item.subShader = subShader;
    item.overrideShader = context.shader;
    item.slot = slot;
    item.signValue = node.signValue;
    item.sortKey = node.sortingKey;
    item.secondaryOrder = uint16_t(node.secondaryOrder);
    item.spare = 0;
    items.PushBack(item);
}

void AddBatchedDrawItem(DynamicArray<BatchedDrawItem>& items, uint32_t nodeIndex, const DrawNode& node, uint32_t slot,
                        float depth, const OverrideShaderContext& context)
{
    if (slot >= uint32_t(node.materialCount))
        return;
    const DrawNodeMaterialSlot& material = node.materials[slot];
    Shader* materialShader = material.properties ? material.properties->shader : nullptr;
    int32_t queue = material.renderQueue;
    // A queue of -1 means the material sets none of its own, and the queue of its shader applies.
    // That is the material's shader even when the context overrides it, so an override does not
    // change which slots are accepted. Without a runtime shader the queue counts as 0 and passes
    // the limit.
    if (queue == -1)
    {
        RuntimeShader* runtime = materialShader ? materialShader->GetRuntimeShader() : nullptr;
        queue = runtime ? runtime->GetRenderQueue() : 0;
    }
    // The limit is inclusive: queue 2500 is batched, 2501 is dropped.
    if (queue > kLastBatchedQueue)
        return;
    Shader* shader = context.shader ? context.shader : materialShader;
    Material* object = MaterialOf(material);
    const int32_t subShader = object ? SelectSlotSubShader(material, *object, context) : -1;
    // Dropping slots without a usable pass here keeps them out of the item count and the chunk
    // split. The check uses the shader that will draw, which may be the override.
    if (subShader < 0 || !GetUsablePass(shader, subShader))
        return;
    BatchedDrawItem item{};
    item.keyA = MakeDrawKeyA(MaterialSortValue(material), int16_t(node.firstSubmesh), node.batchKey);
    item.keyB = MakeDrawKeyB(subShader, node.submeshCount, node.batchKey, depth);
    item.nodeIndex = nodeIndex;
    item.subShader = subShader;
    item.shader = shader;
    item.slot = slot;
    items.PushBack(item);
}

// Fills a list in one of two ways. An index list supplies node, slot and depth itself; without
// one, each slot of each node in the queue is offered and the depth is computed from the current
// camera. The add function decides whether a slot becomes an item, so both flavours share this
// walk.
template <class Item, class Add>
void FillItems(PreparedRenderData& prepared, const DrawEntryIndexList* indexList, const OverrideShaderContext& context,
               bool skipShadowsOnly, DynamicArray<Item>& items, Add add)
{
    DrawNodeQueue& queue = prepared.nodes;
    if (indexList)
    {
        items.Reserve(indexList->count);
        for (uint32_t i = 0; i < indexList->count; ++i)
        {
            const DrawEntryIndex& entry = indexList->entries[i];
            // Entries that point past the queue are skipped, since an index list may name nodes
            // the queue does not hold.
            if (entry.nodeIndex >= queue.GetNodeCount())
                continue;
            add(items, entry.nodeIndex, queue.GetNode(entry.nodeIndex), entry.materialSlot, entry.depth, context);
        }
        return;
    }
    Matrix4x4 worldToView;
    worldToView.SetIdentity();
    if (CameraView* camera = GetCameraManager().ResolveCurrentCamera())
        worldToView = camera->worldToCameraMatrix;
    // This is only a starting size: a node with several materials can add several items.
    items.Reserve(queue.GetNodeCount());
    for (uint32_t i = 0; i < queue.GetNodeCount(); ++i)
    {
        const DrawNode& node = queue.GetNode(i);
        // Applies only to this walk over the whole queue; skipShadowsOnly has no effect on an
        // index list.
        if (skipShadowsOnly && ShadowMode(node) == kShadowsOnlyMode)
            continue;
        // Once per node, not per slot.
        const float depth = ComputeViewDepth(worldToView, node.worldBounds.m_Center);
        for (int32_t slot = 0; slot < node.materialCount; ++slot)
            add(items, i, node, uint32_t(slot), depth, context);
    }
}

// One list of one flavour, shared by reference with its chunks and its sort job.
template <class Item> struct DrawList : RefCounted
{
    // Holds a reference to the prepared data for as long as the list lives, because the items
    // store only node indices into it.
    explicit DrawList(PreparedRenderData& data) : prepared(&data) { data.Retain(); }
    ~DrawList() override { ReleasePreparedRenderData(prepared); }

    PreparedRenderData* prepared;
    DynamicArray<Item> items{kDrawListCategory};
    JobGroup sortFence;
    // Captured when the list is made, so all chunks draw with the same view matrix.
    Matrix4x4 worldToView;
    int32_t shadowProjectionMode = 0;
    uint8_t batching = 0;
    uint8_t secondOption = 1;
};

// A range of the sorted items with a private copy of the render state. Passes and keywords set
// while one chunk draws therefore do not reach another chunk or the caller's state.
struct DrawChunk : RefCounted
{
    ShaderGlobalState renderState;
    uint8_t started = 0;
    uint32_t first = 0;
    uint32_t count = 0;
};

template <class Item> struct SortJob
{
    // Not a counted reference: Submit keeps the list alive until it has waited for the sort.
    DrawList<Item>* list;
};

template <class Item> void RunSort(void* data)
{
    auto* job = static_cast<SortJob<Item>*>(data);
    DynamicArray<Item>& items = job->list->items;
    if constexpr (std::is_same_v<Item, ShaderDrawItem>)
        SortShaderDrawItems(items.data(), items.size());
    else
        SortBatchedDrawItems(items.data(), items.size());
    // The job frees itself, so whoever starts it, through the queue or by a direct call, must not
    // touch it afterwards.
    DeleteTagged(job, kDrawListCategory);
}

// Shared by all draw callbacks of one submission. The arrays live on the stack of Submit, so no
// callback may use them after that function returns.
template <class Item> struct ChunkJobs
{
    DrawList<Item>* list;
    DrawChunk** chunks;
    DeviceJobItem* items;
};

void ReleaseChunk(DrawChunk* chunk)
{
    chunk->Release(kDrawListCategory);
}

template <class Item> void ReleaseList(DrawList<Item>* list)
{
    list->Release(kDrawListCategory);
}

void DrawShaderDrawChunk(DeviceJobItem* item, void* userData)
{
    auto& jobs = *static_cast<ChunkJobs<ShaderDrawItem>*>(userData);
    // The position of the device's item in the array is the chunk number; the pointer passed in
    // must therefore belong to the array that Submit handed over.
    DrawChunk& chunk = *jobs.chunks[item - jobs.items];
    DrawList<ShaderDrawItem>& list = *jobs.list;
    GraphicsDevice& device = item->device ? *item->device : *GetGraphicsDevice();
    chunk.started = 1;
    const DrawNode* nodes = list.prepared->nodes.nodes.data();
    DrawBatcher drawer;
    drawer.Begin(nullptr, nodes, list.batching != 0, false);
    device.SetViewMatrix(list.worldToView);
    for (uint32_t i = chunk.first; i < chunk.first + chunk.count; ++i)
    {
        const ShaderDrawItem& drawItem = list.items[i];
        const DrawNode& node = nodes[drawItem.nodeIndex];
        const DrawNodeMaterialSlot& slot = node.materials[drawItem.slot];
        Material* material = MaterialOf(slot);
        // slot.properties can be read without a check, because AddShaderDrawItem adds no item for
        // a slot without a state.
        SubShader* sub = SubShaderAt(drawItem.overrideShader ? drawItem.overrideShader : slot.properties->shader,
                                     drawItem.subShader);
        // The material is looked up anew for each item and may have gone since the list was
        // filled; such an item is skipped.
        if (!material || !sub)
            continue;
        // Mirroring and a negative signValue cancel out: a mirrored node with signValue -1 is
        // drawn with the normal sign, and either one alone flips it.
        SetNegativeScaleSign(device, IsMirrored(node) != (drawItem.signValue < 0));
        const uint32_t subMesh = DrawItemSubMesh(node, drawItem.slot);
        for (uint32_t p = 0; p < sub->passes.size(); ++p)
            drawer.DrawSingle(chunk.renderState, slot.properties, *material, sub->passes[p], int32_t(p),
                              drawItem.nodeIndex, subMesh, false);
    }
    SetFirstKeywordBit(chunk.renderState, kInstancingKeywordBit, false);
    drawer.End();
}

// What makes consecutive batched items share a pass set-up.
struct BatchKey
{
    MaterialState* material;
    Shader* shader;
    uint32_t flags;
    ShaderPass* pass;
    bool operator==(const BatchKey&) const = default;
};

uint32_t SignCode(float sign)
{
    // The code takes two bits of BatchKey::flags. Nodes are split by sign only, so values 0.5 and
    // 2.0 can share a batch.
    return sign == 0.0f ? 0u : sign > 0.0f ? 1u : 3u;
}

void DrawBatchedDrawChunk(DeviceJobItem* item, void* userData)
{
    auto& jobs = *static_cast<ChunkJobs<BatchedDrawItem>*>(userData);
    DrawChunk& chunk = *jobs.chunks[item - jobs.items];
    DrawList<BatchedDrawItem>& list = *jobs.list;
    GraphicsDevice& device = item->device ? *item->device : *GetGraphicsDevice();
    chunk.started = 1;
    const DrawNode* nodes = list.prepared->nodes.nodes.data();
    DrawBatcher drawer;
    drawer.Begin(nullptr, nodes, list.batching != 0, list.secondOption != 0);
    device.SetViewMatrix(list.worldToView);
    bool havePrevious = false;
    BatchKey previous{};
    for (uint32_t i = chunk.first; i < chunk.first + chunk.count; ++i)
    {
        const BatchedDrawItem& drawItem = list.items[i];
        const DrawNode& node = nodes[drawItem.nodeIndex];
        const DrawNodeMaterialSlot& slot = node.materials[drawItem.slot];
        // The three parts of the flags do not overlap: sub-shader in bits 0 to 14, mirroring in
        // bit 15, sign code from bit 16. Sub-shader 2 on a mirrored node with signValue -1 gives
        // 0x38002. The key compares the real state, so two materials whose sort keys collide still
        // get separate set-ups.
        BatchKey key{slot.properties, drawItem.shader,
                     (uint32_t(drawItem.subShader) & 0x7FFFu) ^ ((IsMirrored(node) ? 1u : 0u) << 15) ^
                         (SignCode(node.signValue) << 16),
                     GetUsablePass(drawItem.shader, drawItem.subShader)};
        // havePrevious forces a set-up for the first item, since each chunk starts with a new
        // batcher and a state that no pass has been set up on.
        if (!havePrevious || !(key == previous))
        {
            Material* material = MaterialOf(slot);
            // The nodes gathered so far belong to the previous key, so they have to go out before
            // the scale sign and the pass change.
            drawer.Flush();
            previous = key;
            havePrevious = true;
            SetNegativeScaleSign(device, (key.flags & 0x8000u) != 0);
            if (!material || !key.pass)
                continue;
            drawer.SetupPass(chunk.renderState, slot.properties, *material, key.pass, 0, kBatcherRenderFlag, true,
                             drawItem.subShader);
        }
        // Items with the same key only add their node and sub-mesh here; they are drawn at the
        // next flush.
        drawer.Add({drawItem.nodeIndex, DrawItemSubMesh(node, drawItem.slot)});
    }
    drawer.Flush();
    SetFirstKeywordBit(chunk.renderState, kInstancingKeywordBit, false);
    drawer.End();
}

// Takes over the caller's reference to the list and releases it on each path, so the list must not
// be used after the call.
template <class Item>
DrawListSubmission Submit(DrawList<Item>* list, ShaderGlobalState& renderState, DeviceJobFunction draw)
{
    DrawListSubmission result;
    result.itemCount = list->items.size();
    // An empty list ends here, before any job or chunk is created, and reports zero items and
    // chunks.
    if (result.itemCount == 0)
    {
        ReleaseList(list);
        return result;
    }
    auto* sort = NewTagged<SortJob<Item>>(kDrawListCategory);
    sort->list = list;
    if (IsJobQueueRunning())
        ScheduleJob(list->sortFence, &RunSort<Item>, sort, 0);
    else
        RunSort<Item>(sort);

    // Bounds the stack arrays below; ComputeDrawChunks gets the same number as its capacity. The
    // ranges depend only on the item count, so they can be cut while the sort is still running.
    constexpr uint32_t kMaxChunks = 128;
    DrawChunkRange ranges[kMaxChunks];
    const uint32_t count = ComputeDrawChunks(result.itemCount, GetDrawListWorkerCount(renderState), ranges, kMaxChunks);
    DrawChunk* chunks[kMaxChunks];
    DeviceJobItem items[kMaxChunks];
    for (uint32_t k = 0; k < count; ++k)
    {
        chunks[k] = NewTagged<DrawChunk>(kDrawListCategory);
        chunks[k]->renderState.CopyFrom(renderState);
        chunks[k]->first = ranges[k].first;
        chunks[k]->count = ranges[k].count;
        items[k] = DeviceJobItem{};
    }
    ChunkJobs<Item> jobs{list, chunks, items};
    if (GraphicsDevice* device = GetGraphicsDevice())
        device->ExecuteDeviceJobs(int32_t(count), draw, items, &jobs, list->sortFence);
    // The sort may not have run when no device drew.
    WaitForJobGroup(list->sortFence);
    ClearJobGroup(list->sortFence);
    for (uint32_t k = 0; k < count; ++k)
        ReleaseChunk(chunks[k]);
    // Comes after the wait because the sort job works on the list's items through a plain pointer.
    ReleaseList(list);
    result.chunkCount = count;
    return result;
}

bool BatchingAllowed(const ShaderGlobalState& state, bool suppress)
{
    FeatureSettingsManager* features = GetFeatureSettingsManager();
    return features && features->GetSwitchByte(kDrawListBatchingSwitch) != 0 && !state.jobs && !suppress;
}

template <class Item> DrawList<Item>* NewList(PreparedRenderData& prepared)
{
    auto* list = NewTagged<DrawList<Item>>(kDrawListCategory, prepared);
    // Identity stands in when no camera is current, matching the fallback FillItems uses for
    // depths.
    list->worldToView.SetIdentity();
    if (CameraView* camera = GetCameraManager().ResolveCurrentCamera())
        list->worldToView = camera->worldToCameraMatrix;
    return list;
}

DrawListSubmission SubmitShaderList(PreparedRenderData& prepared, const DrawEntryIndexList* indexList,
                                    const OverrideShaderContext& context, ShaderGlobalState& renderState)
{
    DrawList<ShaderDrawItem>* list = NewList<ShaderDrawItem>(prepared);
    list->batching = BatchingAllowed(renderState, false) ? 1 : 0;
    FillItems(prepared, indexList, context, false, list->items, &AddShaderDrawItem);
    return Submit(list, renderState, &DrawShaderDrawChunk);
}

DrawListSubmission SubmitBatchedList(PreparedRenderData& prepared, const DrawEntryIndexList* indexList,
                                     const OverrideShaderContext& context, bool suppressBatching,
                                     ShaderGlobalState& renderState)
{
    DrawList<BatchedDrawItem>* list = NewList<BatchedDrawItem>(prepared);
    if (QualityLevels* levels = GetQualityLevels())
        list->shadowProjectionMode = levels->GetCurrentLevel().shadowProjectionMode;
    list->batching = BatchingAllowed(renderState, suppressBatching) ? 1 : 0;
    // Shadows-only nodes are left out only when the whole queue is walked; an index list is taken
    // as the caller's own selection.
    FillItems(prepared, indexList, context, !indexList, list->items, &AddBatchedDrawItem);
    return Submit(list, renderState, &DrawBatchedDrawChunk);
}

OverrideShaderContext ContextFor(Shader* shader, const char* tag)
{
    OverrideShaderContext context;
    context.shader = shader;
    // A null or empty tag gives the id -1 without asking for a tag id.
    context.tagId = tag && *tag ? GetShaderTagId(String(tag)) : -1;
    return context;
}

} // namespace

void BuildShaderDrawItems(PreparedRenderData& prepared, const DrawEntryIndexList* indexList,
                          const OverrideShaderContext& context, DynamicArray<ShaderDrawItem>& out)
{
    // Items are appended to out and the whole array is then sorted, so anything already in it is
    // mixed in. Pass an empty array to get just this list.
    FillItems(prepared, indexList, context, false, out, &AddShaderDrawItem);
    SortShaderDrawItems(out.data(), out.size());
}

void BuildBatchedDrawItems(PreparedRenderData& prepared, const DrawEntryIndexList* indexList,
                           const OverrideShaderContext& context, DynamicArray<BatchedDrawItem>& out)
{
    FillItems(prepared, indexList, context, !indexList, out, &AddBatchedDrawItem);
    SortBatchedDrawItems(out.data(), out.size());
}

DrawListSubmission DrawPreparedNodesWithOverrideShader(PreparedRenderData& prepared, Shader* overrideShader,
                                                       const char* tag, ShaderGlobalState& renderState)
{
    return SubmitShaderList(prepared, nullptr, ContextFor(overrideShader, tag), renderState);
}

DrawListSubmission DrawPreparedNodesBatched(PreparedRenderData& prepared, const OverrideShaderContext& context,
                                            bool suppressBatching, ShaderGlobalState& renderState)
{
    // Returns before a list is allocated; the override-shader entries leave the empty case to
    // Submit.
    if (prepared.nodes.GetNodeCount() == 0)
        return {};
    return SubmitBatchedList(prepared, nullptr, context, suppressBatching, renderState);
}

DrawListSubmission DrawIndexedNodesWithOverrideShader(const DrawEntryIndexList& indexList,
                                                      PreparedRenderData& prepared,
                                                      const OverrideShaderContext& context,
                                                      ShaderGlobalState& renderState)
{
    return SubmitShaderList(prepared, &indexList, context, renderState);
}

DrawListSubmission DrawIndexedNodesWithOverrideShader(const DrawEntryIndexList& indexList,
                                                      PreparedRenderData& prepared, Shader* overrideShader,
                                                      const char* tag, ShaderGlobalState& renderState)
{
    return SubmitShaderList(prepared, &indexList, ContextFor(overrideShader, tag), renderState);
}

DrawListSubmission DrawIndexedNodesBatched(const DrawEntryIndexList& indexList, PreparedRenderData& prepared,
                                           const OverrideShaderContext& context, bool suppressBatching,
                                           ShaderGlobalState& renderState)
{
    if (indexList.count == 0)
        return {};
    return SubmitBatchedList(prepared, &indexList, context, suppressBatching, renderState);
}
