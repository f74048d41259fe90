/*
 * Lays out, clears, reads and writes lighting buffers, which are a 32-byte header followed by
 * entries of four floats or four halves. The header's texelFormat gives the entry stride, and
 * entry counts, ranges, reads and writes are all derived from it. The Create functions check
 * arguments and sizes and then hand over to Init functions that check neither, so an Init call
 * needs sizes that are already known to fit. Half entries go through one process-wide switch that
 * selects F16C instructions or a plain SSE conversion. The rest decodes sample points from a
 * system's data block, matches buffers to the ids in an input table and hashes an input list to
 * detect changes.
 */
#include "lighting/kernels/LightingBuffers.h"

#include "core/system/SystemInfo.h"
#include "lighting/kernels/RuntimeChecks.h"
#include "lighting/kernels/TextureGather.h"
#include "lighting/runtime/base/LightingByteOrder.h"
#include "lighting/runtime/base/LightingHashRounds.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingThread.h"

#include <immintrin.h>

#include <atomic>
#include <cstring>

namespace lighting_buffers_detail
{
constexpr uint32_t kHashSeed = 0xFAFAFAFAu;
constexpr uint64_t kAvxStateBits = 0x6;

// Saturates every non-NaN magnitude beyond the largest finite half; min and
// max give their second operand for NaN, so NaN passes unchanged.
inline __m128 SaturateForHalf(__m128 value)
{
    return _mm_max_ps(_mm_set1_ps(-65504.0f), _mm_min_ps(_mm_set1_ps(65504.0f), value));
}

// Four saturated floats to halves in the low 16 bits of each lane: nearest
// even, subnormals through a magic addition, NaN quiet with the top of its
// payload (what F16C gives).
inline __m128i PortableFloatsToHalves(__m128 value)
{
    // Saturation comes first, so the rounding below has no finite value that could carry into the
    // half infinity pattern: 65504 is 0x477FE000, whose 13 dropped bits are zero.
    const __m128i bits = _mm_castps_si128(SaturateForHalf(value));
    const __m128i sign = _mm_and_si128(bits, _mm_set1_epi32(int32_t(0x80000000u)));
    // With the sign removed, the bit patterns order like the magnitudes, which is what lets the
    // signed integer compares below pick the cases.
    const __m128i f = _mm_xor_si128(bits, sign);
    const __m128i nan = _mm_cmpgt_epi32(f, _mm_set1_epi32(0x7F800000));
    const __m128i nanHalf =
        _mm_or_si128(_mm_set1_epi32(0x7E00), _mm_and_si128(_mm_srli_epi32(f, 13), _mm_set1_epi32(0x3FF)));
    // This is the bit pattern of 0.5f. Floats in [0.5, 1) are 2^-24 apart, exactly the step of
    // subnormal halves, so adding 0.5 makes the addition itself round to that step. Subtracting
    // the pattern as an integer then leaves the step count: 3 x 2^-24 gives 0x3F000003, and 3
    // remains. It relies on the round-to-nearest mode.
    const __m128i denormalMagic = _mm_set1_epi32(((127 - 15) + (23 - 10) + 1) << 23);
    // 113 << 23 is 2^-14, the smallest normal half. Zero falls on this side too and comes out as
    // 0.
    const __m128i small = _mm_cmpgt_epi32(_mm_set1_epi32(113 << 23), f);
    const __m128i denormal = _mm_sub_epi32(
        _mm_castps_si128(_mm_add_ps(_mm_castsi128_ps(f), _mm_castsi128_ps(denormalMagic))), denormalMagic);
    const __m128i odd = _mm_and_si128(_mm_srli_epi32(f, 13), _mm_set1_epi32(1));
    // Moves the exponent bias from 127 to 15 and rounds in one addition. Adding 0xFFF carries out
    // of the 13 dropped bits when they exceed one half of a step; the odd bit adds the missing 1
    // on an exact tie, so ties go to even. 1.0f, 0x3F800000, becomes 0x07800FFF and shifts down to
    // 0x3C00.
    const __m128i rounded =
        _mm_add_epi32(_mm_add_epi32(f, _mm_set1_epi32(int32_t(uint32_t(15 - 127) << 23) + 0xFFF)), odd);
    const __m128i normal = _mm_srli_epi32(rounded, 13);
    __m128i result = _mm_or_si128(_mm_and_si128(small, denormal), _mm_andnot_si128(small, normal));
    // NaN is merged last because the normal path has computed a meaningless value in those lanes.
    result = _mm_or_si128(_mm_and_si128(nan, nanHalf), _mm_andnot_si128(nan, result));
    return _mm_or_si128(result, _mm_srli_epi32(sign, 16));
}

// Halves in the low 16 bits of each lane to floats, exactly and without
// float subnormals on the way (the kernels may run with denormals as zero).
inline __m128 PortableHalvesToFloats(__m128i halves)
{
    const __m128i sign = _mm_slli_epi32(_mm_and_si128(halves, _mm_set1_epi32(0x8000)), 16);
    const __m128i magnitude = _mm_and_si128(halves, _mm_set1_epi32(0x7FFF));
    const __m128i subnormal = _mm_cmpgt_epi32(_mm_set1_epi32(0x400), magnitude);
    const __m128i special = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x7BFF));
    // Treats the magnitude as an integer count of 2^-24 steps. Even one step is a normal float, so
    // a denormals-as-zero mode cannot drop it, and zero stays zero.
    const __m128 small = _mm_mul_ps(_mm_cvtepi32_ps(magnitude), _mm_set1_ps(1.0f / 16777216.0f));
    // Shifts the mantissa into place and raises the bias by 112: 0x3C00 becomes 0x07800000 and
    // then 0x3F800000, which is 1.0f.
    const __m128i normal = _mm_add_epi32(_mm_slli_epi32(magnitude, 13), _mm_set1_epi32(112 << 23));
    // NaNs come back quiet, as F16C gives them.
    const __m128i quiet =
        _mm_and_si128(_mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x7C00)), _mm_set1_epi32(0x400000));
    // Forcing all exponent bits on turns 0x7C00 into 0x7F800000, infinity, and keeps the payload
    // bits of a NaN.
    const __m128i inf =
        _mm_or_si128(_mm_or_si128(_mm_slli_epi32(magnitude, 13), _mm_set1_epi32(0x7F800000)), quiet);
    __m128i result = _mm_or_si128(_mm_and_si128(special, inf), _mm_andnot_si128(special, normal));
    result =
        _mm_or_si128(_mm_and_si128(subnormal, _mm_castps_si128(small)), _mm_andnot_si128(subnormal, result));
    return _mm_castsi128_ps(_mm_or_si128(result, sign));
}

