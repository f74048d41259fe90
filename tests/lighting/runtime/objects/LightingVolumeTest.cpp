/*
 * Exercises the lighting volume and cube map objects and the trace hook table against a recording
 * allocator. The volume tests build a small grid through Create, then compare cell pointers with
 * hand-computed byte offsets, so a change of layout shows up as a shifted address. Host surfaces
 * come from an in-memory factory, and failed allocations are injected by number. The object tests
 * release what they create because their fixture's teardown expects no live blocks. The trace
 * tests use a separate fixture that resets the shared hook table before and after a test and
 * compares logged text.
 */
#include "RecordingHooks.h"

#include "lighting/runtime/objects/LightingTraceHooks.h"
#include "lighting/runtime/objects/LightingVolume.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
LightingVolumeDescription VolumeDescription(int32_t x, int32_t y, int32_t z)
{
    LightingVolumeDescription description{};
    description.id = {7, 9};
    description.boxMaximum[0] = 1.0f;
    description.size[0] = x;
    description.size[1] = y;
    description.size[2] = z;
    return description;
}

class LightingVolumeTest : public LightingObjectsTest
{
};

TEST_F(LightingVolumeTest, CellsPointAtTheirRunOfTwentyFourRecords)
{
    // A 4 by 3 by 2 grid gives 24 cells, and 24 records for a cell make 24 * 24 = 576 records in
    // one shared array.
    LightingVolume* volume = LightingVolume::Create(VolumeDescription(4, 3, 2));
    ASSERT_NE(volume, nullptr);
    ASSERT_EQ(volume->CellCount(), 24);
    EXPECT_EQ(CountedArrayHeader(volume->Cells())->count, 24u);
    EXPECT_EQ(CountedArrayHeader(volume->Records())->count, 576u);
    for (int32_t i = 0; i < 576; ++i)
    {
        const LightingCountedRecord& record = volume->Records()[i];
        // Fresh records have all bits set in a and b but zero in c, so a plain zero fill of the
        // array would fail here.
        ASSERT_EQ(record.a, 0xFFFFFFFFu);
        ASSERT_EQ(record.b, 0xFFFFFFFFu);
        ASSERT_EQ(record.c, 0);
    }
    // A cell points into the shared array instead of owning its records: cell 5 starts at 5 * 24 =
    // 120.
    EXPECT_EQ(volume->Cells()[5].records, volume->Records() + 120);
    for (int32_t j = 0; j < 24; ++j)
        EXPECT_EQ(volume->Cells()[j].recordCapacity, 24);
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(volume->Transform()[i], 0.0f);
    LightingObject::Release(volume);
}

TEST_F(LightingVolumeTest, OwnedChannelsAreZeroedRowsAndSlicesBoundToEveryCell)
{
    LightingVolume* volume = LightingVolume::Create(VolumeDescription(4, 3, 2));
    ASSERT_NE(volume, nullptr);
    const size_t before = allocator.calls.size();
    // No factory and a false last argument make the volume own its channel memory, with nine
    // coefficients per cell.
    EXPECT_TRUE(volume->ConfigureChannels(nullptr, 9, 0, false));
    // Only channels 0..2 with a channel-3 count of 0.
    ASSERT_EQ(allocator.calls.size() - before, 3u);
    for (size_t i = before; i < allocator.calls.size(); ++i)
    {
        // Nine floats are 36 bytes per cell: 4 * 36 = 144 for a row, 3 * 144 = 432 for a slice and
        // 2 * 432 = 864 for the channel.
        EXPECT_EQ(allocator.calls[i].size, 864u);
        EXPECT_EQ(allocator.calls[i].alignment, 16u);
    }
    for (int32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(volume->RowPitch(i), 144);
        EXPECT_EQ(volume->SlicePitch(i), 432);
        ASSERT_NE(volume->Base(i), nullptr);
        for (int32_t b = 0; b < 864; ++b)
            ASSERT_EQ(volume->Base(i)[b], 0);
    }
    EXPECT_EQ(volume->Base(3), nullptr);
    EXPECT_EQ(volume->TexelAddress(3, 0, 0, 0), nullptr);
    // Cell 5 is x 1, y 1, z 0; cell 23 is x 3, y 2, z 1.
    const LightingVolumeCell& cell5 = volume->Cells()[5];
    EXPECT_EQ(reinterpret_cast<uint8_t*>(cell5.channels[1]), volume->Base(1) + 144 + 1 * 9 * 4);
    const LightingVolumeCell& cell23 = volume->Cells()[23];
    // The last cell starts at 288 + 432 + 108 = 828, and its 36 bytes end exactly at the channel's
    // 864.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(cell23.channels[2]), volume->Base(2) + 2 * 144 + 432 + 3 * 9 * 4);
    EXPECT_EQ(cell23.coefficientCount, 9);
    EXPECT_EQ(cell23.channel3Count, 0);
    EXPECT_EQ(cell23.channels[3], nullptr);
    // TexelAddress steps x by 16 bytes, a texel of four floats, and not by the 36 bytes of a cell.
    // Here that is 16 + 288 + 432 = 736, so its x counts texels, not cells.
    EXPECT_EQ(static_cast<uint8_t*>(volume->TexelAddress(0, 1, 2, 1)), volume->Base(0) + 16 + 2 * 144 + 432);
    LightingObject::Release(volume);
}

