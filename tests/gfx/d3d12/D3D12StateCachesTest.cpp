/*
 * Counts calls made by a create-on-demand cache and compares the handles it returns. The callbacks
 * turn a key into a fabricated pointer and bump two global counters, so a test tells a cached
 * answer from a new creation by the counters alone. New entries are usable at once, but count as
 * published only after Publish. The last case applies the sharing rule to whole blend
 * descriptions.
 */
#include "gfx/d3d12/D3D12StateCaches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

struct TestKey
{
    uint32_t id;
    uint32_t program;
};

std::atomic<int> g_Creations{0};
std::atomic<int> g_Releases{0};

// Key 0 cannot be made: its answer is null.
void* CreateValue(const TestKey& key)
{
    g_Creations.fetch_add(1);
    // The pointer is plain arithmetic, id 3 giving 48, and is never dereferenced, so each test can
    // predict it.
    return key.id ? reinterpret_cast<void*>(uintptr_t(key.id) * 16) : nullptr;
}
void ReleaseValue(void*)
{
    g_Releases.fetch_add(1);
}

using TestCache = D3D12StateCache<TestKey, void*>;

class D3D12StateCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The counters are globals that outlive a test, so they start from zero here.
        g_Creations = 0;
        g_Releases = 0;
    }
};

TEST_F(D3D12StateCacheTest, ThreadsAskingForTheSameNewKeysMakeEachObjectOnce)
{
    TestCache cache(&CreateValue, &ReleaseValue);
    constexpr int kThreads = 8;
    constexpr uint32_t kKeys = 1000;
    std::atomic<bool> wrong{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&cache, &wrong, t] {
            // Thread 3 starts at id 376 and wraps from 1000 to 1. All eight threads therefore
            // visit all 1000 ids, and 8000 lookups must end in 1000 creations.
            for (uint32_t i = 0; i < kKeys; ++i)
            {
                // Each thread walks the keys from another start.
                const uint32_t id = 1 + (i + uint32_t(t) * 125) % kKeys;
                if (cache.Get(TestKey{id, 0}) != reinterpret_cast<void*>(uintptr_t(id) * 16))
                    wrong = true;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(wrong.load());
    EXPECT_EQ(g_Creations.load(), int(kKeys));
    EXPECT_EQ(cache.Size(), size_t(kKeys));
}

TEST_F(D3D12StateCacheTest, NewKeysArePublishedAtFrameEndAndFailuresAreKept)
{
    TestCache cache(&CreateValue, &ReleaseValue);
    bool failed = false;
    EXPECT_EQ(cache.Get(TestKey{0, 0}, &failed), nullptr);
    EXPECT_TRUE(failed);
    EXPECT_EQ(cache.Get(TestKey{0, 0}, &failed), nullptr);
    EXPECT_FALSE(failed) << "the failure is not tried again";
    cache.Get(TestKey{1, 0});
    EXPECT_EQ(cache.GetPublishedCount(), 0u);
    cache.Publish();
    // The count of two includes key 0: its null answer is stored like a value, which is why the
    // creations below stay at two.
    EXPECT_EQ(cache.GetPublishedCount(), 2u);
    EXPECT_EQ(cache.Get(TestKey{1, 0}), reinterpret_cast<void*>(16));
    EXPECT_EQ(cache.Get(TestKey{0, 0}), nullptr);
    EXPECT_EQ(g_Creations.load(), 2);
    // A second publish without new keys keeps them.
    cache.Publish();
    EXPECT_EQ(cache.GetPublishedCount(), 2u);
}

TEST_F(D3D12StateCacheTest, PurgeReleasesExactlyTheMatchingEntriesAndDestroyTheRest)
{
    TestCache cache(&CreateValue, &ReleaseValue);
    for (uint32_t id = 1; id <= 6; ++id)
        cache.Get(TestKey{id, id % 2});
    cache.Get(TestKey{0, 1}); // a failed one matches too, with nothing to release
    cache.Publish();
    // Ids 1, 3, 5 and the failed key 0 carry program 1: four entries go, but only three have a
    // value to release.
    EXPECT_EQ(cache.Purge([](const TestKey& key) { return key.program == 1; }), 4u);
    EXPECT_EQ(g_Releases.load(), 3);
    EXPECT_EQ(cache.Size(), 3u);
    g_Creations = 0;
    cache.Get(TestKey{2, 0});
    EXPECT_EQ(g_Creations.load(), 0);
    cache.Get(TestKey{1, 1});
    EXPECT_EQ(g_Creations.load(), 1) << "a purged key is made again";
    cache.Destroy();
    // Ids 2, 4 and 6 plus the remade 1 add four releases to the earlier three.
    EXPECT_EQ(g_Releases.load(), 7);
    EXPECT_EQ(cache.Size(), 0u);
}

TEST(D3D12StateObjects, EqualDescriptionsShareAHandleAndAnyDifferentByteGivesAnother)
{
    StateObjectCache cache;
    BlendStateDescription blend;
    // Any differing byte yields another handle, so the whole object is zeroed, padding included.
    std::memset(&blend, 0, sizeof blend);
    const BlendStateDescription* base = cache.GetBlendState(&blend);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(cache.GetBlendState(&blend), base);
    std::vector<const BlendStateDescription*> seen = {base};
    for (size_t i = 0; i < sizeof blend; ++i)
    {
        BlendStateDescription changed = blend;
        reinterpret_cast<uint8_t*>(&changed)[i] ^= 1;
        const BlendStateDescription* handle = cache.GetBlendState(&changed);
        for (const BlendStateDescription* other : seen)
            EXPECT_NE(handle, other) << "byte " << i;
        seen.push_back(handle);
    }
    cache.Publish();
    EXPECT_EQ(cache.GetBlendState(&blend), base);
    cache.Destroy();
}

} // namespace
