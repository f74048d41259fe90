/*
 * Checks the path from a channel layout to what a device is asked to declare and bind. A cache
 * gives equal layouts one shared format; a format narrows a requested channel mask to an effective
 * one, joins it with the id of an optional extra format into a 64-bit key, and keeps one
 * declaration per key. Default streams are tested beside declarations because both must number the
 * added streams alike. The formats find their device through the thread and main device settings,
 * so these must be in place before a declaration is requested. Several tests run the lookups from
 * many threads at once.
 */
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/vertex/VertexLayouts.h"
#include "support/RecordingGraphicsDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace
{

using Channel = VertexChannelLayout::Channel;

// Starts from an all-zero layout and fills in the listed channels, so absent entries are zero in
// every field. That matters because the cache tells layouts apart even by a byte in an absent
// entry. The channel number indexes the array directly and must lie within it; if a channel is
// listed twice, the later entry wins.
VertexChannelLayout Layout(std::initializer_list<std::pair<int, Channel>> entries)
{
    VertexChannelLayout layout = {};
    for (const auto& [channel, entry] : entries)
        layout.channels[channel] = entry;
    return layout;
}

// The fields are stream, offset, format and dimension. Three 32-bit floats take 12 bytes, which is
// why channels that follow the position in stream 0 start at offset 12 in these tests.
const Channel kPosition = {0, 0, kVertexFormatFloat32, 3};

bool SameChannel(const Channel& a, const Channel& b)
{
    return a.stream == b.stream && a.offset == b.offset && a.format == b.format && a.dimension == b.dimension;
}

// A device for the calling thread and as the main device, with the given
// required channels.
class DeclarationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Requests for a declaration carry no device argument, so a format depends on these two
        // settings to find one. Setting both to the same device lets a test run without caring
        // which of them is used.
        SetThreadGraphicsDevice(&device);
        SetMainGraphicsDevice(&device);
    }
    void TearDown() override
    {
        // Both settings hold plain pointers to the fixture's member, so they are cleared while
        // that device still exists.
        SetMainGraphicsDevice(nullptr);
        SetThreadGraphicsDevice(nullptr);
    }
    void Require(uint32_t mask)
    {
        RecordingDeviceCaps caps;
        // Bit n of the mask stands for channel n: 0x8e is binary 10001110, so channels 1, 2, 3 and
        // 7 are required. The caps start from a new object on each call, so a test can call this
        // repeatedly and no earlier mask carries over.
        caps.requiredChannels = mask;
        device.ApplyCaps(caps);
    }
    // The layout the device was last asked to declare.
    VertexChannelLayout Declared(DeviceVertexDeclaration* declaration)
    {
        return RecordedDeclaration(declaration)->layout;
    }

    // The test framework builds a new fixture object for each test, so recorded calls and caps
    // start afresh every time.
    RecordingGraphicsDevice device;
};

TEST(VertexFormatCache, EqualLayoutsShareOneFormatAndNewOnesCountUp)
{
    // The cache is shared by the whole process. Dropping it first makes ids start again at 1,
    // whatever an earlier test put in it; without this the id checks would depend on test order.
    VertexFormatCache::Destroy();
    VertexFormatCache& cache = GetVertexFormatCache();
    // Channels 0 and 2 are present, so the mask expected below is 1 + 4 = 0x5.
    const VertexChannelLayout a = Layout({{0, kPosition}, {2, {0, 12, kVertexFormatUNorm8, 4}}});
    const VertexChannelLayout b = Layout({{0, kPosition}});
    VertexFormat* first = cache.GetVertexFormat(a);
    VertexFormat* second = cache.GetVertexFormat(b);
    EXPECT_EQ(first->GetId(), 1u);
    EXPECT_EQ(second->GetId(), 2u);
    EXPECT_EQ(first->GetChannelMask(), 0x5u);
    EXPECT_EQ(second->GetChannelMask(), 0x1u);
    EXPECT_EQ(cache.GetVertexFormat(a), first);
    // One byte of an absent entry makes another layout.
    VertexChannelLayout stray = b;
    // Only the offset changes and the dimension stays 0. The layout therefore counts as new, while
    // its channel mask remains 0x1: an offset alone does not make a channel present.
    stray.channels[4].offset = 8;
    EXPECT_NE(cache.GetVertexFormat(stray), second);
    EXPECT_EQ(cache.GetVertexFormat(stray)->GetChannelMask(), 0x1u);
    EXPECT_EQ(cache.GetFormatCount(), 3u);
    VertexFormatCache::Destroy();
    EXPECT_EQ(VertexFormatCache::Get(), nullptr);
}

