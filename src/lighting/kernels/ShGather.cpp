/*
 * Sums weighted texels from a system's input buffers into spherical-harmonics coefficients for a
 * list of entries. A run validates the parameters and the section, lets ResolveGatherInputs store
 * the matched buffer pointers in the section's slots, then starts the plain or fast kernel and
 * measures the time. The plain kernel reads those slots back, so the matching has to precede it.
 * Since the slots live in the shared section, runs on one system must not overlap.
 */
#include "lighting/kernels/ShGather.h"

#include "lighting/kernels/KernelProfiling.h"
#include "lighting/kernels/KernelTexts.h"
#include "lighting/kernels/ShGatherParts.h"
#include "lighting/kernels/TextureGather.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingThread.h"

#include <cmath>
#include <cstring>

void ShGatherParams::Reset()
{
    lightingData = nullptr;
    inputs = nullptr;
    ownInput = nullptr;
    entryCount = 0;
    entryIndices = nullptr;
    coefficientOutputs = nullptr;
    // One, not zero: the scale multiplies the sums in the byte form.
    scale = 1.0f;
    byteOutputs = nullptr;
}

bool ResolveGatherInputs(uint8_t* section, const ShGatherParams* params, const char* caller)
{
    const ShSectionHeader& h = *reinterpret_cast<const ShSectionHeader*>(section);
    const uint32_t inputs = h.inputCount;
    // The ids, expected counts and slots are separate arrays whose places depend on the header's
    // counts, so the header must be valid before this call.
    const uint8_t* ids = section + entry_data::InputIdsOffset(h.entryCount);
    const uint8_t* expected = section + entry_data::ExpectedCountsOffset(h.entryCount, inputs);
    uint8_t* slots = section + entry_data::SlotsOffset(h.entryCount, inputs);
    for (uint32_t k = 0; k < inputs; ++k)
    {
        int32_t count;
        std::memcpy(&count, expected + 4 * k, 4);
        LightingBuffer* listed = params->inputs ? params->inputs[k] : nullptr;
        LightingBuffer* chosen = nullptr;
        const int32_t code = MatchInputBuffer(ids + 16 * k, params->ownInput, listed, count, &chosen);
        // Stored before the code is examined, so a failure leaves this slot and the earlier ones
        // overwritten. memcpy avoids relying on the slot's alignment.
        std::memcpy(slots + entry_data::kSlotBytes * k, &chosen, sizeof(chosen));
        if (code == 0)
            continue;
        if (code == 1)
            LightingReport(ReportSeverity::Error, kernel_texts::kShGatherInputId, caller, int32_t(k));
        else if (code == 2)
            LightingReport(ReportSeverity::Error, kernel_texts::kShGatherOwnInputSize, caller);
        else
            LightingReport(ReportSeverity::Error, kernel_texts::kShGatherInputOther, caller, int32_t(k),
                           code);
        return false;
    }
    return true;
}

