/*
 * Checks how a LightingManager replaces its update manager. The fixture installs a counting
 * allocator and a recording manager class, so creation inside the integration yields a
 * SetupRecordingUpdateManager placed in a block from that allocator. Each recording manager
 * appends its calls to one shared log and keeps the config and settings it was given; the tests
 * empty that log, recreate the manager directly or through a frame update, then compare log,
 * config and settings. Allocator and class have to be installed before a manager is created, and
 * the allocator must stay until the last one is gone, because Destroy frees through it.
 */
#include "LightingSceneFixture.h"

#include "gfx/lighting/BakedLightingSettings.h"
#include "lighting/integration/HostLightingSystem.h"
#include "lighting/integration/LightingUpdateManagerSetup.h"
#include "lighting/integration/LightingWorkerPool.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace
{
// Shared by all recording managers, so calls of an old and a new manager stay in their real order.
// An entry is the generation, a space and the call, such as "3 Stop".
std::vector<std::string> g_SetupCalls;

// Hands out blocks until told to refuse; remembers what it was asked for.
class SetupRuntimeAllocator : public LightingRuntimeAllocator
{
public:
    void* Allocate(uint32_t size, uint32_t alignment, const char*, int32_t, const char* label) override
    {
        // Refusal comes before any bookkeeping, so a refused request leaves the counter and the
        // three lists as they were.
        if (refuse)
            return nullptr;
        ++live;
        alignments.push_back(alignment);
        labels.push_back(label ? label : "");
        sizes.push_back(size);
        // aligned_alloc wants a size that is a multiple of the alignment, so both are rounded up.
        // A request for 100 bytes at alignment 8 becomes 112 bytes at 16, while the lists keep the
        // 100 and the 8 that were asked for.
        const size_t align = alignment < 16 ? 16 : alignment;
        return std::aligned_alloc(align, (size + align - 1) / align * align);
    }
    void Free(void* block, bool, const char*, int32_t, const char*) override
    {
        if (block)
            --live;
        std::free(block);
    }
    void* Reallocate(void*, uint32_t, uint32_t, const char*, int32_t, const char*) override { return nullptr; }

    bool refuse = false;
    int live = 0;
    std::vector<uint32_t> alignments;
    std::vector<uint32_t> sizes;
    std::vector<std::string> labels;
};

// An update manager that writes its calls, numbered by generation, into one
// log, owns its pool like the runtime's and frees itself like the integration's.
class SetupRecordingUpdateManager : public LightingUpdateManager
{
public:
    explicit SetupRecordingUpdateManager(const UpdateManagerConfig& given) : config(given)
    {
        // The counter lives as long as the test process and is not reset between tests. Tests
        // therefore read the generation from the instance and don't expect it to begin at 1.
        static int generations = 0;
        generation = ++generations;
        // Without a pool the entry reads "Create -1", which no real thread count can produce.
        Record("Create " + std::to_string(config.workerPool ? config.workerPool->GetThreadCount() : -1));
    }
    // The manager owns the pool in its config. Whoever destroys the manager must not destroy that
    // pool again.
    ~SetupRecordingUpdateManager()
    {
        if (config.workerPool)
            config.workerPool->Destroy();
    }
    void Step() override { Record("Step"); }
    void FinishPendingWork() override { Record("FinishPendingWork"); }
    void Stop() override { Record("Stop"); }
    bool IsSystemHeld(const Hash128&) const override { return true; }
    void SetUpdateSettings(const LightingUpdateSettings* settings) override
    {
        Record("SetUpdateSettings");
        // The caller's settings are copied, so a test can read them after the call has returned.
        // The pointer must not be null.
        pushed = *settings;
    }
    void RequestFullUpdate(int32_t which) override { Record("RequestFullUpdate " + std::to_string(which)); }
    void RemoveLight(Hash128) override { Record("RemoveLight"); }
    void ClearEnvironment(Hash128) override { Record("ClearEnvironment"); }
    void SetEnvironment(Hash128, int32_t, const float*) override { Record("SetEnvironment"); }
    void AfterEnvironmentUpdate() override { Record("AfterEnvironmentUpdate"); }
    LightingWorld* GetWorld() override { return nullptr; }
    // The object was built with placement new in a runtime block, so its destructor is run by hand
    // and the block is given back afterwards. Recording comes first because it reads the
    // generation, a member that ends with the object.
    void Destroy() override
    {
        Record("Destroy");
        this->~SetupRecordingUpdateManager();
        LightingRuntimeFree(this, __FILE__, __LINE__, "test");
    }

    void Record(const std::string& call) { g_SetupCalls.push_back(std::to_string(generation) + " " + call); }

    UpdateManagerConfig config;
    LightingUpdateSettings pushed;
    int generation = 0;
};

// Pairs the size of the block to allocate with the function that constructs the manager in it. The
// size has to be that of the type the lambda builds, or the object would not fit its block.
const LightingUpdateManagerClass kSetupRecordingClass = {
    uint32_t(sizeof(SetupRecordingUpdateManager)),
    [](void* block, const UpdateManagerConfig& config) -> LightingUpdateManager* {
        return new (block) SetupRecordingUpdateManager(config);
    }};

class LightingUpdateManagerSetupTest : public LightingSceneFixture
{
protected:
    void RegisterMoreClasses() override
    {
        LightingSceneFixture::RegisterMoreClasses();
        RegisterBakedLightingSettingsClass();
    }
    // The settings object takes its slot before the manager exists. The log is emptied last, so a
    // test starts without entries from the setup or from the test before it.
    void SetUp() override
    {
        LightingSceneFixture::SetUp();
        SetLightingRuntimeAllocator(&allocator);
        SetLightingUpdateManagerClass(&kSetupRecordingClass);
        settings = Make<BakedLightingSettings>();
        SetManager(kBakedLightingSettingsSlot, settings);
        settings->GetLightingParameters().flagB = true;
        manager = new LightingManager;
        // Fixes the processor count so that thread counts don't depend on the machine: shares of
        // 50 and 75 give 4 and 6 threads.
        manager->processorCount = 8;
        g_SetupCalls.clear();
    }
    // The manager goes first, while the allocator is still installed, since a test may leave an
    // update manager alive in it. After that the count of live blocks has to be back at 0, which
    // catches a block that was never freed.
    void TearDown() override
    {
        delete manager;
        SetManager(kBakedLightingSettingsSlot, nullptr);
        SetLightingUpdateManagerClass(nullptr);
        SetLightingRuntimeAllocator(nullptr);
        EXPECT_EQ(0, allocator.live);
        LightingSceneFixture::TearDown();
    }
    // The cast holds because the fixture installs kSetupRecordingClass as the class to create. It
    // gives null when there is no update manager.
    SetupRecordingUpdateManager* Current() const { return static_cast<SetupRecordingUpdateManager*>(manager->updater); }
    // Reading also empties the log, so the next call returns just what happened in between. Tests
    // call it for that effect alone to drop entries they don't care about.
    std::vector<std::string> TakeCalls()
    {
        std::vector<std::string> calls = g_SetupCalls;
        g_SetupCalls.clear();
        return calls;
    }

    SetupRuntimeAllocator allocator;
    BakedLightingSettings* settings = nullptr;
    LightingManager* manager = nullptr;
};

TEST(UpdateManagerConfig, HoldsTheHandedOverValuesInFieldOrder)
{
    // A made-up address that the test compares and never follows.
    LightingWorkerPool* pool = reinterpret_cast<LightingWorkerPool*>(uintptr_t(0x1230));
    const UpdateManagerConfig config = MakeUpdateManagerConfig(pool);
    const int32_t leading[9] = {0, 0, 6, 6, 1, 1, 4, 0, 0};
    const int32_t trailing[5] = {0, 0, -1, -1, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(leading[i], config.leading[i]) << "field " << i + 1;
    EXPECT_EQ(pool, config.workerPool);
    // Messages count fields across the whole record from 1: nine leading ones, then the pool as
    // the tenth. So trailing[2] is reported as field 13.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(trailing[i], config.trailing[i]) << "field " << i + 11;
    EXPECT_EQ(0, config.lastFlag);
}

TEST_F(LightingUpdateManagerSetupTest, CreationTakesAnEightByteAlignedRuntimeBlockOrGivesNull)
{
    LightingWorkerPool* pool = CreateLightingWorkerPool(3);
    LightingUpdateManager* made = CreateLightingUpdateManager(MakeUpdateManagerConfig(pool));
    ASSERT_NE(nullptr, made);
    // One recorded request means that the pool made just before did not take its memory from the
    // runtime allocator.
    ASSERT_EQ(1u, allocator.alignments.size());
    EXPECT_EQ(8u, allocator.alignments[0]);
    EXPECT_EQ(uint32_t(sizeof(SetupRecordingUpdateManager)), allocator.sizes[0]);
    EXPECT_EQ(pool, static_cast<SetupRecordingUpdateManager*>(made)->config.workerPool);
    // Takes the pool with it through the recording manager's destructor, so the test does not
    // destroy the pool itself.
    made->Destroy();
    EXPECT_EQ(0, allocator.live);

    TakeCalls();
    allocator.refuse = true;
    EXPECT_EQ(nullptr, CreateLightingUpdateManager(MakeUpdateManagerConfig(nullptr)));
    EXPECT_TRUE(TakeCalls().empty()) << "nothing constructed";
    allocator.refuse = false;
    SetLightingUpdateManagerClass(nullptr);
    EXPECT_EQ(nullptr, CreateLightingUpdateManager(MakeUpdateManagerConfig(nullptr)));
    // Still the single request from the start: the refused one was not recorded, and without a
    // class the allocator, though willing again, was not asked.
    EXPECT_EQ(1u, allocator.alignments.size()) << "nothing allocated without a class";
}

TEST_F(LightingUpdateManagerSetupTest, RecreationEndsTheOldManagerThenBuildsAndFeedsTheNewOneInOrder)
{
    // There is no old manager yet, so this first round just provides the one to be replaced. Its
    // calls are dropped.
    manager->RecreateUpdateManager();
    ASSERT_NE(nullptr, Current());
    TakeCalls();
    // Kept as a number because the next recreation destroys the object it is read from.
    const int first = Current()->generation;

    // Lights and an environment the old runtime knew.
    Hash128 key;
    key.Clear();
    key.m_Bytes[0] = 7;
    manager->lights.Append({key, 5, 0});
    manager->environmentKey = key;
    LightingParameters& parameters = settings->GetLightingParameters();
    parameters.factor1 = 2.0f;
    parameters.factor2 = 3.0f;
    parameters.factor4 = 5.0f;
    // Half of the 8 processors, which is where the 4 in "Create 4" below comes from.
    settings->SetUpdateShare(50);

    manager->RecreateUpdateManager();
    ASSERT_NE(nullptr, Current());
    const std::string old = std::to_string(first) + " ";
    const std::string now = std::to_string(Current()->generation) + " ";
    // The old manager is finished, stopped and destroyed before the new one is constructed, so the
    // two never exist side by side. The new one gets its settings before the full update is
    // requested.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{old + "FinishPendingWork", old + "Stop", old + "Destroy",
                                                     now + "Create 4", now + "SetUpdateSettings",
                                                     now + "RequestFullUpdate -1"}));
    EXPECT_EQ(4, manager->workerThreadCount);
    // The new one is built from the handed-over record around its own pool.
    const UpdateManagerConfig& given = Current()->config;
    // Built around the new manager's own pool, whose address can't be known beforehand. The
    // remaining fields are what is really compared.
    const UpdateManagerConfig expected = MakeUpdateManagerConfig(given.workerPool);
    EXPECT_EQ(0, std::memcmp(expected.leading, given.leading, sizeof(given.leading)));
    EXPECT_EQ(0, std::memcmp(expected.trailing, given.trailing, sizeof(given.trailing)));
    EXPECT_EQ(expected.lastFlag, given.lastFlag);
    // What the manager had noted about the old runtime's lights and environment is forgotten, as
    // the new runtime has been given neither.
    EXPECT_EQ(0u, manager->lights.Size());
    Hash128 zero;
    zero.Clear();
    EXPECT_EQ(zero, manager->environmentKey);
    const LightingUpdateSettings& pushed = Current()->pushed;
    EXPECT_EQ(kPushedUpdateSettingsMode, pushed.mode);
    // The pushed order differs from the order of the factors: factor2, factor1, factor4, then a
    // constant. With 2, 3 and 5 set above, this gives 3, 2, 5.
    EXPECT_EQ(3.0f, pushed.values[0]);
    EXPECT_EQ(2.0f, pushed.values[1]);
    EXPECT_EQ(5.0f, pushed.values[2]);
    EXPECT_EQ(kUpdateSettingsFourthValue, pushed.values[3]);

    // Without baked-lighting settings: the default share and 1.0 each.
    SetManager(kBakedLightingSettingsSlot, nullptr);
    manager->RecreateUpdateManager();
    // The default share comes to 2 threads out of 8 processors.
    EXPECT_EQ(2, manager->workerThreadCount);
    EXPECT_EQ(1.0f, Current()->pushed.values[0]);
    EXPECT_EQ(1.0f, Current()->pushed.values[1]);
    EXPECT_EQ(1.0f, Current()->pushed.values[2]);
}

