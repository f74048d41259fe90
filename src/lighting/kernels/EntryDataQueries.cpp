/*
 * Answers questions about single entries by reading the section bytes in place, and checks those
 * bytes beforehand. CheckLightingDataV30Sections comes first: it hands blocks A and C to their own
 * checkers, which measure counts, offsets and sizes against the payload size. IsEntryMissing and
 * GetEntryCoefficients follow and compute payload positions without bounds tests, so they depend
 * on that check having passed. Both prefer block A and turn to block C when A has no payload.
 * Nothing is kept between calls.
 */
#include "lighting/kernels/EntryDataQueries.h"

#include "lighting/kernels/KernelTexts.h"
#include "lighting/runtime/base/LightingReport.h"

#include <cstring>

namespace
{

// Copies through memcpy, so p needs no particular alignment; the caller must know that sizeof(T)
// bytes are there.
template <typename T> T EntryRead(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

bool EntrySectionFails(const char* caller, const char* what)
{
    LightingReport(ReportSeverity::Error, kernel_texts::kEntrySectionCheckFailed, caller, what);
    return false;
}

// The order of the tests matters: the size test comes before the reads of the two words at 0 and
// 4, and a negative byteSize fails it too.
bool EntryVersioned(const LightingDataSection& s, uint16_t type)
{
    return s.payload && s.blockType == type && s.byteSize >= 8 &&
           EntryRead<uint32_t>(s.payload) == entry_data::kSectionMagic &&
           EntryRead<uint32_t>(s.payload + 4) == entry_data::kSectionVersion;
}

// Index -1 would land on the section header, and there is no range test here; callers pass an
// index they have tested or were promised.
const ShEntryRecord& EntryRecord(const uint8_t* section, int32_t index)
{
    return reinterpret_cast<const ShEntryRecord*>(section)[index + 1];
}

// Layout 17: P at offset 10 (16-bit); layout 18: P at 8 and M at 12.
uint32_t AlternativeCoefficients(const LightingDataSection& c)
{
    // Anything other than layout 17 is read as layout 18, so a caller must have settled the layout
    // first.
    return c.blockType == entry_data::kLayoutPerEntry ? EntryRead<uint16_t>(c.payload + 10)
                                                      : EntryRead<uint32_t>(c.payload + 8);
}
} // namespace

bool CheckSystemSections(const LightingDataV30Sections* data, uint32_t mask, const char* caller)
{
    if (!data)
        return EntrySectionFails(caller, "no lighting data");
    if ((mask & entry_data::kSectionA) && !EntryVersioned(data->a, entry_data::kPrimaryBlockType))
        return EntrySectionFails(caller, "block A");
    if ((mask & entry_data::kSectionB) && !EntryVersioned(data->b, entry_data::kSolveTableBlockType))
        return EntrySectionFails(caller, "block B");
    if (mask & entry_data::kSectionC)
    {
        // The two layouts differ in what can be tested: 17 has its version word at offset 4
        // compared, while 18 is tested by size alone, 16 bytes being its whole header.
        const LightingDataSection& c = data->c;
        const bool ok = c.payload && ((c.blockType == entry_data::kLayoutPerEntry && c.byteSize >= 8 &&
                                       EntryRead<uint32_t>(c.payload + 4) == entry_data::kSectionVersion) ||
                                      (c.blockType == entry_data::kLayoutWithPresence && c.byteSize >= 16));
        if (!ok)
            return EntrySectionFails(caller, "block C");
    }
    if ((mask & entry_data::kSectionE) && !data->e.payload)
        return EntrySectionFails(caller, "block E");
    return true;
}

// False also stands for every failure, so a caller cannot tell an entry with data from a refused
// question except by the report.
bool IsEntryMissing(int32_t index, const LightingDataV30Sections* data)
{
    static const char* const kOperation = "IsEntryMissing";
    if (!data)
        return EntrySectionFails(kOperation, "no lighting data");
    if (index < 0 || index >= data->entryCount)
    {
        LightingReport(ReportSeverity::Error, kernel_texts::kEntryBadIndex, kOperation, index,
                       data->entryCount);
        return false;
    }
    if (data->a.payload)
    {
        if (!CheckSystemSections(data, entry_data::kSectionA, kOperation))
            return false;
        return EntryRecord(data->a.payload, index).marker == entry_data::kMissingMarker;
    }
    if (data->c.payload)
    {
        if (!CheckSystemSections(data, entry_data::kSectionC, kOperation))
            return false;
        if (data->c.blockType == entry_data::kLayoutWithPresence)
        {
            // The presence bytes follow the coefficients, whose number is rounded up to a multiple
            // of 4. With P = 9 and M = 10 there are 90 values, rounded to 92, so the bytes start
            // at 16 + 368 = 384 and entry 3 is read at 387.
            const LightingDataSection& c = data->c;
            const uint64_t values =
                uint64_t(AlternativeCoefficients(c)) * EntryRead<uint32_t>(c.payload + 12);
            return c.payload[entry_data::kLayout18HeaderBytes + 4 * entry_data::RoundUp(values, 4) +
                             uint64_t(index)] == entry_data::kMissingByte;
        }
    }
    // Reached with neither payload, and also with a block C of layout 17, which has no presence
    // bytes to consult.
    LightingReport(ReportSeverity::Error, kernel_texts::kEntryNoSection, kOperation);
    return false;
}

const float* GetEntryCoefficients(int32_t index, const LightingDataV30Sections* data)
{
    static const char* const kOperation = "GetEntryCoefficients";
    // An object without entry data is an ordinary answer here and is not reported.
    if (!data || data->entryDataWord == 0)
        return nullptr;
    if (data->a.payload)
    {
        const ShEntryRecord& r = EntryRecord(data->a.payload, index);
        if (r.marker == entry_data::kMissingMarker)
            return nullptr;
        // dataPosition is signed and counts from the record itself, not from the section start.
        // Within the data block the weights and scales come first: for 10 items of 4 weights, 40
        // bytes round up to 48, the scales take 8, and the coefficients begin at 56.
        const uint8_t* block = reinterpret_cast<const uint8_t*>(&r) + r.dataPosition;
        return reinterpret_cast<const float*>(block +
                                              entry_data::CoefficientsOffset(r.itemCount, r.weightsPerItem));
    }
    if (data->c.payload)
    {
        const LightingDataSection& c = data->c;
        if (c.blockType != entry_data::kLayoutPerEntry && c.blockType != entry_data::kLayoutWithPresence)
        {
            LightingReport(ReportSeverity::Error, kernel_texts::kEntryLayoutUnsupported, kOperation,
                           unsigned(c.blockType));
            return nullptr;
        }
        // Entries lie back to back after the header, so in layout 17 with P = 12 entry 2 starts at
        // 20 + 2 x 12 x 4 = 116. Layout 18's presence bytes play no part here; IsEntryMissing
        // reads them.
        const uint64_t header = c.blockType == entry_data::kLayoutPerEntry ? entry_data::kLayout17HeaderBytes
                                                                           : entry_data::kLayout18HeaderBytes;
        return reinterpret_cast<const float*>(c.payload + header +
                                              uint64_t(index) * AlternativeCoefficients(c) * 4);
    }
    LightingReport(ReportSeverity::Error, kernel_texts::kEntryNoSection, kOperation);
    return nullptr;
}

namespace
{
bool EntryRefuse(const char* operation, const char* why)
{
    LightingReport(ReportSeverity::Error, kernel_texts::kEntrySectionRefused, operation, why);
    return false;
}
} // namespace

bool CheckShEntrySection(const void* payload, size_t bytes, int32_t entryCount,
                         int32_t coefficientsPerChannel, const char* operation)
{
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    if (!p || bytes < sizeof(ShSectionHeader))
        return EntryRefuse(operation, "shorter than its header");
    const ShSectionHeader& h = *static_cast<const ShSectionHeader*>(payload);
    if (h.magic != entry_data::kSectionMagic || h.version != entry_data::kSectionVersion)
        return EntryRefuse(operation, "magic or version");
    if (h.entryCount < 0 || h.entryCount != entryCount)
        return EntryRefuse(operation, "entry count");
    const uint32_t inputs = h.inputCount;
    const int64_t entries = h.entryCount;
    // The slots are the last fixed table, so their end bounds the tables before them. With 3
    // entries and 5 inputs the expected counts start at 16 x 9 = 144, the slots at 144 + 32 = 176,
    // and 8-byte slots end at 216.
    if (entry_data::SlotsOffset(entries, inputs) + uint64_t(entry_data::kSlotBytes) * inputs > bytes)
        return EntryRefuse(operation, "records, inputs or slots outside the section");
    const uint8_t* expected = p + entry_data::ExpectedCountsOffset(entries, inputs);
    for (int64_t e = 0; e < entries; ++e)
    {
        const ShEntryRecord& r = reinterpret_cast<const ShEntryRecord*>(p)[e + 1];
        // A marked entry is passed over before its other fields are looked at, so they may hold
        // anything.
        if (r.marker == entry_data::kMissingMarker)
            continue;
        if (int32_t(r.weightsPerItem) != coefficientsPerChannel)
            return EntryRefuse(operation, "weights per item differ from the coefficients per channel");
        // The sum is taken in 64 bits and tested for a negative result before the unsigned
        // comparison, where a negative start would turn into a huge offset. The multiple of 4 is
        // needed because the coefficients are later read as floats in place.
        const int64_t start = int64_t(16 * (e + 1)) + r.dataPosition;
        const uint64_t size =
            entry_data::ItemCountsOffset(r.itemCount, r.weightsPerItem, r.storedCount) + 2 * uint64_t(inputs);
        if (start < 0 || start % 4 != 0 || uint64_t(start) + size > bytes)
            return EntryRefuse(operation, "entry data outside the section");
        const uint8_t* block = p + start;
        const uint8_t* indices =
            block + entry_data::TexelIndicesOffset(r.itemCount, r.weightsPerItem, r.storedCount);
        const uint8_t* counts =
            block + entry_data::ItemCountsOffset(r.itemCount, r.weightsPerItem, r.storedCount);
        // Texel indices are stored input after input, so t runs on across the inputs and is not
        // reset.
        uint32_t t = 0;
        for (uint32_t k = 0; k < inputs; ++k)
        {
            const uint32_t n = EntryRead<uint16_t>(counts + 2 * k);
            // Tested before the inner loop: it keeps every index read below within itemCount, and
            // so within the block measured above.
            if (uint64_t(t) + n > r.itemCount)
                return EntryRefuse(operation, "items per input exceed the item count");
            // Widened before adding 1, so the largest count does not overflow. An expected count
            // of 100 admits indices 0 to 100.
            const int64_t limit = int64_t(EntryRead<int32_t>(expected + 4 * k)) + 1;
            for (uint32_t i = 0; i < n; ++i, ++t)
                if (int64_t(EntryRead<uint32_t>(indices + 4 * size_t(t))) >= limit)
                    return EntryRefuse(operation, "texel index beyond its input");
        }
        if (t != r.itemCount)
            return EntryRefuse(operation, "items per input do not add up to the item count");
    }
    return true;
}

bool CheckAlternativeEntrySection(const void* payload, size_t bytes, uint16_t layout, int32_t entryCount,
                                  const char* operation)
{
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    // Refused first, because the conversions to unsigned below would turn a negative count into a
    // very large one.
    if (entryCount < 0)
        return EntryRefuse(operation, "entry count");
    if (layout == entry_data::kLayoutPerEntry)
    {
        if (!p || bytes < entry_data::kLayout17HeaderBytes)
            return EntryRefuse(operation, "shorter than its header");
        const uint64_t perEntry = EntryRead<uint16_t>(p + 10);
        if (entry_data::kLayout17HeaderBytes + uint64_t(entryCount) * perEntry * 4 > bytes)
            return EntryRefuse(operation, "coefficients outside the section");
        return true;
    }
    if (layout == entry_data::kLayoutWithPresence)
    {
        if (!p || bytes < entry_data::kLayout18HeaderBytes)
            return EntryRefuse(operation, "shorter than its header");
        const uint64_t perEntry = EntryRead<uint32_t>(p + 8);
        const uint64_t m = EntryRead<uint32_t>(p + 12);
        if (m < uint64_t(entryCount))
            return EntryRefuse(operation, "fewer entries than the object names");
        // Bounds the product before it is multiplied by 4, which could wrap in 64 bits: M = P =
        // 2^31 gives 2^62, and four times that is 0, so the next test alone would let it through.
        if (m * perEntry > bytes)
            return EntryRefuse(operation, "coefficients outside the section");
        if (entry_data::kLayout18HeaderBytes + 4 * entry_data::RoundUp(m * perEntry, 4) + m > bytes)
            return EntryRefuse(operation, "coefficients or presence bytes outside the section");
        return true;
    }
    // Another layout is reported by the queries that meet it.
    return true;
}

// An absent section is no failure, so an object with neither A nor C passes. Blocks B and E are
// not examined here.
bool CheckLightingDataV30Sections(const LightingDataV30Sections* data, const char* operation)
{
    if (!data)
        return EntryRefuse(operation, "no lighting data");
    // A negative size becomes 0 and fails the header test; converted directly to size_t it would
    // look enormous and satisfy the bounds.
    if (data->a.payload &&
        !CheckShEntrySection(data->a.payload, size_t(data->a.byteSize > 0 ? data->a.byteSize : 0),
                             data->entryCount, data->coefficientsPerChannel, operation))
        return false;
    if (data->c.payload &&
        !CheckAlternativeEntrySection(data->c.payload, size_t(data->c.byteSize > 0 ? data->c.byteSize : 0),
                                      data->c.blockType, data->entryCount, operation))
        return false;
    return true;
}
