/*
 * Tests the sorted id set and the free functions around it: duplicate removal, set difference and
 * sorted insertion. Ids are built from small integers and read back as integers, so expected
 * orders can be written as plain number lists. The content hash is compared with a separately
 * written hash, while a counting comparator and an allocation observer show when sorting and
 * temporary memory happen. Those two report through globals, which have to be reset before a
 * measurement.
 */
#include "lighting/integration/SortedIdSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{

// Writes each number lowest byte first, whatever the host's byte order: IdFromNumber(5, 1) has 5
// in byte 0, 1 in byte 8 and zeros elsewhere.
Hash128 IdFromNumber(uint64_t low, uint64_t high = 0)
{
    Hash128 h;
    for (int i = 0; i < 8; ++i)
    {
        h.m_Bytes[i] = uint8_t(low >> (8 * i));
        h.m_Bytes[8 + i] = uint8_t(high >> (8 * i));
    }
    return h;
}

// Reads only the low 64 bits, so ids that differ just in their high half look equal here.
template <class T>
std::vector<uint64_t> LowKeys(const T* first, const T* last)
{
    std::vector<uint64_t> keys;
    for (const T* p = first; p != last; ++p)
        keys.push_back(IdKeyOf(*p).Low());
    return keys;
}

// The published SpookyHash V2 short form, written out here for 16-byte
// messages only, so the set's hash is checked against an independent copy.
namespace reference
{
// k must be from 1 to 63: with 0 the right shift would be by 64, which is undefined for a 64-bit
// value.
uint64_t Rot(uint64_t x, int k)
{
    return (x << k) | (x >> (64 - k));
}

// The seeds are read and then overwritten with the two result words, so passing the same variables
// again chains one message onto the previous ones.
void Hash16(const void* message, uint64_t* seed1, uint64_t* seed2)
{
    const uint64_t kConst = 0xdeadbeefdeadbeefull;
    uint64_t words[2];
    std::memcpy(words, message, 16);
    uint64_t h0 = *seed1, h1 = *seed2, h2 = kConst, h3 = kConst;
    h2 += words[0];
    h3 += words[1];
    // Mix.
    h2 = Rot(h2, 50); h2 += h3; h0 ^= h2;
    // Every step uses values the previous ones just changed, so neither the order nor the rotation
    // counts can be altered without changing the hash.
    h3 = Rot(h3, 52); h3 += h0; h1 ^= h3;
    h0 = Rot(h0, 30); h0 += h1; h2 ^= h0;
    h1 = Rot(h1, 41); h1 += h2; h3 ^= h1;
    h2 = Rot(h2, 54); h2 += h3; h0 ^= h2;
    h3 = Rot(h3, 48); h3 += h0; h1 ^= h3;
    h0 = Rot(h0, 38); h0 += h1; h2 ^= h0;
    h1 = Rot(h1, 37); h1 += h2; h3 ^= h1;
    h2 = Rot(h2, 62); h2 += h3; h0 ^= h2;
    h3 = Rot(h3, 34); h3 += h0; h1 ^= h3;
    h0 = Rot(h0, 5); h0 += h1; h2 ^= h0;
    h1 = Rot(h1, 36); h1 += h2; h3 ^= h1;
    // The message length goes into the top byte. Sixteen bytes leave no tail after the mix, so the
    // constant is added to both words where tail bytes would otherwise go.
    h3 += uint64_t(16) << 56;
    h2 += kConst;
    h3 += kConst;
    // End.
    h3 ^= h2; h2 = Rot(h2, 15); h3 += h2;
    h0 ^= h3; h3 = Rot(h3, 52); h0 += h3;
    h1 ^= h0; h0 = Rot(h0, 26); h1 += h0;
    h2 ^= h1; h1 = Rot(h1, 51); h2 += h1;
    h3 ^= h2; h2 = Rot(h2, 28); h3 += h2;
    h0 ^= h3; h3 = Rot(h3, 9); h0 += h3;
    h1 ^= h0; h0 = Rot(h0, 47); h1 += h0;
    h2 ^= h1; h1 = Rot(h1, 54); h2 += h1;
    h3 ^= h2; h2 = Rot(h2, 32); h3 += h2;
    h0 ^= h3; h3 = Rot(h3, 25); h0 += h3;
    h1 ^= h0; h0 = Rot(h0, 63); h1 += h0;
    *seed1 = h0;
    *seed2 = h1;
}
} // namespace reference

