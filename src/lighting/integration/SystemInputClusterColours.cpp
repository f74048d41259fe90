/*
 * Gives every cluster one colour and one emission value, taken from input buffers laid out either
 * per sample point or per cluster. MakeClusterColours finishes its checks before the first write,
 * so a refusal leaves both output arrays as they were. Per-cluster buffers are copied; per-point
 * buffers are split into runs of points by the hierarchy's leaf bytes, and WriteMean or
 * WriteNeutral fills each cluster. The point, cluster and texel counts decide between the two
 * routes.
 */
#include "lighting/integration/SystemInputClusterColours.h"

#include "lighting/kernels/RuntimeChecks.h"
#include "lighting/kernels/SystemInputBuffers.h"
#include "lighting/kernels/TexelCodecs.h"
#include "lighting/kernels/TexelFormats.h"
#include "lighting/runtime/base/LightingByteOrder.h"
#include "lighting/runtime/kernels/LightingOutputArrays.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace cluster_colours_detail
{
// The core block's word of the hierarchy table's offset.
constexpr uint32_t kHierarchyWord = 68;
// Large enough for the word at byte 68, which ends at byte 72, so the hierarchy offset can be read
// once this size is checked.
constexpr uint32_t kCoreHeaderBytes = 76;
// The hierarchy table: two words, the leaf count, the parent count, then one
// byte of point groups per leaf.
constexpr uint32_t kLeafCountAt = 8;
constexpr uint32_t kLeafBytesAt = 16;
constexpr uint32_t kPointsPerGroup = 4;
constexpr uint32_t kAlbedoElementBytes = 4;
constexpr uint32_t kEmissionElementBytes = 8;
constexpr float kLargestEmission = 65504.0f;

uint32_t BufferTexels(const void* buffer)
{
    return ReadBlockWord(buffer, 16);
}

ClusterColourOutcome Refuse(const char* why)
{
    return {ClusterColourResult::Refused, why};
}

// The neutral white and no emission.
void WriteNeutral(uint8_t* colour, uint8_t* emission)
{
    std::memset(colour, 0xFF, kAlbedoElementBytes);
    std::memset(emission, 0, kEmissionElementBytes);
}

// The count must be at least 1, since the share is its reciprocal; the caller sends empty ranges
// to WriteNeutral instead.
void WriteMean(const uint8_t* albedo, const uint8_t* emission, uint32_t first, uint32_t count,
               uint8_t* colourOut, uint8_t* emissionOut)
{
    __m128 albedoSum = _mm_setzero_ps();
    float emissionSum[4] = {0, 0, 0, 0};
    for (uint32_t t = first; t < first + count; ++t)
    {
        // Summing must happen in linear light: codes 0 and 255 decode to 0 and 1, and their mean
        // 0.5 codes to about 180, while a mean of the bytes would give about 128.
        albedoSum = _mm_add_ps(albedoSum, DecodeGammaColour8(albedo + size_t(t) * kAlbedoElementBytes));
        for (uint32_t k = 0; k < 4; ++k)
        {
            uint16_t half;
            std::memcpy(&half, emission + size_t(t) * kEmissionElementBytes + 2 * k, 2);
            emissionSum[k] += HalfBitsToFloat(half);
        }
    }
    const float share = 1.0f / float(count);
    const uint32_t coded = EncodeGammaColour8(_mm_mul_ps(albedoSum, _mm_set1_ps(share)));
    std::memcpy(colourOut, &coded, kAlbedoElementBytes);
    for (uint32_t k = 0; k < 4; ++k)
    {
        // Negative means become 0 and large ones stop at the largest finite half float, so the
        // coding cannot overflow to infinity.
        const uint16_t half =
            LightingRuntime::FloatToHalf(std::clamp(emissionSum[k] * share, 0.0f, kLargestEmission));
        std::memcpy(emissionOut + 2 * k, &half, 2);
    }
}
} // namespace cluster_colours_detail

