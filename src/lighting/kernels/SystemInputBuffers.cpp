/*
 * Fills the albedo and emission input buffers of a system from a texture and a table of material
 * colours. A full computation averages texture samples and constant colours per texel with the
 * weights of the sampling block; a cheaper update swaps old constant colours for new ones inside
 * the already encoded texels. The flags in the colour table tie the two together: a new table
 * demands the full computation, which clears the flags, and the update refuses to run before that.
 * Groups and samples lie in the sampling block as flat runs in texel order, so code that walks
 * them has to keep running indices in step across texels. The entries taking SystemInputData check
 * the input and the matching counts, then call the entries of the same name that take raw sampling
 * data.
 */
#include "lighting/kernels/SystemInputBuffers.h"

#include "lighting/kernels/KernelTexts.h"
#include "lighting/kernels/OutputTexelEncoding.h"
#include "lighting/kernels/RuntimeChecks.h"
#include "lighting/kernels/TexelCodecs.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/data/SystemInputBlocks.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace system_input_detail
{
using lighting_kernels::kAlbedoByteRangeR8;
using lighting_kernels::kByteScaleB8;
using lighting_kernels::kEmissionMaxME;

// The sampling block's tables, read in place.
struct SamplingTables
{
    // A copy, so the fields can be read whatever the alignment of the block; the tables themselves
    // stay in the block and are reached through base.
    InputSamplingHeader header;
    const uint8_t* base;

    explicit SamplingTables(const void* block) : base(static_cast<const uint8_t*>(block))
    {
        std::memcpy(&header, block, sizeof(header));
    }
    // The offset counts bytes from the block start while the index counts 16-bit values. Nothing
    // is bounds-checked here: callers rely on CheckInputSamplingData having accepted the block.
    uint16_t U16(uint32_t offset, uint32_t index) const
    {
        uint16_t value;
        std::memcpy(&value, base + offset + size_t(index) * 2, 2);
        return value;
    }
    uint16_t GroupCount(uint32_t texel) const { return U16(header.groupCountOffset, texel); }
    // The group table holds pairs of weight and colour entry index, 4 bytes per group: group 3 has
    // its weight at value 6 and its entry at value 7. The coordinate table pairs x and y the same
    // way.
    uint16_t GroupWeight(uint32_t group) const { return U16(header.groupTableOffset, group * 2); }
    uint16_t GroupEntry(uint32_t group) const { return U16(header.groupTableOffset, group * 2 + 1); }
    uint16_t SampleX(uint32_t sample) const { return U16(header.coordinateOffset, sample * 2); }
    uint16_t SampleY(uint32_t sample) const { return U16(header.coordinateOffset, sample * 2 + 1); }
    uint16_t SampleWeight(uint32_t sample) const { return U16(header.weightOffset, sample); }
};

// The sum is taken in 64 bits, so an offset near the top of the 32-bit range cannot wrap round to
// a small end position. An offset inside the header is refused even for an empty table.
bool TableFits(uint32_t offset, uint64_t bytes, uint32_t byteSize)
{
    return offset >= kInputSamplingHeaderBytes && uint64_t(offset) + bytes <= byteSize;
}

InputColourTableHeader& TableHeader(void* table)
{
    return *static_cast<InputColourTableHeader*>(table);
}

InputColourEntry* AlbedoEntries(void* table)
{
    return reinterpret_cast<InputColourEntry*>(static_cast<uint8_t*>(table) + kInputColourTableHeaderBytes);
}

// The position comes from the table header, so InitMaterialColours must have run on this memory
// first.
InputColourEntry* EmissionEntries(void* table)
{
    return reinterpret_cast<InputColourEntry*>(static_cast<uint8_t*>(table) +
                                               TableHeader(table).emissionOffset);
}

uint8_t* Texels(void* buffer)
{
    return static_cast<uint8_t*>(buffer) + kInputBufferHeaderBytes;
}

__m128 LoadColour(const float colour[4])
{
    return _mm_loadu_ps(colour);
}

// Albedo: square-root encoded colour bytes, linear alpha, rounded, capped.
void EncodeAlbedo(__m128 colour, uint8_t* texel)
{
    alignas(16) float v[4];
    // The maximum with zero comes before the square root, which would give NaN for a negative
    // channel. With zero as the second operand, a NaN channel becomes zero as well.
    _mm_store_ps(v, _mm_max_ps(colour, _mm_setzero_ps()));
    for (int32_t c = 0; c < 4; ++c)
    {
        const float channel = c < 3 ? std::sqrt(v[c]) : v[c];
        // Adding 0.5 before the truncating cast rounds to nearest. A channel of 1 would reach the
        // range plus 0.5, and larger ones more, so the minimum keeps the value within a byte.
        texel[c] = uint8_t(std::min(channel * kAlbedoByteRangeR8 + 0.5f, kAlbedoByteRangeR8));
    }
}

__m128 DecodeAlbedo(const uint8_t* texel)
{
    alignas(16) float v[4];
    for (int32_t c = 0; c < 4; ++c)
    {
        // Squaring undoes the square root of the encoding, so sums are formed on linear colour.
        // The rounding to bytes is not recovered.
        const float channel = float(texel[c]) / kAlbedoByteRangeR8;
        v[c] = c < 3 ? channel * channel : channel;
    }
    return _mm_load_ps(v);
}

void EncodeEmission(__m128 colour, uint8_t* texel)
{
    // Negative and NaN channels become zero and large ones stop at the emission maximum before
    // they are packed to half floats.
    const __m128 clamped = _mm_min_ps(_mm_max_ps(colour, _mm_setzero_ps()), _mm_set1_ps(kEmissionMaxME));
    const uint64_t bits = texel_packing::PackHalf4(clamped);
    std::memcpy(texel, &bits, 8);
}

__m128 DecodeEmission(const uint8_t* texel)
{
    alignas(16) float v[4];
    for (int32_t c = 0; c < 4; ++c)
    {
        uint16_t half;
        // Copied bytewise because a texel pointer carries no alignment promise for 16-bit reads;
        // channel c lies at bytes 2c and 2c + 1.
        std::memcpy(&half, texel + 2 * c, 2);
        v[c] = HalfBitsToFloat(half);
    }
    return _mm_load_ps(v);
}

// rowPitch is in bytes and a texel takes 4 of them. With a pitch of 256, x = 3 and y = 2 give 4 *
// (3 + 512 / 4) = 524, which is two rows plus 12 bytes. The arithmetic is pointer-sized, so large
// textures do not overflow 32 bits.
const uint8_t* ViewTexel(const InputTextureView& view, int32_t x, int32_t y)
{
    return view.texels + 4 * (intptr_t(x) + (intptr_t(y) * view.rowPitch) / 4);
}

// The policy the Compute, Apply and Update templates are built on: texel size, entry array, flag
// word, texture read and encoding. A new kind has to offer the same static members. Encode and
// Decode must be inverses up to rounding, since Apply decodes a texel, changes it and encodes it
// again.
struct AlbedoKind
{
    static constexpr int32_t kTexelBytes = 4;
    static InputColourEntry* Entries(void* table) { return AlbedoEntries(table); }
    static uint32_t& Flags(void* table) { return TableHeader(table).albedoFlags; }
    static void Read(const InputTextureView& view, int32_t x, int32_t y, float out[4])
    {
        ReadAlbedoTexel(view, x, y, out);
    }
    static void Encode(__m128 colour, uint8_t* texel) { EncodeAlbedo(colour, texel); }
    static __m128 Decode(const uint8_t* texel) { return DecodeAlbedo(texel); }
};

struct EmissionKind
{
    // Four half floats; the size must agree with the one InitEmissionInputBuffer and
    // CreateEmissionInputBuffer reserve per texel.
    static constexpr int32_t kTexelBytes = 8;
    static InputColourEntry* Entries(void* table) { return EmissionEntries(table); }
    static uint32_t& Flags(void* table) { return TableHeader(table).emissionFlags; }
    static void Read(const InputTextureView& view, int32_t x, int32_t y, float out[4])
    {
        ReadEmissionTexel(view, x, y, out);
    }
    static void Encode(__m128 colour, uint8_t* texel) { EncodeEmission(colour, texel); }
    static __m128 Decode(const uint8_t* texel) { return DecodeEmission(texel); }
};

// Marks the current constant colours as the ones the buffer now contains. It has to run after the
// last texel: many groups may share an entry, and settling it earlier would make Apply see no
// change for the texels still to come.
template <class Kind> void SettleConstantEntries(void* table, uint32_t entryCount)
{
    InputColourEntry* entries = Kind::Entries(table);
    for (uint32_t i = 0; i < entryCount; ++i)
        if (entries[i].constant)
            std::memcpy(entries[i].previous, entries[i].current, sizeof(entries[i].current));
}

// The full computation. Each texel becomes the weighted mean of its groups, where a group gives
// either its constant colour or the texture samples assigned to it. Arguments are not checked
// here; the texture must already be known to cover the shifted sample coordinates.
template <class Kind>
bool Compute(void* table, const void* samplingData, const InputTextureView& view, int32_t level, void* buffer)
{
    const SamplingTables data(samplingData);
    const InputSamplingHeader& h = data.header;
    InputColourEntry* entries = Kind::Entries(table);
    uint8_t* out = Texels(buffer);
    // Both indices run on across texels and are not reset, because the tables store no start
    // position per texel.
    uint32_t sample = 0;
    uint32_t group = 0;
    for (uint32_t t = 0; t < h.texelCount; ++t, out += Kind::kTexelBytes)
    {
        const uint32_t groups = data.GroupCount(t);
        __m128 weightSum = _mm_setzero_ps();
        __m128 sampled = _mm_setzero_ps();
        __m128 constant = _mm_setzero_ps();
        for (uint32_t k = 0; k < groups; ++k, ++group)
        {
            const uint32_t total = data.GroupWeight(group);
            const InputColourEntry& entry = entries[data.GroupEntry(group)];
            __m128 d = _mm_setzero_ps();
            // The count bound keeps data whose weights fall short inside the
            // sample tables (the load-time check refuses such data anyway).
            uint32_t running = 0;
            // A group owns as many samples as it takes for their weights to reach its total: a
            // total of 100 with sample weights 60 and 40 takes two. A group of total 0 takes none.
            while (total > 0 && running < total && sample < h.sampleCount)
            {
                const uint32_t weight = data.SampleWeight(sample);
                // A constant entry needs no texture read, but its samples still have to be stepped
                // over below, or the next group would start on the wrong ones.
                if (!entry.constant)
                {
                    alignas(16) float texel[4];
                    // Coordinates are stored for the largest level and shifted down to the one
                    // supplied: x = 13 at level 2 reads column 3.
                    Kind::Read(view, data.SampleX(sample) >> level, data.SampleY(sample) >> level, texel);
                    d = _mm_add_ps(d, _mm_mul_ps(_mm_set1_ps(float(weight)), _mm_load_ps(texel)));
                }
                running += weight;
                ++sample;
            }
            const __m128 g = _mm_set1_ps(float(total));
            // The entry's colour counts with the full group weight, just as the group's samples
            // would together.
            if (entry.constant)
                constant = _mm_add_ps(constant, _mm_mul_ps(g, LoadColour(entry.current)));
            weightSum = _mm_add_ps(weightSum, g);
            sampled = _mm_add_ps(sampled, d);
        }
        const float s = _mm_cvtss_f32(weightSum);
        // A texel without groups, or with weights summing to 0, is written as zero instead of
        // dividing by zero. For example, a constant group of weight 300 and colour 0.2 beside a
        // sampled group of weight 100 averaging 0.6 gives (60 + 60) / 400 = 0.3.
        const __m128 colour =
            s != 0.0f ? _mm_mul_ps(_mm_add_ps(constant, sampled), _mm_set1_ps(1.0f / s)) : _mm_setzero_ps();
        Kind::Encode(colour, out);
    }
    SettleConstantEntries<Kind>(table, h.entryCount);
    // Clears the demand for a full computation along with pending constant changes, since the
    // constant colours have just gone into the texels too.
    Kind::Flags(table) = 0;
    return true;
}

// The update without a texture: it takes the previous share of each changed constant entry out of
// the texel and puts the current share in. The buffer must hold the result of Compute for the same
// table, or the subtraction removes light that was not there.
template <class Kind> bool Apply(void* table, const void* samplingData, void* buffer)
{
    const SamplingTables data(samplingData);
    const InputSamplingHeader& h = data.header;
    InputColourEntry* entries = Kind::Entries(table);
    uint8_t* out = Texels(buffer);
    // Advanced in the inner loop's header, so groups skipped by continue still count and the next
    // texel starts at its own first group.
    uint32_t group = 0;
    for (uint32_t t = 0; t < h.texelCount; ++t, out += Kind::kTexelBytes)
    {
        const uint32_t groups = data.GroupCount(t);
        __m128 current = _mm_setzero_ps();
        __m128 previous = _mm_setzero_ps();
        float weights = 0.0f;
        bool touched = false;
        for (uint32_t k = 0; k < groups; ++k, ++group)
        {
            const uint32_t total = data.GroupWeight(group);
            const InputColourEntry& entry = entries[data.GroupEntry(group)];
            // Added before the skip below, because the divisor has to cover all groups of the
            // texel, as in Compute, and not just the changed ones.
            weights += float(total);
            // An unchanged colour takes out what it puts in: the texel is
            // left as it is rather than decoded and rounded again.
            if (!entry.constant || std::memcmp(entry.current, entry.previous, sizeof(entry.current)) == 0)
                continue;
            const __m128 g = _mm_set1_ps(float(total));
            current = _mm_add_ps(current, _mm_mul_ps(g, LoadColour(entry.current)));
            previous = _mm_add_ps(previous, _mm_mul_ps(g, LoadColour(entry.previous)));
            touched = true;
        }
        if (!touched)
            continue;
        // Weights are whole numbers, so the lower bound of 1 matters just for a sum of 0, where it
        // prevents a division by zero.
        const __m128 scale = _mm_set1_ps(1.0f / std::max(weights, 1.0f));
        __m128 v = Kind::Decode(out);
        // With a total weight of 400, an entry of weight 300 going from 0.2 to 0.6 takes out 0.15
        // and puts in 0.45, so a texel of 0.3 becomes 0.6. Encoding loss can push the value
        // slightly below zero after the subtraction; it is clamped after the new share is added,
        // so that small error can still cancel.
        v = _mm_sub_ps(v, _mm_max_ps(_mm_mul_ps(previous, scale), _mm_setzero_ps()));
        v = _mm_add_ps(v, _mm_max_ps(_mm_mul_ps(current, scale), _mm_setzero_ps()));
        Kind::Encode(_mm_max_ps(v, _mm_setzero_ps()), out);
    }
    SettleConstantEntries<Kind>(table, h.entryCount);
    // Other flag bits stay set: this path reads no texture and so cannot satisfy a demand for a
    // full computation.
    Kind::Flags(table) &= ~kColourChangeConstant;
    return true;
}

// Chooses what a colour change needs from the flags of this kind. The comma expressions report
// first and then yield false.
template <class Kind> bool Update(void* table, const void* samplingData, void* buffer, const char* operation)
{
    if (!table)
        return LightingReport(ReportSeverity::Error, kernel_texts::kInputMissingArgument, operation,
                              "colour table"),
               false;
    if (!samplingData)
        return LightingReport(ReportSeverity::Error, kernel_texts::kInputMissingArgument, operation,
                              "system input"),
               false;
    if (!buffer)
        return LightingReport(ReportSeverity::Error, kernel_texts::kInputMissingArgument, operation,
                              "input buffer"),
               false;
    const uint32_t flags = Kind::Flags(table);
    // Tested before the constant flag, so with both set nothing is applied to texels that do not
    // yet match the table. The caller has to run the full computation from a texture first.
    if (flags & kColourChangeFullRequired)
        return LightingReport(ReportSeverity::Warning, kernel_texts::kInputFullComputationDue, operation),
               false;
    if (flags & kColourChangeConstant)
        return Apply<Kind>(table, samplingData, buffer);
    // No pending change: the buffer is already up to date, which counts as success.
    return true;
}

// The checks both entries share; 1 to compute, 0 for false, 2 for true.
int32_t CheckSetArguments(void* table, const void* samplingData, const InputTextureDescription* description,
                          void* buffer, const char* operation)
{
    // Names the first missing argument alone, in this order, so one call gives one report.
    const char* missing = !table          ? "colour table"
                          : !description  ? "texture"
                          : !buffer       ? "input buffer"
                          : !samplingData ? "system input"
                                          : nullptr;
    if (missing)
    {
        LightingReport(ReportSeverity::Error, kernel_texts::kInputMissingArgument, operation, missing);
        return 0;
    }
    InputSamplingHeader header;
    std::memcpy(&header, samplingData, sizeof(header));
    // Without samples there is no texture to read, so the caller returns true at once and leaves
    // both the buffer and the table's flags as they were.
    return header.sampleCount == 0 ? 2 : 1;
}

bool CoverageOrReport(const void* samplingData, const InputTextureView& view, int32_t level,
                      const char* operation)
{
    if (InputTextureCoversSamples(samplingData, view, level))
        return true;
    LightingReport(ReportSeverity::Error, kernel_texts::kInputTextureTooSmall, operation, view.width,
                   view.height, level);
    return false;
}

// The memory belongs to the caller and must hold the buffer header plus texelCount * texelBytes
// bytes. The same pointer comes back, or null when none was given.
void* InitBuffer(uint64_t idLow, uint64_t idHigh, uint32_t texelCount, void* memory, size_t texelBytes)
{
    if (!memory)
        return nullptr;
    InputBufferHeader header{};
    header.idLow = idLow;
    header.idHigh = idHigh;
    header.texelCount = texelCount;
    std::memcpy(memory, &header, sizeof(header));
    // Every zero encoding is all zero bits.
    std::memset(Texels(memory), 0, size_t(texelCount) * texelBytes);
    return memory;
}
} // namespace system_input_detail