inline __m128 PortableLoad4(const uint16_t* p)
{
    return PortableHalvesToFloats(
        _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128()));
}

inline void PortableStore4(uint16_t* p, __m128 value)
{
    const __m128i h = PortableFloatsToHalves(value);
    // Sign-extended so the saturating pack keeps every 16-bit pattern.
    const __m128i s = _mm_srai_epi32(_mm_slli_epi32(h, 16), 16);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(s, s));
}

// Counts are in entries of four components, so source and destination hold 4 x entryCount values.
// The loads and stores need no alignment.
void PortableEncode(const float* source, uint16_t* destination, int32_t entryCount)
{
    for (int32_t i = 0; i < entryCount; ++i)
        PortableStore4(destination + size_t(i) * 4, _mm_loadu_ps(source + size_t(i) * 4));
}

void PortableDecode(const uint16_t* source, float* destination, int32_t entryCount)
{
    for (int32_t i = 0; i < entryCount; ++i)
        _mm_storeu_ps(destination + size_t(i) * 4, PortableLoad4(source + size_t(i) * 4));
}

#pragma GCC push_options
#pragma GCC target("f16c")
// Built with F16C enabled for this function alone, so it may run only on a processor that passes
// ProcessorHasF16c; EncodeHalfEntries goes through the switch for that reason.
void F16cEncode(const float* source, uint16_t* destination, int32_t entryCount)
{
    int32_t i = 0;
    for (; i + 2 <= entryCount; i += 2)
    {
        const __m256 v = _mm256_loadu_ps(source + size_t(i) * 4);
        // The same operand order as SaturateForHalf, so NaN passes through here as well. Without
        // the clamp the conversion would turn large values into infinity, and the two paths would
        // disagree.
        const __m256 s = _mm256_max_ps(_mm256_set1_ps(-65504.0f), _mm256_min_ps(_mm256_set1_ps(65504.0f), v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + size_t(i) * 4),
                         _mm256_cvtps_ph(s, _MM_FROUND_TO_NEAREST_INT));
    }
    // Takes the last entry of an odd count with 128-bit registers, so nothing past the end is read
    // or written: five entries are two pairs and this one.
    for (; i < entryCount; ++i)
        _mm_storel_epi64(
            reinterpret_cast<__m128i*>(destination + size_t(i) * 4),
            _mm_cvtps_ph(SaturateForHalf(_mm_loadu_ps(source + size_t(i) * 4)), _MM_FROUND_TO_NEAREST_INT));
    // Clears the upper register halves before returning to SSE code, which can otherwise run
    // slower on some processors.
    _mm256_zeroupper();
}

