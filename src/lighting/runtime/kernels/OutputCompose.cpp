/*
 * Combines a system's lighting buffers into its output array and tells whether that output has
 * settled. ComposeSystemOutput checks the request, picks one of eight template kernels by which
 * optional buffers are present, and times it. The kernel runs a cell loop built twice from the
 * same included code, with portable or F16C half conversions, as a process-wide switch selects. It
 * then calls the finish hook and clears the word that MarkResultCurrent sets, so marking belongs
 * after the compose. IsOutputReady reads the change value back from the finished array.
 */
#include "lighting/runtime/kernels/OutputCompose.h"

#include "core/system/SystemInfo.h"
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingOutputElements.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingThread.h"

#include <immintrin.h>

#include <atomic>

#include <cstring>

namespace output_compose_detail
{

uint32_t ReadWord(const void* base, int32_t offset)
{
    uint32_t word;
    std::memcpy(&word, static_cast<const uint8_t*>(base) + offset, sizeof(word));
    return word;
}

const uint8_t* Elements(const void* array)
{
    return static_cast<const uint8_t*>(array) + kComposeArrayHeaderSize;
}

// Four halves (in the low 16 bits of each 32-bit lane) widened exactly:
// denormals through the 2^112 rescale, infinities and NaNs by their exponent.
inline __m128 HalvesToFloats(__m128i halves)
{
    const __m128i sign = _mm_slli_epi32(_mm_and_si128(halves, _mm_set1_epi32(0x8000)), 16);
    const __m128i magnitude = _mm_and_si128(halves, _mm_set1_epi32(0x7FFF));
    // Shifting by 13 puts the half's fields at the float's positions, and the factor 2^112 moves
    // the exponent bias from 15 to 127: 1.0 is 0x3C00, which reads as 2^-112 once shifted and as
    // 1.0 after the multiplication. Half denormals pass through as float denormals, so the
    // processor must not be set to treat those as zero.
    const __m128 scaled = _mm_mul_ps(_mm_castsi128_ps(_mm_slli_epi32(magnitude, 13)),
                                     _mm_castsi128_ps(_mm_set1_epi32(0x77800000)));
    // 0x7BFF is the largest finite half. Above it the OR sets all exponent bits while the mantissa
    // stays, so infinity and NaN remain distinct.
    const __m128i special = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x7BFF));
    const __m128i bits = _mm_or_si128(_mm_castps_si128(scaled), _mm_and_si128(special, _mm_set1_epi32(0x7F800000)));
    return _mm_castsi128_ps(_mm_or_si128(bits, sign));
}

inline __m128 LoadHalves(const uint8_t* p)
{
    const __m128i packed = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return HalvesToFloats(_mm_unpacklo_epi16(packed, _mm_setzero_si128()));
}

// Four floats to halves, rounded to nearest even; overflow gives infinity,
// NaN a quiet NaN. The result's four halves are in its low 64 bits.
inline __m128i FloatsToHalves(__m128 value)
{
    const __m128i bits = _mm_castps_si128(value);
    const __m128i sign = _mm_and_si128(bits, _mm_set1_epi32(int32_t(0x80000000u)));
    const __m128i f = _mm_xor_si128(bits, sign);
    // Overflow and infinity to 0x7C00, NaN to 0x7E00.
    const __m128i overflow = _mm_cmpgt_epi32(f, _mm_set1_epi32(((127 + 16) << 23) - 1));
    const __m128i nan = _mm_cmpgt_epi32(f, _mm_set1_epi32(255 << 23));
    const __m128i special = _mm_or_si128(_mm_set1_epi32(0x7C00), _mm_and_si128(nan, _mm_set1_epi32(0x0200)));
    // Denormal results: the addition of a magic float rounds the mantissa.
    const __m128i denormalMagic = _mm_set1_epi32(((127 - 15) + (23 - 10) + 1) << 23);
    // Below 2^-14, the smallest normal half. The magic value is 0.5f, whose last mantissa bit is
    // worth 2^-24, the step of half denormals, so subtracting its bits after the addition leaves
    // the denormal's integer value.
    const __m128i small = _mm_cmpgt_epi32(_mm_set1_epi32(113 << 23), f);
    const __m128i denormal =
        _mm_sub_epi32(_mm_castps_si128(_mm_add_ps(_mm_castsi128_ps(f), _mm_castsi128_ps(denormalMagic))), denormalMagic);
    // Normal results: rebias, round half to even, shift.
    const __m128i odd = _mm_and_si128(_mm_srli_epi32(f, 13), _mm_set1_epi32(1));
    // A tie has 0x1000 in the 13 dropped bits: adding 0xFFF gives 0x1FFF and no carry, while the
    // extra 1 for an odd mantissa gives 0x2000, which carries to the even neighbour. A carry out
    // of the mantissa raises the exponent, which is how 65520 becomes infinity.
    const __m128i rounded = _mm_add_epi32(_mm_add_epi32(f, _mm_set1_epi32(int32_t(uint32_t(15 - 127) << 23) + 0xFFF)), odd);
    const __m128i normal = _mm_srli_epi32(rounded, 13);
    __m128i result = _mm_or_si128(_mm_and_si128(small, denormal), _mm_andnot_si128(small, normal));
    // Applied after the choice between small and normal, because neither of those results is valid
    // for NaN or for magnitudes of 65536 and more.
    result = _mm_or_si128(_mm_and_si128(overflow, special), _mm_andnot_si128(overflow, result));
    result = _mm_or_si128(result, _mm_srli_epi32(sign, 16));
    // Sign-extend from 16 bits so the saturating pack keeps every value.
    result = _mm_srai_epi32(_mm_slli_epi32(result, 16), 16);
    return _mm_packs_epi32(result, result);
}