TEST_F(LightingVolumeTest, HostSurfacesComeFromTheFactoryWithTheirFormats)
{
    struct Case
    {
        int32_t channel3;
        int32_t expectedFormat3;
    };
    // The channel-3 count picks the format of the fourth surface: 1 gives the single-coefficient
    // format, 4 the one that channel 0 uses.
    for (const Case& c : {Case{1, kLightingSurfaceFormatSingleCoefficient}, Case{4, kLightingSurfaceFormatCoefficients}})
    {
        // A new factory per case keeps the expected count at four. It is declared before the
        // volume is created and is still alive when the volume is released.
        MemoryLightingSurfaceFactory factory;
        LightingVolume* volume = LightingVolume::Create(VolumeDescription(4, 3, 2));
        ASSERT_NE(volume, nullptr);
        volume->ConfigureChannels(&factory, 9, c.channel3, true);
        ASSERT_EQ(factory.created, 4);
        auto* surface3 = static_cast<MemoryLightingSurface*>(volume->Surface(3));
        EXPECT_EQ(surface3->Format(), c.expectedFormat3);
        EXPECT_EQ(static_cast<MemoryLightingSurface*>(volume->Surface(0))->Format(),
                  kLightingSurfaceFormatCoefficients);
        // Channels 0..2 hold 4 coefficients per texel in a host surface.
        auto* surface0 = static_cast<MemoryLightingSurface*>(volume->Surface(0));
        const LightingVolumeCell& cell = volume->Cells()[5];
        // Although nine coefficients were requested, cells advance by four floats here, so cell 5
        // (x 1, y 1, z 0) lies one surface row plus 16 bytes in.
        EXPECT_EQ(reinterpret_cast<uint8_t*>(cell.channels[0]),
                  static_cast<uint8_t*>(surface0->LevelTexels(0)) + surface0->RowPitch() + 4 * 4);
        EXPECT_EQ(cell.channel3Count, c.channel3);
        // Binding channel 3 leaves the count of channels 0..2 alone.
        EXPECT_EQ(cell.coefficientCount, 4);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(cell.channels[3]),
                  static_cast<uint8_t*>(surface3->LevelTexels(0)) + surface3->RowPitch() + c.channel3 * 4);

        // Writing is finished on every surface once, and only while set.
        volume->FinishWriting();
        EXPECT_EQ(surface0->finishCount, 0);
        volume->SetWriting(true);
        volume->FinishWriting();
        EXPECT_FALSE(volume->IsWriting());
        EXPECT_EQ(surface0->finishCount, 1);
        EXPECT_EQ(surface3->finishCount, 1);
        LightingObject::Release(volume);
    }
}

TEST_F(LightingVolumeTest, ReplacingASurfaceReleasesTheOldOneOnce)
{
    LightingVolume* volume = LightingVolume::Create(VolumeDescription(2, 2, 2));
    ASSERT_NE(volume, nullptr);
    LightingHostSurface* first = MemoryLightingSurface::Create(2, 2, 2, 1, 1);
    LightingHostSurface* second = MemoryLightingSurface::Create(2, 2, 2, 1, 1);
    // SetSurface takes over the caller's reference: the test does not release either surface
    // itself. Setting the same pointer again must not release it, or the volume would keep a freed
    // surface.
    volume->SetSurface(1, first);
    volume->SetSurface(1, first);
    EXPECT_EQ(volume->Surface(1), first);
    EXPECT_EQ(volume->Base(1), first->Accessor()->LevelTexels(0));
    const int frees = allocator.frees;
    volume->SetSurface(1, second);
    // The memory surface frees its texels and itself.
    EXPECT_EQ(allocator.frees - frees, 2);
    EXPECT_EQ(volume->Base(1), second->Accessor()->LevelTexels(0));
    LightingObject::Release(volume);
}

