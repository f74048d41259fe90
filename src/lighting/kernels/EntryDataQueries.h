#pragma once

#include "lighting/runtime/data/LightingBlockMagics.h"

#include <cstddef>
#include <cstdint>

// The per-entry data that a system's version-30 lighting data carries, in its
// primary entry section (block A) or its alternative one (block C, layout 17
// or 18). The section bytes are read in place; they pass their structure check
// once at load and the queries trust what passed.
namespace entry_data
{
// The probe-set block's magic and version.
constexpr uint32_t kSectionMagic = kProbeSetBlockMagic;
constexpr uint32_t kSectionVersion = kProbeSetBlockVersion;
constexpr uint16_t kMissingMarker = 0xFFFF;
constexpr uint8_t kMissingByte = 0xFF;
constexpr uint16_t kPrimaryBlockType = 5;
constexpr uint16_t kSolveTableBlockType = 24;
constexpr uint16_t kLayoutPerEntry = 17;
constexpr uint16_t kLayoutWithPresence = 18;
constexpr uint32_t kLayout17HeaderBytes = 20;
constexpr uint32_t kLayout18HeaderBytes = 16;
// Block bits of CheckSystemSections.
constexpr uint32_t kSectionA = 0x1;
constexpr uint32_t kSectionC = 0x2;
constexpr uint32_t kSectionB = 0x8;
constexpr uint32_t kSectionE = 0x10;
// Bytes of one resolved input slot: a pointer.
constexpr uint32_t kSlotBytes = sizeof(void*);
} // namespace entry_data

// One block of the object: its payload (null when absent), size and tags.
struct LightingDataSection
{
    uint8_t* payload;
    int32_t byteSize;
    uint16_t blockType;
    uint16_t blockVariant;
};

// What the kernels read of a version-30 lighting data object.
struct LightingDataV30Sections
{
    // q0: the entry count.
    int32_t entryCount;
    // q1: coefficients per channel (4 or 9).
    int32_t coefficientsPerChannel;
    // q2: zero when the object has no entry data.
    int32_t entryDataWord;
    LightingDataSection a;
    LightingDataSection b;
    LightingDataSection c;
    LightingDataSection e;
};

// The 16-byte records of the primary section: record 0 is its header, record
// e + 1 describes entry e.
struct ShEntryRecord
{
    // a: items.
    uint16_t itemCount;
    // b: weights per item (the coefficients per channel).
    uint8_t weightsPerItem;
    // c: stored coefficients.
    uint8_t storedCount;
    uint16_t reserved4;
    uint16_t marker;
    uint32_t reserved8;
    // Of the entry's data block, relative to this record.
    int32_t dataPosition;
};
static_assert(sizeof(ShEntryRecord) == 16);

struct ShSectionHeader
{
    uint32_t magic;
    uint32_t version;
    int32_t entryCount;
    uint16_t inputCount;
    uint16_t reserved14;
};
static_assert(sizeof(ShSectionHeader) == 16);

namespace entry_data
{
inline uint64_t RoundUp(uint64_t v, uint64_t a)
{
    return (v + a - 1) / a * a;
}
// Offsets in the primary section of E entries and I inputs.
inline uint64_t InputIdsOffset(int64_t entries)
{
    return 16 * uint64_t(entries + 1);
}
inline uint64_t ExpectedCountsOffset(int64_t entries, uint32_t inputs)
{
    return 16 * (uint64_t(entries) + inputs + 1);
}
inline uint64_t SlotsOffset(int64_t entries, uint32_t inputs)
{
    return ExpectedCountsOffset(entries, inputs) + 4 * RoundUp(inputs, 4);
}
// Offsets within an entry's data block.
inline uint64_t ScalesOffset(uint32_t a, uint32_t b)
{
    return RoundUp(uint64_t(a) * b, 16);
}
inline uint64_t CoefficientsOffset(uint32_t a, uint32_t b)
{
    return ScalesOffset(a, b) + 2 * RoundUp(b, 2);
}
inline uint64_t TexelIndicesOffset(uint32_t a, uint32_t b, uint32_t c)
{
    return CoefficientsOffset(a, b) + 4 * uint64_t(c);
}
inline uint64_t ItemCountsOffset(uint32_t a, uint32_t b, uint32_t c)
{
    return TexelIndicesOffset(a, b, c) + 4 * uint64_t(a);
}
} // namespace entry_data

// The blocks the mask names (bit 1: A of type 5 with magic and version 30; 8:
// B of type 24, the same; 2: C of type 17 with version 30, or 18; 16: E
// present). A null object or a failed test is reported (kind 16) and false.
bool CheckSystemSections(const LightingDataV30Sections* data, uint32_t mask, const char* caller);

// Whether the entry has no data. A bad index, a failed section check or a
// section without presence marks is reported (bar the check, which reports
// itself) and answers false.
bool IsEntryMissing(int32_t index, const LightingDataV30Sections* data);
// The entry's first coefficient, or null (no entry data, a marked entry, an
// unsupported layout or no section). The index is not checked.
const float* GetEntryCoefficients(int32_t index, const LightingDataV30Sections* data);

// The structure the queries and gathers rely on, checked once at load over the
// section bytes. Primary section: its entry count equal to q0, the records,
// input identifiers, expected counts and 8-byte slots inside the payload, and
// for every entry with data its whole data block inside, b equal to q1, the
// items per input summing to a and every texel index below its input's
// expected count + 1. Layout 17: 20 + q0 x P x 4 bytes; layout 18: M >= q0 and
// its presence bytes inside. Reported (kind 16, naming the operation) and false otherwise.
bool CheckShEntrySection(const void* payload, size_t bytes, int32_t entryCount,
                         int32_t coefficientsPerChannel, const char* operation);
bool CheckAlternativeEntrySection(const void* payload, size_t bytes, uint16_t layout, int32_t entryCount,
                                  const char* operation);
// Both sections of the object, when present.
bool CheckLightingDataV30Sections(const LightingDataV30Sections* data, const char* operation);