inline __m128 LoadColour(const uint8_t* bytes)
{
    int32_t word;
    std::memcpy(&word, bytes, sizeof(word));
    const __m128i wide =
        _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), _mm_setzero_si128()), _mm_setzero_si128());
    const __m128 c = _mm_mul_ps(_mm_cvtepi32_ps(wide), _mm_set1_ps(kComposeByteScale));
    // The colour lanes squared, alpha linear.
    const __m128 rgb = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    // Byte 128 scales to about 0.502: a colour lane gets about 0.252, alpha keeps 0.502.
    return _mm_or_ps(_mm_and_ps(rgb, _mm_mul_ps(c, c)), _mm_andnot_ps(rgb, c));
}

struct ComposeSource
{
    const uint8_t* elements;
    int32_t format;
};

constexpr uint32_t kInlineSources = 16;
constexpr uint64_t kComposeAvxStateBits = 0x6;

} // namespace output_compose_detail

uint32_t ComposeArrayCount(const void* array)
{
    return output_compose_detail::ReadWord(array, kComposeArrayCountOffset);
}

int32_t ComposeArrayFormat(const void* array)
{
    return int32_t(output_compose_detail::ReadWord(array, kComposeArrayFormatOffset));
}

bool MarkResultCurrent(void* result)
{
    if (!result)
    {
        LightingReport(ReportSeverity::Error, "There is no result to mark current");
        return false;
    }
    const uint32_t one = 1;
    std::memcpy(static_cast<uint8_t*>(result) + kComposeArrayCurrentOffset, &one, sizeof(one));
    return true;
}

bool IsOutputReady(const void* output, int32_t format)
{
    using namespace output_compose_detail;
    if (!output || (format != 0 && format != 1))
        return false;
    // The elements the byte size holds: a result keeps its finish's elements
    // past the cells it counts. An array without a byte size has its count.
    const uint32_t byteSize = ReadWord(output, kComposeArrayByteSizeOffset);
    const uint32_t count = byteSize > uint32_t(kComposeArrayHeaderSize)
                               ? (byteSize - uint32_t(kComposeArrayHeaderSize)) / uint32_t(OutputElementSize(format))
                               : ComposeArrayCount(output);
    if (count < 2)
        return false;
    // The check above keeps count - 2 from wrapping. With 16-byte elements, a byte size of 160
    // gives (160 - 32) / 16 = 8 elements, so element 6 is read.
    const uint8_t* element = Elements(output) + size_t(count - 2) * size_t(OutputElementSize(format));
    float change;
    if (format == 0)
    {
        std::memcpy(&change, element + 12, sizeof(change));
        // Written so that a NaN change compares false and counts as not ready.
        return kOutputReadyThresholdFloat > change;
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, LoadHalves(element));
    return kOutputReadyThresholdHalf > lanes[3];
}