// Kept outside the comparator so that the count adds up over all its copies.
int g_OrderCalls = 0;
struct CountingOrder
{
    // The two sides may be different types, such as a record and a bare key, because IdKeyOf
    // reduces both to an id.
    template <class A, class B>
    bool operator()(const A& a, const B& b) const
    {
        ++g_OrderCalls;
        return Hash128::Less(IdKeyOf(a), IdKeyOf(b));
    }
};

std::vector<std::pair<uint32_t, MemoryCategory>> g_Allocations;
void RecordSetAllocation(uint32_t size, MemoryCategory category)
{
    g_Allocations.push_back({size, category});
}

// Records allocations for the length of a scope, starting from an empty list. The destructor sets
// the observer to null instead of restoring an earlier one, so these scopes must not be nested.
struct AllocationRecording
{
    AllocationRecording()
    {
        g_Allocations.clear();
        SetAllocationObserver(RecordSetAllocation);
    }
    ~AllocationRecording() { SetAllocationObserver(nullptr); }
};

// The instance number takes no part in the key, which lets tests tell apart records with equal
// keys.
LightEntry Light(uint64_t key, int32_t instance)
{
    return {IdFromNumber(key), instance, 0};
}

} // namespace

TEST(RemoveAdjacentDuplicatesTest, KeepsTheFirstOfEveryRunInEachRecordSize)
{
    struct Case
    {
        std::vector<uint64_t> keys;
        std::vector<uint64_t> kept;
    };
    const Case cases[] = {
        {{}, {}},
        {{1, 2, 3}, {1, 2, 3}},
        {{4, 4, 4, 4}, {4}},
        {{1, 1, 2, 3, 3, 3, 9}, {1, 2, 3, 9}},
    };
    for (const Case& c : cases)
    {
        std::vector<Hash128> bare;
        std::vector<LightEntry> lights;
        std::vector<SystemEntry> systems;
        for (size_t i = 0; i < c.keys.size(); ++i)
        {
            bare.push_back(IdFromNumber(c.keys[i]));
            lights.push_back(Light(c.keys[i], int32_t(i)));
            // 100 + i remembers the input position, as the instance number does for lights.
            systems.push_back({IdFromNumber(c.keys[i]), IdFromNumber(100 + i)});
        }
        // The vectors keep their size; only the returned pointer marks where the kept records end.
        Hash128* bareEnd = RemoveAdjacentDuplicates(bare.data(), bare.data() + bare.size());
        LightEntry* lightEnd = RemoveAdjacentDuplicates(lights.data(), lights.data() + lights.size());
        SystemEntry* systemEnd = RemoveAdjacentDuplicates(systems.data(), systems.data() + systems.size());
        EXPECT_EQ(LowKeys(bare.data(), bareEnd), c.kept);
        EXPECT_EQ(LowKeys(lights.data(), lightEnd), c.kept);
        EXPECT_EQ(LowKeys(systems.data(), systemEnd), c.kept);
        // Whole records move: the kept record is the first of its run.
        for (LightEntry* p = lights.data(); p != lightEnd; ++p)
        {
            // The position of the key's first occurrence in the input. For 1 1 2 3 3 3 9, key 3 is
            // first at index 3, so its record must carry instance 3 and system id 103.
            const size_t first = size_t(std::find(c.keys.begin(), c.keys.end(), p->key.Low()) - c.keys.begin());
            EXPECT_EQ(p->instanceId, int32_t(first));
            EXPECT_EQ(systems[size_t(p - lights.data())].systemId.Low(), 100 + first);
        }
    }
}