TEST_F(LightingVolumeTest, FailedAllocationsGiveNullOrAnUnboundVolume)
{
    allocator.failAt = 1;
    EXPECT_EQ(LightingVolume::Create(VolumeDescription(4, 3, 2)), nullptr);
    for (int failing = 2; failing <= 3; ++failing)
    {
        // failAt counts over the allocator's whole run, so the current count is added: 2 means the
        // second allocation from here. Whichever of the two fails, the volume exists with Cells()
        // null, and Release has to cope with that state.
        allocator.failAt = allocator.allocations + failing;
        LightingVolume* volume = LightingVolume::Create(VolumeDescription(4, 3, 2));
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(volume->Cells(), nullptr);
        LightingObject::Release(volume);
    }
    EXPECT_GE(RecordedReports::Count(16), 2);
}

TEST_F(LightingVolumeTest, CubeMapTexelsAndWorkBlockThroughTheHooks)
{
    LightingCubeMap* cube = LightingCubeMap::Create(8, 3);
    ASSERT_NE(cube, nullptr);
    // The texel array is the last thing Create allocates. Six faces of 8 by 8 are 384 texels of 16
    // bytes, and 16 more bytes hold the header.
    const RecordingAllocator::Call& texels = allocator.calls.back();
    EXPECT_EQ(texels.size, 16u + 384u * 16u);
    const LightingCountedArrayHeader* header = CountedArrayHeader(cube->Texels());
    EXPECT_EQ(header->count, 384u);
    EXPECT_EQ(header->alignment, 16u);
    EXPECT_EQ(header->elementSize, 16u);

    // Without an integration the work block cannot be built.
    SetLightingIntegrationHooks(nullptr);
    EXPECT_FALSE(cube->Update());
    EXPECT_EQ(cube->WorkBlock(), nullptr);

    // The hook lambdas capture nothing, so the log has to be static, and clearing it keeps a
    // repeated run in one process correct.
    static std::vector<std::string> calls;
    calls.clear();
    LightingIntegrationHooks table = RecordingHooks::Table();
    table.lightingCubeWorkSize = [](int32_t a, int32_t value) {
        calls.push_back("size " + std::to_string(a) + " " + std::to_string(value));
        return 64;
    };
    table.buildLightingCubeWork = [](void* block, int32_t, int32_t) {
        calls.push_back("build");
        return block;
    };
    table.computeLightingCube = [](void* work, void* out, int32_t a) {
        calls.push_back(std::string("compute ") + (work && out ? "ok " : "null ") + std::to_string(a));
        return true;
    };
    SetLightingIntegrationHooks(&table);
    EXPECT_TRUE(cube->Update());
    EXPECT_TRUE(cube->Update());
    // The first Update builds the work block and the second reuses it, so size and build appear
    // once while compute appears twice.
    EXPECT_EQ(calls, (std::vector<std::string>{"size 8 3", "build", "compute ok 8", "compute ok 8"}));
    EXPECT_TRUE(cube->RebuildWorkBlock());
    // RebuildWorkBlock asks for the size and builds again even though a block exists: 4 + 2 = 6
    // entries.
    EXPECT_EQ(calls.size(), 6u);
    LightingObject::Release(cube);
}

struct TraceLog
{
    static std::vector<std::string>& Calls()
    {
        static std::vector<std::string> calls;
        return calls;
    }
    static void Add(const std::string& text) { Calls().push_back(text); }
};