// Proves that the walks in Compute and Apply stay inside the block. Table extents are checked
// first, then the group and sample runs are followed as Compute follows them.
bool CheckInputSamplingData(const void* block, uint32_t byteSize, InputSamplingBounds* bounds)
{
    using system_input_detail::TableFits;
    if (!block || byteSize < kInputSamplingHeaderBytes)
        return false;
    const system_input_detail::SamplingTables data(block);
    const InputSamplingHeader& h = data.header;
    // Group entries are 16-bit indices, so 65536 colour entries, numbered 0 to 65535, are the most
    // that can be addressed.
    if (h.entryCount > 0xFFFFu + 1u || !TableFits(h.keyTableOffset, uint64_t(h.entryCount) * 8, byteSize) ||
        !TableFits(h.groupCountOffset, uint64_t(h.texelCount) * 2, byteSize) ||
        !TableFits(h.coordinateOffset, uint64_t(h.sampleCount) * 4, byteSize) ||
        !TableFits(h.weightOffset, uint64_t(h.sampleCount) * 2, byteSize))
        return false;
    // The number of groups is not stored and has to be summed from the counts per texel. This can
    // happen only after the count table is known to fit, and the group table can be checked only
    // after this sum.
    uint64_t groups = 0;
    for (uint32_t t = 0; t < h.texelCount; ++t)
        groups += data.GroupCount(t);
    if (!TableFits(h.groupTableOffset, groups * 4, byteSize))
        return false;
    InputSamplingBounds found;
    // The cast loses nothing: 4 bytes per group fitted into a 32-bit size, so the count is below
    // 2^30.
    found.groupCount = uint32_t(groups);
    uint32_t sample = 0;
    for (uint32_t group = 0; group < groups; ++group)
    {
        if (data.GroupEntry(group) >= h.entryCount)
            return false;
        const uint32_t total = data.GroupWeight(group);
        uint32_t running = 0;
        // Samples of weight 0 are used up without bringing the total closer; the sample count ends
        // the walk in that case. Samples left over after the last group are accepted.
        while (total > 0 && running < total)
        {
            if (sample >= h.sampleCount)
                return false;
            running += data.SampleWeight(sample);
            ++sample;
        }
    }
    // Every coordinate of the table, as the entries' texture check reads them.
    for (uint32_t s = 0; s < h.sampleCount; ++s)
    {
        found.maxX = std::max<uint32_t>(found.maxX, data.SampleX(s));
        found.maxY = std::max<uint32_t>(found.maxY, data.SampleY(s));
    }
    // Optional, and written on success only, so a refused block leaves the caller's bounds
    // untouched.
    if (bounds)
        *bounds = found;
    return true;
}