TEST(SortedIdSetTest, ChangesOnlyMarkTheSetAndOneSortFollowsABurst)
{
    SortedIdSet<LightEntry, CountingOrder> set;
    g_OrderCalls = 0;
    // 37 and 100 share no factor, so the keys 0, 37, 74, 11 and so on cover 0 to 99 once each, out
    // of order.
    for (int i = 0; i < 100; ++i)
        set.Append(Light(uint64_t((i * 37) % 100), i));
    set.Append(Light(5, 500)); // already present
    // No comparison yet: appending neither sorts nor looks for duplicates, and the set holds 101
    // records until it is normalized.
    EXPECT_EQ(g_OrderCalls, 0);
    EXPECT_TRUE(set.unsorted);
    EXPECT_TRUE(set.hashStale);
    // Called for its side effect: hashing needs sorted, unique records, so it sorts and drops the
    // second key 5.
    set.ContentHash();
    EXPECT_GT(g_OrderCalls, 0);
    EXPECT_FALSE(set.unsorted);
    EXPECT_EQ(set.Size(), 100u);
    // An unchanged count after another hash and a Normalize shows that a sorted set is not sorted
    // again.
    const int afterSort = g_OrderCalls;
    set.ContentHash();
    set.Normalize();
    EXPECT_EQ(g_OrderCalls, afterSort);
    std::vector<uint64_t> expected(100);
    for (int i = 0; i < 100; ++i)
        expected[i] = uint64_t(i);
    EXPECT_EQ(LowKeys(set.Begin(), set.End()), expected);
}

TEST(SortedIdSetTest, ContentHashChainsTheKeysAndIgnoresOrderAndTrailingFields)
{
    SortedIdSet<LightEntry> empty;
    EXPECT_EQ(empty.ContentHash(), IdFromNumber(0));

    SortedIdSet<LightEntry> a, b;
    // The key with only its top bit set must sort last; a signed 64-bit comparison would put it
    // first.
    const uint64_t keys[] = {7, uint64_t(1) << 63, 3, 12};
    for (int i = 0; i < 4; ++i)
    {
        a.Append(Light(keys[i], i));
        // Same keys in reverse order with other instance numbers, so equal hashes show that
        // neither affects the result.
        b.Append(Light(keys[3 - i], 40 + i));
    }
    const Hash128 hash = a.ContentHash();
    EXPECT_EQ(hash, b.ContentHash());

    // Both seeds start at zero, which is also why an empty set hashes to the zero id. The keys are
    // chained in ascending order, since another order would give another result.
    uint64_t h1 = 0, h2 = 0;
    for (uint64_t key : {uint64_t(3), uint64_t(7), uint64_t(12), uint64_t(1) << 63})
    {
        const Hash128 id = IdFromNumber(key);
        reference::Hash16(&id, &h1, &h2);
    }
    EXPECT_EQ(hash, IdFromNumber(h1, h2));

    // An unchanged set answers from its cache without reading its records.
    a.elements[0].key = IdFromNumber(999);
    EXPECT_EQ(a.ContentHash(), hash);
}

TEST(SortedIdSetTest, FindNeedsAllFourWordsAndRemoveSwapsTheLastIn)
{
    SortedIdSet<SystemEntry> set;
    set.Append({IdFromNumber(5, 0), IdFromNumber(50)});
    set.Append({IdFromNumber(5, 1), IdFromNumber(51)});
    set.Append({IdFromNumber(9), IdFromNumber(90)});
    Hash128 sameFirstWord = IdFromNumber(5, 0);
    // Byte 12 lies in the last 32-bit word, so this id agrees with a stored one in the first three
    // words and must still not be found.
    sameFirstWord.m_Bytes[12] = 1;
    EXPECT_EQ(set.Find(sameFirstWord), set.End());
    ASSERT_NE(set.Find(IdFromNumber(5, 1)), set.End());
    EXPECT_EQ(set.Find(IdFromNumber(5, 1))->systemId.Low(), 51u);
    EXPECT_TRUE(set.Remove(IdFromNumber(5, 0)));
    EXPECT_FALSE(set.Remove(IdFromNumber(5, 0)));
    EXPECT_EQ(set.Size(), 2u);
    // The last record was moved into the freed slot; its system id must have moved along with its
    // key.
    EXPECT_EQ(set.Find(IdFromNumber(9))->systemId.Low(), 90u);
}