// The counterpart of F16cEncode under the same processor condition. One 16-byte load holds two
// half entries and widens to 32 bytes; an odd last entry loads 8 bytes.
void F16cDecode(const uint16_t* source, float* destination, int32_t entryCount)
{
    int32_t i = 0;
    for (; i + 2 <= entryCount; i += 2)
        _mm256_storeu_ps(
            destination + size_t(i) * 4,
            _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + size_t(i) * 4))));
    for (; i < entryCount; ++i)
        _mm_storeu_ps(
            destination + size_t(i) * 4,
            _mm_cvtph_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + size_t(i) * 4))));
    _mm256_zeroupper();
}
#pragma GCC pop_options

// F16C's instructions are VEX-encoded: the system must also save the AVX
// state (XCR0 bits 1 and 2), which the feature bit alone does not say.
bool ProcessorHasF16c()
{
    // Evaluated once and then kept. XCR0 is read only after the feature bit has been found set.
    static const bool has =
        (QueryProcessorFeatures() & kLightingCpuF16c) != 0 && (ReadXcr0() & kAvxStateBits) == kAvxStateBits;
    return has;
}

std::atomic<bool>& F16cSwitch()
{
    // A function-local static is initialised on first use, so the switch also works when a
    // conversion runs during the start-up of other static objects.
    static std::atomic<bool> use{ProcessorHasF16c()};
    return use;
}

uint8_t* Entries(LightingBuffer& buffer)
{
    return buffer.Texels();
}

// Fills the header and leaves the entries alone. A byteSize of 0 means that no size is recorded,
// and GetEntryCount then relies on the count instead.
void WriteHeader(void* memory, const SystemId& id, int32_t count, int32_t byteSize, int32_t precision)
{
    LightingBuffer& b = *static_cast<LightingBuffer*>(memory);
    std::memcpy(b.id, &id, 16);
    b.texelCount = count;
    b.byteSize = byteSize;
    b.excludeChangeLane = 0;
    b.texelFormat = uint32_t(precision);
}

// Beyond 2^20 every environment size is far past 32 bits; clamped so the
// products stay inside 64 bits.
int64_t ClampedFaceSize(int64_t faceSize)
{
    // Large negative sizes are clamped to the positive limit too, so that they also give an
    // oversized result for the size checks to refuse.
    return faceSize > (1 << 20) || faceSize < -(1 << 20) ? int64_t(1) << 20 : faceSize;
}

int64_t EnvironmentEntries(int64_t faceSize)
{
    const int64_t f = ClampedFaceSize(faceSize);
    // For a power of two f this is the sum of six faces at f, f/2 and so on down to 1, plus two
    // more entries. With f = 4: (384 - 6) / 3 = 126, which is 6 x (16 + 4 + 1), and 2 more make
    // 128.
    return (24 * f * f - 6) / 3 + 2;
}

} // namespace lighting_buffers_detail

using namespace lighting_buffers_detail;

bool HalfEntriesUseF16c()
{
    // Relaxed order is enough because the flag guards no other data; a thread that sees the old
    // value just uses the other conversion.
    return F16cSwitch().load(std::memory_order_relaxed);
}

// A request for F16C on a processor without it leaves the portable path in use, since the F16C
// functions would hit unsupported instructions there.
void SetHalfEntriesUseF16c(bool use)
{
    F16cSwitch().store(use && ProcessorHasF16c(), std::memory_order_relaxed);
}

void EncodeHalfEntries(const float* source, uint16_t* destination, int32_t entryCount)
{
    if (HalfEntriesUseF16c())
        F16cEncode(source, destination, entryCount);
    else
        PortableEncode(source, destination, entryCount);
}

void DecodeHalfEntries(const uint16_t* source, float* destination, int32_t entryCount)
{
    if (HalfEntriesUseF16c())
        F16cDecode(source, destination, entryCount);
    else
        PortableDecode(source, destination, entryCount);
}

// Precision 0 is four floats and 1 is four halves. Other values give 0, which the code here treats
// as a buffer without entries, so test for it before dividing by the stride.
int32_t LightingBufferStride(int32_t precision)
{
    return precision == 0 ? 16 : precision == 1 ? 8 : 0;
}

int32_t LightingBufferSizeForCount(int32_t count, int32_t precision)
{
    // Widening before the multiplication keeps a large count from overflowing ahead of the size
    // check. 100 entries at precision 1 give 832 bytes.
    return FitSize(int64_t(count) * LightingBufferStride(precision) + 32, "LightingBufferSizeForCount");
}

