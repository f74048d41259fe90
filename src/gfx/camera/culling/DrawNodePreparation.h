#pragma once

#include "app/JobQueue.h"
#include "app/ParallelJobs.h"
#include "core/memory/DynamicArray.h"
#include "gfx/camera/culling/CameraRenderScope.h"

#include <cstdint>

// Turning a camera's visible renderers into draw nodes: parallel jobs over
// the visible-index arrays (seen as one sequence, list 0 first) fill nodes in
// preassigned ranges, the ranges are compacted, and what needs the main
// thread is prepared there afterwards.

// Flags of a preparation.
constexpr uint32_t kPrepareExtraSources = 0x1;
constexpr uint32_t kPrepareLighting = 0x2;
constexpr uint32_t kPrepareShadowCastersOnly = 0x4;

constexpr int32_t kNodePreparationMinimumPerJob = 128;
constexpr int32_t kRendererTypeTableSize = 16;
// The fade of a node whose entry is in no level-of-detail group.
constexpr float kDefaultLodFade = 0.0f;

struct NodePreparation;

struct DeferredNodePair
{
    int32_t list;
    int32_t position;
};

// One job's walk over its part of the visible renderers.
struct NodeJobState
{
    DrawNodeQueue* queue = nullptr;
    int32_t nextNode = 0;
    int32_t list = 0;
    int32_t position = 0;
    const IndexArray* visible = nullptr;
    int32_t end = 0;
    const RendererListDescriptor* descriptor = nullptr;
    DynamicArray<DeferredNodePair> deferred{kCameraScopeCategory};
    NodePreparation* preparation = nullptr;
    // The job's own queue for the renderer classes that fill nodes on jobs: its
    // nodes borrow the job's part of the storage, and the chunks it allocates
    // go to the real queue when the preparation finishes. Made on first use.
    DrawNodeQueue* sink = nullptr;

    const RegistryEntry& CurrentEntry() const { return descriptor->entries[visible->indices[position]]; }
    // Hands the current renderer to the main-thread step.
    void DeferCurrent() { deferred.PushBack(DeferredNodePair{list, position}); }
};

using NodeTypeFunction = void (*)(NodeJobState& state);
using NodeTypeBegin = void* (*)();
using NodeTypeEnd = void (*)(void* context);

struct RendererTypeCallbacks
{
    NodeTypeBegin begin = nullptr;
    NodeTypeEnd end = nullptr;
    NodeTypeFunction prepare = nullptr;
    NodeTypeFunction collect = nullptr;
};

// A type of 16 or more is ignored: such renderers use the default functions.
void RegisterRendererTypeCallbacks(uint32_t type, NodeTypeFunction prepare, NodeTypeFunction collect,
                                   NodeTypeBegin begin, NodeTypeEnd end);
// The table's record of a renderable type; defaults (all null) beyond the table.
RendererTypeCallbacks GetRendererTypeCallbacks(uint32_t type);

struct alignas(16) NodePreparation
{
    DrawNodeQueue* queue = nullptr;
    int32_t baseCountBefore = 0;
    const RendererListDescriptor* lists = nullptr;
    const IndexArray* visible = nullptr;
    const CameraLodLevels* lodLevels = nullptr;
    int32_t lodLevelCount = 0;
    int32_t jobCount = 0;
    NodeJobState jobs[kMaximumJobRanges];
    JobGroup fence;
    JobRange ranges[kMaximumJobRanges] = {};
    int32_t written[kMaximumJobRanges] = {};
    uint32_t flags = 0;
    void* typeContexts[kRendererTypeTableSize] = {};
    int32_t baseCount = 0;
};

// Null when nothing is visible (the queue keeps its contents).
NodePreparation* BeginDrawNodePreparation(DrawNodeQueue& queue, const RendererListDescriptor* lists,
                                          const IndexArray* visible, const CameraLodLevels* lodLevels,
                                          int32_t lodLevelCount, uint32_t flags);
// Whether the node count differs from the queue's count before the start; false for null.
bool FinishDrawNodePreparation(NodePreparation* preparation);
bool PrepareDrawNodes(CameraRenderScope& scope, uint32_t flags, DrawNodeQueue& queue);

void CollectNodesDefault(NodeJobState& state);
// The collect function of the renderer types that fill their nodes on the jobs:
// runs the kind's job filler of the renderer registry over the run, writing
// into the job's own node range; what the filler hands back (uploads, dirty
// transforms, materials not ready) is deferred to the main thread. Without a
// job filler it defers the run as CollectNodesDefault does.
void CollectNodesOnJob(NodeJobState& state);
void PrepareNodesDefault(NodeJobState& state);
// Moves nodes from the ends of later ranges into the gaps of earlier ones;
// nodes [0, result) are then contiguous.
int32_t CompactPreparedNodes(DrawNode* nodes, const JobRange* ranges, int32_t* written, int32_t rangeCount);
float ComputeEntryLodFade(const CameraLodLevels* levels, int32_t levelCount, const RegistryEntry& entry);