TEST(SortedIdSetTest, RemoveManyRemovesEachFoundKeyOnce)
{
    const auto filled = [](int count) {
        SortedIdSet<LightEntry> set;
        for (int i = 0; i < count; ++i)
            set.Append(Light(uint64_t(i), i));
        // Hashing clears both flags, so a flag found set afterwards comes from RemoveMany.
        set.ContentHash();
        return set;
    };
    {
        SortedIdSet<LightEntry> set = filled(4);
        const Hash128 absent[] = {IdFromNumber(10), IdFromNumber(11)};
        set.RemoveMany(absent, 2);
        EXPECT_EQ(set.Size(), 4u);
        // Nothing was removed, so the order and the cached hash stay valid.
        EXPECT_FALSE(set.unsorted);
        EXPECT_FALSE(set.hashStale);
    }
    {
        SortedIdSet<LightEntry> set = filled(5);
        // The keys are shuffled: callers need not sort them.
        const Hash128 all[] = {IdFromNumber(3), IdFromNumber(0), IdFromNumber(4), IdFromNumber(1), IdFromNumber(2)};
        set.RemoveMany(all, 5);
        EXPECT_EQ(set.Size(), 0u);
        EXPECT_TRUE(set.unsorted);
        EXPECT_TRUE(set.hashStale);
    }
    {
        // A key given twice removes one record, not also the one swapped into its slot.
        SortedIdSet<LightEntry> set = filled(4);
        const Hash128 twice[] = {IdFromNumber(1), IdFromNumber(1)};
        set.RemoveMany(twice, 2);
        // Removing key 1 from 0 1 2 3 leaves 0 3 2, so the set has to be sorted before its keys
        // are compared.
        set.Normalize();
        EXPECT_EQ(LowKeys(set.Begin(), set.End()), (std::vector<uint64_t>{0, 2, 3}));
    }
}

TEST(SortedIdSetTest, RemoveManyTakesATemporaryBlockOnlyPastFourHundredNinetyNineKeys)
{
    for (uint32_t count : {499u, 500u})
    {
        SortedIdSet<LightEntry> set;
        std::vector<Hash128> keys;
        for (uint32_t i = 0; i < count; ++i)
        {
            set.Append(Light(i, int32_t(i)));
            keys.push_back(IdFromNumber(count - 1 - i));
        }
        // Sorting is done before recording starts, so that only allocations made by RemoveMany are
        // counted.
        set.Normalize();
        {
            AllocationRecording recording;
            set.RemoveMany(keys.data(), count);
            if (count == 499)
                EXPECT_TRUE(g_Allocations.empty());
            else
            {
                ASSERT_EQ(g_Allocations.size(), 1u);
                // 500 keys at four bytes each; at 499 the same work is done without an observed
                // allocation.
                EXPECT_EQ(g_Allocations[0].first, 2000u);
                EXPECT_EQ(g_Allocations[0].second, MemoryCategory::Temporary);
            }
        }
        EXPECT_EQ(set.Size(), 0u);
    }
}

