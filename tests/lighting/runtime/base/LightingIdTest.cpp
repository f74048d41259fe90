/*
 * Checks the 16-byte object ids and the two containers keyed by them: a map that keeps keys and
 * values in sorted order and a tree that refuses repeated ids. Expected positions mostly come from
 * std::sort and std::lower_bound over a plain vector holding the same ids. The random generators
 * have fixed seeds, so a failure repeats. The container tests run in fixtures that supply a
 * recording allocator, through which they also check alignments, source tags and released blocks.
 */
#include "RecordingAllocator.h"

#include "lighting/runtime/base/LightingIdMap.h"
#include "lighting/runtime/base/LightingIdTree.h"
#include "lighting/runtime/base/LightingObjectId.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace
{

TEST(LightingObjectIdTest, IdsOrderByTheFirstHalfThenTheSecondUnsigned)
{
    // FromWords takes the low and high word of the first half, then the low and high word of the
    // second, so (0, 0, 1, 0) has first 0 and second 1.
    const LightingObjectId low = LightingObjectId::FromWords(0, 0, 1, 0);
    const LightingObjectId lowWordGreater = LightingObjectId::FromWords(0, 0, 2, 0);
    // This sets the top bit of the second half. A signed comparison would read it as negative and
    // sort it before low.
    const LightingObjectId highSecond = LightingObjectId::FromWords(0, 0, 0, 0x80000000u);
    const LightingObjectId firstGreater = LightingObjectId::FromWords(1, 0, 0, 0);
    const LightingObjectId firstHighWord = LightingObjectId::FromWords(0, 1, 0, 0);
    EXPECT_LT(low, lowWordGreater);
    EXPECT_FALSE(lowWordGreater < low);
    EXPECT_LT(lowWordGreater, highSecond);
    EXPECT_LT(highSecond, firstGreater);
    // The high word of a half outweighs its low word.
    EXPECT_LT(firstGreater, firstHighWord);
    EXPECT_NE(low, lowWordGreater);
    // Stored low word first.
    uint32_t words[4];
    // The raw copy shows the layout in memory: the first half is 1 << 32, so its low word 0 comes
    // first and the 1 second.
    std::memcpy(words, &firstHighWord, sizeof(words));
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 1u);
    EXPECT_EQ(firstHighWord.Word(1), 1u);
}

class LightingIdMapTest : public LightingRuntimeTest
{
};

LightingObjectId RandomId(std::mt19937_64& random)
{
    LightingObjectId id;
    // Few distinct first halves, so the second half decides often.
    id.first = random() % 4;
    // All 64 bits vary, so about half of these values have the top bit set and exercise the
    // unsigned order.
    id.second = random();
    return id;
}

TEST_F(LightingIdMapTest, ANewMapHasRoomForFourKeysAndValues)
{
    LightingIdMap<uint32_t> map;
    EXPECT_EQ(map.Keys().Capacity(), 4);
    EXPECT_EQ(map.Values().Capacity(), 4);
    ASSERT_EQ(allocator.calls.size(), 2u);
    // The keys are allocated first, aligned for their 64-bit halves, and the uint32_t values
    // second.
    EXPECT_EQ(allocator.calls[0].alignment, 8u);
    EXPECT_EQ(allocator.calls[1].alignment, 4u);
}

TEST_F(LightingIdMapTest, LowerBoundAgreesWithTheStandardSearch)
{
    LightingIdMap<uint32_t> empty;
    // In an empty map the only possible bound is 0, which is also its count.
    EXPECT_EQ(empty.LowerBound(LightingObjectId::FromWords(1, 2, 3, 4)), 0);

    std::mt19937_64 random(7);
    for (int count : {1, 2, 3, 5, 8, 13, 64, 100, 333, 1000})
    {
        std::vector<LightingObjectId> keys;
        while (int(keys.size()) < count)
        {
            // Keys must be distinct here: a repeated key is inserted before its equal, so the
            // insertion below would not answer i.
            LightingObjectId id = RandomId(random);
            if (std::find(keys.begin(), keys.end(), id) == keys.end())
                keys.push_back(id);
        }
        std::sort(keys.begin(), keys.end());
        LightingIdMap<uint32_t> map;
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(map.Insert(keys[i], uint32_t(i + 1)), i);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(map.LowerBound(keys[i]), i) << count;
        // Build the next id after the greatest key, carrying into the first half when the second
        // wraps to 0. Its bound must be one past the last entry.
        LightingObjectId above = keys.back();
        above.second += 1;
        if (above.second == 0)
            above.first += 1;
        EXPECT_EQ(map.LowerBound(above), count);
        for (int probe = 0; probe < 200; ++probe)
        {
            const LightingObjectId id = RandomId(random);
            const int expected = int(std::lower_bound(keys.begin(), keys.end(), id) - keys.begin());
            ASSERT_EQ(map.LowerBound(id), expected) << count;
            ASSERT_EQ(IdMapLowerBound(map, id), expected);
        }
    }
}

