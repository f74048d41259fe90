#include "object/types/SceneObjectIdMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

namespace
{

constexpr MemoryCategory kCategory = MemoryCategory(50);

// Stand-ins for objects: the map only stores and compares the pointers.
SceneObject* Fake(uintptr_t n)
{
    return reinterpret_cast<SceneObject*>((n + 1) * 16);
}

// Random inserts and erases against a reference map, starting small enough to
// grow several times. Negative and positive ids mix, so runs wrap around the
// table end and erasing shifts entries back across it; ids 65536 apart share
// their home bucket in every table this size reaches, so runs form and break up.
TEST(SceneObjectIdMap, AgreesWithAReferenceMapThroughGrowthAndErasure)
{
    SceneObjectIdMap map(4, kCategory);
    const uint32_t initial = map.GetCapacity();
    std::unordered_map<int32_t, SceneObject*> reference;
    std::mt19937 random(7);
    for (int step = 0; step < 60000; ++step)
    {
        // Mostly sparse ids; a fifth from a dense range around 0, whose run of
        // twins crosses from the last bucket (the home of -2) to the first.
        const int32_t twin = int32_t(random() % 2) * 65536;
        const int32_t id = random() % 5 ? int32_t(random() % 3000) * 8 - 12002 + twin
                                        : int32_t(random() % 200) * 2 - 200 + twin;
        if (random() % 3 != 0)
        {
            const bool fresh = reference.emplace(id, Fake(uintptr_t(step))).second;
            EXPECT_EQ(map.Insert(id, Fake(uintptr_t(step))), fresh) << id;
        }
        else
        {
            EXPECT_EQ(map.Erase(id, nullptr), reference.erase(id) == 1) << id;
        }
        if (step % 997 == 0)
        {
            for (int32_t shift = 0; shift < 2 * 65536; shift += 65536)
            {
                for (int32_t probe = -12002 + shift; probe < 11998 + shift; probe += 2)
                {
                    auto it = reference.find(probe);
                    ASSERT_EQ(map.Find(probe), it == reference.end() ? nullptr : it->second) << probe;
                }
            }
        }
    }
    EXPECT_EQ(map.GetSize(), reference.size());
    EXPECT_GT(map.GetCapacity(), initial);
    EXPECT_GT(map.GetRetiredTableCount(), 0u);
    size_t visited = 0;
    map.ForEach([&](int32_t id, SceneObject* object) { visited += reference.at(id) == object; });
    EXPECT_EQ(visited, reference.size());
}

TEST(SceneObjectIdMap, KeepsTheFirstObjectOfAnIdAndErasesOnlyThatObject)
{
    SceneObjectIdMap map(16, kCategory);
    EXPECT_TRUE(map.Insert(-4, Fake(1)));
    EXPECT_FALSE(map.Insert(-4, Fake(2)));
    EXPECT_EQ(map.Find(-4), Fake(1));
    EXPECT_FALSE(map.Erase(-4, Fake(2))) << "another object under the same id leaves the entry";
    EXPECT_TRUE(map.Contains(-4));
    EXPECT_TRUE(map.Erase(-4, Fake(1)));
    EXPECT_EQ(map.Find(-4), nullptr);
    EXPECT_FALSE(map.Insert(SceneObjectIdMap::kEmptyKey, Fake(3)));
    EXPECT_EQ(map.Find(SceneObjectIdMap::kEmptyKey), nullptr);
}

// Eight readers resolve ids without a lock while one loading thread registers
// 10^5 objects under the lock, erasing every fifth one again 100 registrations
// later, and the table grows from a small start. Pairs of ids share a home
// bucket, so an erasure often shifts an entry behind it, one that readers
// are looking for. A reader must never see a wrong object,
// must find every published object that is never erased, and must miss every
// erased one once its erasure is published.
TEST(SceneObjectIdMap, ReadersWithoutALockSeeOnlyWholeChanges)
{
    constexpr int32_t kObjects = 100000;
    constexpr int32_t kEraseLag = 100;
    constexpr int kReaders = 8;
    SceneObjectIdMap map(64, kCategory);
    std::mutex objectLock;
    // Objects below this index are registered, and those below it minus the
    // lag erased when due.
    std::atomic<int32_t> published{0};
    std::atomic<bool> done{false};
    std::atomic<int64_t> faults{0};
    auto idOf = [](int32_t index) { return -2 - 8 * (index / 2) - (index % 2) * (1 << 20); };
    auto erased = [](int32_t index) { return index % 5 == 4; };

    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
        readers.emplace_back([&, r] {
            std::mt19937 random{uint32_t(r)};
            while (!done.load(std::memory_order_acquire))
            {
                const int32_t limit = published.load(std::memory_order_acquire);
                for (int i = 0; i < 256; ++i)
                {
                    // Half the probes go where the loading thread is changing the table.
                    const uint32_t pick = random();
                    const int32_t index = pick & 1 ? int32_t(pick % uint32_t(kObjects))
                                                   : std::max(0, limit - 1 - int32_t(pick % 256));
                    SceneObject* found = map.Find(idOf(index));
                    if (found && found != Fake(uintptr_t(index)))
                        ++faults;
                    else if (index < limit && !erased(index) && !found)
                        ++faults;
                    else if (index + kEraseLag < limit && erased(index) && found)
                        ++faults;
                }
            }
        });
    int32_t erasures = 0;
    for (int32_t index = 0; index < kObjects; ++index)
    {
        std::lock_guard<std::mutex> held(objectLock);
        map.Insert(idOf(index), Fake(uintptr_t(index)));
        const int32_t old = index - kEraseLag;
        if (old >= 0 && erased(old))
            erasures += map.Erase(idOf(old), Fake(uintptr_t(old)));
        published.store(index + 1, std::memory_order_release);
    }
    done.store(true, std::memory_order_release);
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(erasures, (kObjects - kEraseLag) / 5);
    EXPECT_EQ(map.GetSize(), uint32_t(kObjects - erasures));
    EXPECT_GE(map.GetRetiredTableCount(), 10u);
}

} // namespace