// Lays out a header and three arrays in the caller's memory: 48 bytes per entry for albedo, 48 for
// emission and 16 for the third, 112 in all. With 10 entries, emission starts 480 bytes and the
// third array 960 bytes after the header, and 1120 bytes are cleared.
void* InitMaterialColours(const void* samplingData, void* memory)
{
    if (!memory)
        return nullptr;
    uint32_t entries = 0;
    // The entry count is taken from the first four bytes of the sampling data, so it has to remain
    // the leading header field. Without sampling data the table is empty.
    if (samplingData)
        std::memcpy(&entries, samplingData, sizeof(entries));
    InputColourTableHeader header{};
    header.entryCount = entries;
    header.emissionOffset = 48 * entries + kInputColourTableHeaderBytes;
    header.thirdOffset = 96 * entries + kInputColourTableHeaderBytes;
    // No buffer has been computed from this table yet, so the colour updates refuse until a full
    // computation clears the flag of their kind.
    header.albedoFlags = kColourChangeFullRequired;
    header.emissionFlags = kColourChangeFullRequired;
    header.thirdFlags = kColourChangeFullRequired;
    std::memcpy(memory, &header, sizeof(header));
    // Zeroed entries are not constant, so at first all of them take their colour from the texture.
    std::memset(static_cast<uint8_t*>(memory) + kInputColourTableHeaderBytes, 0, size_t(112) * entries);
    return memory;
}

