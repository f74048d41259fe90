#include "core/containers/HashMap.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{

TEST(HashFunctions, KnownValues)
{
    EXPECT_EQ(JenkinsIntHash(0), 0x6B4ED927u);
    EXPECT_EQ(JenkinsIntHash(1), 0xB48681B6u);
    EXPECT_EQ(MultiplicativeIntHash(2), 0xA92FFB6Au);
    EXPECT_EQ(FNV1aStringHash(""), 0x811C9DC5u);
    EXPECT_EQ(FNV1aStringHash(nullptr), 0x811C9DC5u);
    EXPECT_EQ(FNV1aStringHash("abc"), 0x1A47E90Bu);
    EXPECT_EQ(FNV1aIntHash(0), 0x4B95F515u);
    EXPECT_EQ(FNV1aIntHash(1), 0x4A95F382u);
}

TEST(HashFunctions, PairHashIsFourJenkinsStepsWithTheSecondIdAtStepTwo)
{
    // With a second id of 0 it is the first four steps of the full hash; the
    // last two steps are invertible, so undo them from the full result.
    for (uint32_t k : {0u, 1u, 12345u, 0xFFFFFFFEu})
    {
        uint32_t a = JenkinsIntHash(k);
        a ^= 0xB55A4F09u;
        a ^= a >> 16; // (x ^ x >> 16) is its own inverse
        // inverse of a = (a + 0xFD7046C5) + (a << 3) = a * 9 + c
        a = (a - 0xFD7046C5u) * 0x38E38E39u; // 9 * 0x38E38E39 == 1 mod 2^32
        EXPECT_EQ(JenkinsPairHash(int32_t(k), 0), a) << k;
    }
    EXPECT_NE(JenkinsPairHash(2, 4), JenkinsPairHash(4, 2));
    EXPECT_NE(JenkinsPairHash(2, 4), JenkinsPairHash(2, 6));
}

using IdMap = HashMap<int32_t, int*>;

TEST(HashMap, StartsAtThirtyTwoBucketsAndReusesDeletedBuckets)
{
    IdMap map(-1, -2);
    EXPECT_EQ(map.bucket_count(), 32u);
    EXPECT_EQ(map.empty_key(), -1);
    EXPECT_EQ(map.deleted_key(), -2);
    EXPECT_EQ(IdMap(-1, -2, 3).bucket_count(), 32u);

    int values[12];
    for (int32_t id = 0; id < 12; ++id)
        EXPECT_TRUE(map.insert({id * 2, &values[id]}).second);
    EXPECT_FALSE(map.insert({4, nullptr}).second);
    EXPECT_EQ(map.find(4)->second, &values[2]);

    EXPECT_EQ(map.erase(4), 1u);
    EXPECT_EQ(map.find(4), map.end());
    EXPECT_EQ(map.size(), 11u);
    // The next insert may take the deleted bucket; the table stays the same size.
    map[1000] = &values[0];
    EXPECT_EQ(map.bucket_count(), 32u);
    EXPECT_EQ(map.find(1000)->second, &values[0]);
    size_t seen = 0;
    for (auto& entry : map)
        seen += entry.first != 4;
    EXPECT_EQ(seen, 12u);
}

TEST(HashMap, GrowsThroughPowersOfTwoAndKeepsItsSmallestTable)
{
    HashMap<int32_t, int32_t> map(0, -1);
    for (int32_t id = 1; id <= 1000; ++id)
        map[id] = -id;
    EXPECT_EQ(map.size(), 1000u);
    EXPECT_EQ(map.bucket_count() & (map.bucket_count() - 1), 0u);
    for (int32_t id = 1; id <= 1000; ++id)
        ASSERT_EQ(map.find(id)->second, -id);

    HashMap<int32_t, int32_t> copy(map);
    EXPECT_EQ(copy.size(), 1000u);
    EXPECT_EQ(copy.find(500)->second, -500);
    EXPECT_EQ(copy.deleted_key(), -1);

    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.bucket_count(), 32u);
    map[7] = 7;
    map.erase(7);
    HashMap<int32_t, int32_t> smallCopy(map);
    EXPECT_EQ(smallCopy.bucket_count(), 32u);
}