// Draw jobs ask for their batches' formats at once: each layout gets one
// format, whichever thread asks first.
TEST(VertexFormatCache, ThreadsAskingForTheSameLayoutsShareOneFormatEach)
{
    VertexFormatCache::Destroy();
    VertexFormatCache& cache = GetVertexFormatCache();
    constexpr int kThreads = 8;
    constexpr int kLayouts = 16;
    std::vector<VertexChannelLayout> layouts;
    // The colour offset is 12 + 4 * i, from 12 up to 72 for the last layout. All sixteen values
    // differ and fit in a byte, so no two layouts are equal.
    for (int i = 0; i < kLayouts; ++i)
        layouts.push_back(Layout({{0, kPosition}, {2, {0, uint8_t(12 + 4 * i), kVertexFormatUNorm8, 4}}}));
    // Each thread writes to its own row. The rows are sized before the threads start, so results
    // need no lock and nothing is reallocated while they run.
    std::vector<std::vector<VertexFormat*>> seen(kThreads, std::vector<VertexFormat*>(kLayouts));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Thread t begins at layout t and wraps round, so different layouts are being added at
            // the same moment. Later rounds repeat the same requests and mostly exercise the
            // lookup of formats already made.
            for (int round = 0; round < 50; ++round)
                for (int i = 0; i < kLayouts; ++i)
                    seen[size_t(t)][size_t((i + t) % kLayouts)] = cache.GetVertexFormat(layouts[size_t((i + t) % kLayouts)]);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(cache.GetFormatCount(), uint32_t(kLayouts));
    // Sixteen distinct ids with a lowest of 1 and a highest of 16 leave no gaps. If a thread that
    // lost a race used up an id, the highest would pass 16.
    std::set<uint32_t> ids;
    for (int i = 0; i < kLayouts; ++i)
    {
        for (int t = 1; t < kThreads; ++t)
            EXPECT_EQ(seen[size_t(t)][size_t(i)], seen[0][size_t(i)]) << "layout " << i;
        ids.insert(seen[0][size_t(i)]->GetId());
    }
    EXPECT_EQ(ids.size(), size_t(kLayouts));
    EXPECT_EQ(*ids.begin(), 1u);
    EXPECT_EQ(*ids.rbegin(), uint32_t(kLayouts));
    VertexFormatCache::Destroy();
}

