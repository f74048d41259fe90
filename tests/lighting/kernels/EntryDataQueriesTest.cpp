/*
 * Builds small entry data sections in memory and checks that the per-entry queries and the section
 * checks give the right answers and the right number of reports. The writers produce byte blocks,
 * SectionOf points a section at a block, and the sections go into a LightingDataV30Sections handed
 * to the code under test. Reports gather in Kinds(), so a test that counts them case by case
 * clears that list first. The last test works one level lower and passes raw bytes, sizes and
 * expected counts straight to the structure checks.
 */
#include "../EntrySectionWriter.h"
#include "KernelReports.h"

#include "lighting/kernels/EntryDataQueries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using namespace entry_section_writer;

using EntryDataTest = KernelReports;

// The section refers to the block's own bytes, so the block must outlive it and must not be
// reallocated while it is in use.
LightingDataSection SectionOf(Block& b, uint16_t type, uint16_t variant = 0)
{
    return LightingDataSection{b.data(), int32_t(b.size), type, variant};
}

// The sizes follow from b and a: b = 4 and a = 2 give 8 weights, 4 scales and 2 texel indices. All
// items go to a single input, so a plan with more inputs has to replace itemsPerInput itself.
EntryPlan EntryOf(uint8_t b, size_t a, std::vector<float> coefficients, bool missing = false)
{
    EntryPlan p;
    p.weightsPerItem = b;
    p.weights.assign(a * b, 128);
    p.scales.assign(b, 1);
    p.coefficients = std::move(coefficients);
    p.texelIndex.assign(a, 0);
    p.itemsPerInput = {uint16_t(a)};
    p.missing = missing;
    return p;
}

// Three entries: 0 present, 1 marked, 2 present; one input.
SectionPlan ThreeEntries(uint8_t b)
{
    SectionPlan s;
    s.entries = {EntryOf(b, 2, {1.0f, 2.0f}), EntryOf(b, 0, {}, true), EntryOf(b, 3, {7.0f, 8.0f, 9.0f})};
    s.inputIds = {std::vector<uint8_t>(16, 3)};
    s.expectedCounts = {4};
    return s;
}