TEST(HashMap, NameKeysMatchByTextAndNullOnlyByNull)
{
    static const char kDeleted[] = "\x01<deleted>";
    NameHashMap<int> map(nullptr, kDeleted);
    std::string stored = "Transform";
    map[stored.c_str()] = 4;
    std::string other = "Transform";
    ASSERT_NE(other.c_str(), stored.c_str());
    auto found = map.find(other.c_str());
    ASSERT_NE(found, map.end());
    EXPECT_EQ(found->second, 4);
    EXPECT_EQ(map.find("Transfor"), map.end());

    NameEqual equal;
    EXPECT_TRUE(equal(nullptr, nullptr));
    EXPECT_FALSE(equal(nullptr, ""));
    EXPECT_FALSE(equal("", nullptr));
    EXPECT_TRUE(equal(stored.c_str(), other.c_str()));

    map.erase(other.c_str());
    EXPECT_EQ(map.find(stored.c_str()), map.end());
}

TEST(HashMap, PointerKeysFoldTheirHighHalf)
{
    int a = 0;
    HashMap<int*, int> map(nullptr, reinterpret_cast<int*>(1));
    map[&a] = 1;
    EXPECT_EQ(map.find(&a)->second, 1);
    EXPECT_EQ(JenkinsHasher()(reinterpret_cast<int*>(uintptr_t(5) << 32)), JenkinsIntHash(5));
}

// Every map operation mirrored on a standard map; each round checks stored and
// missing keys through the const and non-const lookups. The tables grow past
// the size where lookups go through the per-bucket tags, shrink back, and
// reuse deleted buckets.
void ExpectSameEntries(const HashMap<int32_t, int32_t>& map,
                       const std::unordered_map<int32_t, int32_t>& mirror, int32_t keyRange)
{
    ASSERT_EQ(map.size(), mirror.size());
    for (int32_t key = 0; key < keyRange; ++key)
    {
        auto expected = mirror.find(key);
        auto found = map.find(key);
        if (expected == mirror.end())
        {
            ASSERT_EQ(found, map.end()) << key;
            ASSERT_EQ(map.count(key), 0u) << key;
            continue;
        }
        ASSERT_NE(found, map.end()) << key;
        ASSERT_EQ(found->first, key);
        ASSERT_EQ(found->second, expected->second) << key;
    }
    size_t walked = 0;
    for (auto& entry : map)
    {
        ASSERT_EQ(mirror.at(entry.first), entry.second);
        ++walked;
    }
    ASSERT_EQ(walked, mirror.size());
    // The reserved keys are never found.
    ASSERT_EQ(map.find(-1), map.end());
    ASSERT_EQ(map.find(-2), map.end());
}