int32_t GetEnvironmentBufferSize(int32_t faceSize, int32_t precision)
{
    return FitSize(EnvironmentEntries(faceSize) * LightingBufferStride(precision) + 32,
                   "GetEnvironmentBufferSize");
}

void LightingBuffer::Clear()
{
    // Never past the entries a byte size gives: a cluster count above the
    // hierarchy's entries would clear beyond the buffer.
    const int32_t stride = LightingBufferStride(int32_t(texelFormat));
    int32_t entries = texelCount;
    // A byteSize of 0 marks a buffer without a recorded size, for which texelCount is all there is
    // to go by.
    if (byteSize != 0 && GetEntryCount(*this) < entries)
        entries = GetEntryCount(*this);
    if (stride && entries > 0)
        std::memset(Texels(), 0, size_t(entries) * size_t(stride));
    // Clearing also takes back the mark that MarkLightingBufferStale sets.
    excludeChangeLane = 0;
}

bool MarkLightingBufferStale(LightingBuffer* buffer)
{
    if (!buffer)
    {
        LightingReport(ReportSeverity::Error, "MarkLightingBufferStale: the buffer is null");
        return false;
    }
    // Only the header flag changes; the entries keep their values.
    buffer->excludeChangeLane = 1;
    return true;
}

// The number of entries that can be addressed, which may be larger than texelCount: cluster
// buffers also hold hierarchy entries, and environment buffers hold entries beyond the full-size
// faces. With a byteSize of 832 at precision 1 it is (832 - 32) / 8 = 100. Negative counts and
// sizes of no more than a header give 0.
int32_t GetEntryCount(const LightingBuffer& buffer)
{
    const int32_t stride = LightingBufferStride(int32_t(buffer.texelFormat));
    if (stride == 0)
        return 0;
    if (buffer.byteSize == 0)
        return buffer.texelCount > 0 ? buffer.texelCount : 0;
    return buffer.byteSize > 32 ? (buffer.byteSize - 32) / stride : 0;
}

// A half-open range. An unknown format gives an empty one whose stride is 0, so a loop has to
// compare with the end before it steps.
LightingEntryRange GetEntryRange(LightingBuffer& buffer)
{
    const int32_t stride = LightingBufferStride(int32_t(buffer.texelFormat));
    uint8_t* first = Entries(buffer);
    return {first, first + size_t(stride) * size_t(GetEntryCount(buffer)), stride};
}

// The index is not checked here; callers keep it between 0 and GetEntryCount - 1. An unknown
// format reads as zeros.
void ReadLightingEntry(const LightingBuffer& buffer, int32_t index, float out[4])
{
    const uint8_t* entry = buffer.Texels();
    if (buffer.texelFormat == 0)
        _mm_storeu_ps(out, _mm_loadu_ps(reinterpret_cast<const float*>(entry + size_t(index) * 16)));
    else if (buffer.texelFormat == 1)
        DecodeHalfEntries(reinterpret_cast<const uint16_t*>(entry + size_t(index) * 8), out, 1);
    else
        _mm_storeu_ps(out, _mm_setzero_ps());
}

// Takes the same index range as ReadLightingEntry. A buffer of unknown format is left unchanged.
void WriteLightingEntry(LightingBuffer& buffer, int32_t index, const float value[4])
{
    uint8_t* entry = Entries(buffer);
    if (buffer.texelFormat == 0)
        _mm_storeu_ps(reinterpret_cast<float*>(entry + size_t(index) * 16), _mm_loadu_ps(value));
    else if (buffer.texelFormat == 1)
        EncodeHalfEntries(value, reinterpret_cast<uint16_t*>(entry + size_t(index) * 8), 1);
}

// Records the cluster count as texelCount but sizes the memory for every hierarchy entry, so
// byteSize and not texelCount tells how far the entries reach. The size is narrowed to 32 bits
// unchecked, which relies on the test in CreateClusterLightingBuffer.
LightingBuffer* InitClusterLightingBuffer(void* memory, const SystemInputData& input, int32_t precision)
{
    const int32_t stride = LightingBufferStride(precision);
    const int64_t entries = InputHierarchyEntries(input);
    const int32_t byteSize = int32_t(32 + stride * entries);
    WriteHeader(memory, input.id, int32_t(InputClusterCount(input)), byteSize, precision);
    // All-zero bytes are zero in both formats, so one memset serves floats and halves.
    std::memset(static_cast<uint8_t*>(memory) + 32, 0, size_t(byteSize - 32));
    return static_cast<LightingBuffer*>(memory);
}