TEST_F(EntryDataTest, QueriesAcrossSectionKinds)
{
    Block primary = WriteShEntrySection(ThreeEntries(4));
    // Both layouts hold two values per entry here, so entry 1 starts at 20. Layout 18 adds mark
    // bytes, and the 0xFF at position 1 marks entry 1.
    Block l17 = WriteLayout17(2, {10, 11, 20, 21, 30, 31});
    Block l18 = WriteLayout18(2, {10, 11, 20, 21, 30, 31}, {0, 0xFF, 0, 0});
    struct Case
    {
        const char* what;
        bool withA;
        uint16_t cType; // 0: no block C
        // Present entry 0 and marked entry 1: IsEntryMissing and its reports.
        bool missing0, missing1;
        int reports0, reports1;
        // GetEntryCoefficients of entries 0 and 1 (first value, NAN for null).
        float first0, first1;
        int coefficientReports;
    };
    // NAN stands for an expected null pointer. It compares unequal even to itself, so the checks
    // below must branch on isnan before comparing values.
    const float none = NAN;
    const Case cases[] = {
        {"block A only", true, 0, false, true, 0, 0, 1.0f, none, 0},
        {"layout 17", false, 17, false, false, 1, 1, 10.0f, 20.0f, 0},
        {"layout 18", false, 18, false, true, 0, 0, 10.0f, 20.0f, 0},
        {"A wins over C", true, 18, false, true, 0, 0, 1.0f, none, 0},
        {"neither", false, 0, false, false, 1, 1, none, none, 2},
    };
    for (const Case& c : cases)
    {
        LightingDataV30Sections data{};
        data.entryCount = 3;
        data.coefficientsPerChannel = 4;
        data.entryDataWord = 1;
        if (c.withA)
            data.a = SectionOf(primary, 5);
        if (c.cType == 17)
            data.c = SectionOf(l17, 17);
        if (c.cType == 18)
            data.c = SectionOf(l18, 18);
        ASSERT_TRUE(CheckLightingDataV30Sections(&data, "test")) << c.what;
        Kinds().clear();
        EXPECT_EQ(c.missing0, IsEntryMissing(0, &data)) << c.what;
        EXPECT_EQ(c.reports0, ErrorCount()) << c.what;
        Kinds().clear();
        EXPECT_EQ(c.missing1, IsEntryMissing(1, &data)) << c.what;
        EXPECT_EQ(c.reports1, ErrorCount()) << c.what;
        // With entryCount = 3 the valid entries are 0 to 2, so -1 and 3 lie just outside on either
        // side. Both must answer false with one report, whichever sections are set.
        for (int32_t bad : {-1, 3})
        {
            Kinds().clear();
            EXPECT_FALSE(IsEntryMissing(bad, &data)) << c.what;
            EXPECT_EQ(1, ErrorCount()) << c.what;
        }
        Kinds().clear();
        const float* f0 = GetEntryCoefficients(0, &data);
        const float* f1 = GetEntryCoefficients(1, &data);
        // Both lookups share one count, so "neither" expects 2, one per entry. The null for the
        // marked entry in block A is an ordinary answer and adds no report.
        EXPECT_EQ(c.coefficientReports, ErrorCount()) << c.what;
        if (std::isnan(c.first0))
            EXPECT_EQ(nullptr, f0) << c.what;
        else
            EXPECT_EQ(c.first0, f0 ? *f0 : -1.0f) << c.what;
        if (std::isnan(c.first1))
            EXPECT_EQ(nullptr, f1) << c.what;
        else
            EXPECT_EQ(c.first1, f1 ? *f1 : -1.0f) << c.what;
        // Without entry data: null and no report.
        Kinds().clear();
        data.entryDataWord = 0;
        EXPECT_EQ(nullptr, GetEntryCoefficients(0, &data)) << c.what;
        EXPECT_EQ(0, ErrorCount()) << c.what;
    }
}

TEST_F(EntryDataTest, CoefficientsFollowWeightsAndScales)
{
    struct Case
    {
        uint8_t b;
        size_t a;
        // Bytes from the start of the entry's data to its coefficients. The weights take a * b
        // bytes rounded up to 16, the scales two bytes each, and the sum is rounded up to 4. For b
        // = 3, a = 5: 15 becomes 16, plus 6 is 22, which becomes 24. For b = 9, a = 2: 18 becomes
        // 32, plus 18 is 50, which becomes 52.
        size_t offset;
    };
    for (const Case& c : {Case{3, 5, 24}, Case{4, 10, 56}, Case{9, 2, 52}})
    {
        SectionPlan s;
        s.entries = {EntryOf(c.b, c.a, {5.0f})};
        s.inputIds = {std::vector<uint8_t>(16, 3)};
        s.expectedCounts = {0};
        std::vector<size_t> offsets;
        Block primary = WriteShEntrySection(s, &offsets);
        LightingDataV30Sections data{};
        data.entryCount = 1;
        data.coefficientsPerChannel = c.b;
        data.entryDataWord = 1;
        data.a = SectionOf(primary, 5);
        EXPECT_TRUE(CheckLightingDataV30Sections(&data, "test"));
        EXPECT_EQ(reinterpret_cast<const float*>(primary.data() + offsets[0] + c.offset),
                  GetEntryCoefficients(0, &data))
            << int(c.b);
    }
    // Another layout code is unsupported.
    Block other = WriteLayout17(2, {1, 2});
    LightingDataV30Sections data{};
    data.entryCount = 1;
    data.entryDataWord = 1;
    data.c = SectionOf(other, 19);
    EXPECT_EQ(nullptr, GetEntryCoefficients(0, &data));
    // Nothing clears the reports in this test, so a count of 1 also requires that the three cases
    // above reported nothing.
    EXPECT_EQ(1, ErrorCount());
}