TEST(SortedIdSetTest, DiffWalksBothSetsInKeyOrder)
{
    {
        SortedIdSet<SystemEntry> current;
        SortedIdSet<Hash128> wanted;
        IdSetChangeList<Hash128, SystemEntry> changes;
        EXPECT_EQ(Diff(current, wanted, changes), 0u);
        EXPECT_TRUE(changes.toAdd.empty());
        EXPECT_TRUE(changes.toRemove.empty());

        for (uint64_t key : {3, 1, 2})
            current.Append({IdFromNumber(key), IdFromNumber(key + 10)});
        // The result is the number of additions plus removals, here 0 + 3.
        EXPECT_EQ(Diff(current, wanted, changes), 3u);
        EXPECT_EQ(LowKeys(changes.toRemove.begin(), changes.toRemove.end()), (std::vector<uint64_t>{1, 2, 3}));
        // Removals carry the whole record of the current set, so key 1 comes with system id 1 +
        // 10.
        EXPECT_EQ(changes.toRemove[0].systemId.Low(), 11u);
        EXPECT_EQ(changes.toRemove.GetLabel(), MemoryCategory::Temporary);
        EXPECT_EQ(changes.toAdd.GetLabel(), MemoryCategory::Temporary);

        // A fresh list, because changes still holds the three removals from above.
        IdSetChangeList<Hash128, SystemEntry> interleaved;
        for (uint64_t key : {1, 4, 5, 6, 9})
            current.Append({IdFromNumber(key), IdFromNumber(key + 10)});
        for (uint64_t key : {0, 2, 4, 7, 8, 9, 10})
            wanted.Append(IdFromNumber(key));
        // current 1 2 3 4 5 6 9, wanted 0 2 4 7 8 9 10
        EXPECT_EQ(Diff(current, wanted, interleaved), 8u);
        // Four additions and four removals make the 8. Keys 2, 4 and 9 are in both sets and appear
        // in neither list, and the second key 1 in current counts once.
        EXPECT_EQ(LowKeys(interleaved.toAdd.begin(), interleaved.toAdd.end()), (std::vector<uint64_t>{0, 7, 8, 10}));
        EXPECT_EQ(LowKeys(interleaved.toRemove.begin(), interleaved.toRemove.end()),
                  (std::vector<uint64_t>{1, 3, 5, 6}));
    }
    {
        SortedIdSet<LightEntry> current, wanted;
        IdSetChangeList<LightEntry, LightEntry> changes;
        current.Append(Light(1, 1));
        current.Append(Light(2, 2));
        wanted.Append(Light(2, 20));
        wanted.Append(Light(1, 10));
        // The instance numbers differ, 1 against 10, yet nothing is reported: only keys decide
        // whether records match.
        EXPECT_EQ(Diff(current, wanted, changes), 0u);
        wanted.Append(Light(3, 30));
        EXPECT_EQ(Diff(current, wanted, changes), 1u);
        ASSERT_EQ(changes.toAdd.size(), 1u);
        // Additions are copied from the wanted set, so the record brings its instance number 30.
        EXPECT_EQ(changes.toAdd[0].instanceId, 30);
    }
}

TEST(InsertSortedUniqueTest, InsertsAtTheLowerBoundAndGrowsByHalf)
{
    SortedHashVector vector;
    std::vector<uint32_t> capacities;
    // A fixed seed and a generator whose output the C++ standard defines give the same keys on
    // every platform.
    std::mt19937 random(3);
    std::vector<uint64_t> inserted;
    for (int i = 0; i < 12; ++i)
    {
        const uint64_t key = random() % 1000;
        // A repeated key would not be inserted and would fail the assertion below, so it is
        // skipped.
        if (std::find(inserted.begin(), inserted.end(), key) != inserted.end())
            continue;
        inserted.push_back(key);
        const SortedInsertResult result = InsertSortedUnique(vector, IdFromNumber(key));
        ASSERT_TRUE(result.inserted);
        EXPECT_EQ(*result.position, IdFromNumber(key));
        capacities.push_back(vector.Capacity());
    }
    std::sort(inserted.begin(), inserted.end());
    EXPECT_EQ(LowKeys(vector.begin, vector.end), inserted);
    // Capacity grows by half, but by at least one: 1, 2, 3, 4, then 4 + 2 = 6, which also has room
    // for the sixth key.
    EXPECT_EQ(std::vector<uint32_t>(capacities.begin(), capacities.begin() + 6),
              (std::vector<uint32_t>{1, 2, 3, 4, 6, 6}));

    const uint32_t size = vector.Size();
    const uint32_t capacity = vector.Capacity();
    // inserted is sorted by now, so its element 2 must be found at begin + 2, with size and
    // capacity unchanged.
    const SortedInsertResult again = InsertSortedUnique(vector, IdFromNumber(inserted[2]));
    EXPECT_FALSE(again.inserted);
    EXPECT_EQ(again.position, vector.begin + 2);
    EXPECT_EQ(vector.Size(), size);
    EXPECT_EQ(vector.Capacity(), capacity);
    vector.Free();
}
