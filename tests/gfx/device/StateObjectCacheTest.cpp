/*
 * Checks a cache that turns a state description into a lasting handle, where descriptions with
 * equal bytes share one. A new description is first created under a lock; Publish then moves it to
 * a map that lookups can read without locking, and Destroy frees the values. The tests follow that
 * order and watch it through two counters, the locked creations and the published entries. Two of
 * them run threads, one racing to create the same entry and one reading while new entries are
 * published.
 */
#include "gfx/device/StateObjectCache.h"

#include "gfx/shaders/ShaderStateConstants.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

// Descriptions are compared byte by byte, so the builder zeroes the struct and then sets every
// target. Two calls with the same argument give equal keys.
BlendStateDescription Blend(uint8_t sourceColor)
{
    BlendStateDescription d{};
    for (BlendStateDescription::Target& target : d.targets)
        target = {1, 0, 1, 0, 0, 0, 15, 0};
    d.targets[0].sourceColor = sourceColor;
    return d;
}

TEST(StateObjectCacheTest, EqualDescriptionsShareOneHandleBeforeAndAfterPublishing)
{
    StateObjectCache cache;
    const BlendStateDescription a = Blend(2);
    const BlendStateDescription* first = cache.GetBlendState(&a);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::memcmp(first, &a, sizeof(a)), 0);
    EXPECT_NE(static_cast<const void*>(first), static_cast<const void*>(&a)) << "the cache keeps its own copy";
    // The second lookup comes before Publish, yet it must find the first entry; the creation count
    // staying at 1 shows that nothing was made twice.
    EXPECT_EQ(cache.GetBlendState(&a), first);
    EXPECT_EQ(cache.Blend().GetLockedCreationCount(), 1u);
    EXPECT_EQ(cache.Blend().GetPublishedCount(), 0u);

    cache.Publish();
    EXPECT_EQ(cache.Blend().GetPublishedCount(), 1u);
    // A separate object with equal bytes: the key is the content, not the address.
    const BlendStateDescription copy = a;
    EXPECT_EQ(cache.GetBlendState(&copy), first);
    EXPECT_EQ(cache.Blend().GetLockedCreationCount(), 1u) << "a published description takes no lock";
    cache.Destroy();
}

TEST(StateObjectCacheTest, DescriptionsThatDifferInAnyByteAreDifferentKeys)
{
    StateObjectCache cache;
    StencilStateDescription base = {1, 255, 255, 0, {8, 0, 0, 0}, {8, 0, 0, 0}};
    const StencilStateDescription* baseHandle = cache.GetStencilState(&base);
    std::vector<const StencilStateDescription*> handles;
    for (size_t byte = 0; byte < sizeof(base); ++byte)
    {
        StencilStateDescription changed = base;
        // Flipping the lowest bit of one byte at a time gives as many different keys as the struct
        // has bytes, and each must get a handle that no other has.
        reinterpret_cast<uint8_t*>(&changed)[byte] ^= 0x01;
        const StencilStateDescription* handle = cache.GetStencilState(&changed);
        EXPECT_NE(handle, baseHandle) << "byte " << byte;
        for (const StencilStateDescription* other : handles)
            EXPECT_NE(handle, other) << "byte " << byte;
        handles.push_back(handle);
    }
    // The reserved byte counts too: callers fill descriptions completely.
    EXPECT_EQ(cache.Stencil().GetLockedCreationCount(), sizeof(base) + 1);
    const RasterStateDescription raster = {kCullBack, 0, 0.0f};
    RasterStateDescription negativeZero = raster;
    // -0.0f equals 0.0f as a number but has a different sign bit, so a comparison of floats would
    // merge these two while a comparison of bytes keeps them apart.
    negativeZero.slopeScaledDepthBias = -0.0f;
    EXPECT_NE(cache.GetRasterState(&raster), cache.GetRasterState(&negativeZero));
    cache.Destroy();
}

// A filled-in description keeps every field in its range; the reserved keys
// (every byte 0xFE, every byte 0xFF) break the range of some field of each.
template <class D> D Filled(uint8_t byte)
{
    D d;
    // Written over the raw bytes, so the whole key has the pattern, whatever the field types are.
    std::memset(static_cast<void*>(&d), byte, sizeof(d));
    return d;
}

TEST(StateObjectCacheTest, TheReservedKeysAreNoDescriptionTheDeviceLayerMakes)
{
    StateObjectCache cache;
    for (uint8_t byte : {kStateObjectEmptyByte, kStateObjectDeletedByte})
    {
        const auto blend = Filled<BlendStateDescription>(byte);
        EXPECT_GT(blend.targets[0].sourceColor, kMaxBlendFactor);
        const auto depth = Filled<DepthStateDescription>(byte);
        EXPECT_GT(depth.depthFunction, kMaxCompareFunction);
        const auto stencil = Filled<StencilStateDescription>(byte);
        EXPECT_GT(stencil.front.function, kMaxCompareFunction);
        const auto raster = Filled<RasterStateDescription>(byte);
        // cullMode is checked on both sides because the fill pattern may read as a negative number
        // or as a large one, depending on the field's type.
        EXPECT_TRUE(raster.cullMode < 0 || raster.cullMode > kCullBack);
        // Should one arrive anyway, it gets no handle instead of breaking a map.
        EXPECT_EQ(cache.GetBlendState(&blend), nullptr);
        EXPECT_EQ(cache.GetDepthState(&depth), nullptr);
        EXPECT_EQ(cache.GetStencilState(&stencil), nullptr);
        EXPECT_EQ(cache.GetRasterState(&raster), nullptr);
    }
    cache.Destroy();
}

