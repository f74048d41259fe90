/*
 * Samples an input texture into a lighting output buffer, using the tables of a precomputed
 * sampling block. SampleTexture validates the request, reads the block's layout, and picks a
 * kernel by texel format and weight limit. A limit of zero copies single points for the pending
 * groups; any other limit averages weighted links for every target. Both kinds decode texels to
 * four floats and write through SampleContext, which applies the output scale and drops targets
 * beyond the buffer. Validation has to come first, since the layout reader and the kernels follow
 * the block's counts and coordinates unchecked.
 */
#include "lighting/kernels/TextureSampling.h"

#include "core/system/SystemClock.h"
#include "lighting/kernels/RuntimeChecks.h"
#include "lighting/kernels/RuntimeQueries.h"
#include "lighting/kernels/SolveEntryPoints.h"
#include "lighting/kernels/TexelFormats.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/data/LightingBlockWalk.h"
#include "lighting/runtime/data/LightingDataValidation.h"

#include <cstring>
#include <immintrin.h>

namespace texture_sampling
{
namespace
{
constexpr float kByteScale = 1.0f / 255.0f;

inline uint32_t LoadWord(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint16_t LoadHalfWord(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline const uint8_t* Texel4(const InputTextureDesc& t, int32_t x, int32_t y)
{
    // The pitch is in bytes, so a pitch of 256 makes rows of 64 texels and puts (3, 2) at byte
    // 524.
    return static_cast<const uint8_t*>(t.data) + (ptrdiff_t(x) + ptrdiff_t(y) * (t.pitch / 4)) * 4;
}

template <uint32_t Format>
inline void Decode(const InputTextureDesc& t, float range, int32_t x, int32_t y, float out[4])
{
    if constexpr (Format == 0)
    {
        const uint8_t* p = static_cast<const uint8_t*>(t.data) + 8 * (ptrdiff_t(y) * (t.pitch / 8) + x);
        uint16_t halves[4];
        std::memcpy(halves, p, sizeof(halves));
        DecodeHalfEntries(halves, out, 1);
    }
    else if constexpr (Format == 2)
    {
        const uint8_t* b = Texel4(t, x, y);
        // The flag swaps bytes 0 and 2, which hold blue and the high luminance byte; red and the
        // low luminance byte keep their places.
        const float high = float(t.byteOrderFlag != 0 ? b[0] : b[2]);
        const float low = float(b[3]);
        const float red = float(b[1]) * kByteScale;
        const float blue = float(t.byteOrderFlag != 0 ? b[2] : b[0]) * kByteScale;
        const float luminance = range * (high * kByteScale + low * kByteScale * kLumaLowByteFactor);
        out[0] = red * luminance;
        // Green is not stored: the three shares add up to one. Red 51 and blue 102 are 0.2 and
        // 0.4, leaving 0.4, so a luminance of 10 gives 2, 4, 4.
        out[1] = (1.0f - red - blue) * luminance;
        out[2] = blue * luminance;
        out[3] = 1.0f;
    }
    else if constexpr (Format == 4 || Format == 5)
    {
        DecodeTexel(Format, t.byteOrderFlag, LoadWord(Texel4(t, x, y)), 0, out);
    }
    else
    {
        const Texture8Descriptor d{static_cast<const uint8_t*>(t.data), t.pitch, t.byteOrderFlag, range};
        _mm_storeu_ps(out, FetchRgbmTexel8(d, x, y));
    }
}

// Holds references to the request and texture, so it must not outlive the call that built it.
struct SampleContext
{
    const TextureSampleRequest& request;
    const InputTextureDesc& texture;
    SamplingLayout layout;
    float range;
    float scale;
    int32_t outputEntries;

    void Write(uint32_t target, const float colour[4]) const
    {
        // Compared in 64 bits, so a target of 0xFFFFFFFF is dropped instead of turning into -1.
        if (int64_t(target) >= outputEntries)
            return;
        // The scale divides: 2 halves all four channels, the fourth included. It must not be zero,
        // which SampleTexture ensures.
        const float scaled[4] = {colour[0] / scale, colour[1] / scale, colour[2] / scale, colour[3] / scale};
        WriteLightingEntry(*request.output, int32_t(target), scaled);
    }
};

template <uint32_t Format>
bool SamplePoints(const SampleContext& c)
{
    PendingCursor cursor{c.layout.rangeStarts, c.request.groupMarkers, 0, int32_t(c.layout.groups)};
    // Without markers no group is pending, so nothing is written and the call still succeeds.
    if (!c.request.groupMarkers)
        return true;
    for (; NextPendingRange(&cursor); ++cursor.position)
    {
        // Each group ends where the next begins: starts of 0, 3, 7 give group 1 the elements 3 to
        // 6. An element is 16-bit x, 16-bit y and a 32-bit target.
        const int32_t end = c.layout.rangeStarts[cursor.position + 1];
        for (int32_t e = c.layout.rangeStarts[cursor.position]; e < end; ++e)
        {
            const uint8_t* element = c.layout.points + 8 * size_t(e);
            float colour[4];
            Decode<Format>(c.texture, c.range, LoadHalfWord(element), LoadHalfWord(element + 2), colour);
            c.Write(LoadWord(element + 4), colour);
        }
    }
    return true;
}

template <uint32_t Format>
bool SampleFiltered(const SampleContext& c)
{
    const float limit = c.texture.weightLimit;
    const uint8_t* link = c.layout.links;
    for (uint32_t t = 0; t < c.layout.targets; ++t)
    {
        const uint32_t count = c.layout.linkCounts[t];
        // Links of all targets lie back to back, so the next target's first link is found by
        // counting on from this one.
        const uint8_t* next = link + 8 * size_t(count);
        float colour[4] = {};
        float total = 0.0f;
        for (; link < next; link += 8)
        {
            float weight;
            std::memcpy(&weight, link + 4, 4);
            float texel[4];
            Decode<Format>(c.texture, c.range, LoadHalfWord(link), LoadHalfWord(link + 2), texel);
            for (int lane = 0; lane < 4; ++lane)
                colour[lane] += weight * texel[lane];
            total += weight;
            // Enough weight ends the sum early. With a limit of 0.9 and weights 0.5, 0.45, 0.05
            // the third link is ignored and the sum is divided by 0.95.
            if (total > limit)
                break;
        }
        // Steps over links left unread by the early exit; otherwise the next target would start on
        // them.
        link = next;
        // A target without links skips the division and is written as zeros.
        if (total > 0.0f)
        {
            // The reciprocal estimate with one Newton step.
            float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(total)));
            // The step squares the relative error: for a total of 0.5, an estimate of 1.999
            // becomes 1.9999995.
            r = r * (2.0f - total * r);
            for (int lane = 0; lane < 4; ++lane)
                colour[lane] *= r;
        }
        c.Write(t, colour);
    }
    return true;
}

// The filtered half-float kernel with the conversion inline, for processors
// with F16C (the same bits as DecodeHalfEntries' F16C path).
__attribute__((target("f16c"))) bool SampleFilteredHalfF16c(const SampleContext& c)
{
    // Same summing, early exit and normalising as SampleFiltered<0>, so a change to one belongs in
    // both. The conversion instruction faults on processors without F16C, hence the test in
    // RunKernel.
    const float limit = c.texture.weightLimit;
    const uint8_t* texels = static_cast<const uint8_t*>(c.texture.data);
    const ptrdiff_t row = c.texture.pitch / 8;
    const uint8_t* link = c.layout.links;
    for (uint32_t t = 0; t < c.layout.targets; ++t)
    {
        const uint8_t* next = link + 8 * size_t(c.layout.linkCounts[t]);
        __m128 colour = _mm_setzero_ps();
        float total = 0.0f;
        for (; link < next; link += 8)
        {
            float weight;
            std::memcpy(&weight, link + 4, 4);
            const uint8_t* texel = texels + 8 * (ptrdiff_t(LoadHalfWord(link + 2)) * row + LoadHalfWord(link));
            const __m128 value = _mm_cvtph_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(texel)));
            colour = _mm_add_ps(colour, _mm_mul_ps(_mm_set1_ps(weight), value));
            total += weight;
            if (total > limit)
                break;
        }
        link = next;
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, colour);
        if (total > 0.0f)
        {
            float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(total)));
            r = r * (2.0f - total * r);
            for (int lane = 0; lane < 4; ++lane)
                lanes[lane] *= r;
        }
        c.Write(t, lanes);
    }
    return true;
}

