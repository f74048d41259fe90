/*
 * Runs the shared gather solve with a texel store fixed at compile time for each supported
 * encoding. SolveCubemapGatherFast switches once on the task's encoding, and the chosen FastStore
 * is then inlined into the solve's loops, so no encoding test is left per texel. Arguments and
 * scratch layout are those of the plain solver.
 */
#include "lighting/kernels/CubemapGather.h"

#include "lighting/kernels/CubemapGatherSolve.h"
#include "lighting/kernels/OutputTexelEncoding.h"

#include <cstring>

std::atomic<int32_t> g_CubemapGatherFastCalls{0};

// One solver per encoding, the encoder's steps built into its stores.
namespace cubemap_gather_fast
{
namespace
{
template <uint32_t Encoding> struct FastStore
{
    // Encoding 0 packs four 16-bit halves into 8 bytes; the others pack into one 32-bit word. The
    // solve takes its texel strides from this size.
    static constexpr uint32_t kTexelBytes = Encoding == 0 ? 8 : 4;
    int32_t channelOrder;
    static constexpr uint32_t TexelBytes() { return kTexelBytes; }
    [[gnu::always_inline]] inline void operator()(__m128 value, uint8_t* at) const
    {
        if constexpr (Encoding == 0)
        {
            const uint64_t texel = texel_packing::PackHalf4(value);
            std::memcpy(at, &texel, 8);
        }
        else
        {
            uint32_t word;
            if constexpr (Encoding == 2)
                word = texel_packing::PackIntensityChroma8(value, channelOrder);
            else if constexpr (Encoding == 4)
                word = texel_packing::PackR11G11B10(value);
            else if constexpr (Encoding == 5)
                word = texel_packing::PackRgb9E5(value);
            else
                word = texel_packing::PackRgbm8Rounded(value, channelOrder);
            std::memcpy(at, &word, 4);
        }
    }
};

template <uint32_t Encoding>
bool FastSolve(const void* data, const CubemapGatherTask* task, void* scratch, LightingBuffer* const* inputs,
               int32_t* texelCount)
{
    return cubemap_gather::SolveWith(FastStore<Encoding>{task->channelOrder}, data, task, scratch, inputs,
                                     texelCount);
}
} // namespace
} // namespace cubemap_gather_fast

bool SolveCubemapGatherFast(const void* data, const CubemapGatherTask* task, void* scratch,
                            LightingBuffer* const* inputs, int32_t* texelCount)
{
    using namespace cubemap_gather_fast;
    // Relaxed order is enough for a plain counter that guards no other data. The call is counted
    // before the encoding is looked at, so a refused one counts too.
    g_CubemapGatherFastCalls.fetch_add(1, std::memory_order_relaxed);
    switch (task->encoding)
    {
    case 0:
        return FastSolve<0>(data, task, scratch, inputs, texelCount);
    case 2:
        return FastSolve<2>(data, task, scratch, inputs, texelCount);
    case 4:
        return FastSolve<4>(data, task, scratch, inputs, texelCount);
    case 5:
        return FastSolve<5>(data, task, scratch, inputs, texelCount);
    case 6:
        return FastSolve<6>(data, task, scratch, inputs, texelCount);
    default:
        // An encoding without a store writes no texel and leaves *texelCount as it was, since
        // SolveWith is what resets it.
        return false;
    }
}