TEST(StateObjectCacheTest, TwoThreadsMakingTheSameNewDescriptionGetOneHandle)
{
    // A race may not show in a single run, so it is repeated with a new, empty cache each time.
    for (int round = 0; round < 50; ++round)
    {
        StateObjectCache cache;
        const DepthStateDescription depth = {1, uint8_t(round % 9), {0, 0}};
        const DepthStateDescription* handles[2] = {};
        // The barrier holds both threads until the other has arrived, so that the two lookups
        // start as close together as possible.
        std::barrier start(2);
        std::thread other(
            [&]
            {
                start.arrive_and_wait();
                handles[1] = cache.GetDepthState(&depth);
            });
        start.arrive_and_wait();
        handles[0] = cache.GetDepthState(&depth);
        other.join();
        EXPECT_NE(handles[0], nullptr);
        // The thread that loses the race must get the winner's handle. The count of 1 below rules
        // out a second value that was made and dropped.
        EXPECT_EQ(handles[0], handles[1]);
        EXPECT_EQ(cache.Depth().GetLockedCreationCount(), 1u);
        cache.Destroy();
    }
}

// Readers look up published descriptions while the device's thread keeps
// adding and publishing new ones, a frame at a time: a reader never sees a
// map being rebuilt, and every handle stays what it was.
TEST(StateObjectCacheTest, ReadersRunSafelyWhilePublishGrowsTheReadMap)
{
    StateObjectCache cache;
    constexpr int kReaders = 3;
    constexpr int kFrames = 60;
    constexpr int kPerFrame = 24;
    const BlendStateDescription first = Blend(1);
    const BlendStateDescription* firstHandle = cache.GetBlendState(&first);
    // Published before the readers start, so their lookups of this description go to the read map.
    cache.Publish();

    std::atomic<int> frame{0};
    std::atomic<bool> stop{false};
    // For each reader, the last frame it finished a full round of lookups in. It starts at -1,
    // before any frame.
    std::atomic<int> seen[kReaders];
    std::atomic<int> wrong{0};
    for (auto& s : seen)
        s.store(-1);
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
        readers.emplace_back(
            [&, r]
            {
                while (!stop.load(std::memory_order_acquire))
                {
                    // The frame is read before the lookups and stored after them, so seen = f
                    // means that all 64 lookups began after frame f was published.
                    const int now = frame.load(std::memory_order_acquire);
                    for (int i = 0; i < 64; ++i)
                        if (cache.GetBlendState(&first) != firstHandle)
                            wrong.fetch_add(1);
                    seen[r].store(now, std::memory_order_release);
                }
            });
    for (int f = 1; f <= kFrames; ++f)
    {
        for (int i = 0; i < kPerFrame; ++i)
        {
            BlendStateDescription d = Blend(3);
            // The frame and the index together make each key unique: 60 frames of 24 give 1440 new
            // descriptions. Blend(3) also keeps them apart from the readers' Blend(1).
            d.targets[1].sourceColor = uint8_t(f);
            d.targets[2].sourceColor = uint8_t(i);
            cache.GetBlendState(&d);
        }
        cache.Publish();
        frame.store(f, std::memory_order_release);
        // A frame lasts until every reader has searched the new map.
        for (auto& s : seen)
            while (s.load(std::memory_order_acquire) < f)
                std::this_thread::yield();
    }
    stop.store(true, std::memory_order_release);
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
    // 1 + 60 x 24 = 1441 entries, counting the one published before the readers started.
    EXPECT_EQ(cache.Blend().GetPublishedCount(), size_t(1 + kFrames * kPerFrame));
    cache.Destroy();
}

TEST(StateObjectCacheTest, DestroyFreesEveryValueAndEmptiesTheSections)
{
    StateObjectCache cache;
    for (uint8_t i = 0; i < 10; ++i)
    {
        const BlendStateDescription blend = Blend(i);
        cache.GetBlendState(&blend);
        const RasterStateDescription raster = {kCullBack, i, 0.0f};
        cache.GetRasterState(&raster);
    }
    cache.Publish();
    // This equals the description made for i = 9, so it is already published. The raster state
    // below is new and stays unpublished, so Destroy has to deal with values from both places.
    const BlendStateDescription late = Blend(9);
    const RasterStateDescription lateRaster = {0, 77, 1.0f};
    cache.GetRasterState(&lateRaster);
    cache.GetBlendState(&late);
    cache.Destroy();
    EXPECT_EQ(cache.Blend().GetPublishedCount(), 0u);
    EXPECT_EQ(cache.Raster().GetPublishedCount(), 0u);
    // The leak checker of the sanitizer builds sees any value left behind.
}

} // namespace