TEST_F(LightingIdMapTest, LowerBoundMatchesTheStandardSearchForEverySizeWithAndWithoutRuns)
{
    for (bool runs : {false, true})
        for (int count = 0; count <= 70; ++count)
        {
            // Stored keys on even second halves (runs of three equal keys when
            // asked), so every odd value lies between two stored keys; the
            // first half is the top-bit pattern, so unsigned order matters.
            std::vector<LightingObjectId> keys;
            // For i = 0 to 5 the second halves are 2, 4, 6, 8, 10, 12 without runs and 2, 2, 2, 4,
            // 4, 4 with them.
            for (int i = 0; i < count; ++i)
                keys.push_back({uint64_t(1) << 63, uint64_t(2 * (runs ? i / 3 : i) + 2)});
            LightingIdMap<uint32_t> map;
            // A repeated key goes in front of its equals, so the index need not be i. Values start
            // at 1 because Find answers 0 for a missing key.
            for (int i = 0; i < count; ++i)
                ASSERT_GE(map.Insert(keys[i], uint32_t(i + 1)), 0);
            // The greatest stored second half is at most 2 * count, so the probes run past the
            // end. With count 3 and no runs the keys are 2, 4, 6 and the probes 0 to 10.
            const uint64_t top = uint64_t(2 * count + 4);
            // The three first halves put the probe below every key, among the keys and above every
            // key.
            for (uint64_t second = 0; second <= top; ++second)
                for (uint64_t first : {uint64_t(0), uint64_t(1) << 63, ~uint64_t(0)})
                {
                    const LightingObjectId probe{first, second};
                    const int expected = int(std::lower_bound(keys.begin(), keys.end(), probe) - keys.begin());
                    const int index = map.LowerBound(probe);
                    ASSERT_EQ(index, expected) << count << " runs " << runs << " probe " << second;
                    ASSERT_GE(index, 0);
                    ASSERT_LE(index, count);
                    const bool present = index < count && keys[index] == probe;
                    // Find must give the value at the lower bound. Within a run that is the value
                    // inserted last, so the test asks the map by index instead of deriving it from
                    // i.
                    EXPECT_EQ(map.Find(probe), present ? map.ValueAt(index) : 0u);
                }
        }
}

TEST_F(LightingIdMapTest, FindInsertAndRemoveTreatIdsByAllSixteenBytes)
{
    LightingIdMap<uint32_t> map;
    // a and b share their first half, so only the second half tells them apart.
    const LightingObjectId a = LightingObjectId::FromWords(5, 0, 0, 0);
    const LightingObjectId b = LightingObjectId::FromWords(5, 0, 1, 0);
    const LightingObjectId c = LightingObjectId::FromWords(9, 0, 0, 0);
    map.Insert(c, 30);
    map.Insert(a, 10);
    EXPECT_EQ(map.Find(a), 10u);
    EXPECT_EQ(map.Find(b), 0u);
    EXPECT_TRUE(IdMapContains(map, c));
    EXPECT_FALSE(IdMapContains(map, b));
    // No test for duplicates: a second insert of a stores a second entry before the first.
    EXPECT_EQ(map.Insert(a, 11), 0);
    EXPECT_EQ(map.Count(), 3);
    // Starting at 7 shows that a failed Remove writes -1 itself.
    int32_t index = 7;
    EXPECT_EQ(map.Remove(b, index), 0u);
    EXPECT_EQ(index, -1);
    // The entries are now a, a, c, so c is removed from index 2.
    EXPECT_EQ(map.Remove(c, index), 30u);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(map.Count(), 2);
    EXPECT_FALSE(IdMapContains(map, c));

    LightingIdMap<void*> objects;
    int object = 0;
    objects.Insert(a, &object);
    EXPECT_EQ(objects.Find(a), &object);
    EXPECT_EQ(objects.Find(c), nullptr);
}

