#pragma once

#include "app/JobQueue.h"
#include "core/containers/RefCounted.h"
#include "core/memory/DynamicArray.h"
#include "gfx/materials/PassSelection.h"
#include "gfx/shaders/ParameterSheet.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"

#include <cstdint>

class Material;
class PreparedRenderData;
class Shader;
struct DrawNode;
struct ShaderGlobalState;

// Memory category of the lists, their items and their chunks.
constexpr MemoryCategory kDrawListCategory = MemoryCategory(2);
// The last render queue the batched lists take.
constexpr int32_t kLastBatchedQueue = 2500;
// Items per worker below which another chunk does not pay.
constexpr uint32_t kItemsPerDrawChunk = 256;
// The feature-settings switch that allows batching in the draw lists.
constexpr int kDrawListBatchingSwitch = 5;
// A node's shadow-casting mode that keeps it out of batched lists.
constexpr uint32_t kShadowsOnlyMode = 3;

// The override shader of a pass and the tag whose value picks its sub-shader.
using OverrideShaderContext = OverrideShaderSelection;

// One entry per node and material slot of the draw routines' index lists.
struct DrawEntryIndex
{
    uint32_t nodeIndex;
    uint16_t materialSlot;
    uint16_t reserved;
    float depth;
};
struct DrawEntryIndexList
{
    uint32_t count = 0;
    const DrawEntryIndex* entries = nullptr;
};

// Key A: (material sort value >> 1) in bits 24..31, firstSubMesh in 16..23,
// the batch key in 0..15. Key B: the sub-shader in 24..31, 14 bits of the batch
// key (of -1 for nodes drawing their own sub-meshes) in 10..23, and the top
// ten bits of the view depth's IEEE pattern in 0..9.
uint32_t MakeDrawKeyA(uint32_t materialSortValue, int16_t firstSubMesh, uint32_t batchKey);
uint32_t MakeDrawKeyB(int32_t subShader, uint16_t subMeshCount, uint32_t batchKey, float viewDepth);
// The node centre's depth along the view's z row (column-major m2, m6, m10, m14).
float ComputeViewDepth(const Matrix4x4& worldToView, const Vector3& centre);
// The sub-mesh an item of the slot draws.
uint32_t DrawItemSubMesh(const DrawNode& node, uint32_t slot);

struct ShaderDrawItem
{
    uint32_t keyA;
    uint32_t keyB;
    uint32_t nodeIndex;
    int32_t subShader;
    Shader* overrideShader;
    uint32_t slot;
    float signValue;
    uint32_t sortKey;
    uint16_t secondaryOrder;
    uint16_t spare;
};
struct BatchedDrawItem
{
    uint32_t keyA;
    uint32_t keyB;
    uint32_t nodeIndex;
    int32_t subShader;
    Shader* shader;
    uint32_t slot;
};

// The orders the sort job gives the items.
bool ShaderDrawItemLess(const ShaderDrawItem& a, const ShaderDrawItem& b);
bool BatchedDrawItemLess(const BatchedDrawItem& a, const BatchedDrawItem& b);
void SortShaderDrawItems(ShaderDrawItem* items, uint32_t count);
void SortBatchedDrawItems(BatchedDrawItem* items, uint32_t count);

// How the items of a list are cut for the device's draw jobs.
struct DrawChunkRange
{
    uint32_t first;
    uint32_t count;
};
// chunks = min(workers, items / 256 + 1), never below one; the last chunk takes
// what the division leaves. Answers the chunk count.
uint32_t ComputeDrawChunks(uint32_t itemCount, int32_t workers, DrawChunkRange* out, uint32_t capacity);
// The workers the chunks may use: the job workers with threaded preparation, else 1.
int32_t GetDrawListWorkerCount(const ShaderGlobalState& state);

// What one submission did, for the render statistics and the tests.
struct DrawListSubmission
{
    uint32_t itemCount = 0;
    uint32_t chunkCount = 0;
};

// Prepared-queue entries: every node of the queue.
DrawListSubmission DrawPreparedNodesWithOverrideShader(PreparedRenderData& prepared, Shader* overrideShader,
                                                       const char* tag, ShaderGlobalState& renderState);
DrawListSubmission DrawPreparedNodesBatched(PreparedRenderData& prepared, const OverrideShaderContext& context,
                                            bool suppressBatching, ShaderGlobalState& renderState);
// Index-list entries: the nodes and slots the list names.
DrawListSubmission DrawIndexedNodesWithOverrideShader(const DrawEntryIndexList& indexList,
                                                      PreparedRenderData& prepared,
                                                      const OverrideShaderContext& context,
                                                      ShaderGlobalState& renderState);
DrawListSubmission DrawIndexedNodesWithOverrideShader(const DrawEntryIndexList& indexList,
                                                      PreparedRenderData& prepared, Shader* overrideShader,
                                                      const char* tag, ShaderGlobalState& renderState);
DrawListSubmission DrawIndexedNodesBatched(const DrawEntryIndexList& indexList, PreparedRenderData& prepared,
                                           const OverrideShaderContext& context, bool suppressBatching,
                                           ShaderGlobalState& renderState);

// The items the entries would draw, sorted, without drawing them: what the
// submissions hand to the device (for the tests and the benchmarks).
void BuildShaderDrawItems(PreparedRenderData& prepared, const DrawEntryIndexList* indexList,
                          const OverrideShaderContext& context, DynamicArray<ShaderDrawItem>& out);
void BuildBatchedDrawItems(PreparedRenderData& prepared, const DrawEntryIndexList* indexList,
                           const OverrideShaderContext& context, DynamicArray<BatchedDrawItem>& out);