LightingBuffer* CreateClusterLightingBuffer(void* memory, const SystemInputData* input, int32_t precision)
{
    const char* op = "CreateClusterLightingBuffer";
    // The input has to pass its check before InputHierarchyEntries reads from it below.
    if (!CheckSystemInput(input, op) || !CheckPointerArgument(memory, "memory", op))
        return nullptr;
    // A size the sizing query refuses is never laid out.
    if (FitSize(32 + LightingBufferStride(precision) * InputHierarchyEntries(*input), op) < 0)
        return nullptr;
    return InitClusterLightingBuffer(memory, *input, precision);
}

LightingBuffer* InitEnvironmentBuffer(void* memory, int32_t faceSize, int32_t precision)
{
    const int32_t stride = LightingBufferStride(precision);
    const int32_t byteSize = int32_t(32 + stride * EnvironmentEntries(faceSize));
    // texelCount covers the six full-size faces only, while byteSize covers all entries: a face
    // size of 4 gives 96 texels and 128 entries. The product is 32-bit and relies on the check in
    // CreateEnvironmentBuffer.
    WriteHeader(memory, EnvironmentSystemId, 6 * faceSize * faceSize, byteSize, precision);
    std::memset(static_cast<uint8_t*>(memory) + 32, 0, size_t(byteSize - 32));
    return static_cast<LightingBuffer*>(memory);
}

LightingBuffer* CreateEnvironmentBuffer(void* memory, int32_t faceSize, int32_t precision)
{
    const char* op = "CreateEnvironmentBuffer";
    if (!CheckPointerArgument(memory, "memory", op))
        return nullptr;
    // The texel count must fit its 32-bit field too.
    if (FitSize(32 + LightingBufferStride(precision) * EnvironmentEntries(faceSize), op) < 0 ||
        FitSize(6 * ClampedFaceSize(faceSize) * ClampedFaceSize(faceSize), op) < 0)
        return nullptr;
    return InitEnvironmentBuffer(memory, faceSize, precision);
}

LightingBuffer* InitValueBuffer(void* memory, const SystemId& id, int32_t count, int32_t precision)
{
    // The byte size is stored as 0, so later entry counts of a value buffer come straight from
    // texelCount.
    WriteHeader(memory, id, count, 0, precision);
    LightingBuffer& buffer = *static_cast<LightingBuffer*>(memory);
    // Entry by entry: a zero half entry goes through the conversion.
    const float zero[4] = {};
    // The stride in the condition ends the loop at once for an unknown precision, which has no
    // entries to write.
    for (int32_t i = 0; i < count && LightingBufferStride(precision); ++i)
        WriteLightingEntry(buffer, i, zero);
    return &buffer;
}

LightingBuffer* InitValueBufferIfPresent(void* memory, const SystemId& id, int32_t count, int32_t precision)
{
    return memory ? InitValueBuffer(memory, id, count, precision) : nullptr;
}

namespace lighting_buffers_detail
{
// Shared by the two public creators below; op carries the caller's name into the reports.
LightingBuffer* CreateValueBufferNamed(void* memory, const SystemInputData* input, int32_t precision,
                                       const char* op)
{
    if (!CheckSystemInput(input, op) || !CheckPointerArgument(memory, "memory", op))
        return nullptr;
    const uint32_t clusters = InputClusterCount(*input);
    // The count needs its own limit: an unknown precision has a stride of 0, so the size would be
    // 32 for any number of clusters and would not reveal a count too large for the signed field.
    if (FitSize(int64_t(clusters) * LightingBufferStride(precision) + 32, op) < 0 || clusters > INT32_MAX)
        return nullptr;
    return InitValueBuffer(memory, input->id, int32_t(clusters), precision);
}
} // namespace lighting_buffers_detail

LightingBuffer* CreateValueBuffer(void* memory, const SystemInputData* input, int32_t precision)
{
    return CreateValueBufferNamed(memory, input, precision, "CreateValueBuffer");
}

LightingBuffer* CreateSecondaryValueBuffer(void* memory, const SystemInputData* input, int32_t precision)
{
    return CreateValueBufferNamed(memory, input, precision, "CreateSecondaryValueBuffer");
}