template <uint32_t Format>
bool RunKernel(const SampleContext& c)
{
    // Only the half-float format has this shortcut; without F16C it falls through to the general
    // kernels.
    if constexpr (Format == 0)
        if (c.texture.weightLimit != 0.0f && HalfEntriesUseF16c())
            return SampleFilteredHalfF16c(c);
    return c.texture.weightLimit != 0.0f ? SampleFiltered<Format>(c) : SamplePoints<Format>(c);
}
} // namespace

// Computes where each table starts; the pointers lead into the block, which must stay alive. With
// 5 targets and 7 links the link counts are at byte 32, the links at 48, the points at 112 and the
// range starts at 160, as each table is padded to 16 bytes.
SamplingLayout ReadSamplingLayout(const void* samplingBlock)
{
    using LightingBlockWalk::AlignUp;
    const uint8_t* block = static_cast<const uint8_t*>(samplingBlock);
    const uint32_t targets = LoadWord(block + 8);
    const uint32_t ranges = LoadWord(block + 12);
    const uint32_t links = LoadWord(block + 16);
    const uint8_t* linkTable = block + 32 + 2 * AlignUp(targets, 8);
    const uint8_t* points = linkTable + 8 * AlignUp(links, 2);
    const uint8_t* starts = points + 8 * AlignUp(targets, 2);
    return {block,
            targets,
            ranges > 0 ? ranges - 1 : 0,
            reinterpret_cast<const uint16_t*>(block + 32),
            linkTable,
            points,
            reinterpret_cast<const int32_t*>(starts)};
}