// Resets the table on both sides of a test, since installed hooks would otherwise carry over into
// the next one.
class LightingTraceHooksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetLightingTraceHooks();
        TraceLog::Calls().clear();
    }
    void TearDown() override { ResetLightingTraceHooks(); }
    void InstallEventHooks()
    {
        LightingTraceHooks& hooks = GetLightingTraceHooks();
        // Logs picked words to prove the packing: CallEverything passes 1 to 7, so the first
        // record holds 1, 2, 3 and the second 4, 5, 6, and the logged numbers after the handle are
        // 3, 4 and 7.
        hooks.eventPair = [](uint32_t h, LightingTraceRecord a, LightingTraceRecord b, uint32_t v) {
            TraceLog::Add("pair " + std::to_string(h) + " " + std::to_string(a.words[2]) + " " +
                          std::to_string(b.words[0]) + " " + std::to_string(v));
        };
        // The double starts at word 2 of the record and is copied out with memcpy because words
        // holds integers. The code comes from TraceEvent, not from its caller, which is why the
        // text shows a 5 that CallEverything does not pass here.
        hooks.event = [](uint32_t h, uint32_t code, LightingTraceRecord r) {
            double value;
            std::memcpy(&value, &r.words[2], sizeof(value));
            TraceLog::Add("event " + std::to_string(h) + " " + std::to_string(code) + " " + std::to_string(r.words[1]) +
                          " " + std::to_string(int(value)));
        };
        hooks.eventPairWithCode = [](uint32_t h, LightingTraceRecord a, uint32_t code, LightingTraceRecord b) {
            TraceLog::Add("code " + std::to_string(h) + " " + std::to_string(a.words[0]) + " " + std::to_string(code) +
                          " " + std::to_string(b.words[1]));
        };
        hooks.markA = [](uint32_t h, LightingTraceRecord) { TraceLog::Add("markA " + std::to_string(h)); };
        hooks.markB = [](uint32_t h, LightingTraceRecord) { TraceLog::Add("markB " + std::to_string(h)); };
    }
    // Mostly distinct arguments make a swapped or lost word visible in the logged text.
    static void CallEverything(uint32_t handle)
    {
        TraceEventPair(handle, 1, 2, 3, 4, 5, 6, 7);
        TraceEvent(handle, 1, 2, 3.0);
        TraceEventPairWithCode(handle, 1, 2, 3, 9, 4, 5, 6.0);
        TraceMarkA(handle, 1, 2, 3.0);
        TraceMarkB(handle, 1, 2, 3.0);
    }
};

TEST_F(LightingTraceHooksTest, NothingInstalledDoesNothing)
{
    CallEverything(3);
    CallEverything(0);
    for (int32_t i = 0; i < kLightingTraceNameCount; ++i)
        EXPECT_EQ(GetTraceNameHandle(LightingTraceName(i)), 0u);
    EXPECT_TRUE(TraceLog::Calls().empty());
}

TEST_F(LightingTraceHooksTest, HandleZeroSkipsOnlyTheEventAndCodedPair)
{
    InstallEventHooks();
    CallEverything(0);
    EXPECT_EQ(TraceLog::Calls(), (std::vector<std::string>{"pair 0 3 4 7", "markA 0", "markB 0"}));
    TraceLog::Calls().clear();
    CallEverything(4);
    EXPECT_EQ(TraceLog::Calls(),
              (std::vector<std::string>{"pair 4 3 4 7", "event 4 5 2 3", "code 4 1 9 5", "markA 4", "markB 4"}));
}

TEST_F(LightingTraceHooksTest, NameHandlesAreAskedOnceThenCached)
{
    static std::vector<std::string> asked;
    static uint32_t answer;
    asked.clear();
    answer = 0;
    LightingTraceHooks& hooks = GetLightingTraceHooks();
    hooks.name = [](const char* text) {
        asked.push_back(text);
        return answer;
    };
    // Disabled: 0, the hook is not asked.
    EXPECT_EQ(GetTraceNameHandle(LightingTraceName::Update), 0u);
    EXPECT_TRUE(asked.empty());
    hooks.nameEnabled = 1;
    // A 0 answer is asked again.
    EXPECT_EQ(GetTraceNameHandle(LightingTraceName::SystemUpdate), 0u);
    answer = 42;
    EXPECT_EQ(GetTraceNameHandle(LightingTraceName::SystemUpdate), 42u);
    answer = 43;
    EXPECT_EQ(GetTraceNameHandle(LightingTraceName::SystemUpdate), 42u);
    // Three calls for SystemUpdate led to two asks: the 0 was not kept, the 42 was, and the later
    // 43 went unseen.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], LightingTraceNameText(LightingTraceName::SystemUpdate));
    // Handles are cached per name, so Commands still needs its own ask and gets 43.
    EXPECT_EQ(GetTraceNameHandle(LightingTraceName::Commands), 43u);
    EXPECT_EQ(asked.size(), 3u);
}
} // namespace