TEST_F(DeclarationTest, RequiredChannelsGetDefaultStreamsAndTexCoordsBorrowTheNearestLowerOne)
{
    const VertexFormat positionOnly(Layout({{0, kPosition}}), 7);
    const VertexFormat twoUvs(Layout({{0, kPosition},
                                      {3, {0, 12, kVertexFormatFloat32, 2}},
                                      {4, {0, 20, kVertexFormatFloat32, 2}}}),
                              8);
    // The defaults as they stand when normal and colour are both missing. Stream 0 belongs to the
    // format itself, so the added streams start at 1. The tangent sits 4 bytes into the normal's
    // stream, straight after the four normal bytes.
    const Channel normalDefault = {1, 0, kVertexFormatUNorm8, 4};
    const Channel colorDefault = {2, 0, kVertexFormatUNorm8, 4};
    const Channel tangentDefault = {1, 4, kVertexFormatUNorm8, 4};
    const Channel none = {};
    // A row lists just the channels it wants compared; others in the requested mask go unchecked.
    // The fourth row, for example, requests 0x87 but says nothing about channel 0.
    struct Case
    {
        uint32_t required;
        const VertexFormat* format;
        uint32_t requested;
        std::vector<std::pair<int, Channel>> expected;
    } cases[] = {
        // Texture coordinates 2 from the entry of 1; 3 likewise; with none present, empty.
        {0, &twoUvs, 0x61, {{0, kPosition}, {5, {0, 20, kVertexFormatFloat32, 2}}, {6, {0, 20, kVertexFormatFloat32, 2}}}},
        {0, &positionOnly, 0x21, {{0, kPosition}, {5, none}}},
        // Normal and colour each in a stream of their own slot, both at 0.
        {0x8e, &positionOnly, 0x07, {{0, kPosition}, {1, normalDefault}, {2, colorDefault}}},
        // The tangent shares the normal's stream at offset 4.
        {0x8e, &positionOnly, 0x87, {{1, normalDefault}, {2, colorDefault}, {7, tangentDefault}}},
        // Texture coordinates 0 defaulted with 0x8e (in the colour's slot, which
        // takes stream 1 when no normal is asked for), not with 0x86.
        {0x8e, &positionOnly, 0x0D, {{2, {1, 0, kVertexFormatUNorm8, 4}}, {3, {1, 4, kVertexFormatUNorm8, 4}}}},
        {0x86, &positionOnly, 0x0D, {{2, {1, 0, kVertexFormatUNorm8, 4}}, {3, none}}},
        {0, &positionOnly, 0x87, {{0, kPosition}, {1, none}, {2, none}, {7, none}}},
    };
    for (const Case& c : cases)
    {
        // The required channels influence both the effective mask and the declaration, so the caps
        // must be applied before either call.
        Require(c.required);
        const uint32_t effective = c.format->GetEffectiveMask(c.requested);
        // Creates a declaration directly instead of going through the lookup, so one format can be
        // tried under different caps without an earlier row's kept declaration answering. It is
        // given the effective mask, not the requested one.
        const VertexChannelLayout out = Declared(c.format->CreateDeviceDeclaration(effective, nullptr));
        for (const auto& [channel, entry] : c.expected)
            EXPECT_TRUE(SameChannel(out.channels[channel], entry))
                << "required " << c.required << " requested " << c.requested << " channel " << channel;
    }
}

TEST_F(DeclarationTest, TheEffectiveMaskKeepsTexCoordsAlwaysAndOtherChannelsWhenPresentOrRequired)
{
    const VertexFormat format(Layout({{0, kPosition}, {1, {0, 12, kVertexFormatFloat32, 3}}}), 3);
    // The format has channels 0 and 1, and texture coordinates are channels 3 to 6, bits 0x78.
    // With nothing required, 0xFF becomes 0x78 | 0x03 = 0x7B; requiring 0x86 adds channels 2 and 7
    // and gives 0xFF. In the last row bits 8 and 9 are no channels and fall away.
    const struct
    {
        uint32_t required, requested, effective;
    } cases[] = {{0, 0xFF, 0x7B}, {0x86, 0xFF, 0xFF}, {0x8e, 0x84, 0x84}, {0, 0x84, 0x00}, {0, 0x300, 0}};
    for (const auto& c : cases)
    {
        Require(c.required);
        EXPECT_EQ(format.GetEffectiveMask(c.requested), c.effective) << c.required << " " << c.requested;
    }
}