TEST(HashMap, LargeTablesAgreeWithAStandardMapThroughEveryInsertingAndErasingPath)
{
    constexpr int32_t kKeys = 6000;
    std::mt19937 random(99);
    HashMap<int32_t, int32_t> map(-1, -2);
    std::unordered_map<int32_t, int32_t> mirror;
    for (int round = 0; round < 12; ++round)
    {
        for (int step = 0; step < 1500; ++step)
        {
            const int32_t key = int32_t(random() % kKeys);
            const int32_t value = int32_t(random());
            switch (random() % 6)
            {
            case 0:
                if (map.insert({key, value}).second)
                    mirror[key] = value;
                break;
            case 1:
                map[key] = value;
                mirror[key] = value;
                break;
            case 2:
                map.insert(map.begin(), {key, value});
                mirror.insert({key, value});
                break;
            case 3:
            case 4:
                ASSERT_EQ(map.erase(key), mirror.erase(key));
                break;
            default:
                if (auto found = map.find(key); found != map.end())
                {
                    map.erase(found);
                    mirror.erase(key);
                }
                break;
            }
        }
        ExpectSameEntries(map, mirror, kKeys);
        switch (round % 4)
        {
        case 0:
        {
            // A range insert into the filled table, then a copy.
            std::vector<std::pair<int32_t, int32_t>> extra;
            for (int32_t key = kKeys; key < kKeys + 700; ++key)
                extra.push_back({key, key});
            map.insert(extra.begin(), extra.end());
            mirror.insert(extra.begin(), extra.end());
            ExpectSameEntries(map, mirror, kKeys + 700);
            for (auto& entry : extra)
                map.erase(entry.first), mirror.erase(entry.first);
            HashMap<int32_t, int32_t> copy(map);
            ExpectSameEntries(copy, mirror, kKeys);
            break;
        }
        case 1:
            map.resize(map.size() * 8);
            break;
        case 2:
        {
            HashMap<int32_t, int32_t> other(-1, -2);
            std::unordered_map<int32_t, int32_t> otherMirror;
            for (int32_t key = 0; key < 3000; key += 3)
                other[key] = otherMirror[key] = 7;
            swap(map, other); // the map's own swap, found by argument lookup
            ExpectSameEntries(map, otherMirror, kKeys);
            ExpectSameEntries(other, mirror, kKeys);
            map.swap(other);
            break;
        }
        default:
        {
            HashMap<int32_t, int32_t> assigned(-1, -2);
            assigned = map;
            ExpectSameEntries(assigned, mirror, kKeys);
            break;
        }
        }
        ExpectSameEntries(map, mirror, kKeys);
    }

    // Emptied in place: the large table stays, and nothing is found in it.
    const size_t buckets = map.bucket_count();
    ASSERT_GE(buckets, kHashMapTaggedBuckets);
    map.clear_no_resize();
    EXPECT_EQ(map.bucket_count(), buckets);
    ExpectSameEntries(map, {}, kKeys);
    map[5] = 50;
    EXPECT_EQ(map.find(5)->second, 50);
    map.clear();
    EXPECT_EQ(map.bucket_count(), 32u);
    EXPECT_EQ(map.find(5), map.end());
}

TEST(HashMap, ProbesFromTheLastBucketWrapToTheFirstOnes)
{
    // Keys whose home is the last bucket chain on into buckets 0, 2, 5, 9, 14,
    // 20 and 27: their probes run past the end of the table. A table within the
    // nearer caches tests the home bucket first; one beyond them (2 MiB of
    // buckets) walks the tag matches in probe order.
    for (size_t expected : {size_t(1000), size_t(100000)})
    {
        SCOPED_TRACE(expected);
        HashMap<int32_t, int32_t> map(-1, -2, expected);
        const size_t buckets = map.bucket_count();
        ASSERT_GE(buckets, kHashMapTaggedBuckets);
        std::vector<std::pair<int32_t, int32_t>> chained;
        for (int32_t key = 0; chained.size() < 9; ++key)
            if ((JenkinsIntHash(uint32_t(key)) & (buckets - 1)) == buckets - 1)
                chained.push_back({key, key * 3});
        const int32_t absent = chained.back().first;
        chained.pop_back();

        auto expectChainFound = [&](const char* after)
        {
            for (const auto& entry : chained)
            {
                auto found = map.find(entry.first);
                ASSERT_TRUE(found != map.end() && found->second == entry.second)
                    << after << ": key " << entry.first;
            }
            EXPECT_EQ(map.find(absent), map.end()) << after;
        };
        for (const auto& entry : chained)
            map.insert(entry);
        ASSERT_EQ(map.bucket_count(), buckets);
        expectChainFound("inserted one by one");

        map.clear_no_resize();
        map.insert(chained.begin(), chained.end());
        ASSERT_EQ(map.bucket_count(), buckets);
        expectChainFound("inserted as a range");

        // An erased link keeps the chain behind it reachable, and is not found itself.
        const int32_t erased = chained[1].first;
        map.erase(erased);
        chained.erase(chained.begin() + 1);
        expectChainFound("one erased");
        EXPECT_EQ(map.find(erased), map.end());
        EXPECT_EQ(map.find(-2), map.end());
    }
}

