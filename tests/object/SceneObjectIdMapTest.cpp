#include "object/SceneObjectIdMap.h"

#include <gtest/gtest.h>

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
// grow several times. Ids step by two as instance ids do, and negative and
// positive ids mix, so clusters wrap around the table end and erasing shifts
// entries back across it.
TEST(SceneObjectIdMap, AgreesWithAReferenceMapThroughGrowthAndErasure)
{
    SceneObjectIdMap map(4, kCategory);
    const uint32_t initial = map.GetCapacity();
    std::unordered_map<int32_t, SceneObject*> reference;
    std::mt19937 random(7);
    for (int step = 0; step < 60000; ++step)
    {
        const int32_t id = int32_t(random() % 6000) * 2 - 6000;
        if (id == SceneObjectIdMap::kEmptyKey)
            continue;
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
            for (int32_t probe = -6000; probe < 6000; probe += 2)
            {
                auto it = reference.find(probe);
                ASSERT_EQ(map.Find(probe), it == reference.end() ? nullptr : it->second) << probe;
            }
        }
    }
    EXPECT_EQ(map.GetSize(), reference.size());
    EXPECT_GT(map.GetCapacity(), initial);
    EXPECT_GT(map.GetRetiredTableCount(), 0u);
    size_t visited = 0;
    map.ForEach([&](SceneObject* object) { visited += object != nullptr; });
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
// 10^5 objects under the lock, erasing every fifth again, and the table grows
// from a small start. A reader must never see a wrong object, must find every
// id published as registered and not erased, and must miss every erased one.
TEST(SceneObjectIdMap, ReadersWithoutALockSeeOnlyWholeChanges)
{
    constexpr int32_t kObjects = 100000;
    constexpr int kReaders = 8;
    SceneObjectIdMap map(64, kCategory);
    std::mutex objectLock;
    // Objects below this index are registered and their erasure (when due) done.
    std::atomic<int32_t> published{0};
    std::atomic<bool> done{false};
    std::atomic<int64_t> faults{0};
    auto idOf = [](int32_t index) { return -2 - 2 * index; };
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
                    const int32_t index = int32_t(random() % uint32_t(kObjects));
                    SceneObject* found = map.Find(idOf(index));
                    if (found && found != Fake(uintptr_t(index)))
                        ++faults;
                    else if (index < limit && (found != nullptr) == erased(index))
                        ++faults;
                }
            }
        });
    for (int32_t index = 0; index < kObjects; ++index)
    {
        std::lock_guard<std::mutex> held(objectLock);
        map.Insert(idOf(index), Fake(uintptr_t(index)));
        if (erased(index))
            map.Erase(idOf(index), Fake(uintptr_t(index)));
        published.store(index + 1, std::memory_order_release);
    }
    done.store(true, std::memory_order_release);
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(map.GetSize(), uint32_t(kObjects - kObjects / 5));
    EXPECT_GE(map.GetRetiredTableCount(), 10u);
}

} // namespace