// The cells' loop, once with the portable half conversions and once with
// the processor's F16C instructions; both give the same bits for every value
// but NaN, whose payload F16C keeps where the portable store writes 0x7E00.
namespace output_compose_portable
{
using namespace output_compose_detail;
// Both namespaces define this pair under the same names before including the cell loop, so each
// build of the loop binds to its own conversions.
inline __m128 ComposeLoadHalves(const uint8_t* p)
{
    return LoadHalves(p);
}
inline void ComposeStoreHalves(uint8_t* p, __m128 value)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), FloatsToHalves(value));
}
#include "lighting/runtime/kernels/OutputComposeCells.inl"
} // namespace output_compose_portable

#pragma GCC push_options
#pragma GCC target("f16c")
namespace output_compose_f16c
{
using namespace output_compose_detail;
inline __m128 ComposeLoadHalves(const uint8_t* p)
{
    return _mm_cvtph_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
inline void ComposeStoreHalves(uint8_t* p, __m128 value)
{
    // The explicit mode rounds ties to even, whatever rounding mode the thread has set.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_cvtps_ph(value, _MM_FROUND_TO_NEAREST_INT));
}
#include "lighting/runtime/kernels/OutputComposeCells.inl"
} // namespace output_compose_f16c
#pragma GCC pop_options

namespace output_compose_detail
{

// F16C's instructions are VEX-encoded: the system must save the AVX state
// too (XCR0 bits 1 and 2), which the feature bit alone does not say. The
// feature bit is only reported where XCR0 can be read.
bool ProcessorHasF16c()
{
    // Evaluated once. ReadXcr0 runs only after the feature bit is found set, so the order of the
    // two tests matters. An XCR0 of 7 passes (7 & 6 = 6), 3 fails (3 & 6 = 2).
    static const bool has =
        (QueryProcessorFeatures() & kLightingCpuF16c) != 0 && (ReadXcr0() & kComposeAvxStateBits) == kComposeAvxStateBits;
    return has;
}

std::atomic<bool>& ComposeF16cSwitch()
{
    // Starts at what the processor supports. Relaxed access is enough because the flag publishes
    // no other data.
    static std::atomic<bool> use{ProcessorHasF16c()};
    return use;
}

} // namespace output_compose_detail

bool ComposeUsesF16c()
{
    return output_compose_detail::ComposeF16cSwitch().load(std::memory_order_relaxed);
}

bool SetComposeUsesF16c(bool use)
{
    using namespace output_compose_detail;
    // Turning F16C off reports success with or without support; turning it on without support
    // stores false and returns false. A compose already in its cell loop keeps its path, having
    // read the switch once beforehand.
    const bool granted = use && ProcessorHasF16c();
    ComposeF16cSwitch().store(granted, std::memory_order_relaxed);
    return granted == use;
}

template <bool A, bool B, bool C>
bool ComposeOutputTexels(const OutputComposeInput& request, uint32_t n)
{
    using namespace output_compose_detail;
    uint8_t* output = static_cast<uint8_t*>(request.output);
    const int32_t outputFormat = ComposeArrayFormat(output);
    if (outputFormat == 0 || outputFormat == 1)
    {
        if (ComposeUsesF16c())
            output_compose_f16c::ComposeCells<A, B, C>(request, n, output, outputFormat);
        else
            output_compose_portable::ComposeCells<A, B, C>(request, n, output, outputFormat);
    }
    // Reached for an unsupported output format too: the cells are then skipped, but the hook and
    // the clearing still happen. ValidateCompose has already found the layout non-null.
    const unsigned char* layout = GetSystemDirectLightHooks().systemLayout(request.system);
    GetLightingIntegrationHooks().finishOutputArray(layout, output);
    std::memset(output + kComposeArrayHashOffset, 0, 4);
    return true;
}

// The template body lives in this source file, so these instantiations give other translation
// units something to link against. A further flag would double this list and kComposeKernels.
template bool ComposeOutputTexels<true, true, true>(const OutputComposeInput&, uint32_t);
template bool ComposeOutputTexels<true, true, false>(const OutputComposeInput&, uint32_t);
template bool ComposeOutputTexels<true, false, true>(const OutputComposeInput&, uint32_t);
template bool ComposeOutputTexels<true, false, false>(const OutputComposeInput&, uint32_t);
template bool ComposeOutputTexels<false, true, true>(const OutputComposeInput&, uint32_t);
template bool ComposeOutputTexels<false, true, false>(const OutputComposeInput&, uint32_t);
template bool ComposeOutputTexels<false, false, true>(const OutputComposeInput&, uint32_t);
template bool ComposeOutputTexels<false, false, false>(const OutputComposeInput&, uint32_t);

namespace output_compose_detail
{

bool Refuse(const char* text)
{
    LightingReport(ReportSeverity::Error, "The output compose refuses its request: %s", text);
    return false;
}

// Pointers are tested before their headers are read. n is set from the layout before the counts
// are compared with it, and the caller may use it only when the result is true.
bool ValidateCompose(const OutputComposeInput& request, uint32_t& n)
{
    const unsigned char* layout = request.system ? GetSystemDirectLightHooks().systemLayout(request.system) : nullptr;
    if (!layout)
        return Refuse("no system, or a system without layout");
    if (!request.inputs)
        return Refuse("no input array");
    if (!request.output)
        return Refuse("no output array");
    if (!request.light)
        return Refuse("no light array");
    if (!request.colour)
        return Refuse("no colour buffer");
    n = ReadWord(layout, int32_t(SystemLightingLayoutOffsets::kCellCount));
    // An inputCount of 0 is accepted, although the inputs pointer itself is still required.
    for (uint32_t j = 0; j < request.inputCount; ++j)
        if (!request.inputs[j] || ComposeArrayCount(request.inputs[j]) != n)
        {
            LightingReport(ReportSeverity::Error,
                           "The output compose refuses its request: input %u is missing or does not hold %u elements",
                           j, n);
            return false;
        }
    if (ComposeArrayCount(request.colour) != n)
        return Refuse("the colour buffer does not hold one element per cell");
    if (request.emission && ComposeArrayCount(request.emission) != n)
        return Refuse("the emission buffer does not hold one element per cell");
    if (ComposeArrayCount(request.output) < n)
        return Refuse("the output array holds fewer elements than the system has cells");
    if (ComposeArrayCount(request.light) < n)
        return Refuse("the light array holds fewer elements than the system has cells");
    if (request.weight && ComposeArrayCount(request.weight) != n)
        return Refuse("the weight buffer does not hold one byte per cell");
    if (request.blend)
    {
        // For n = 10 the weights may start no earlier than 64 + 160 = 224. The 64-bit arithmetic
        // matters: at n = 0x10000000, 16 * n would wrap to 0 in 32 bits and the bound would
        // collapse to 64.
        const uint64_t weightsAt = ReadWord(request.blend, kComposeBlendWeightOffsetWord);
        if (ComposeArrayCount(request.blend) != n ||
            weightsAt < uint64_t(kComposeBlendVectorOffset) + 16 * uint64_t(n))
            return Refuse("the blend buffer does not hold one vector and one weight byte per cell");
    }
    return true;
}

using ComposeKernel = bool (*)(const OutputComposeInput&, uint32_t);

// Indexed by A * 4 + B * 2 + C.
constexpr ComposeKernel kComposeKernels[8] = {
    &ComposeOutputTexels<false, false, false>, &ComposeOutputTexels<false, false, true>,
    &ComposeOutputTexels<false, true, false>,  &ComposeOutputTexels<false, true, true>,
    &ComposeOutputTexels<true, false, false>,  &ComposeOutputTexels<true, false, true>,
    &ComposeOutputTexels<true, true, false>,   &ComposeOutputTexels<true, true, true>,
};

} // namespace output_compose_detail

bool ComposeSystemOutput(const OutputComposeInput& request, int32_t* elapsed)
{
    using namespace output_compose_detail;
    uint32_t n = 0;
    if (!ValidateCompose(request, n))
        return false;
    // Taken after validation, so the time covers the kernel with its finish hook; a refused
    // request leaves *elapsed unwritten.
    const uint64_t before = ReadPerformanceCounter();
    // The values 4, 2 and 1 must match the table's order: emission and blend without weight give
    // 5, the entry <true, false, true>.
    const int index = (request.emission ? 4 : 0) + (request.weight ? 2 : 0) + (request.blend ? 1 : 0);
    const bool result = kComposeKernels[index](request, n);
    const uint64_t after = ReadPerformanceCounter();
    const uint64_t frequency = ReadPerformanceFrequency();
    const double seconds = frequency ? double(after - before) / double(frequency) : 0.0;
    const double scaled = seconds * kComposeElapsedFactor + kComposeElapsedOffset;
    // 25000 ticks at 10000000 per second are 0.0025 seconds, stored as 2500. The limit is tested
    // before the cast, since converting a double outside the int32_t range is undefined.
    if (elapsed)
        *elapsed = scaled > kComposeElapsedLimit ? -1 : int32_t(scaled);
    return result;
}