ClusterRecordTable* InitClusterRecordTable(void* memory, const SystemInputData& input,
                                           int32_t recordsPerCluster)
{
    ClusterRecordTable& table = *static_cast<ClusterRecordTable*>(memory);
    const uint32_t clusters = InputClusterCount(input);
    table.systemId = input.id;
    table.count = int32_t(clusters);
    table.recordsPerCluster = recordsPerCluster;
    uint8_t* base = static_cast<uint8_t*>(memory);
    // These are absolute pointers into the same memory, so a table copied or moved elsewhere would
    // still point at the old block.
    table.records = base + kClusterRecordTableHeader;
    table.clusterBytes =
        table.records + size_t(clusters) * size_t(recordsPerCluster) * kClusterTableRecordBytes;
    // Clears the header from offset 40 on. It runs after the fields are set, so those must all lie
    // below that offset.
    std::memset(base + 40, 0, kClusterRecordTableHeader - 40);
    // The records and the byte per cluster lie back to back, so one memset clears both; the + 1 is
    // the cluster byte.
    std::memset(table.records, 0,
                (size_t(kClusterTableRecordBytes) * size_t(recordsPerCluster) + 1) * clusters);
    return &table;
}

ClusterRecordTable* CreateClusterRecordTable(void* memory, const SystemInputData* input,
                                             int32_t recordsPerCluster)
{
    const char* op = "CreateClusterRecordTable";
    if (!CheckSystemInput(input, op) || !CheckPointerArgument(memory, "memory", op))
        return nullptr;
    // A negative record count is refused first because it could shrink the computed size into a
    // valid range. Ten clusters with four records each need (48 + 1) x 10 + 48 = 538 bytes.
    if (recordsPerCluster < 0 ||
        FitSize((12 * int64_t(recordsPerCluster) + 1) * InputClusterCount(*input) + 48, op) < 0)
        return nullptr;
    return InitClusterRecordTable(memory, *input, recordsPerCluster);
}

// The count is stored as given, and data is cleared only when it is positive. Null memory returns
// null without a report.
ClusterByteBuffer* InitByteBuffer(const SystemId& id, int32_t count, void* memory)
{
    if (!memory)
        return nullptr;
    ClusterByteBuffer& buffer = *static_cast<ClusterByteBuffer*>(memory);
    buffer.systemId = id;
    buffer.count = count;
    std::memset(buffer.reserved, 0, sizeof(buffer.reserved));
    if (count > 0)
        std::memset(buffer.Data(), 0, size_t(count));
    return &buffer;
}

void ResetColourBuffer8(ClusterColourBuffer8* buffer)
{
    // The zero vector's encoding: every byte 0 (the square root of 0 is 0).
    if (buffer && buffer->count > 0)
        std::memset(buffer->Data(), 0, size_t(buffer->count) * 4);
}

void ResetColourBufferHalf(ClusterColourBufferHalf* buffer)
{
    if (!buffer)
        return;
    const float zero[4] = {};
    for (int32_t i = 0; i < buffer->count; ++i)
        EncodeHalfEntries(zero, reinterpret_cast<uint16_t*>(buffer->Data() + size_t(i) * 8), 1);
}

bool IsBufferSettled(const LightingBuffer& buffer)
{
    return IsOutputConverged(buffer);
}

// Finds the point's cluster by walking the per-cluster counts, then scales the point's bytes into
// that cluster's box. The index must be zero or more. When no cluster holds it, out is left
// untouched.
bool DecodeSamplePoint(const SystemInputData& input, int32_t index, LightingSamplePoint& out)
{
    const uint8_t* block = static_cast<const uint8_t*>(input.core.data);
    const uint32_t clusters = InputClusterCount(input);
    const uint32_t table = ReadBlockWord(block, 68);
    // The point's cluster: the first whose running total of points passes it.
    int64_t total = 0;
    uint32_t cluster = 0;
    for (; cluster < clusters; ++cluster)
    {
        // A cluster's byte counts groups of four points. With counts 2 and 1 the totals are 8 and
        // 12, so index 9 falls in cluster 1. A cluster with a count of 0 leaves the total as it
        // was and is passed over.
        total += int64_t(block[table + 16 + cluster]) * 4;
        if (total > index)
            break;
    }
    if (cluster == clusters)
    {
        LightingReport(ReportSeverity::Error, "The sample point %d lies in no cluster", index);
        return false;
    }
    // Points are 4 bytes each, but four of them form a 16-byte run that shares one normal and one
    // flag, kept in the points' fourth bytes. Index 6 reads its position from bytes 24 to 26, the
    // normal from bytes 19, 23 and 27, and the flag from byte 31.
    const uint8_t* point = block + ReadBlockWord(block, 48) + size_t(index) * 4;
    const uint8_t* run = block + ReadBlockWord(block, 48) + size_t(index / 4) * 16;
    const uint8_t* box = block + ReadBlockWord(block, 52) + size_t(cluster) * 32;
    float minimum[3];
    float maximum[3];
    std::memcpy(minimum, box, sizeof(minimum));
    std::memcpy(maximum, box + 16, sizeof(maximum));
    for (int k = 0; k < 3; ++k)
    {
        out.position[k] = minimum[k] + float(point[k]) * (maximum[k] - minimum[k]) * kSamplePositionScale;
        // A normal byte of 0 maps to -1, and larger bytes rise linearly from there.
        out.normal[k] = float(run[3 + 4 * k]) * kSampleNormalScale - 1.0f;
    }
    out.cluster = int32_t(cluster);
    out.flag = run[15];
    return true;
}