// Turns a run-time format into the matching Decode. The coordinates are not checked, range is used
// exactly as passed, and out stays untouched when the format is unknown.
bool DecodeInputTexel(const InputTextureDesc& texture, uint32_t format, float range, int32_t x, int32_t y,
                      float out[4])
{
    switch (format)
    {
    case 0: Decode<0>(texture, range, x, y, out); return true;
    case 2: Decode<2>(texture, range, x, y, out); return true;
    case 4: Decode<4>(texture, range, x, y, out); return true;
    case 5: Decode<5>(texture, range, x, y, out); return true;
    case 6: Decode<6>(texture, range, x, y, out); return true;
    default: return false;
    }
}
} // namespace texture_sampling

bool SampleTexture(const TextureSampleRequest* request, int32_t* outTime)
{
    using namespace texture_sampling;
    constexpr const char* kName = "SampleTexture";
    if (!request || !request->output)
        return LightingReport(ReportSeverity::Error, "%s: the output buffer is null", kName), false;
    if (!request->texture)
        return LightingReport(ReportSeverity::Error, "%s: the texture descriptor is null", kName), false;
    // The order matters: the second check reads through the radiosity pointer that the first one
    // vets.
    if (!ValidateRadiosityCore(request->radiosity, kName) ||
        !ValidateTexelSamplingData(request->radiosity->samplingBlock.data, kName))
        return false;
    const uint64_t start = ReadHighResolutionCounter();
    const InputTextureDesc& texture = *request->texture;
    const uint32_t format = texture.formatCode;
    // Zero stands for no scaling, which also keeps Write from dividing by zero.
    const float s = request->outputScale == 0.0f ? 1.0f : request->outputScale;
    // Formats 2 and 6 multiply by the range, so the divisor is inverted once here: 4 becomes 0.25.
    // The other decoders do not read it.
    const float range = (format == 2 || format == 6) ? 1.0f / texture.rangeDivisor : texture.rangeDivisor;
    const SampleContext context{*request, texture, ReadSamplingLayout(request->radiosity->samplingBlock.data),
                                range, s, GetEntryCount(*request->output)};
    bool result;
    switch (format)
    {
    case 0: result = RunKernel<0>(context); break;
    case 2: result = RunKernel<2>(context); break;
    case 4: result = RunKernel<4>(context); break;
    case 5: result = RunKernel<5>(context); break;
    case 6: result = RunKernel<6>(context); break;
    // An unknown format fails without a report and leaves outTime unset.
    default: return false;
    }
    // The time spans the layout reading and the kernel, not the validation before it.
    if (outTime)
        *outTime = solve_entry::ElapsedTime(start, ReadHighResolutionCounter(), CounterFrequency());
    return result;
}