void* InitAlbedoInputBuffer(uint64_t idLow, uint64_t idHigh, uint32_t texelCount, void* memory)
{
    // The texel size must equal AlbedoKind::kTexelBytes, as Compute and Apply step through the
    // buffer by it.
    return system_input_detail::InitBuffer(idLow, idHigh, texelCount, memory, 4);
}

void* InitEmissionInputBuffer(uint64_t idLow, uint64_t idHigh, uint32_t texelCount, void* memory)
{
    return system_input_detail::InitBuffer(idLow, idHigh, texelCount, memory, 8);
}

void* InitInputByteBuffer(uint64_t idLow, uint64_t idHigh, uint32_t texelCount, void* memory)
{
    return system_input_detail::InitBuffer(idLow, idHigh, texelCount, memory, 1);
}

// Clears the texels and keeps the header. The colour table is not involved, so its previous
// colours and flags no longer describe this buffer; a full computation brings them together again.
void FillAlbedoInputZero(void* buffer)
{
    if (buffer)
        std::memset(system_input_detail::Texels(buffer), 0,
                    size_t(4) * static_cast<InputBufferHeader*>(buffer)->texelCount);
}

void FillEmissionInputZero(void* buffer)
{
    if (buffer)
        std::memset(system_input_detail::Texels(buffer), 0,
                    size_t(8) * static_cast<InputBufferHeader*>(buffer)->texelCount);
}

