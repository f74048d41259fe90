#pragma once

#include "core/memory/Allocation.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/lines/DynamicChunkDraw.h"
#include "gfx/lines/StripGeometry.h"
#include "gfx/view/DrawNode.h"
#include "gfx/view/RendererRegistry.h"
#include "gfx/view/RenderableBase.h"

#include <cstdint>
#include <new>

class Camera;
class GraphicsDevice;
class Renderer;
class StripWidthBinding;

// The job data of one preparation is one block in this category, freed by
// the device's release step after the jobs.
constexpr MemoryCategory kStripJobCategory = MemoryCategory(2);
// Scratch arrays of the preparation stay on the stack below this many bytes.
constexpr uint32_t kStripStackScratchBytes = 2000;

// One block: the list header, count geometry job records (alignment 4) and
// count jobs (alignment 16). Freed by the destructor unless handed on
// (list set to null).
template <class List, class Job> struct StripJobBlock
{
    explicit StripJobBlock(int32_t count)
    {
        const uint64_t recordsAt = (sizeof(List) + 3) & ~uint64_t(3);
        const uint64_t jobsAt = (recordsAt + sizeof(GeometryJobRecord) * uint64_t(count) + 15) & ~uint64_t(15);
        const uint64_t bytes = jobsAt + sizeof(Job) * uint64_t(count);
        void* memory = bytes <= 0x7FFFFFFFu
                           ? AllocateTagged(uint32_t(bytes), kStripJobCategory, 16, __FILE__, __LINE__)
                           : nullptr;
        if (!memory)
            return;
        auto* base = static_cast<uint8_t*>(memory);
        list = new (base) List{};
        requests = reinterpret_cast<GeometryJobRecord*>(base + recordsAt);
        jobs = reinterpret_cast<Job*>(base + jobsAt);
    }
    ~StripJobBlock()
    {
        if (list)
            FreeTagged(list, kStripJobCategory);
    }
    StripJobBlock(const StripJobBlock&) = delete;
    StripJobBlock& operator=(const StripJobBlock&) = delete;

    List* list = nullptr;
    GeometryJobRecord* requests = nullptr;
    Job* jobs = nullptr;
};

// The job list of one preparation: the records the device reads, then the jobs.
template <class Job> struct StripJobList
{
    DynamicGeometryJobData header;
    Job* jobs;
};

// The device's release step for a job list's block.
void FreeStripJobList(void* list);

// The caches of one preparation that get vertices in its shared chunk, and
// the running byte offset, bounded by what one chunk holds.
class StripChunkBuild
{
public:
    explicit StripChunkBuild(int32_t capacity);
    ~StripChunkBuild();
    StripChunkBuild(const StripChunkBuild&) = delete;
    StripChunkBuild& operator=(const StripChunkBuild&) = delete;

    // Whether vertexCount more vertices fit the chunk (after what was reserved).
    bool Fits(uint64_t vertexCount) const;
    // The byte offset of the next vertexCount vertices.
    uint64_t TakeOffset(uint64_t vertexCount);
    void Remember(DynamicChunkGeometryCache& cache);
    // Schedules the jobs into one chunk, hands it to every remembered cache
    // (no vertices when it got no memory) and ends the jobs.
    void Schedule(GraphicsDevice& device, JobIterationFunction job, JobFunction release,
                  DynamicGeometryJobData* header, int32_t jobCount);

private:
    DynamicChunkGeometryCache* m_Stack[kStripStackScratchBytes / sizeof(void*)];
    DynamicChunkGeometryCache** m_Caches;
    int32_t m_Count = 0;
    uint64_t m_Bytes = 0;
};

// Logs once per run that a strip was too long for the dynamic buffer.
void LogStripTooLongOnce();

// The dynamic-chunk part of a filled node: its data, callbacks and batch key.
void CompleteDynamicChunkNode(DrawNode& node, DynamicChunkNodeData* data, uint32_t kind);

// A node for a strip renderer whose vertices are in the shared chunk its
// cache names; its index, or -1.
int32_t FillStripDrawNode(DrawNodeQueue& queue, Renderer& renderer, float lodFade,
                          const DynamicChunkGeometryCache& cache, uint32_t kind);