namespace
{

// The sums of one entry, one item at a time.
template <int B>
void ShAccumulatePlain(const sh_gather_parts::ShSectionView& s, const ShEntryRecord& r, float sums[3][B])
{
    const sh_gather_parts::ShEntryView v(r);
    // Runs on across all inputs: indices and weights form one list per entry, ordered by input.
    uint32_t t = 0;
    for (uint32_t k = 0; k < s.inputs; ++k)
    {
        const uint32_t n = v.counts[k];
        const LightingBuffer* input = s.Slot(k);
        if (!input)
        {
            // The items of an input without a buffer must still be stepped over, or the later
            // inputs would use the wrong indices and weights.
            t += n;
            continue;
        }
        for (uint32_t i = 0; i < n; ++i, ++t)
        {
            alignas(16) float texel[4];
            _mm_store_ps(texel, sh_gather_parts::ShLoadTexel(input, v.indices[t]));
            const uint8_t* w = v.weights + size_t(t) * B;
            for (int j = 0; j < B; ++j)
            {
                // Byte 128 gives 0; byte 255 with a scale of 65535 gives 127 * 65535 / (127 *
                // 65535) = 1. Bytes below 128 weigh negatively.
                const float weight = (float(w[j]) - sh_gather::kWeightOffsetQ) *
                                     (float(v.scales[j]) * sh_gather::kWeightScaleG);
                sums[0][j] += texel[0] * weight;
                sums[1][j] += texel[1] * weight;
                sums[2][j] += texel[2] * weight;
            }
        }
    }
}

void ShWriteBytesPlain(const float sums[3][4], float scale, uint8_t* out)
{
    for (int ch = 0; ch < 3; ++ch)
    {
        float lanes[4];
        for (int j = 0; j < 4; ++j)
            lanes[j] = sums[ch][j] * (scale * sh_gather::kByteFactorP[j]);
        // Kept before lane 0 is replaced, because the other lanes are divided by the unclamped
        // value. With scale 1 and sums 0.25, 0.25, 0, 0, lane 0 becomes 0.5 and is stored as 128;
        // lane 1 becomes 0.125 / 0.25 + 0.5 = 1 and is stored as 255.
        const float d = lanes[0];
        lanes[0] = std::sqrt(sh_gather_parts::ShClamp(d, 0.0f, sh_gather::kBandZeroMaxDmax));
        for (int j = 1; j < 4; ++j)
            lanes[j] = lanes[j] / d;
        for (int j = 0; j < 4; ++j)
        {
            const float v = sh_gather_parts::ShClamp(lanes[j] + sh_gather::kByteBiasA[j], 0.0f, 1.0f);
            out[4 * ch + j] = uint8_t(int32_t(v * sh_gather::kByteScaleB[j] + 0.5f));
        }
    }
}

// Does no parameter checks of its own beyond the entry index, and expects the slots to be resolved
// already; ShRun does both.
template <int B> bool ShGatherPlain(const ShGatherParams* p)
{
    const sh_gather_parts::ShSectionView s(p->lightingData->a.payload);
    for (int32_t e = 0; e < p->entryCount; ++e)
    {
        const int32_t index = p->entryIndices[e];
        if (index < 0 || index >= s.entries)
            return false;
        float sums[3][B] = {};
        const ShEntryRecord& r = s.Record(index);
        // A missing entry keeps zero sums and is still written, so its coefficient output holds no
        // stale values.
        if (r.marker != entry_data::kMissingMarker)
            ShAccumulatePlain<B>(s, r, sums);
        if constexpr (B == 4)
        {
            // These are the raw sums: neither the scale nor kBandFactors is applied to the
            // four-coefficient output.
            if (p->coefficientOutputs)
                std::memcpy(p->coefficientOutputs[e], sums, sizeof(float) * 12);
            if (p->byteOutputs)
                ShWriteBytesPlain(sums, p->scale, p->byteOutputs[e]);
            continue;
        }
        // Reached only with nine coefficients. The pointer is used untested because ShRun refuses
        // a run without coefficient outputs.
        float* out = p->coefficientOutputs[e];
        for (int ch = 0; ch < 3; ++ch)
            for (int j = 0; j < B; ++j)
                out[ch * B + j] = sums[ch][j] * sh_gather::kBandFactors[j];
    }
    return true;
}

template <int B>
bool ShRun(const ShGatherParams* p, int32_t* elapsed, const char* name, bool (*plain)(const ShGatherParams*),
           bool (*fast)(const ShGatherParams*))
{
    // Taken before the checks, so the reported time includes validation and input matching.
    const uint64_t start = ReadPerformanceCounter();
    KernelProfileScope profile;
    if (!p || !p->lightingData)
    {
        LightingReport(ReportSeverity::Error, kernel_texts::kShGatherNoData, name);
        return false;
    }
    // Four coefficients accept either output or both; nine require the coefficient output and
    // refuse the byte output.
    if (B == 4 ? (!p->coefficientOutputs && !p->byteOutputs) : (!p->coefficientOutputs || p->byteOutputs))
    {
        LightingReport(ReportSeverity::Error,
                       B == 4 ? kernel_texts::kShGatherOutputsL1 : kernel_texts::kShGatherOutputsL2, name);
        return false;
    }
    uint8_t* section = p->lightingData->a.payload;
    if (!section)
    {
        LightingReport(ReportSeverity::Error, kernel_texts::kShGatherNoSection, name);
        return false;
    }
    // The version is tested before anything else in the section is used, since the offsets
    // computed later depend on its layout.
    const uint32_t version = reinterpret_cast<const ShSectionHeader*>(section)->version;
    if (version != entry_data::kSectionVersion)
    {
        LightingReport(ReportSeverity::Error, kernel_texts::kShGatherVersion, name, version);
        return false;
    }
    // The weights hold B bytes per item, so a different stored count would make the kernel step
    // through them wrongly.
    if (p->lightingData->coefficientsPerChannel != B)
    {
        LightingReport(ReportSeverity::Error, kernel_texts::kShGatherCoefficients, name,
                       p->lightingData->coefficientsPerChannel, B);
        return false;
    }
    if (!ResolveGatherInputs(section, p, name))
        return false;
    const bool result = p->lightingData->a.blockVariant != 0 ? fast(p) : plain(p);
    const uint64_t frequency = ReadPerformanceFrequency();
    // A zero frequency gives 0 instead of a division by zero. 25000 ticks at 10000000 per second
    // give 2500 microseconds.
    const double time = (frequency ? double(ReadPerformanceCounter() - start) / double(frequency) : 0.0) *
                        sh_gather::kTimeUnit;
    // Written even if the kernel returned false, but left untouched when a check above refused the
    // run.
    if (elapsed)
        *elapsed = time > sh_gather::kTimeLimit ? -1 : int32_t(time + 0.5);
    return result;
}
} // namespace

bool GatherShL1(const ShGatherParams* params)
{
    return ShGatherPlain<4>(params);
}

bool GatherShL2(const ShGatherParams* params)
{
    return ShGatherPlain<9>(params);
}

bool RunShGatherL1(const ShGatherParams* params, int32_t* elapsed)
{
    return ShRun<4>(params, elapsed, "RunShGatherL1", GatherShL1, GatherShL1Fast);
}

bool RunShGatherL2(const ShGatherParams* params, int32_t* elapsed)
{
    return ShRun<9>(params, elapsed, "RunShGatherL2", GatherShL2, GatherShL2Fast);
}