void ReadAlbedoTexel(const InputTextureView& view, int32_t x, int32_t y, float out[4])
{
    const uint8_t* texel = system_input_detail::ViewTexel(view, x, y);
    // Red sits in byte 0 for channel order 1 and in byte 2 otherwise. Blue takes the other place
    // through 2 - first; green and alpha do not move.
    const int32_t first = view.channelOrder == 1 ? 0 : 2;
    const float r = texel[first] * lighting_kernels::kByteScaleB8;
    const float g = texel[1] * lighting_kernels::kByteScaleB8;
    const float b = texel[2 - first] * lighting_kernels::kByteScaleB8;
    // Colour bytes are squared to linear values, matching the square root of EncodeAlbedo, while
    // alpha is used as it is.
    out[0] = r * r;
    out[1] = g * g;
    out[2] = b * b;
    out[3] = texel[3] * lighting_kernels::kByteScaleB8;
}

void ReadEmissionTexel(const InputTextureView& view, int32_t x, int32_t y, float out[4])
{
    const uint8_t* texel = system_input_detail::ViewTexel(view, x, y);
    const int32_t first = view.channelOrder == 1 ? 0 : 2;
    // Alpha acts as a shared multiplier that lifts the colour above the byte range. Where the
    // scaled colour byte is 1 and the scaled alpha 0.5, a multiplier scale of 8 gives 4. Colour is
    // not squared here, unlike albedo.
    const float m = (texel[3] * lighting_kernels::kByteScaleB8) * view.multiplierScale;
    out[0] = texel[first] * lighting_kernels::kByteScaleB8 * m;
    out[1] = texel[1] * lighting_kernels::kByteScaleB8 * m;
    out[2] = texel[2 - first] * lighting_kernels::kByteScaleB8 * m;
    // Alpha was spent as the multiplier, so the result carries a plain 1.
    out[3] = 1.0f;
}