TEST(HashMap, MissesKeysWhoseHashAgreesWithAStoredKeyInBucketAndTopBits)
{
    // A large table tells keys apart first by their bucket and the top bits of
    // their hash; an absent key that agrees with a stored one in both is still
    // missed, before and after that key is erased, in a table within the
    // nearer caches and in one beyond them (512 KiB of buckets).
    for (size_t expected : {size_t(1000), size_t(20000)})
    {
        SCOPED_TRACE(expected);
        HashMap<int32_t, int32_t> map(-1, -2, expected);
        const size_t buckets = map.bucket_count();
        ASSERT_GE(buckets, kHashMapTaggedBuckets);
        auto home = [&](int32_t key) { return JenkinsIntHash(uint32_t(key)) & (buckets - 1); };
        auto topBits = [](int32_t key) { return JenkinsIntHash(uint32_t(key)) >> 25; };
        // Two keys ahead of the stored one in the same home: it sits at the
        // third probe, after two buckets whose tags differ.
        const int32_t stored = 1;
        std::vector<int32_t> ahead;
        for (int32_t key = 2; ahead.size() < 2; ++key)
            if (home(key) == home(stored) && topBits(key) != topBits(stored))
                ahead.push_back(key);
        int32_t twin = ahead.back() + 1;
        while (home(twin) != home(stored) || topBits(twin) != topBits(stored))
            ++twin;
        for (int32_t key : ahead)
            map[key] = key;
        map[stored] = 7;
        ASSERT_EQ(map.bucket_count(), buckets);

        EXPECT_EQ(map.find(twin), map.end());
        EXPECT_EQ(map.count(twin), 0u);
        ASSERT_NE(map.find(stored), map.end());
        EXPECT_EQ(map.find(stored)->second, 7);
        map.erase(stored);
        EXPECT_EQ(map.find(stored), map.end());
        EXPECT_EQ(map.find(twin), map.end());
        for (int32_t key : ahead)
            ASSERT_TRUE(map.find(key) != map.end() && map.find(key)->second == key) << key;
    }
}

TEST(HashMap, LargeNameTablesFindKeysByTextAndMissDeletedOnes)
{
    static const char kDeleted[] = "\x01<deleted>";
    NameHashMap<int> map(nullptr, kDeleted, 4000);
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i)
        names.push_back("name" + std::to_string(i));
    for (int i = 0; i < 3000; ++i)
        map[names[i].c_str()] = i;
    for (int i = 0; i < 3000; i += 2)
        map.erase(names[i].c_str());
    for (int i = 0; i < 3000; ++i)
    {
        std::string probe = "name" + std::to_string(i);
        auto found = map.find(probe.c_str());
        if (i % 2 == 0)
            EXPECT_EQ(found, map.end()) << probe;
        else
            ASSERT_TRUE(found != map.end() && found->second == i) << probe;
    }
    EXPECT_EQ(map.find(kDeleted), map.end());
    EXPECT_EQ(map.find("name3000"), map.end());
}

} // namespace

TEST(HashMapIteratorTest, SkipFreeSlotsMovesPastDeletedBucketsAndLeavesLiveOnesAndTheEnd)
{
    HashMap<int, int> map(-1, -2);
    for (int key = 0; key < 8; ++key)
        map[key] = key * 10;
    using Iterator = HashMap<int, int>::iterator;
    Iterator first = map.begin();
    const int erasedKey = first->first;
    Iterator second = first;
    ++second;
    const int nextKey = second->first;
    // An iterator built on the erased bucket without the library's own skip.
    Iterator onErased = first;
    map.erase(erasedKey);
    Iterator raw(onErased.ht, onErased.pos, onErased.end, false);
    HashMapIterator::SkipFreeSlots(raw);
    ASSERT_NE(raw, map.end());
    EXPECT_EQ(raw->first, nextKey);

    Iterator live = map.find(nextKey);
    HashMapIterator::SkipFreeSlots(live);
    EXPECT_EQ(live->first, nextKey);
    Iterator end = map.end();
    HashMapIterator::SkipFreeSlots(end);
    EXPECT_EQ(end, map.end());
}
