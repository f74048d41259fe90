// Loading a precomputed visibility block from arbitrary bytes, in either byte
// order. A block that loads is queried through every table the header names
// (object and gate user ids, the gate bits) and gets a result and a one-part
// query over a fixed view; a read outside the block is reported by the
// sanitizers, and the floating-point control word must come back unchanged.
#include "FuzzSupport.h"

#include "culling/runtime/GateStates.h"
#include "culling/runtime/VisibilityData.h"
#include "culling/runtime/VisibilityQuery.h"
#include "culling/runtime/VisibilityResult.h"

#include <cstdlib>
#include <xmmintrin.h>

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
    FreeGateStates(states);
    VisibilityData::Release(block, nullptr);
    return 0;
}