// Tells whether all shifted sample coordinates fall inside the view, whose width and height are
// those of the supplied level. Compute reads texels unchecked and depends on this answer.
bool InputTextureCoversSamples(const void* samplingData, const InputTextureView& view, int32_t level)
{
    // Coordinates have 16 bits, so 15 is the last shift that can leave any of them non-zero.
    if (!samplingData || level < 0 || level > 15)
        return false;
    const system_input_detail::SamplingTables data(samplingData);
    // With nothing to read, even a view without texels is enough.
    if (data.header.sampleCount == 0)
        return true;
    // Also refuses a negative pitch, since the width is known to be positive by then.
    if (!view.texels || view.width <= 0 || view.height <= 0 || view.rowPitch < 4 * view.width)
        return false;
    uint32_t maxX = 0;
    uint32_t maxY = 0;
    for (uint32_t s = 0; s < data.header.sampleCount; ++s)
    {
        maxX = std::max<uint32_t>(maxX, data.SampleX(s));
        maxY = std::max<uint32_t>(maxY, data.SampleY(s));
    }
    // Shifting keeps the order of values, so testing the largest coordinate covers the others. A
    // maximum of 1023 at level 2 becomes 255 and needs a width of at least 256.
    return (maxX >> level) < uint32_t(view.width) && (maxY >> level) < uint32_t(view.height);
}

// Runs the full computation without checking pointers or coverage; SetAlbedoInputFromTexture does
// both before calling it.
bool ComputeAlbedoInput(void* colourTable, const void* samplingData, const InputTextureView& view,
                        int32_t level, void* albedoBuffer)
{
    return system_input_detail::Compute<system_input_detail::AlbedoKind>(colourTable, samplingData, view,
                                                                         level, albedoBuffer);
}

bool ComputeEmissionInput(void* colourTable, const void* samplingData, const InputTextureView& view,
                          int32_t level, void* emissionBuffer)
{
    return system_input_detail::Compute<system_input_detail::EmissionKind>(colourTable, samplingData, view,
                                                                           level, emissionBuffer);
}

// Applies constant changes without looking at the flags. UpdateAlbedoInputColours is the form that
// first makes sure no full computation is due.
bool ApplyAlbedoColours(void* colourTable, const void* samplingData, void* albedoBuffer)
{
    return system_input_detail::Apply<system_input_detail::AlbedoKind>(colourTable, samplingData,
                                                                       albedoBuffer);
}

bool ApplyEmissionColours(void* colourTable, const void* samplingData, void* emissionBuffer)
{
    return system_input_detail::Apply<system_input_detail::EmissionKind>(colourTable, samplingData,
                                                                         emissionBuffer);
}

bool SetAlbedoInputFromTexture(void* colourTable, const void* samplingData,
                               const InputTextureDescription* description, int32_t level, void* albedoBuffer)
{
    constexpr const char* kOperation = "SetAlbedoInputFromTexture";
    const int32_t step = system_input_detail::CheckSetArguments(colourTable, samplingData, description,
                                                                albedoBuffer, kOperation);
    // 1 means carry on, 2 means there is nothing to sample and the call succeeds, 0 means a
    // failure already reported.
    if (step != 1)
        return step == 2;
    // Red comes first in the description's texels, hence channel order 1. The trailing multiplier
    // scale is not read for albedo.
    const InputTextureView view{
        description->texels, description->width, description->height, description->rowPitch, 1, 1.0f};
    if (!system_input_detail::CoverageOrReport(samplingData, view, level, kOperation))
        return false;
    return ComputeAlbedoInput(colourTable, samplingData, view, level, albedoBuffer);
}