// How the renderers of a strip kind are prepared for a camera's view.
using StripPrepareFunction = void (*)(RenderableBase* const* renderables, int32_t count, Camera* camera,
                                      const Matrix4x4* worldToView);

// Hooks a strip renderer kind into the frame: its geometry preparation, its
// node fillers and (once) its width binding. The removal undoes all three.
void InstallStripRendererKind(uint32_t kind, StripPrepareFunction prepare, DrawNodeFiller fill, int32_t classId,
                              int32_t widthKind, StripWidthBinding*& binding);
void UninstallStripRendererKind(uint32_t kind, StripPrepareFunction prepare, int32_t widthKind,
                                StripWidthBinding*& binding);

// The main-thread node filler of a dynamic-chunk renderer class: the run of
// renderables of its kind.
template <class T> void FillDynamicChunkNodes(DrawNodeFillContext& context, uint32_t kind)
{
    DrawNodeQueue& queue = *context.queue;
    for (uint32_t& position = context.position; position < context.count; ++position)
    {
        RenderableBase* renderable = context.renderables[position];
        if (renderable->GetRenderableKind() != kind)
            break;
        if (context.shadowCastersOnly && !(renderable->GetRenderableFlags() & (3u << kShadowCastingShift)))
            continue;
        const float fade = context.lodFades ? context.lodFades[position] : 1.0f;
        static_cast<T*>(renderable)->FillDrawNode(queue, fade);
    }
}

// One preparation of a strip renderer class for a view: one job for each
// renderer R whose cache is not current for the view and that hasStrip, its
// vertices in one shared chunk, all jobs in one block run through run.
// makeJob(renderer, job, inverseView) fills a job made in place.
template <class R, class Job, class HasStrip, class MakeJob>
void PrepareStripJobs(RenderableBase* const* renderables, int32_t count, const Matrix4x4& w,
                      const Matrix4x4& viewProjection, uint32_t cullingMask, JobIterationFunction run,
                      HasStrip hasStrip, MakeJob makeJob)
{
    GraphicsDevice* device = GetGraphicsDevice();
    DynamicVertexBuffer* buffer = device ? device->GetDynamicVertexBuffer() : nullptr;
    if (!renderables || count <= 0 || !buffer)
        return;
    StripJobBlock<StripJobList<Job>, Job> block(count);
    if (!block.list)
        return;
    StripJobList<Job>& list = *block.list;
    list.header.requests = block.requests;
    list.jobs = block.jobs;

    Matrix4x4 inverseView;
    if (!w.InvertAffine(inverseView))
        inverseView.SetIdentity();

    StripChunkBuild build(count);
    int32_t jobs = 0;
    for (int32_t r = 0; r < count; ++r)
    {
        auto* renderer = static_cast<R*>(renderables[r]);
        DynamicChunkGeometryCache& cache = renderer->GetGeometryCache();
        if (IsGeometryCacheCurrent(cache, *buffer, w, viewProjection, cullingMask))
            continue;
        if (!hasStrip(*renderer))
            continue;
        const uint64_t vertexCount = renderer->ComputeVertexCount();
        if (!build.Fits(vertexCount))
        {
            cache = DynamicChunkGeometryCache();
            LogStripTooLongOnce();
            continue;
        }
        makeJob(*renderer, *new (&list.jobs[jobs]) Job, inverseView);
        list.header.requests[jobs] =
            GeometryJobRecord{nullptr, nullptr, int32_t(vertexCount), 0, kStripVertexStride};
        cache.vertexByteOffset = uint32_t(build.TakeOffset(vertexCount));
        cache.worldToView = w;
        cache.viewProjection = viewProjection;
        cache.cullingMask = cullingMask;
        cache.builtVertexCount = uint32_t(vertexCount);
        build.Remember(cache);
        ++jobs;
    }
    if (jobs == 0)
        return;
    build.Schedule(*device, run, &FreeStripJobList, &list.header, jobs);
    block.list = nullptr;
}