// Returns the entry stride of the buffer, or 0 without one. A non-zero result does not mean that a
// colour was found: a failed decode or an entry outside the buffer still returns the stride, with
// a black colour.
int32_t ReadPointLighting(const SystemInputData& input, LightingSamplePoint& outPoint, int32_t pointIndex,
                          const LightingBuffer* buffer)
{
    // A failed decode sets only the cluster to -1, so the position and normal in outPoint still
    // hold what the caller had there.
    if (!DecodeSamplePoint(input, pointIndex, outPoint))
        outPoint.cluster = -1;
    outPoint.colour[0] = outPoint.colour[1] = outPoint.colour[2] = 0.0f;
    if (!buffer)
        return 0;
    // A buffer of another (smaller) system holds no entry for the cluster.
    if (outPoint.cluster >= 0 && outPoint.cluster < GetEntryCount(*buffer))
    {
        // ReadLightingEntry writes four floats, so the entry is read into a local array and only
        // the bytes that colour holds are copied.
        float entry[4];
        ReadLightingEntry(*buffer, outPoint.cluster, entry);
        std::memcpy(outPoint.colour, entry, sizeof(outPoint.colour));
    }
    return LightingBufferStride(int32_t(buffer->texelFormat));
}

int32_t MatchInputList(const void* table, InputTableLayout layout, LightingBuffer* const* candidates,
                       LightingBuffer* environmentBuffer, LightingBuffer** outBuffers)
{
    const uint32_t a = ReadBlockWord(table, 8);
    const uint32_t b = ReadBlockWord(table, 12);
    const uint8_t* base = static_cast<const uint8_t*>(table);
    // The two layouts differ in the size of the part before the ids; in both, b ids of 16 bytes
    // are followed directly by b expected counts. With a = 3 and b = 2, a ProbeSet has its ids at
    // 64 and counts at 96, the other layout at 128 and 160.
    const size_t ids = layout == InputTableLayout::ProbeSet ? 16 * (size_t(a) + 1) : 32 * (size_t(a) + 1);
    const size_t counts =
        layout == InputTableLayout::ProbeSet ? 16 * (size_t(a) + b + 1) : 16 * (2 * size_t(a) + b + 2);
    int32_t result = 0;
    for (uint32_t i = 0; i < b; ++i)
    {
        const int32_t expected = int32_t(ReadBlockWord(table, uint32_t(counts + 4 * size_t(i))));
        const int32_t code = MatchInputBuffer(base + ids + 16 * size_t(i), environmentBuffer, candidates[i],
                                              expected, &outBuffers[i]);
        // Keeps the first non-zero code but goes on, so the inputs after a mismatch are still
        // matched.
        if (code != 0 && result == 0)
            result = code;
    }
    return result;
}

// Stricter than a plain lookup on identity and lenient on size: a buffer with another system's id
// fails the call, while a missing buffer or one with an unexpected count just gives a null output.
// After a failure the outputs of earlier inputs are already written.
bool GatherInputBuffers(const void* table, LightingBuffer* const* request, LightingBuffer** outBuffers)
{
    const uint32_t a = ReadBlockWord(table, 8);
    const uint32_t b = ReadBlockWord(table, 12);
    const uint8_t* base = static_cast<const uint8_t*>(table);
    const size_t ids = 32 * (size_t(a) + 1);
    // Reads a second array of counts, which follows the first one after padding to a multiple of
    // four words. With a = 3 and b = 5 the first starts at 208, its five words take up 32 bytes,
    // and the second starts at 240.
    const size_t counts = 16 * (2 * size_t(a) + b + 2) + 4 * ((size_t(b) + 3) & ~size_t(3));
    for (uint32_t i = 0; i < b; ++i)
    {
        const uint8_t* id = base + ids + 16 * size_t(i);
        // Environment inputs get a null output whatever the request holds, and their id and count
        // are not compared.
        if (std::memcmp(id, &EnvironmentSystemId, 16) == 0)
        {
            outBuffers[i] = nullptr;
            continue;
        }
        LightingBuffer* buffer = request[i];
        if (buffer && std::memcmp(buffer->id, id, 16) != 0)
        {
            LightingReport(ReportSeverity::Error,
                           "GatherInputBuffers: the buffer of input %u belongs to another system", i);
            return false;
        }
        const int32_t expected = int32_t(ReadBlockWord(table, uint32_t(counts + 4 * size_t(i))));
        outBuffers[i] = buffer && buffer->texelCount == expected ? buffer : nullptr;
    }
    return true;
}