TEST_F(DeclarationTest, KeysTellExtraFormatsApartByIdAndTheirStreamsFollowTheBase)
{
    // Colour is the extra format's only: the effective mask keeps it because it is required.
    Require(0x04);
    const VertexFormat base(Layout({{0, kPosition}, {1, {1, 0, kVertexFormatFloat32, 3}}}), 11);
    const VertexFormat extra(Layout({{3, {0, 0, kVertexFormatFloat32, 2}}, {2, {1, 0, kVertexFormatUNorm8, 4}}}), 12);
    // Its layout differs from that of the extra format but its id is the same. Lookups compare the
    // id and not the layout, so extra formats used with one base need ids of their own.
    const VertexFormat sameIdAsExtra(Layout({{4, {0, 0, kVertexFormatFloat32, 2}}}), 12);

    DeviceVertexDeclaration* alone = base.GetDeviceDeclaration(0x0F, nullptr);
    DeviceVertexDeclaration* withExtra = base.GetDeviceDeclaration(0x0F, &extra);
    EXPECT_NE(alone, withExtra);
    EXPECT_EQ(base.GetDeclarationCount(), 2u);
    // The same id is the same key: the cached declaration answers.
    EXPECT_EQ(base.GetDeviceDeclaration(0x0F, &sameIdAsExtra), withExtra);
    EXPECT_EQ(base.GetDeclarationCount(), 2u);
    // The upper 32 bits hold the extra format's id, 12, and the lower ones the effective mask. The
    // request without an extra has 0 in the upper half, sorts first and takes index 0, which puts
    // this key at index 1.
    EXPECT_EQ(base.GetDeclarationKey(1), (uint64_t(12) << 32) | 0x0F);

    // Base streams 0 and 1, so the extra format's 0 and 1 become 2 and 3.
    const VertexChannelLayout declared = Declared(withExtra);
    EXPECT_TRUE(SameChannel(declared.channels[1], {1, 0, kVertexFormatFloat32, 3}));
    EXPECT_TRUE(SameChannel(declared.channels[2], {3, 0, kVertexFormatUNorm8, 4}));
    EXPECT_TRUE(SameChannel(declared.channels[3], {2, 0, kVertexFormatFloat32, 2}));
}

TEST_F(DeclarationTest, AHitAsksNothingOfTheDeviceAndTheActiveDeviceServesOnlyFlaggedFormats)
{
    Require(0x86);
    const VertexFormat format(Layout({{0, kPosition}}), 5);
    DeviceVertexDeclaration* first = format.GetDeviceDeclaration(0x07, nullptr);
    // Forgets the calls made by the first request, so that whatever is recorded afterwards comes
    // from the hit.
    device.ClearCalls();
    EXPECT_EQ(format.GetDeviceDeclaration(0x07, nullptr), first);
    EXPECT_TRUE(device.Calls().empty());

    // Another thread's device for the caller; the main device stays.
    RecordingGraphicsDevice threadDevice;
    SetThreadGraphicsDevice(&threadDevice);
    VertexFormat plain(Layout({{0, kPosition}}), 6);
    VertexFormat flagged(Layout({{0, kPosition}}), 1);
    flagged.SetUsesActiveDevice(true);
    plain.GetDeviceDeclaration(0x01, nullptr);
    flagged.GetDeviceDeclaration(0x01, nullptr);
    // The flagged format asked the calling thread's device and the plain one the main device. The
    // count of 1 on the main device leaves out the very first request, because the calls were
    // cleared after it.
    EXPECT_EQ(threadDevice.Count("GetVertexDeclaration"), 1u);
    EXPECT_EQ(device.Count("GetVertexDeclaration"), 1u);
    // The local device ends with this scope, before the fixture's TearDown runs, so the thread
    // must stop pointing at it here.
    SetThreadGraphicsDevice(&device);
}