TEST_F(LightingUpdateManagerSetupTest, AChangedShareRecreatesTheManagerInTheNextFrame)
{
    manager->RecreateUpdateManager();
    ASSERT_NE(nullptr, Current());
    EXPECT_EQ(2, Current()->config.workerPool->GetThreadCount());
    TakeCalls();
    manager->Update();
    // A frame may make other calls on the manager; what must not appear is a creation.
    for (const std::string& call : TakeCalls())
        EXPECT_EQ(std::string::npos, call.find("Create")) << "unchanged share: " << call;

    const int before = Current()->generation;
    settings->SetUpdateShare(75);
    manager->Update();
    ASSERT_NE(nullptr, Current());
    // Generations are compared and not addresses, since the allocator may hand the freed block to
    // the new manager.
    EXPECT_NE(before, Current()->generation);
    EXPECT_EQ(6, Current()->config.workerPool->GetThreadCount());
    EXPECT_EQ(6, manager->workerThreadCount);
    // The environment and lights go to the new runtime in the same frame.
    const std::vector<std::string> calls = TakeCalls();
    const std::string now = std::to_string(Current()->generation) + " ";
    // The call counts only with the new generation's prefix, so one made on the old manager before
    // it ended would not satisfy the check.
    bool environment = false;
    for (const std::string& call : calls)
        environment = environment || call == now + "AfterEnvironmentUpdate";
    EXPECT_TRUE(environment);
}