namespace lighting_buffers_detail
{
// HashWords over the pointers' 64-bit values as 32-bit words (low word
// first), read without copying them into a word array.
uint32_t HashPointerWords(LightingBuffer* const* buffers, uint32_t pointerCount, uint32_t initialValue)
{
    const uint32_t words = pointerCount * 2;
    auto word = [buffers](uint32_t j)
    {
        // Word j is half of pointer j / 2: the low 32 bits for an even j, the high 32 for an odd
        // one.
        const uint64_t value = reinterpret_cast<uintptr_t>(buffers[j >> 1]);
        return uint32_t(value >> ((j & 1) * 32));
    };
    uint32_t a = lighting_hash::InitialState(words, initialValue);
    uint32_t b = a;
    uint32_t c = a;
    uint32_t j = 0;
    // Three pointers are two whole blocks of three words.
    for (; words - j > 6; j += 6)
    {
        const uint64_t p0 = reinterpret_cast<uintptr_t>(buffers[j / 2]);
        const uint64_t p1 = reinterpret_cast<uintptr_t>(buffers[j / 2 + 1]);
        const uint64_t p2 = reinterpret_cast<uintptr_t>(buffers[j / 2 + 2]);
        a += uint32_t(p0);
        b += uint32_t(p0 >> 32);
        c += uint32_t(p1);
        lighting_hash::Mix(a, b, c);
        a += uint32_t(p1 >> 32);
        b += uint32_t(p2);
        c += uint32_t(p2 >> 32);
        lighting_hash::Mix(a, b, c);
    }
    // Both loops stop while one to three words remain, because the last block must go through
    // Final instead of Mix. Three pointers are six words: the first loop is skipped, this one
    // takes three, and three are left. Four pointers are eight words: the first loop takes six and
    // two are left.
    for (; words - j > 3; j += 3)
    {
        a += word(j);
        b += word(j + 1);
        c += word(j + 2);
        lighting_hash::Mix(a, b, c);
    }
    const uint32_t left = words - j;
    // Reached only with no pointers at all; the initial state is then the hash, and no buffer slot
    // is read.
    if (left == 0)
        return c;
    if (left == 3)
        c += word(j + 2);
    if (left >= 2)
        b += word(j + 1);
    a += word(j);
    lighting_hash::Final(a, b, c);
    return c;
}

// HashWords of one 16-byte id, inlined: the change hash runs it per input.
inline uint32_t HashIdWords(const uint8_t* id, uint32_t initialValue)
{
    uint32_t w[4];
    std::memcpy(w, id, 16);
    uint32_t a = lighting_hash::InitialState(4, initialValue);
    uint32_t b = a;
    uint32_t c = a;
    a += w[0];
    b += w[1];
    c += w[2];
    lighting_hash::Mix(a, b, c);
    a += w[3];
    lighting_hash::Final(a, b, c);
    return c;
}
} // namespace lighting_buffers_detail

// Returns true and stores the new hash when the list differs from the one hashed before. The
// pointers reveal a swapped buffer, and the ids reveal memory that now holds another system's
// buffer at the same address. Entry values are not hashed, so new lighting in the same buffers
// does not count as a change. Pointer values make the hash meaningful only within one run of the
// process.
bool UpdateInputHashWithPointers(LightingBuffer* const* buffers, int32_t count, uint32_t* storedHash)
{
    uint32_t h = HashPointerWords(buffers, count > 0 ? uint32_t(count) : 0u, kHashSeed);
    const uint8_t* invalid = reinterpret_cast<const uint8_t*>(&InvalidSystemId);
    // An empty slot hashes the invalid id, so it still takes part in the chain and no null buffer
    // is read.
    for (int32_t i = 0; i < count; ++i)
        h = HashIdWords(buffers[i] ? buffers[i]->id : invalid, h);
    if (h == *storedHash)
        return false;
    *storedHash = h;
    return true;
}