TEST_F(DeclarationTest, EightThreadsOnRandomKeysEndWithOneSortedEntryPerKey)
{
    Require(0x8e);
    const VertexFormat format(Layout({{0, kPosition}}), 2);
    // The ids are distinct and not 0, since 0 in the upper half of a key stands for no extra
    // format.
    const VertexFormat extras[3] = {VertexFormat(Layout({{3, {0, 0, kVertexFormatFloat32, 2}}}), 20),
                                    VertexFormat(Layout({{4, {0, 0, kVertexFormatFloat32, 2}}}), 21),
                                    VertexFormat(Layout({{2, {0, 0, kVertexFormatUNorm8, 4}}}), 22)};
    // Threads report through this flag, and the check itself runs on the test's own thread after
    // the joins.
    std::atomic<bool> wrong{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // The device setting belongs to the calling thread, so each worker sets its own and
            // clears it before it ends.
            SetThreadGraphicsDevice(&device);
            // Each thread gets a different but fixed seed, so the requested keys are the same on
            // every run. There are 8 * 3000 = 24000 requests for 4 * 256 = 1024 possible keys,
            // enough to reach each of them; the comparison below relies on that.
            std::mt19937 random(uint32_t(t) * 7919u + 1);
            for (int i = 0; i < 3000; ++i)
            {
                const uint32_t mask = random() & 0xFF;
                const uint32_t pick = random() % 4;
                const VertexFormat* extra = pick < 3 ? &extras[pick] : nullptr;
                DeviceVertexDeclaration* declaration = format.GetDeviceDeclaration(mask, extra);
                if (!declaration)
                    wrong = true;
            }
            SetThreadGraphicsDevice(nullptr);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(wrong);

    std::vector<uint64_t> keys;
    for (uint32_t i = 0; i < format.GetDeclarationCount(); ++i)
        keys.push_back(format.GetDeclarationKey(i));
    // In a sorted table equal keys would be neighbours, so sorted order with no equal neighbours
    // proves that each key was inserted once.
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
    // Every key the requests could make, made once: 4 extras x the distinct effective masks.
    std::vector<uint64_t> expected;
    // All eight bits survive here: position is present, 0x8e is required and texture coordinates
    // are kept anyway. The 256 masks therefore stay distinct and give 1024 keys. Removing
    // duplicates keeps the expectation right even if the caps above are changed so that masks
    // collapse.
    for (uint64_t extraId : {0u, 20u, 21u, 22u})
        for (uint32_t mask = 0; mask < 256; ++mask)
            expected.push_back((extraId << 32) | format.GetEffectiveMask(mask));
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(keys, expected);
    // After the run every key answers what the cache holds.
    for (uint32_t i = 0; i < format.GetDeclarationCount(); ++i)
    {
        const uint64_t key = format.GetDeclarationKey(i);
        const VertexFormat* extra = nullptr;
        // Finds the extra format again from the upper half of the key. If none matches, the
        // pointer stays null, which is the right request for keys with 0 there.
        for (const VertexFormat& e : extras)
            if (e.GetId() == uint32_t(key >> 32))
                extra = &e;
        EXPECT_EQ(format.GetDeviceDeclaration(uint32_t(key), extra), format.GetCachedDeclaration(i));
    }
}

// Readers look keys up while one thread keeps adding: a key once answered
// answers the same declaration from then on, and a reader never meets an
// entry without its declaration or asks its own device for a key already kept.
TEST_F(DeclarationTest, ReadersWhileOneThreadAddsAlwaysFindWhatWasKept)
{
    Require(0x8e);
    const VertexFormat format(Layout({{0, kPosition}}), 3);
    std::vector<VertexFormat> extras;
    // With room for all 64, adding a format does not move or copy those already built.
    extras.reserve(64);
    for (uint32_t id = 0; id < 64; ++id)
        extras.emplace_back(Layout({{3, {0, 0, kVertexFormatFloat32, 2}}}), 100 + id);
    // 64 extras x 8 masks, added in a shuffled order so that most inserts
    // land in the middle of the table.
    std::vector<std::pair<uint32_t, uint32_t>> order;
    // The masks run from 0x01 to 0x39 in steps of 8. They add just texture coordinates 0 to 2,
    // which the effective mask keeps, so no two requests collapse and the table ends with 64 * 8 =
    // 512 entries.
    for (uint32_t e = 0; e < 64; ++e)
        for (uint32_t m = 0; m < 8; ++m)
            order.push_back({e, 0x01u | (m << 3)});
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    // Slot i holds the declaration first returned for request i. A reader may look at it only once
    // the published count is above i.
    std::vector<std::atomic<DeviceVertexDeclaration*>> kept(order.size());
    std::atomic<size_t> published{0};
    std::atomic<bool> wrong{false};

    RecordingGraphicsDevice readerDevice;
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            SetThreadGraphicsDevice(&readerDevice);
            std::mt19937 random(uint32_t(t) + 11u);
            // Readers run until the last request is published, so lookups overlap the whole series
            // of inserts.
            while (published.load(std::memory_order_acquire) < order.size())
            {
                const size_t done = published.load(std::memory_order_acquire);
                // Nothing has been published yet, and the remainder by zero below would be
                // undefined.
                if (done == 0)
                    continue;
                const size_t i = random() % done;
                DeviceVertexDeclaration* found =
                    format.GetDeviceDeclaration(order[i].second, &extras[order[i].first]);
                if (found != kept[i].load(std::memory_order_relaxed))
                    wrong = true;
            }
            SetThreadGraphicsDevice(nullptr);
        });
    for (size_t i = 0; i < order.size(); ++i)
    {
        // The answer is stored before the count is raised. The release store of the count pairs
        // with the readers' acquire load, so a reader that sees 3 may use slots 0 to 2 and will
        // find them filled, even though the slots use relaxed order.
        kept[i].store(format.GetDeviceDeclaration(order[i].second, &extras[order[i].first]),
                      std::memory_order_relaxed);
        published.store(i + 1, std::memory_order_release);
    }
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_FALSE(wrong);
    EXPECT_EQ(readerDevice.Count("GetVertexDeclaration"), 0u);
    EXPECT_EQ(format.GetDeclarationCount(), uint32_t(order.size()));
    // The copy holds the same entries.
    const VertexFormat copy(format);
    ASSERT_EQ(copy.GetDeclarationCount(), format.GetDeclarationCount());
    for (uint32_t i = 0; i < copy.GetDeclarationCount(); ++i)
        EXPECT_EQ(copy.GetCachedDeclaration(i), format.GetCachedDeclaration(i));
}