TEST_F(EntryDataTest, SystemSectionsPerMaskBit)
{
    Block primary = WriteShEntrySection(ThreeEntries(4));
    Block oldVersion = primary;
    // The version word sits at byte 4. Changing it in a copy keeps primary usable for the cases
    // that must pass.
    Put(oldVersion, 4, uint32_t(29));
    Block l17 = WriteLayout17(2, {1, 2, 3, 4, 5, 6});
    Block l17old = l17;
    Put(l17old, 4, uint32_t(12));
    Block l18 = WriteLayout18(2, {1, 2}, {0});
    Block present = WriteLayout17(1, {});
    struct Case
    {
        const char* what;
        // Each bit demands one section: 1 is A, 2 is C, 8 is B and 16 is E. The last case uses 17,
        // which is 1 + 16, and fails because one of the two demanded sections is absent.
        uint32_t mask;
        LightingDataSection a, b, c, e;
        bool ok;
    };
    const LightingDataSection no{};
    const Case cases[] = {
        {"A", 1, SectionOf(primary, 5), no, no, no, true},
        {"A type", 1, SectionOf(primary, 24), no, no, no, false},
        {"A version", 1, SectionOf(oldVersion, 5), no, no, no, false},
        {"A absent", 1, no, no, no, no, false},
        {"B", 8, no, SectionOf(primary, 24), no, no, true},
        {"B type", 8, no, SectionOf(primary, 5), no, no, false},
        {"C 17", 2, no, no, SectionOf(l17, 17), no, true},
        {"C 17 version", 2, no, no, SectionOf(l17old, 17), no, false},
        {"C 18", 2, no, no, SectionOf(l18, 18), no, true},
        {"C other", 2, no, no, SectionOf(l18, 19), no, false},
        {"E", 16, no, no, no, SectionOf(present, 1), true},
        {"E absent", 16, no, no, no, no, false},
        {"A and E, E absent", 17, SectionOf(primary, 5), no, no, no, false},
    };
    for (const Case& c : cases)
    {
        Kinds().clear();
        LightingDataV30Sections data{};
        data.a = c.a, data.b = c.b, data.c = c.c, data.e = c.e;
        EXPECT_EQ(c.ok, CheckSystemSections(&data, c.mask, "test")) << c.what;
        EXPECT_EQ(c.ok ? 0 : 1, ErrorCount()) << c.what;
    }
    Kinds().clear();
    EXPECT_FALSE(CheckSystemSections(nullptr, 1, "test"));
    EXPECT_EQ(1, ErrorCount());
    // A failing section check is reported by the check and answers false.
    Kinds().clear();
    LightingDataV30Sections data{};
    data.entryCount = 3;
    data.a = SectionOf(oldVersion, 5);
    EXPECT_FALSE(IsEntryMissing(1, &data));
    EXPECT_EQ(1, ErrorCount());
}

