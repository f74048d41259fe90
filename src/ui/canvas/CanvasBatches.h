#pragma once

#include "app/JobQueue.h"
#include "core/memory/DynamicArray.h"
#include "gfx/mesh/MeshSharedData.h"
#include "gfx/shaders/ParameterSheet.h"
#include "math/AABB.h"
#include "math/Matrix4x4.h"
#include "math/Vector4.h"
#include "ui/canvas/CanvasRenderList.h"

#include <cstdint>

struct CanvasBatch
{
    uint8_t isNestedCanvas;
    InstanceId materialId;
    int32_t firstSubBatch;
    int32_t subBatchCount;
};

// One parameter sheet over one contiguous range of vertices and indices.
struct CanvasSubBatch
{
    ParameterSheet* sheet;
    uint32_t reserved0;
    uint32_t firstIndexByte;
    uint32_t indexCount;
    uint32_t firstVertex;
    uint32_t reserved1;
    uint32_t vertexCount;
    uint32_t extra[2];
};

// One drawable section of one item, as the jobs see it.
struct alignas(16) CanvasDrawRecord
{
    InstanceId materialId;
    int32_t textureId;
    int32_t alphaTextureId;
    Vector4 textureParams;
    MeshSharedData* meshData;
    MeshSection section;
    int32_t recordNumber;
    Matrix4x4 matrix;
    alignas(16) float rectLow[4];
    alignas(16) float rectHigh[4];
    BoxMinMax canvasBounds;
    Vector4 color;
    float groupAlpha;
    Vector4 clipRect;
    bool textureKindFlag;
    bool clipEnabled;
    bool isNestedCanvas;
    bool flat;
    bool cull;
    bool visible;
    // The element renderer the item came from, for warnings.
    InstanceId ownerId;
};

struct CanvasSortKey
{
    int32_t recordNumber;
    int32_t depth;
    int32_t materialId;
    int32_t textureId;
    Vector4 textureParams;
};

// What the vertex output writes of one record.
struct CanvasVertexRange
{
    MeshSharedData* meshData;
    uint32_t firstVertex;
    uint32_t vertexCount;
    uint32_t firstIndexByte;
    uint32_t indexCount;
    Matrix4x4 matrix;
    Vector4 color;
    uint32_t baseVertex;
    uint8_t enabled;
    // The element renderer the range came from, for warnings.
    InstanceId ownerId;
};

// The built batches of one canvas and the fence of the chain that builds them.
struct CanvasBatchState
{
    CanvasBatchState();
    ~CanvasBatchState();
    CanvasBatchState(const CanvasBatchState&) = delete;
    CanvasBatchState& operator=(const CanvasBatchState&) = delete;

    DynamicArray<CanvasBatch> batches{kCanvasArrayCategory};
    DynamicArray<CanvasSubBatch> subBatches{kCanvasArrayCategory};
    int32_t subBatchCount = 0;
    DynamicArray<ParameterSheet*> sheetPool{kCanvasArrayCategory};
    BoxMinMax bounds;
    int32_t vertexStride = int32_t(sizeof(UiMeshVertex));
    JobGroup fence;
    // The device job that writes the vertices of the last build, and the
    // device it was given to; 0 when none is pending.
    uint32_t geometryHandle = 0;
    class GraphicsDevice* geometryDevice = nullptr;
    // The project's colour space was linear at the last build.
    bool linear = false;
    // The output buffers, their layout and its device declaration.
    struct DrawExtraBuffer* vertexHolder = nullptr;
    struct DrawExtraBuffer* indexHolder = nullptr;
    bool outputLayoutMade = false;
    class VertexFormat* outputFormat = nullptr;
    struct DeviceVertexDeclaration* declaration = nullptr;
    // The last build's records in batch order and their vertex ranges, made
    // in frame memory. The geometry job they are handed to frees them once it
    // has written the vertices; without one they go at the next Prepare.
    struct CanvasBuildResult* result = nullptr;
    // Elements the last build left out or drew with a default, named in one
    // warning each on the main thread once the chain and its geometry job
    // have finished: the jobs write them, the main thread reads and clears them.
    InstanceId tooLargeElement = 0;
    InstanceId nonFiniteElement = 0;
    InstanceId unreadableElement = 0;
};

struct CanvasBatchSettings
{
    bool screenSpace;
    float gridFraction;
    int32_t cellSize;
};

// The records of a build, as the jobs leave them.
struct CanvasBuildResult
{
    int32_t vertexCount = 0;
    int32_t indexCount = 0;
    int32_t recordCount = 0;
    DynamicArray<CanvasDrawRecord, 16> records{kCanvasRecordCategory};
    DynamicArray<CanvasDrawRecord, 16> sortedRecords{kCanvasRecordCategory};
    DynamicArray<CanvasVertexRange> vertexRanges{kCanvasArrayCategory};
    DynamicArray<int32_t> depths{kCanvasArrayCategory};
    BoxMinMax bounds = BoxMinMax::Empty();
};

// Schedules the record, sort and batch jobs of a canvas; the results are there
// once state.fence has been waited for.
void ScheduleCanvasBatches(CanvasBatchState& state, int32_t itemCount, const CanvasRenderItem* items, float alpha,
                           int32_t vertexTotal, int32_t indexTotal, const CanvasBatchSettings& settings);
// After the fence: logs what the last build had to leave out.
void ReportCanvasBuildWarnings(CanvasBatchState& state);
// After the fence and the geometry job: frees the last build's records when no
// geometry job took them (no device to write through).
void ReleaseCanvasBuildResult(CanvasBatchState& state);
// Drops the mesh data references a build's records hold and frees them.
void FreeCanvasBuildResult(CanvasBuildResult* result);
// Ends the pending work and frees everything the state holds.
void ClearCanvasBatchState(CanvasBatchState& state);

// Parts of the chain, for the tests and the benchmark.
bool CanvasRecordsCanBatch(const CanvasDrawRecord& a, const CanvasDrawRecord& b);
// The depths of records in gathered order with cells of the given size.
void CanvasAssignDepths(const CanvasDrawRecord* records, int32_t count, int32_t cellSize, int32_t* depths);
// The cell size a build uses for the gathered records.
int32_t CanvasBuildCellSize(const CanvasBuildResult& result, const CanvasBatchSettings& settings);
// The colour of a vertex range.
Vector4 CanvasComputeColor(const Vector4& multiplier, const CanvasDrawRecord& record, bool linear);

// The names of the six sheet properties.
extern const char* const kCanvasMainTextureProperty;
extern const char* const kCanvasTextureParamsProperty;
extern const char* const kCanvasAlphaTextureProperty;
extern const char* const kCanvasTextureKindProperty;
extern const char* const kCanvasClipEnabledProperty;
extern const char* const kCanvasClipRectProperty;