ClusterColourOutcome MakeClusterColours(const SystemInputData& input, const void* albedoBuffer,
                                        const void* emissionBuffer, void* colourArray, void* emissionArray)
{
    using namespace cluster_colours_detail;
    if (!albedoBuffer || !emissionBuffer || !colourArray || !emissionArray)
        return Refuse("a buffer or an output array is missing");
    const void* core = input.core.data;
    if (!core || input.core.byteSize < int32_t(kCoreHeaderBytes))
        return Refuse("the system input has no core block");
    const uint32_t points = InputPointCount(input);
    const uint32_t clusters = InputClusterCount(input);
    const uint32_t texels = BufferTexels(albedoBuffer);
    if (BufferTexels(emissionBuffer) != texels)
        return Refuse("the albedo and emission buffers hold different texel counts");
    if (OutputArrayCount(colourArray) != int32_t(clusters) ||
        OutputArrayCount(emissionArray) != int32_t(clusters))
        return Refuse("the output arrays do not hold one element per cluster");

    const uint8_t* albedo = static_cast<const uint8_t*>(albedoBuffer) + kInputBufferHeaderBytes;
    const uint8_t* emission = static_cast<const uint8_t*>(emissionBuffer) + kInputBufferHeaderBytes;
    uint8_t* colourOut = OutputArrayElements(colourArray);
    uint8_t* emissionOut = OutputArrayElements(emissionArray);
    // The point count is tested first: when a system has as many clusters as points, the buffers
    // are read as per point and averaged.
    if (texels != points)
    {
        if (texels != clusters)
            return Refuse("the input buffers hold neither one texel per sample point nor one per cluster");
        std::memcpy(colourOut, albedo, size_t(clusters) * kAlbedoElementBytes);
        std::memcpy(emissionOut, emission, size_t(clusters) * kEmissionElementBytes);
        return {ClusterColourResult::OnePerCluster, nullptr};
    }

    // 64-bit sums keep a huge table offset from wrapping past the bounds checks below.
    const uint64_t size = uint64_t(input.core.byteSize);
    const uint32_t table = ReadBlockWord(core, kHierarchyWord);
    if (uint64_t(table) + kLeafBytesAt > size)
        return Refuse("the cluster hierarchy lies outside the core block");
    const uint32_t leaves = ReadBlockWord(core, table + kLeafCountAt);
    if (leaves > clusters || uint64_t(table) + kLeafBytesAt + leaves > size)
        return Refuse("the cluster hierarchy names more leaves than the system has clusters");
    const uint8_t* groups = static_cast<const uint8_t*>(core) + table + kLeafBytesAt;
    uint64_t groupTotal = 0;
    for (uint32_t c = 0; c < leaves; ++c)
        groupTotal += groups[c];
    // The last group may be partly filled, hence the rounding up: 10 points need 3 groups, as (10
    // + 3) / 4 gives 3.
    if (groupTotal != (uint64_t(points) + kPointsPerGroup - 1) / kPointsPerGroup)
        return Refuse("the leaves' point groups do not cover the system's sample points");

    uint32_t first = 0;
    for (uint32_t c = 0; c < clusters; ++c)
    {
        // Cutting at the point count trims that last group, and clusters past the leaves get an
        // empty range. With 10 points and leaf bytes 2, 0, 1 the ranges are 0 to 8, none, and 8 to
        // 10.
        const uint32_t end = c < leaves ? std::min(points, first + kPointsPerGroup * groups[c]) : first;
        uint8_t* colour = colourOut + size_t(c) * kAlbedoElementBytes;
        uint8_t* light = emissionOut + size_t(c) * kEmissionElementBytes;
        if (end > first)
            WriteMean(albedo, emission, first, end - first, colour, light);
        else
            WriteNeutral(colour, light);
        first = end;
    }
    return {ClusterColourResult::MeanOfTexels, nullptr};
}