TEST_F(EntryDataTest, StructureCheckRefusesDamagedSections)
{
    SectionPlan plan = ThreeEntries(4);
    // A second input makes the limits per input distinguishable. Entry 0 gives one item to each
    // input, with indices 4 and 2. These equal the expected counts 4 and 2 and are the highest
    // indices still accepted; the damages below use 5 and 3.
    plan.inputIds.push_back(std::vector<uint8_t>(16, 4));
    plan.expectedCounts.push_back(2);
    plan.entries[0].itemsPerInput = {1, 1};
    plan.entries[0].texelIndex = {4, 2};
    plan.entries[2].itemsPerInput = {3, 0};
    std::vector<size_t> offsets;
    const Block good = WriteShEntrySection(plan, &offsets);
    ASSERT_TRUE(CheckShEntrySection(good.data(), good.size, 3, 4, "test"));
    // A damage overwrites the given number of bytes at one position with the low bytes of value;
    // with bytes = 0 only the arguments change. q0 is the entry count to expect and q1 the b to
    // expect, while size is how many bytes to cut off the end, with 0 meaning none.
    struct Damage
    {
        const char* what;
        size_t at;
        uint32_t value;
        int bytes;
        int32_t q0 = 3;
        int32_t q1 = 4;
        size_t size = 0;
    };
    // A 16-byte header is followed by 16-byte records, so entries 0, 1 and 2 have theirs at 16, 32
    // and 48. Byte 12 of a record holds the data offset counted from the record itself: -64 in
    // record 0 leads to 16 - 64 = -48, before the section.
    const size_t rec0 = 16, rec2 = 48;
    const size_t block0 = offsets[0];
    // Entry 0's data: 8 weight bytes padded to 16, 4 scales, 2 coefficients, 2 indices, 2 counts.
    const size_t indices0 = block0 + 16 + 8 + 8;
    const size_t counts0 = indices0 + 8;
    // The negative entry count is paired with q0 = -1, so a comparison with q0 alone would accept
    // it. For the item counts, 2 + 1 = 3 exceeds a = 2, and 1 + 0 = 1 falls short of it.
    const Damage damages[] = {
        {"magic", 0, 0x48535A5Au, 4},
        {"version", 4, 31, 4},
        {"entry count differs from q0", 0, 0, 0, 2},
        {"negative entry count", 8, 0xFFFFFFFFu, 4, -1},
        {"slots past the end", 12, 400, 2},
        {"b differs from q1", rec0 + 2, 9, 1},
        {"data before the section", rec0 + 12, uint32_t(-64), 4},
        {"data past the end", rec2 + 12, 4096, 4},
        {"misaligned data", rec0 + 12, uint32_t(block0 - rec0 + 2), 4},
        {"items exceed a", counts0, 2, 2},
        {"items short of a", counts0 + 2, 0, 2},
        {"texel index past expected + 1 (first input)", indices0, 5, 4},
        {"texel index past expected + 1 (second input)", indices0 + 4, 3, 4},
        {"cut short", 0, 0, 0, 3, 4, 13},
        {"wrong q1 for every entry", 0, 0, 0, 3, 9},
    };
    for (const Damage& d : damages)
    {
        Kinds().clear();
        Block b = good;
        if (d.bytes)
            std::memcpy(b.data() + d.at, &d.value, size_t(d.bytes));
        const size_t size = d.size ? good.size - d.size : good.size;
        EXPECT_FALSE(CheckShEntrySection(b.data(), size, d.q0, d.q1, "test")) << d.what;
        EXPECT_EQ(1, ErrorCount()) << d.what;
    }
    // A marked entry's record is not read beyond its marker.
    Block marked = good;
    // 32 + 12 is the data offset in entry 1's record. The value would lead far past the end if it
    // were followed, yet the section must still pass.
    Put(marked, 32 + 12, int32_t(1 << 30));
    EXPECT_TRUE(CheckShEntrySection(marked.data(), marked.size, 3, 4, "test"));

    // Six values at two per entry make 3 entries, so a count of 4 is refused. The layout 18 block
    // below holds 6 / 3 = 2 entries, and losing a single byte is enough to refuse it.
    Block l17 = WriteLayout17(2, {1, 2, 3, 4, 5, 6});
    EXPECT_TRUE(CheckAlternativeEntrySection(l17.data(), l17.size, 17, 3, "test"));
    EXPECT_FALSE(CheckAlternativeEntrySection(l17.data(), l17.size, 17, 4, "test"));
    Block l18 = WriteLayout18(3, {1, 2, 3, 4, 5, 6}, {0, 0xFF});
    EXPECT_TRUE(CheckAlternativeEntrySection(l18.data(), l18.size, 18, 2, "test"));
    EXPECT_FALSE(CheckAlternativeEntrySection(l18.data(), l18.size, 18, 3, "test"));
    EXPECT_FALSE(CheckAlternativeEntrySection(l18.data(), l18.size - 1, 18, 2, "test"));
    // With all bits set in the header words at 8 and 12, the check must still return false for a
    // block whose real size has not changed.
    Put(l18, 8, uint32_t(0xFFFFFFFFu));
    Put(l18, 12, uint32_t(0xFFFFFFFFu));
    EXPECT_FALSE(CheckAlternativeEntrySection(l18.data(), l18.size, 18, 2, "test"));
}
} // namespace
