// Visibility queries over arbitrary precomputed visibility bytes: a block that
// loads is queried from a fixed set of views, each in one part and in six
// parts merged, with the gates open and then closed, results that bind every
// list, and an input buffer for the second round; then the ray-cast form and
// the sphere culling with its cluster walk. Reads outside the block are
// reported by the sanitizers; the floating-point masks and rounding mode must
// come back unchanged from every query.
#include "FuzzSupport.h"

#include "culling/runtime/GateStates.h"
#include "culling/runtime/OcclusionBuffer.h"
#include "culling/runtime/SphereQuery.h"
#include "culling/runtime/VisibilityData.h"
#include "culling/runtime/VisibilityQuery.h"
#include "culling/runtime/VisibilityResult.h"

#include <cstdlib>
#include <cstring>
#include <xmmintrin.h>

namespace
{

constexpr MemoryCategory kQueryFuzzCategory = MemoryCategory::FrameTemporary;

// A perspective view from eye down -z (or, for an orthographic one, a box 20
// wide), as columns.
void QueryFuzzView(SceneCullInputs& inputs, const float eye[3], bool orthographic)
{
    const float a = 100.0f / 99.0f;
    const float perspective[16] = {1, 0, 0,  -eye[0],         0, 1, 0,  -eye[1],
                                   0, 0, -a, -a + a * eye[2], 0, 0, -1, eye[2]};
    const float parallel[16] = {0.1f, 0, 0,      -0.1f * eye[0],         0, 0.1f, 0, -0.1f * eye[1],
                                0,    0, -0.01f, 0.01f * eye[2] - 0.01f, 0, 0,    0, 1};
    const float* rows = orthographic ? parallel : perspective;
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            inputs.viewProjection[4 * c + r] = rows[4 * r + c];
    std::memcpy(inputs.position, eye, 12);
}

// Spheres at the views' eyes and around them, every other one flagged for
// the cluster walk, with one index beyond the spheres in the range.
void CullFuzzSpheres(VisibilityData* block, GateStates* states, VisibilityResult* result, const float eyes[3][3])
{
    float spheres[6 * 4];
    int32_t flags[6];
    for (int32_t i = 0; i < 6; ++i)
    {
        for (int32_t k = 0; k < 3; ++k)
            spheres[4 * i + k] = eyes[i % 3][k] + (i < 3 ? 0.0f : 1.5f);
        spheres[4 * i + 3] = i < 3 ? 0.0f : 2.0f;
        flags[i] = i % 2;
    }
    int32_t indices[8] = {0, 1, 2, 3, 9, 4, 5, -1};
    CullingResultsHolder holder;
    holder.useVisibility = 1;
    holder.result = result;
    SphereCullRequest request;
    request.holder = &holder;
    request.data = block;
    request.gates = states;
    request.spheres = spheres;
    request.sphereCount = 6;
    request.flags = flags;
    request.indices = indices;
    SphereCullRange range{0, 8};
    if (CullSpheres(request, range) > 8)
        std::abort();
}

void RunQueryFuzzViews(VisibilityData* block, GateStates* states)
{
    float centre[3], low[3];
    for (int32_t i = 0; i < 3; ++i)
    {
        float lo, hi;
        const uint32_t a = ReadVisibilityWord(block, VisibilityHeader::kBoundsMin + 4 * uint32_t(i));
        const uint32_t b = ReadVisibilityWord(block, VisibilityHeader::kBoundsMax + 4 * uint32_t(i));
        std::memcpy(&lo, &a, 4);
        std::memcpy(&hi, &b, 4);
        centre[i] = (lo + hi) * 0.5f;
        low[i] = lo;
    }
    const float eyes[3][3] = {
        {0, 0, 0}, {centre[0], centre[1], centre[2]}, {low[0] + 0.5f, low[1] + 0.5f, 0}};
    VisibilityResult* parts[6] = {};
    for (VisibilityResult*& part : parts)
        part = CreateResult(block, nullptr, kQueryFuzzCategory);
    VisibilityResult* input = CreateResult(block, nullptr, kQueryFuzzCategory);
    const unsigned int control = _mm_getcsr();
    for (int32_t v = 0; v < 4; ++v)
    {
        SceneCullInputs inputs;
        inputs.planeCount = 6;
        inputs.data = block;
        inputs.gates = states;
        QueryFuzzView(inputs, eyes[v % 3], v == 3);
        const uint32_t flags = v == 2 ? 0x8u : 0u;
        if (input && parts[0])
        {
            // The first round's buffer is the second's input.
            input->occluders = nullptr;
            (void)VisibilityQuery(input, inputs, flags, 0, 1);
            parts[0]->occluders = input->occlusion;
            (void)VisibilityQuery(parts[0], inputs, flags, 0, 1);
            parts[0]->occluders = nullptr;
        }
        bool complete = true;
        for (int32_t p = 0; p < 6; ++p)
            complete = parts[p] && !VisibilityQuery(parts[p], inputs, flags, p, 6) && complete;
        if (complete)
        {
            CullingResultsHolder holder;
            holder.objectCapacity = GetVisibilityObjectCount(block);
            MergeResults(&holder, block, parts, 6);
        }
        // The ray-cast form, then the sphere culling against what it found.
        if (parts[0])
        {
            (void)VisibilityQuery(parts[0], inputs, 0x4u, 0, 1);
            CullFuzzSpheres(block, states, parts[0], eyes);
        }
        // The views are computed here, outside any query, and may raise status
        // flags; the masks and the rounding mode must be the caller's.
        if ((_mm_getcsr() & ~0x3Fu) != (control & ~0x3Fu))
            std::abort();
    }
    for (VisibilityResult* part : parts)
        FreeResult(part, true, kQueryFuzzCategory);
    FreeResult(input, true, kQueryFuzzCategory);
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
    RunQueryFuzzViews(block, states);
    const int32_t gates = GetVisibilityGateCount(block);
    for (int32_t g = 0; g < gates && states; ++g)
        SetGateState(block, states, g, false);
    RunQueryFuzzViews(block, states);
    FreeGateStates(states);
    VisibilityData::Release(block, nullptr);
    return 0;
}
