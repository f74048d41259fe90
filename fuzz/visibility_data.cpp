// Loading a precomputed visibility block from arbitrary bytes, in either byte
// order. A block that loads is queried through every table the header names
// (object and gate user ids, the gate bits) and gets a result and a one-part
// query over a fixed view; a read outside the block is reported by the
// sanitizers, and the floating-point control word must come back unchanged.
// The tile tree is then walked directly: a selection from the data box's
// centre with its start cells, the ordered walk drained, and tile paths.
#include "FuzzSupport.h"

#include "culling/runtime/GateStates.h"
#include "culling/runtime/PortalTraversal.h"
#include "culling/runtime/QueryContext.h"
#include "culling/runtime/QueryWorkArea.h"
#include "culling/runtime/ViewState.h"
#include "culling/runtime/VisibilityData.h"
#include "culling/runtime/VisibilityQuery.h"
#include "culling/runtime/VisibilityResult.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <xmmintrin.h>

namespace
{

void WalkVisibilityTiles(const VisibilityData* block)
{
    struct Buffer
    {
        alignas(16) uint8_t bytes[kQueryWorkBufferBytes];
    };
    auto buffer = std::make_unique<Buffer>();
    QueryWorkArea* area = QueryWorkArea::Create(buffer->bytes, block);
    if (!area->data)
        return;
    const float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.1f, -1.1f, 0, 0, -1, 0};
    QueryView queryView;
    float centre[3];
    for (int32_t i = 0; i < 3; ++i)
    {
        float lo, hi;
        const uint32_t a = ReadVisibilityWord(block, VisibilityHeader::kBoundsMin + 4 * uint32_t(i));
        const uint32_t b = ReadVisibilityWord(block, VisibilityHeader::kBoundsMax + 4 * uint32_t(i));
        std::memcpy(&lo, &a, 4);
        std::memcpy(&hi, &b, 4);
        centre[i] = (lo + hi) * 0.5f;
    }
    queryView.SetMatrix(rows, centre, 0, true);
    ViewState view;
    const float margin[3] = {0, 0, 0};
    view.Build(queryView, margin, 0, 1, 0);
    QueryContext context(*area, 0);
    void* memory = context.arena.Allocate(sizeof(PortalTraversal));
    if (!memory)
        return;
    PortalTraversal* traversal = new (memory) PortalTraversal();
    traversal->Create(context, view, 0.1f, nullptr, kTraversalNodeCapacity, kTraversalItemCapacity);
    if (traversal->Complete())
    {
        traversal->RebuildNodePool();
        traversal->startRegion.mode = 2;
        std::memcpy(traversal->startRegion.point, centre, sizeof(centre));
        traversal->selection.Select(view, traversal->startRegion, 1.0f);
        int32_t node = 0;
        for (int32_t i = 0; i < 100000; ++i)
        {
            const int32_t item = traversal->selection.NextTile(node);
            if (item == 0)
                break;
            traversal->selection.items[item] = 0;
        }
        for (int32_t key = -1; key < 8; ++key)
        {
            int32_t pair[2], state = 0;
            (void)traversal->FindOrAddNode(pair, key, 0, state);
        }
    }
    traversal->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    if (size > UINT32_MAX)
        return 0;
    VisibilityData* block = LoadVisibilityData(data, uint32_t(size));
    if (!block)
        return 0;
    const int32_t objects = GetVisibilityObjectCount(block);
    for (int32_t i = -1; i <= objects; ++i)
        (void)GetVisibilityObjectUserId(block, i);
    const int32_t gates = GetVisibilityGateCount(block);
    GateStates* states = AllocateGateStates(block);
    for (int32_t g = -1; g <= gates; ++g)
    {
        (void)GetVisibilityGateUserId(block, g);
        SetGateState(block, states, g, (g & 1) != 0);
    }

    SceneCullInputs inputs;
    inputs.planeCount = 6;
    for (int32_t p = 0; p < 6; ++p)
    {
        inputs.planes[p][p / 2] = (p & 1) ? -1.0f : 1.0f;
        inputs.planes[p][3] = 100.0f;
    }
    for (int32_t i = 0; i < 4; ++i)
        inputs.viewProjection[5 * i] = 1.0f;
    inputs.viewProjection[11] = -1.0f;
    inputs.data = block;
    inputs.gates = states;
    const unsigned int control = _mm_getcsr();
    if (VisibilityResult* result = CreateResult(block, nullptr, MemoryCategory::FrameTemporary))
    {
        (void)VisibilityQuery(result, inputs, 0, 0, 1);
        FreeResult(result, true, MemoryCategory::FrameTemporary);
    }
    if (_mm_getcsr() != control)
        std::abort();
    // The walk's own set-up computes outside a query and may raise status
    // flags; the masks and rounding mode must still be the caller's.
    WalkVisibilityTiles(block);
    if ((_mm_getcsr() & ~0x3Fu) != (control & ~0x3Fu))
        std::abort();
    FreeGateStates(states);
    VisibilityData::Release(block, nullptr);
    return 0;
}