class LightingIdTreeTest : public LightingRuntimeTest
{
};

TEST_F(LightingIdTreeTest, KeepsIdsOrderedWithUniqueInsertion)
{
    LightingIdTree tree;
    std::mt19937_64 random(3);
    std::vector<LightingObjectId> ids;
    for (int i = 0; i < 500; ++i)
    {
        const LightingObjectId id = RandomId(random);
        bool added = false;
        // A node comes back whether or not the id was new; only added tells the two apart.
        LightingIdTree::Node* node = tree.InsertUnique(id, i, added);
        ASSERT_NE(node, nullptr);
        const bool fresh = std::find(ids.begin(), ids.end(), id) == ids.end();
        EXPECT_EQ(added, fresh);
        if (fresh)
            ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(tree.Count(), uint32_t(ids.size()));
    // In order from the smallest, and every lower bound matches the sorted list.
    size_t at = 0;
    for (LightingIdTree::Node* node = tree.LowerBound(LightingObjectId{}); node; node = tree.Next(node))
        ASSERT_EQ(node->id, ids[at++]);
    EXPECT_EQ(at, ids.size());
    for (int probe = 0; probe < 200; ++probe)
    {
        const LightingObjectId id = RandomId(random);
        auto expected = std::lower_bound(ids.begin(), ids.end(), id);
        LightingIdTree::Node* node = tree.LowerBound(id);
        if (expected == ids.end())
            EXPECT_EQ(node, tree.End());
        else
            ASSERT_EQ(node->id, *expected);
        const bool present = expected != ids.end() && *expected == id;
        EXPECT_EQ(tree.Find(id) != tree.End(), present);
    }
    // Starting from true shows that the call writes false. The loop above stored indices 0 to 499,
    // so finding 999 would mean the existing node had been overwritten.
    bool added = true;
    LightingIdTree::Node* again = tree.InsertUnique(ids[3], 999, added);
    EXPECT_FALSE(added);
    EXPECT_NE(again->index, 999);
    // Nodes carry alignment 8, line 0, no file and no tag.
    for (const RecordingAllocator::Call& call : allocator.calls)
    {
        EXPECT_EQ(call.alignment, 8u);
        EXPECT_EQ(call.line, 0);
        EXPECT_FALSE(call.hasFile);
        EXPECT_FALSE(call.hasLabel);
    }
    tree.Clear();
    EXPECT_EQ(allocator.LiveBlocks(), 0);
}

TEST_F(LightingIdTreeTest, InsertionRefusesAtTheEntryLimit)
{
    EXPECT_EQ(LightingIdTree::kEntryLimit, 0xFFFFFFFEu);
    LightingIdTree tree;
    // The real limit is far too large to reach in a test, so it is lowered to two entries.
    tree.SetEntryLimitForTesting(2);
    bool added = false;
    EXPECT_NE(tree.InsertUnique(LightingObjectId::FromWords(1, 0, 0, 0), 1, added), nullptr);
    EXPECT_NE(tree.InsertUnique(LightingObjectId::FromWords(2, 0, 0, 0), 2, added), nullptr);
    // The previous call left added true, so the refusal has to clear it as well as answer End.
    EXPECT_EQ(tree.InsertUnique(LightingObjectId::FromWords(3, 0, 0, 0), 3, added), tree.End());
    EXPECT_FALSE(added);
    // An existing id is still found when full.
    EXPECT_NE(tree.InsertUnique(LightingObjectId::FromWords(1, 0, 0, 0), 4, added), nullptr);
    EXPECT_EQ(tree.Count(), 2u);
    // A failed node allocation must look like the limit to the caller: End, added false and an
    // unchanged count.
    allocator.failFrom = 1;
    LightingIdTree other;
    EXPECT_EQ(other.InsertUnique(LightingObjectId::FromWords(1, 0, 0, 0), 1, added), other.End());
    EXPECT_EQ(other.Count(), 0u);
}

} // namespace