bool SetEmissionInputFromTexture(void* colourTable, const void* samplingData,
                                 const InputTextureDescription* description, float range, int32_t level,
                                 void* emissionBuffer)
{
    constexpr const char* kOperation = "SetEmissionInputFromTexture";
    const int32_t step = system_input_detail::CheckSetArguments(colourTable, samplingData, description,
                                                                emissionBuffer, kOperation);
    if (step != 1)
        return step == 2;
    // Written as a negated comparison so that NaN is refused along with zero and negative ranges.
    // It comes after the step test, so a system without samples succeeds whatever the range.
    if (!(range > 0.0f))
    {
        LightingReport(ReportSeverity::Error, kernel_texts::kInputEmissionRange, kOperation, double(range));
        return false;
    }
    // For ordinary values the multiplier scale comes out as the range itself, up to float
    // rounding, so full alpha stands for emission up to that range.
    const InputTextureView view{
        description->texels,  description->width, description->height, description->rowPitch, 1,
        1.0f / (1.0f / range)};
    if (!system_input_detail::CoverageOrReport(samplingData, view, level, kOperation))
        return false;
    return ComputeEmissionInput(colourTable, samplingData, view, level, emissionBuffer);
}

bool UpdateAlbedoInputColours(void* colourTable, const void* samplingData, void* albedoBuffer)
{
    return system_input_detail::Update<system_input_detail::AlbedoKind>(
        colourTable, samplingData, albedoBuffer, "UpdateAlbedoInputColours");
}

bool UpdateEmissionInputColours(void* colourTable, const void* samplingData, void* emissionBuffer)
{
    return system_input_detail::Update<system_input_detail::EmissionKind>(
        colourTable, samplingData, emissionBuffer, "UpdateEmissionInputColours");
}

namespace system_input_forms_detail
{
// The header size is compared as a signed number, so a block with a negative size counts as too
// short instead of as a huge one.
const void* InputBlockData(const DataBlockRef& block, uint32_t headerBytes)
{
    return block.data && block.byteSize >= int32_t(headerBytes) ? block.data : nullptr;
}

InputSamplingHeader SamplingHeaderOf(const void* samplingData)
{
    InputSamplingHeader header;
    std::memcpy(&header, samplingData, sizeof(header));
    return header;
}

// The input (validated) and its sampling data; null after one report.
const void* ResolveSampling(const SystemInputData* input, const char* operation)
{
    if (!input)
    {
        LightingReport(ReportSeverity::Error, kernel_texts::kInputMissingArgument, operation, "system input");
        return nullptr;
    }
    // The input has to pass this check before its sampling block is looked up below.
    if (!CheckSystemInput(input, operation))
        return nullptr;
    const void* sampling = GetInputSamplingData(input);
    if (!sampling)
        LightingReport(ReportSeverity::Error, kernel_texts::kInputMissingArgument, operation, "sampling data");
    return sampling;
}

// A table or buffer made for other counts than the sampling data's would be
// read and written past its end.
bool TableMatches(const void* colourTable, const void* sampling, const char* operation)
{
    // Group entries index the table directly, so a table with fewer entries than the sampling data
    // names would be overrun by Compute and Apply.
    const uint32_t held = static_cast<const InputColourTableHeader*>(colourTable)->entryCount;
    const uint32_t wanted = SamplingHeaderOf(sampling).entryCount;
    if (held == wanted)
        return true;
    LightingReport(ReportSeverity::Error, kernel_texts::kInputLayoutMismatch, operation, "colour table", held,
                   "entries", wanted);
    return false;
}

bool BufferMatches(const void* buffer, const void* sampling, const char* operation)
{
    const uint32_t held = static_cast<const InputBufferHeader*>(buffer)->texelCount;
    const uint32_t wanted = SamplingHeaderOf(sampling).texelCount;
    if (held == wanted)
        return true;
    LightingReport(ReportSeverity::Error, kernel_texts::kInputLayoutMismatch, operation, "input buffer", held,
                   "texels", wanted);
    return false;
}

bool ReportMissing(const char* operation, const char* what)
{
    LightingReport(ReportSeverity::Error, kernel_texts::kInputMissingArgument, operation, what);
    return false;
}

// The set entries' checks before the block form runs; the sampling data or null.
const void* CheckSetForm(void* table, const SystemInputData* input, const InputTextureDescription* description,
                         void* buffer, const char* operation)
{
    // The pointers are tested before the matches below, which read the headers of the table and
    // the buffer.
    if (!table || !description || !buffer)
    {
        ReportMissing(operation, !table ? "colour table" : !description ? "texture" : "input buffer");
        return nullptr;
    }
    const void* sampling = ResolveSampling(input, operation);
    // The tests stop at the first failure, so a mismatch of the table is not followed by a second
    // report about the buffer.
    if (!sampling || !TableMatches(table, sampling, operation) || !BufferMatches(buffer, sampling, operation))
        return nullptr;
    return sampling;
}

const void* CheckUpdateForm(void* table, const SystemInputData* input, void* buffer, const char* operation)
{
    if (!table)
        return ReportMissing(operation, "colour table"), nullptr;
    const void* sampling = ResolveSampling(input, operation);
    if (!sampling)
        return nullptr;
    if (!buffer)
        return ReportMissing(operation, "input buffer"), nullptr;
    // Both headers are read here, hence the null checks on table and buffer above.
    if (!TableMatches(table, sampling, operation) || !BufferMatches(buffer, sampling, operation))
        return nullptr;
    return sampling;
}

// A null core or null memory gives null without a message. The texel count comes from
// InputPointCount and must equal the texelCount of the sampling data, or BufferMatches refuses the
// buffer later.
void* CreateBuffer(const SystemInputData* core, void* memory, const char* operation, size_t texelBytes)
{
    if (!core || !memory || !CheckSystemInput(core, operation))
        return nullptr;
    return system_input_detail::InitBuffer(core->id.first, core->id.second, InputPointCount(*core), memory,
                                           texelBytes);
}
} // namespace system_input_forms_detail

