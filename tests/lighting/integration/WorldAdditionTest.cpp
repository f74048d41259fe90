/*
 * Runs one system and one probe set through a whole life of a lighting world, once per value of
 * the bool parameter, which decides whether the world gets its worker thread. The order matters:
 * the integration starts first, then the counting allocator, the data hooks and the world factory
 * go in, and after that the context is created. The adds are posted as commands, three frames
 * carry them out, and the results are read from the world's map, the objects and a listener.
 * Teardown ends with no severe report and no block still held.
 */
#include "SystemCoreLayout.h"

#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/integration/LightingRuntimeCalls.h"
#include "lighting/integration/LightingRuntimeDataHooks.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"
#include "lighting/runtime/data/DataBlockFixtures.h"
#include "lighting/runtime/objects/LightingContext.h"
#include "lighting/runtime/objects/LightingProbeSet.h"
#include "lighting/runtime/world/LightingWorld.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

// Objects the context made reach its world through the world's commands,
// whether the world runs on its own thread or on the caller's, and the world
// then reads them through the integration's data hooks: a system's states, a
// probe set's named systems and its change records.
namespace world_addition_test
{

// The integration's allocator with a count of the blocks it holds.
class CountingAllocator : public LightingRuntimeAllocator
{
public:
    explicit CountingAllocator(LightingRuntimeAllocator& inner) : m_Inner(inner) {}
    void* Allocate(uint32_t size, uint32_t alignment, const char* file, int32_t line, const char* label) override
    {
        void* block = m_Inner.Allocate(size, alignment, file, line, label);
        // A failed allocation holds no block. Counting it would leave live above zero at the end,
        // since no Free would match it.
        if (block)
            ++live;
        return block;
    }
    void Free(void* block, bool aligned, const char* file, int32_t line, const char* label) override
    {
        // Freeing null releases nothing, so it must not lower the count.
        if (block)
            --live;
        m_Inner.Free(block, aligned, file, line, label);
    }
    void* Reallocate(void* block, uint32_t size, uint32_t alignment, const char* file, int32_t line,
                     const char* label) override
    {
        return m_Inner.Reallocate(block, size, alignment, file, line, label);
    }
    // Atomic because in the threaded run the worker and the test's thread may allocate at the same
    // time.
    std::atomic<int> live{0};

private:
    LightingRuntimeAllocator& m_Inner;
};

// Keeps the change records' derived parts as the worker reports them.
class RecordingListener : public LightingChangeListener
{
public:
    void ReceiveChanges(const void*, int32_t) override {}
    void ReceiveChangesFromProvider(void*) override {}
    void Notify(uint32_t, float) override {}
    void ReportRecord(uint8_t[16], const void* record) override
    {
        // The record arrives as an untyped pointer, so its bytes are copied into a typed local.
        // The copy is made before the lock is taken, which leaves just the append under it.
        LightingChangeRecordFields fields;
        std::memcpy(&fields, record, sizeof(fields));
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Records.push_back(fields);
    }
    // Returns a copy made under the lock, so the test can walk the records while a worker may
    // still be appending.
    std::vector<LightingChangeRecordFields> Records()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Records;
    }

private:
    std::mutex m_Mutex;
    std::vector<LightingChangeRecordFields> m_Records;
};

// The report handler is a plain function with no object behind it, so its count lives in a global.
// The test resets it because both parameter values can run in one process.
int g_SevereReports = 0;
bool CountSevereReport(int32_t, int32_t, const char*)
{
    ++g_SevereReports;
    return true;
}

// The system the probe data names first.
constexpr SystemId kNamedSystem{0x0807060504030201ull, 0x1817161514131211ull};

// One group of four equal sample points makes one leaf, and without a parent that leaf is the
// system's single cluster.
system_core_layout::Plan OneLeaf()
{
    system_core_layout::Plan plan;
    plan.leaves.resize(1);
    plan.leaves[0].records.assign(4, system_core_layout::PointWord(10, 20, 30, 128));
    return plan;
}

class WorldAdditionTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(WorldAdditionTest, TheWorldTakesTheContextsObjectsAndReportsTheProbeSetsChanges)
{
    const bool threaded = GetParam();
    StartLightingIntegration();
    LightingRuntimeAllocator* heap = GetLightingRuntimeAllocator();
    ASSERT_NE(nullptr, heap);
    CountingAllocator counting(*heap);
    SetLightingRuntimeAllocator(&counting);
    InstallLightingRuntimeDataHooks();
    InstallRuntimeLightingWorldFactory();
    g_SevereReports = 0;
    RegisterReportHandler(&CountSevereReport, 16);
    {
        // The id has to be the one the probe data names, or the probe set would not find this
        // system. The stored bytes, the probe bytes and the blob are declared ahead of the context
        // and stay alive until it is released.
        system_core_layout::StoredInput stored(system_core_layout::Write(OneLeaf()), kNamedSystem);
        std::vector<uint8_t> probeBytes = DataBlockFixtures::ProbeDataBlock().Bytes();
        probeBytes.resize(probeBytes.size() + DataBlockRef::kPayloadSlack, 0);
        ProbeSetCore blob;
        InitProbeSetHeader(blob);
        blob.id = SystemId{0x51, 0x52};
        blob.probeCount = 2;
        // Three axes of length 2 along x, y and z. The derived values checked below follow from
        // them: an edge of 2 and a centre at 1, half way along.
        blob.axes[0][0] = blob.axes[1][1] = blob.axes[2][2] = 2.0f;
        blob.probeData.data = probeBytes.data();
        // The size covers the payload alone, so the slack just appended is taken off again.
        blob.probeData.byteSize = int32_t(probeBytes.size() - DataBlockRef::kPayloadSlack);
        blob.probeData.blockType = 5;

        LightingContextSettings settings{};
        WorldLightingContext* context = WorldLightingContext::Create(settings, nullptr);
        ASSERT_NE(nullptr, context);
        auto* world = dynamic_cast<LightingWorld*>(context->World());
        ASSERT_NE(nullptr, world);
        RecordingListener listener;
        // Set before the worker starts, so that no record can be reported while there is no
        // listener.
        world->SetChangeListener(&listener);
        if (threaded)
            world->StartWorker();

        LightingSystem* system = context->BindSystem(&stored.input, 0, 0);
        ASSERT_NE(nullptr, system);
        LightingProbeSet* probeSet = context->CreateProbeSet(&blob, false, 0, 4, nullptr);
        ASSERT_NE(nullptr, probeSet);
        // Reported on the next cycle, as a linked system would have it.
        probeSet->SetWorldFlag(true);
        EXPECT_TRUE(PostWorldAdd(*world, WorldAddCall::Kind::System, system));
        EXPECT_TRUE(PostWorldAdd(*world, WorldAddCall::Kind::ProbeSet, probeSet));
        for (int frame = 0; frame < 3; ++frame)
        {
            context->Update();
            context->FlushWorld();
        }

        EXPECT_EQ(system, world->Map(LightingWorld::kSystemMap).Find(system->Id()));
        // The states the world built are the system's cluster lighting buffers.
        ASSERT_NE(nullptr, system->StateA());
        ASSERT_NE(nullptr, system->StateB());
        // A 32-byte header and two entries of 16 bytes, one for the single cluster and one for the
        // spare: 64 bytes.
        EXPECT_EQ(32 + 2 * 16, system->StateSize());
        // The probe set names the system by its probe data's input list.
        ASSERT_EQ(1, probeSet->Referenced().Count());
        EXPECT_EQ(system, probeSet->Referenced()[0]);
        const std::vector<LightingChangeRecordFields> records = listener.Records();
        ASSERT_FALSE(records.empty());
        // The record points at the caller's own blob, not at a copy.
        EXPECT_EQ(&blob, records[0].data);
        // Masking with both flags and comparing with one also checks that the octree flag is
        // clear.
        EXPECT_EQ(kProbeChangeHasProbes, records[0].flags & (kProbeChangeHasProbes | kProbeChangeOctree));
        ProbeSetChangeDerived derived;
        std::memcpy(&derived, records[0].derived, sizeof(derived));
        EXPECT_EQ(1.0f, derived.centre[0]);
        EXPECT_EQ(2.0f, derived.edges[2][2]);

        context->StopWorld();
        LightingObject::Release(context);
        // The bytes belong to probeBytes, so the blob drops its pointer to them before it is
        // destroyed.
        blob.probeData = {};
    }
    EXPECT_EQ(0, g_SevereReports);
    UnregisterReportHandler(&CountSevereReport, 16);
    UninstallLightingRuntimeDataHooks();
    SetLightingWorldFactory(nullptr);
    // Read after the context is released and before the heap goes back in. The counting allocator
    // is a local, so it must be replaced before the test returns.
    EXPECT_EQ(0, counting.live.load());
    SetLightingRuntimeAllocator(heap);
    StopLightingIntegration();
}

INSTANTIATE_TEST_SUITE_P(Worlds, WorldAdditionTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Threaded") : std::string("OnTheCaller");
                         });

} // namespace world_addition_test
