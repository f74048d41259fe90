/*
 * Runs the constant-emission kernels on an instance table built in memory. Identifiers of an
 * instance, a sub-object and a leaf are turned into numeric keys and a mask, and the marking and
 * colour calls take the same identifiers to pick entries of a colour table. The first tests look
 * at the instance table alone: its lookups, its selections and its consistency check. The later
 * ones go through EmissionSystem, whose sampling data carries the same numbers, so that a
 * selection ends in changed entries and change flags. An identifier of 0 leaves its level open.
 */
#include "../LightingDataBuilder.h"
#include "KernelReports.h"

#include "lighting/kernels/ConstantEmission.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>
#include <vector>

namespace constant_emission_test
{
using namespace lighting_data_builder;

// Two instances of group 0 (sub-objects 1 and 2, both with leaf 0x100) and
// one of group 1 (sub-object 3).
constexpr uint64_t kInstance1 = 0x1, kInstance2 = 0x2, kInstance3 = 0x3;
constexpr uint64_t kSub1 = 0x10, kSub2 = 0x20, kSub3 = 0x30;
constexpr uint64_t kLeaf1 = 0x100, kLeaf2 = 0x200, kLeaf3 = 0x300;
// Leaf 0x100 sits under two sub-objects, and two instances share their group, so naming that leaf
// alone gives 2 * 2 = 4 keys.
constexpr uint32_t kLargestSelection = 4;

// The rows are handed over out of identifier order (instance 2 before 1, sub-object 2 before 1),
// while the lookup test expects instance 1 in the first record. The last number of an instance (5,
// 6, 7) and the number of a sub-object (1, 2, 3) come back in the owner of a key, the number of a
// leaf (11, 12, 21, 31) in its leafKey.
Block TestInstanceTable(uint32_t keyCapacity = kLargestSelection)
{
    return BuildSystemInstanceTable(
        {{{kInstance2}, 0, 6}, {{kInstance1}, 0, 5}, {{kInstance3}, 1, 7}},
        {{{{{kSub2}, 2, {{{kLeaf1}, 21}}}, {{kSub1}, 1, {{{kLeaf2}, 12}, {{kLeaf1}, 11}}}}},
         {{{{kSub3}, 3, {{{kLeaf3}, 31}}}}}},
        keyCapacity);
}

InputId128 Id(uint64_t low, uint64_t high = 0)
{
    return InputId128{low, high};
}

// Instance number in the upper 16 bits, sub-object number in the lower: Owner(5, 1) is 0x00050001.
// A sub-object number above 0xFFFF would run into the instance half.
constexpr uint32_t Owner(uint32_t instance, uint32_t sub)
{
    return instance << 16 | sub;
}

// One selection result as a value, so that a single EXPECT_EQ covers keys and masks. The vector
// comparison makes the order of the keys part of the expectation.
struct KeyList
{
    std::vector<std::pair<uint32_t, uint32_t>> keys;
    uint32_t m0, m1;
    bool operator==(const KeyList&) const = default;
};

// GoogleTest prints a failed comparison through this operator. std::hex stays in force on the
// stream, so the keys appear in hexadecimal too: Owner(5, 1) reads 50001.
std::ostream& operator<<(std::ostream& out, const KeyList& k)
{
    out << "mask " << std::hex << k.m0 << "," << k.m1 << " keys";
    for (const auto& [a, b] : k.keys)
        out << " (" << a << "," << b << ")";
    return out;
}

TEST(ConstantEmission, LookUpsMatchAll16BytesInIdentifierOrder)
{
    const Block table = TestInstanceTable();
    ASSERT_TRUE(CheckSystemInstanceTable(table.data(), uint32_t(table.size)));
    EXPECT_EQ(FindInstanceRecord(table.data(), Id(0)), nullptr);
    const uint8_t* first = FindInstanceRecord(table.data(), Id(kInstance1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, table.data() + 48) << "the records are searched in identifier order";
    // The low half equals that of instance 1 and only the high half differs. The next identifier
    // has its one bit in byte 5, which a comparison of the first four bytes would miss.
    EXPECT_EQ(FindInstanceRecord(table.data(), Id(kInstance1, 1)), nullptr);
    EXPECT_EQ(FindInstanceRecord(table.data(), Id(kInstance1 << 40)), nullptr);
    // Group -1 searches across the groups. Sub-object 3 belongs to group 1, so the same search
    // limited to group 0 finds nothing.
    const uint8_t* sub = FindSubObjectRecord(table.data(), -1, Id(kSub3));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(FindSubObjectRecord(table.data(), 0, Id(kSub3)), nullptr);
    EXPECT_NE(FindLeafRecord(table.data(), sub, Id(kLeaf3)), nullptr);
    // Leaf 0x100 exists in the table, but under other sub-objects; the search stays within the
    // leaves of the given one.
    EXPECT_EQ(FindLeafRecord(table.data(), sub, Id(kLeaf1)), nullptr);
    EXPECT_EQ(FindLeafRecord(table.data(), sub, Id(0)), nullptr);
}

TEST(ConstantEmission, SelectionsGiveTheirKeysAndMasks)
{
    const Block table = TestInstanceTable();
    constexpr uint32_t kAll = 0xFFFFFFFFu;
    // The identifiers stand in the order instance, sub-object, leaf. The expected list matters
    // only when found is true.
    struct Case
    {
        uint64_t a, b, c;
        bool found;
        KeyList expected;
    };
    // The first mask word is full only when a leaf is named, the second when a leaf or a
    // sub-object is. With an instance alone the key is Owner(5, 0) = 0x00050000 under the mask
    // 0xFFFF0000, which leaves the sub-object half out of the comparison. Several keys come by
    // instance first, then by sub-object. Among the misses, instance 3 with sub-object 1 fails
    // because that sub-object is in the other group.
    const Case cases[] = {
        {0, 0, 0, true, {{}, 0, 0}},
        {0,
         0,
         kLeaf1,
         true,
         {{{11, Owner(5, 1)}, {21, Owner(5, 2)}, {11, Owner(6, 1)}, {21, Owner(6, 2)}}, kAll, kAll}},
        {0, kSub1, 0, true, {{{0, Owner(5, 1)}, {0, Owner(6, 1)}}, 0, kAll}},
        {0, kSub1, kLeaf2, true, {{{12, Owner(5, 1)}, {12, Owner(6, 1)}}, kAll, kAll}},
        {kInstance1, 0, 0, true, {{{0, Owner(5, 0)}}, 0, 0xFFFF0000u}},
        {kInstance1, 0, kLeaf1, true, {{{11, Owner(5, 1)}, {21, Owner(5, 2)}}, kAll, kAll}},
        {kInstance1, kSub2, 0, true, {{{0, Owner(5, 2)}}, 0, kAll}},
        {kInstance1, kSub2, kLeaf1, true, {{{21, Owner(5, 2)}}, kAll, kAll}},
        // Names that match nothing.
        {0, 0, 0x999, false, {}},
        {0, 0x999, 0, false, {}},
        {0, kSub1, kLeaf3, false, {}},
        {0x999, 0, 0, false, {}},
        {kInstance1, 0, kLeaf3, false, {}},
        {kInstance3, kSub1, 0, false, {}},
        {kInstance1, kSub2, kLeaf2, false, {}},
    };
    for (const Case& c : cases)
    {
        // One key more than the largest selection: the last one must keep its pattern, which shows
        // that nothing is written past the fourth.
        std::vector<InputEntryKey> keys(kLargestSelection + 1, InputEntryKey{0xEEEEEEEE, 0xEEEEEEEE});
        uint32_t count = 0xDEAD;
        // Starts at a value that no case expects, so an expected mask word of 0 has to be written
        // by the call.
        InputKeyMask mask{1, 1};
        const bool found =
            SelectInputEntryKeys(table.data(), Id(c.a), Id(c.b), Id(c.c), keys.data(), &count, &mask);
        EXPECT_EQ(found, c.found) << c.a << " " << c.b << " " << c.c;
        EXPECT_EQ(keys[kLargestSelection].leafKey, 0xEEEEEEEEu);
        if (!found)
        {
            EXPECT_EQ(count, 0xDEADu) << "the count is written only on success";
            continue;
        }
        KeyList got{{}, mask.m0, mask.m1};
        for (uint32_t i = 0; i < count; ++i)
            got.keys.push_back({keys[i].leafKey, keys[i].owner});
        EXPECT_EQ(got, c.expected) << c.a << " " << c.b << " " << c.c;
    }
}

// The key count of word 8 bounds what a selection writes, and a table whose
// count is below its largest selection does not pass the check.
TEST(ConstantEmission, SelectionsStayInsideTheKeyCapacity)
{
    const Block small = TestInstanceTable(2);
    EXPECT_FALSE(CheckSystemInstanceTable(small.data(), uint32_t(small.size)));
    std::vector<InputEntryKey> keys(3, InputEntryKey{0xEEEEEEEE, 0xEEEEEEEE});
    uint32_t count = 0;
    InputKeyMask mask;
    // The selection does not repeat the table check. It would give four keys, but stops at the
    // capacity of 2 and still answers true; the third key is the guard.
    ASSERT_TRUE(SelectInputEntryKeys(small.data(), Id(0), Id(0), Id(kLeaf1), keys.data(), &count, &mask));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(keys[2].leafKey, 0xEEEEEEEEu);

    const Block good = TestInstanceTable();
    EXPECT_EQ(GetInstanceTableKeyCapacity(good.data()), kLargestSelection);
    struct Damage
    {
        const char* what;
        uint32_t offset;
        int32_t value;
    };
    // Byte offsets into the table: a 48-byte header and three instance records of 24 bytes put the
    // groups at 120, and two group records of 8 bytes put the sub-objects at 136.
    const uint32_t groups = 48 + 24 * 3;
    const uint32_t subs = groups + 16;
    // Each value breaks one limit of this table. Group 2 does not exist, as there are only groups
    // 0 and 1; 4 sub-objects are more than the three present, and 9 leaves more than the four
    // present.
    const Damage damages[] = {
        {"instances beyond the block", 0, 1000},  {"group of an instance", 48 + 16, 2},
        {"sub-objects of a group", groups, 4},    {"first sub-object of a group", groups + 4, -1},
        {"leaves of a sub-object", subs + 20, 9}, {"group of a sub-object", subs + 16, 5},
        {"records inside the header", 4, 8},
    };
    for (const Damage& d : damages)
    {
        // A fresh copy for each damage, so that just one word is wrong when the check runs.
        Block bad = good;
        std::memcpy(bad.data() + d.offset, &d.value, 4);
        EXPECT_FALSE(CheckSystemInstanceTable(bad.data(), uint32_t(bad.size))) << d.what;
    }
    EXPECT_FALSE(CheckSystemInstanceTable(good.data(), uint32_t(good.size) - 1));
}

// Emission entries keyed as the instance table names them.
struct EmissionSystem
{
    Block sampling;
    Block instances = TestInstanceTable();
    std::vector<Quad> table;
    std::vector<InputEntryKey> keys = std::vector<InputEntryKey>(kLargestSelection);

    EmissionSystem()
        : sampling(BuildInputSamplingData(
              4, {{}}, {{11, Owner(5, 1)}, {21, Owner(5, 2)}, {31, Owner(7, 3)}, {12, Owner(6, 1)}}))
    {
        // The byte size is converted to 16-byte elements; the extra one covers a remainder lost in
        // the division.
        table.resize(InputColourTableBytes(4) / 16 + 1);
        InitMaterialColours(sampling.data(), table.data());
        // Has to follow InitMaterialColours, which sets up the header. With the flags at 0, a test
        // sees just what its own call raises.
        Header().emissionFlags = 0;
    }
    InputColourTableHeader& Header() { return *reinterpret_cast<InputColourTableHeader*>(table.data()); }
    // The entries start emissionOffset bytes behind the header, so this works only once
    // InitMaterialColours has run.
    InputColourEntry& Entry(uint32_t i)
    {
        return reinterpret_cast<InputColourEntry*>(reinterpret_cast<uint8_t*>(table.data()) +
                                                   Header().emissionOffset)[i];
    }
    std::vector<int> Constants()
    {
        std::vector<int> out;
        for (uint32_t i = 0; i < 4; ++i)
            out.push_back(Entry(i).constant);
        return out;
    }
    bool Mark(uint64_t a, uint64_t b, uint64_t c)
    {
        return MarkConstantEmission(table.data(), sampling.data(), instances.data(), Id(a), Id(b), Id(c),
                                    keys.data());
    }
    bool Set(uint64_t a, uint64_t b, uint64_t c, std::array<float, 4> colour)
    {
        return SetConstantEmissionColour(table.data(), sampling.data(), instances.data(), Id(a), Id(b), Id(c),
                                         colour.data(), keys.data());
    }
};

using ConstantEmissionEntriesTest = KernelReports;

TEST_F(ConstantEmissionEntriesTest, MarkingSetsTheMatchingEntriesConstantOnce)
{
    EmissionSystem system;
    // The selection gives the keys (11, Owner(5, 1)) and (21, Owner(5, 2)), which are entries 0
    // and 1.
    EXPECT_TRUE(system.Mark(kInstance1, 0, kLeaf1));
    EXPECT_EQ(system.Constants(), (std::vector<int>{1, 1, 0, 0}));
    EXPECT_EQ(system.Header().emissionFlags, kColourChangeFullRequired);
    // Already constant: nothing changes.
    system.Header().emissionFlags = 0;
    EXPECT_TRUE(system.Mark(kInstance1, kSub2, 0));
    EXPECT_EQ(system.Header().emissionFlags, 0u);
    // Nothing matched still answers true; everything empty marks all.
    EXPECT_TRUE(system.Mark(0x999, 0, 0));
    EXPECT_EQ(system.Constants(), (std::vector<int>{1, 1, 0, 0}));
    // An empty selection has no keys and a mask of 0, yet it counts as every entry and not as
    // none.
    EXPECT_TRUE(system.Mark(0, 0, 0));
    EXPECT_EQ(system.Constants(), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(system.Header().albedoFlags, kColourChangeFullRequired) << "the albedo side is untouched";
    EXPECT_TRUE(Kinds().empty());
}

TEST_F(ConstantEmissionEntriesTest, ColoursSetTheFlagTheirEntryNeeds)
{
    EmissionSystem system;
    // Set directly and not through Mark, which would raise the full-computation flag and hide the
    // one under test.
    system.Entry(0).constant = 1;
    // On a constant entry: the incremental update will do.
    EXPECT_TRUE(system.Set(kInstance1, kSub1, kLeaf1, {1.0f, 2.0f, 3.0f, 1.0f}));
    EXPECT_EQ(system.Header().emissionFlags, kColourChangeConstant);
    EXPECT_EQ(system.Entry(0).current[1], 2.0f);
    // The colour it holds (within the threshold): no flag, stored anyway.
    system.Header().emissionFlags = 0;
    const float nudge = lighting_kernels::kConstantColourEpsilon / 2;
    EXPECT_TRUE(system.Set(kInstance1, kSub1, kLeaf1, {1.0f + nudge, 2.0f, 3.0f, 1.0f}));
    EXPECT_EQ(system.Header().emissionFlags, 0u);
    EXPECT_EQ(system.Entry(0).current[0], 1.0f + nudge);
    // On an entry that is not constant: a full computation; negative
    // channels are stored as 0.
    EXPECT_TRUE(system.Set(kInstance3, 0, 0, {-1.0f, 0.5f, 1.0e9f, 1.0f}));
    // The mask 0xFFFF0000 turns the owner of entry 2, 0x00070003, into 0x00070000, the key of
    // instance 3, so this entry is the one that changes.
    EXPECT_EQ(system.Header().emissionFlags, kColourChangeFullRequired);
    EXPECT_EQ(system.Entry(2).current[0], 0.0f);
    // The upper end is limited as well: 1.0e9 is stored as the largest colour value.
    EXPECT_EQ(system.Entry(2).current[2], lighting_kernels::kConstantColourMaxMC);
    EXPECT_EQ(system.Entry(1).current[0], 0.0f) << "entries that do not match keep their colour";
    // A leaf that is not in the instance: nothing changes, true all the same.
    system.Header().emissionFlags = 0;
    EXPECT_TRUE(system.Set(kInstance1, 0, kLeaf3, {9.0f, 9.0f, 9.0f, 9.0f}));
    EXPECT_EQ(system.Header().emissionFlags, 0u);
    EXPECT_TRUE(Kinds().empty());
}

TEST_F(ConstantEmissionEntriesTest, EntriesRefuseMissingArguments)
{
    EmissionSystem system;
    const float colour[4] = {1, 1, 1, 1};
    // With all identifiers empty the call would mark each entry if it went ahead, so the zeros
    // checked at the end show that it stopped in time.
    EXPECT_FALSE(MarkConstantEmission(system.table.data(), system.sampling.data(), system.instances.data(),
                                      Id(0), Id(0), Id(0), nullptr));
    EXPECT_FALSE(MarkConstantEmission(nullptr, system.sampling.data(), system.instances.data(), Id(0), Id(0),
                                      Id(0), system.keys.data()));
    EXPECT_FALSE(SetConstantEmissionColour(nullptr, system.sampling.data(), system.instances.data(), Id(0),
                                           Id(0), Id(0), colour, system.keys.data()));
    EXPECT_TRUE(Kinds().empty()) << "no report for a missing key array or table";
    EXPECT_FALSE(MarkConstantEmission(system.table.data(), nullptr, system.instances.data(), Id(0), Id(0),
                                      Id(0), system.keys.data()));
    EXPECT_FALSE(SetConstantEmissionColour(system.table.data(), system.sampling.data(), nullptr, Id(0), Id(0),
                                           Id(0), colour, system.keys.data()));
    // Missing sampling data and a missing instance table are reported, one report of kind 16 each,
    // unlike the missing colour table and key array above.
    EXPECT_EQ(Kinds(), (std::vector<int32_t>{16, 16}));
    EXPECT_EQ(system.Constants(), (std::vector<int>{0, 0, 0, 0}));
}

} // namespace constant_emission_test