TEST_F(LightingUpdateManagerSetupTest, AFailedCreationLeavesNoUpdateManagerAndTheFrameDoesNothing)
{
    manager->RecreateUpdateManager();
    ASSERT_NE(nullptr, Current());
    TakeCalls();
    // The changed share makes the next frame recreate the manager, and the refusing allocator
    // makes the creation fail once the old one has gone.
    settings->SetUpdateShare(100);
    allocator.refuse = true;
    manager->Update();
    EXPECT_EQ(nullptr, manager->updater);
    allocator.refuse = false;
    TakeCalls();
    // The allocator serves requests again, yet the frame neither retries the creation nor makes a
    // call.
    manager->Update();
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_EQ(nullptr, manager->updater);
}

TEST_F(LightingUpdateManagerSetupTest, TheRuntimesSystemFactoryMakesHostSystems)
{
    LightingContextSettings contextSettings{};
    HostLightingContext context(contextSettings, nullptr);
    // Cleared so that index 0 below belongs to the system and not to an earlier request.
    allocator.alignments.clear();
    allocator.sizes.clear();
    LightingSystem* system = context.NewSystem();
    ASSERT_NE(nullptr, system);
    EXPECT_NE(nullptr, dynamic_cast<HostLightingSystem*>(system));
    // The system's own block comes first; its members follow.
    ASSERT_FALSE(allocator.alignments.empty());
    EXPECT_EQ(8u, allocator.alignments[0]);
    EXPECT_EQ(uint32_t(sizeof(HostLightingSystem)), allocator.sizes[0]);
    system->Release();

    allocator.refuse = true;
    EXPECT_EQ(nullptr, context.NewSystem());
    allocator.refuse = false;
}
} // namespace