// Gives null for a null input, for an input without a sampling block and for a block shorter than
// its header. The tables inside are not examined here; that is the work of CheckInputSamplingData.
const void* GetInputSamplingData(const SystemInputData* input)
{
    const DataBlockRef* block = input ? InputSamplingBlock(*input) : nullptr;
    return block ? system_input_forms_detail::InputBlockData(*block, kInputSamplingHeaderBytes) : nullptr;
}

void* CreateAlbedoInputBuffer(const SystemInputData* core, void* memory)
{
    return system_input_forms_detail::CreateBuffer(core, memory, "CreateAlbedoInputBuffer", 4);
}

void* CreateEmissionInputBuffer(const SystemInputData* core, void* memory)
{
    return system_input_forms_detail::CreateBuffer(core, memory, "CreateEmissionInputBuffer", 8);
}

// One byte per input point, cleared to zero, behind the same header as the colour buffers.
void* CreateInputByteBuffer(const SystemInputData* core, void* memory)
{
    return system_input_forms_detail::CreateBuffer(core, memory, "CreateInputByteBuffer", 1);
}

bool SetAlbedoInputFromTexture(void* colourTable, const SystemInputData* input,
                               const InputTextureDescription* description, int32_t level, void* albedoBuffer)
{
    const void* sampling = system_input_forms_detail::CheckSetForm(colourTable, input, description, albedoBuffer,
                                                                   "SetAlbedoInputFromTexture");
    // sampling is a const void*, so overload resolution picks the raw form and not this function
    // again. That form repeats the null checks and adds the coverage test.
    return sampling && SetAlbedoInputFromTexture(colourTable, sampling, description, level, albedoBuffer);
}

bool SetEmissionInputFromTexture(void* colourTable, const SystemInputData* input,
                                 const InputTextureDescription* description, float range, int32_t level,
                                 void* emissionBuffer)
{
    const void* sampling = system_input_forms_detail::CheckSetForm(colourTable, input, description,
                                                                   emissionBuffer, "SetEmissionInputFromTexture");
    return sampling &&
           SetEmissionInputFromTexture(colourTable, sampling, description, range, level, emissionBuffer);
}

// Needs no texture: it succeeds without touching the buffer when no colour change is flagged, and
// fails with a warning while a full computation is due.
bool UpdateAlbedoInputColours(void* colourTable, const SystemInputData* input, void* albedoBuffer)
{
    const void* sampling = system_input_forms_detail::CheckUpdateForm(colourTable, input, albedoBuffer,
                                                                      "UpdateAlbedoInputColours");
    return sampling && UpdateAlbedoInputColours(colourTable, sampling, albedoBuffer);
}

bool UpdateEmissionInputColours(void* colourTable, const SystemInputData* input, void* emissionBuffer)
{
    const void* sampling = system_input_forms_detail::CheckUpdateForm(colourTable, input, emissionBuffer,
                                                                      "UpdateEmissionInputColours");
    // Reached only with matching entry and texel counts; the raw form then decides from the
    // emission flags, which are separate from the albedo ones.
    return sampling && UpdateEmissionInputColours(colourTable, sampling, emissionBuffer);
}
