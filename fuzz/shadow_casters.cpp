// Shadow-caster culling over arbitrary precomputed visibility bytes: a block
// that loads is queried from a fixed view, and from the camera's result a
// culler is built for lights from several directions (a zero one among them)
// with receiver boxes around the data; its static-object walk runs on one
// job and on three, and its box test over the data's object boxes. Reads
// outside the block are reported by the sanitizers; the floating-point masks
// and rounding mode must come back unchanged.
#include "FuzzSupport.h"

#include "culling/runtime/GateStates.h"
#include "culling/runtime/QueryWorkArea.h"
#include "culling/runtime/ShadowCuller.h"
#include "culling/runtime/ShadowVolume.h"
#include "culling/runtime/VisibilityData.h"
#include "culling/runtime/VisibilityQuery.h"
#include "culling/runtime/VisibilityResult.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <xmmintrin.h>

namespace
{

constexpr MemoryCategory kShadowFuzzCategory = MemoryCategory::FrameTemporary;

void ShadowFuzzCollect(VisibilityData* block, void* culler)
{
    SceneCullInputs inputs;
    inputs.data = block;
    const int32_t objects = std::max(0, GetVisibilityObjectCount(block));
    // Room for a part of a large data set: the walk stops when it is full.
    std::vector<int32_t> out(size_t(std::min(objects, 4096)) + 1, -1);
    for (const int32_t jobs : {1, 3})
        for (int32_t j = 0; j < jobs; ++j)
        {
            ShadowCasterJob job;
            job.parameters = &inputs;
            job.culler = culler;
            job.output = out.data();
            const int32_t n = CullShadowCasters(job, ShadowCasterRange{0, int32_t(out.size()), jobs}, j);
            if (n < 0 || n > int32_t(out.size()))
                std::abort();
            for (int32_t i = 0; i < n; ++i)
                if (out[size_t(i)] < 0 || out[size_t(i)] >= objects)
                    std::abort();
        }
    // The box list form over boxes around the data's corners.
    float box[6];
    VisibilityDataBounds(block, box);
    const float boxes[12] = {box[0], box[1], box[2], 1, 1, 1, box[3], box[4], box[5], 0.5f, 0.5f, 0.5f};
    int32_t kept[2] = {-1, -1};
    ShadowCasterJob list;
    list.culler = culler;
    list.listIndex = 1;
    list.boxes = boxes;
    list.output = kept;
    if (CullShadowCasters(list, ShadowCasterRange{0, 2, 1}, 0) > 2)
        std::abort();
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
    GateStates* states = AllocateGateStates(block);
    VisibilityResult* result = CreateResult(block, nullptr, kShadowFuzzCategory);
    void* culler = CreateShadowCuller();
    const unsigned int control = _mm_getcsr();
    if (result && culler)
    {
        // Looking down -z from the origin, near 1, far 100; by columns.
        SceneCullInputs inputs;
        const float a = 100.0f / 99.0f;
        const float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -a, -a, 0, 0, -1, 0};
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t c = 0; c < 4; ++c)
                inputs.viewProjection[4 * c + r] = rows[4 * r + c];
        inputs.planeCount = 6;
        inputs.data = block;
        inputs.gates = states;
        (void)VisibilityQuery(result, inputs, 0, 0, 1);
        float bounds[6];
        VisibilityDataBounds(block, bounds);
        const float receivers[12] = {bounds[0], bounds[1], bounds[2], bounds[0] + 1, bounds[1] + 1, bounds[2] + 1,
                                     -1, -1, -3, 1, 1, -2};
        const float lights[4][3] = {{0.3f, -1, -0.2f}, {0, 0, -1}, {-1, 0.5f, 0.25f}, {0, 0, 0}};
        for (const auto& light : lights)
        {
            ShadowReceiverBoxes boxes;
            boxes.boxes = receivers;
            boxes.count = 2;
            (void)BuildShadowCuller(culler, result, inputs, light, boxes);
            ShadowFuzzCollect(block, culler);
            if ((_mm_getcsr() & ~0x3Fu) != (control & ~0x3Fu))
                std::abort();
        }
    }
    FreeShadowCuller(culler);
    FreeResult(result, true, kShadowFuzzCategory);
    FreeGateStates(states);
    VisibilityData::Release(block, nullptr);
    return 0;
}