// Two threads miss one key together: the device waits until both asked.
class RendezvousDevice : public RecordingGraphicsDevice
{
public:
    // Holds each caller until a second one has arrived, so neither can store its declaration
    // before the other has missed too. A test that sends just one request would spin here forever.
    // The count is not reset, so later calls pass straight through.
    DeviceVertexDeclaration* GetVertexDeclaration(const VertexChannelLayout& layout) override
    {
        arrived.fetch_add(1);
        while (arrived.load() < 2)
            std::this_thread::yield();
        return RecordingGraphicsDevice::GetVertexDeclaration(layout);
    }
    std::atomic<int> arrived{0};
};

TEST(VertexFormatDeclarations, TwoThreadsMissingOneKeyBothAskAndTheLoserKeepsItsOwn)
{
    RendezvousDevice device;
    const VertexFormat format(Layout({{0, kPosition}}), 4);
    // Each thread writes its own element, and both are read after the joins.
    DeviceVertexDeclaration* answers[2] = {};
    std::thread threads[2];
    for (int t = 0; t < 2; ++t)
        threads[t] = std::thread([&, t] {
            SetThreadGraphicsDevice(&device);
            answers[t] = format.GetDeviceDeclaration(0x01, nullptr);
            SetThreadGraphicsDevice(nullptr);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(device.Count("GetVertexDeclaration"), 2u);
    // Each request to the device produced a separate declaration. The table keeps one of them,
    // while the other thread still returns the one it made, so callers must not expect equal
    // pointers when they race on a first request.
    EXPECT_NE(answers[0], answers[1]);
    ASSERT_EQ(format.GetDeclarationCount(), 1u);
    DeviceVertexDeclaration* kept = format.GetCachedDeclaration(0);
    EXPECT_TRUE(kept == answers[0] || kept == answers[1]);
}

TEST_F(DeclarationTest, DefaultStreamsAppendOnePerSlotNumberedAsTheDeclarationNumbersThem)
{
    Require(0x8e);
    DrawBufferSet set = {};
    DeviceBuffer* own = device.CreateVertexBuffer();
    // The set already holds one stream with a stride of 12, so the default streams must be
    // appended from index 1 and leave index 0 alone.
    set.streams[0] = {own, 12};
    set.streamCount = 1;
    // Needed = required AND NOT present AND requested: normal, colour, tangent.
    BindDefaultStreams(device, set, 5, 0x87, 0x01);
    // Stops the test here if streams are missing, as the lines below index streams 1 and 2.
    ASSERT_EQ(set.streamCount, 3);
    EXPECT_EQ(set.streams[0].buffer, own);
    const auto* normals = static_cast<RecordingBuffer*>(set.streams[1].buffer);
    const auto* colors = static_cast<RecordingBuffer*>(set.streams[2].buffer);
    EXPECT_EQ(set.streams[1].stride, 8);
    EXPECT_EQ(set.streams[2].stride, 8);
    // The device buffer grows to the next power of two of the count.
    ASSERT_EQ(normals->contents.size(), 64u);
    ASSERT_EQ(colors->contents.size(), 64u);
    // Five vertices round up to eight, and 8 * 8 bytes is 64. Bytes 56 to 63 are the eighth
    // vertex, beyond the five requested, so this also shows that the whole buffer is filled.
    const std::vector<uint8_t> normalVertex(normals->contents.begin() + 56, normals->contents.end());
    const std::vector<uint8_t> colorVertex(colors->contents.begin() + 56, colors->contents.end());
    // The first four bytes are the normal along z and the next four the tangent along x. In the
    // colour's buffer they are opaque white, then zero texture coordinates.
    EXPECT_EQ(normalVertex, (std::vector<uint8_t>{0, 0, 0xFF, 0, 0xFF, 0, 0, 0}));
    EXPECT_EQ(colorVertex, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));

    // The declaration of the same request numbers the slots the same way.
    const VertexFormat format(Layout({{0, kPosition}}), 9);
    const VertexChannelLayout declared = Declared(format.GetDeviceDeclaration(0x87, nullptr));
    EXPECT_EQ(declared.channels[1].stream, 1);
    EXPECT_EQ(declared.channels[2].stream, 2);
    EXPECT_EQ(declared.channels[7].stream, 1);

    // Nothing is needed when present or not requested; a range counts base + first + count.
    DrawBufferSet other = {};
    BindDefaultStreams(device, other, 5, 0x87, 0x87);
    BindDefaultStreams(device, other, 5, 0x01, 0x01);
    EXPECT_EQ(other.streamCount, 0);
    // 10 + 6 + 1 = 17 vertices, which rounds up to 32. Leaving out any one of the three terms
    // would give at most 16, so the size checked below shows that all of them are counted.
    DeviceDrawRange range = {};
    range.baseVertex = 10;
    range.firstVertex = 6;
    range.vertexCount = 1;
    BindDefaultStreamsForRange(device, other, range, 0x04, 0x01);
    ASSERT_EQ(other.streamCount, 1);
    EXPECT_EQ(static_cast<RecordingBuffer*>(other.streams[0].buffer)->contents.size(), 32u * 8u);

    // Swapped colour bytes exchange the first and third bytes of both slot-1 values.
    RecordingGraphicsDevice swapped;
    RecordingDeviceCaps caps;
    caps.requiredChannels = 0x8e;
    caps.swappedColorBytes = true;
    swapped.ApplyCaps(caps);
    DrawBufferSet swappedSet = {};
    BindDefaultStreams(swapped, swappedSet, 1, 0x02, 0x01);
    ASSERT_EQ(swappedSet.streamCount, 1);
    EXPECT_EQ(static_cast<RecordingBuffer*>(swappedSet.streams[0].buffer)->contents,
              (std::vector<uint8_t>{0xFF, 0, 0, 0, 0, 0, 0xFF, 0}));
    // Default buffers are released through the device that made them. The test created its own
    // vertex buffer and deletes that one itself.
    swapped.ReleaseDefaultBuffers();
    device.ReleaseDefaultBuffers();
    device.DeleteBuffer(own);
}

} // namespace
