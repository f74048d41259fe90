/*
 * Drives a real GenerationManager and its worker thread from the test's main thread. Commands
 * staged on the main thread go to the worker in batches, commands posted back are run by
 * FrameStep, and the tests step frames until counts, lists and fences have settled. The fixture
 * installs the manager in the global seam, so materials reach the same manager that the tests
 * inspect. Some tests swap in their own generator table, object store or device to hold the worker
 * at a known point and record what is asked of them.
 */
#include "../gfx/materials/GeneratedMaterialFixture.h"
#include "app/FrameHooks.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/device/DeviceFences.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "object/types/ObjectStoreLink.h"
#include "procedural/GenerationManager.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

// The full manager in the seam's place, its worker running.
class GenerationManagerTest : public GeneratedMaterialTest
{
protected:
    void SetUp() override
    {
        GeneratedMaterialTest::SetUp();
        // The test's thread is declared the main one before the manager starts its worker, so
        // checks such as IsMainThread can tell the two apart.
        SetMainThreadId(CurrentThreadId());
        // The category has to match the one given to DeleteTagged in TearDown and in the tests
        // that replace the manager.
        generation = NewTagged<GenerationManager>(kProceduralRecordCategory);
        SetGeneratedMaterialManager(generation);
    }
    void TearDown() override
    {
        // The seam is cleared before the delete, so the global never points at a destroyed
        // manager. The order is the reverse of SetUp.
        SetGeneratedMaterialManager(nullptr);
        DeleteTagged(generation, kProceduralRecordCategory);
        GeneratedMaterialTest::TearDown();
    }
    // Frame steps until the manager has nothing pending (bounded).
    void StepUntilIdle()
    {
        // The bound is 2000 steps with a sleep of a millisecond each, so a stuck worker fails the
        // assertion after some seconds instead of hanging the run. The sleep gives the worker time
        // between steps.
        for (int i = 0; i < 2000 && generation->IsBusy(); ++i)
        {
            generation->FrameStep(true);
            SleepSeconds(0.001);
        }
        ASSERT_FALSE(generation->IsBusy());
    }
    // Fills in the kind and the first word alone. Commands that carry more, such as an image
    // delivery, are built by hand in their tests.
    static GenerationCommand Command(int32_t kind, uintptr_t w1 = 0)
    {
        GenerationCommand command;
        command.kind = kind;
        command.words[0] = w1;
        return command;
    }

    // Owned by the fixture. A test that replaces the manager must store the new pointer here,
    // because TearDown deletes whatever this holds.
    GenerationManager* generation = nullptr;
};

TEST_F(GenerationManagerTest, ConstructionStartsTheWorkerAtTheLowestPriority)
{
    Thread& worker = generation->GetWorkerThread();
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_STREQ(worker.GetName(), kGeneratorThreadName);
    EXPECT_EQ(worker.GetPriority(), Thread::kPriorityLowest);
    EXPECT_EQ(generation->GetThreadMode(), 1);
    EXPECT_FALSE(generation->IsBusy());
    // Modes 2 and 3 mean normal priority, 0 and 1 the lowest. The order matters: 2 raises the
    // starting priority and 0 lowers it again, so both directions are seen as real changes.
    for (const auto& [mode, priority] : {std::pair{2, Thread::kPriorityNormal}, std::pair{3, Thread::kPriorityNormal},
                                         std::pair{0, Thread::kPriorityLowest}, std::pair{1, Thread::kPriorityLowest}})
    {
        generation->SetThreadMode(mode);
        EXPECT_EQ(worker.GetPriority(), priority) << mode;
    }
    // Shutdown with an idle worker: it wakes, ends, and the join returns.
    generation->Shutdown();
    // The manager itself lives until TearDown, so the worker can still be asked after the join.
    // Its destructor then runs on a manager that was already shut down.
    EXPECT_FALSE(worker.IsRunning());
}

TEST_F(GenerationManagerTest, ExecutingAListCountsEveryCommandAndKeepsSmallStorage)
{
    // The two counts lie on either side of the point where an emptied list gives up its storage:
    // after 42 commands the capacity stays, after 43 it reads 0.
    for (const uint32_t count : {42u, 43u})
    {
        // Unknown kinds are counted as well.
        for (uint32_t i = 0; i < count; ++i)
            generation->PostToMain(Command(i % 2 ? kCommandNoOperation : 99));
        EXPECT_EQ(generation->GetPendingCommands(), int32_t(count));
        // Read before the step, because the step that empties the list may also free its storage.
        const uint32_t capacity = generation->GetToMainList().capacity();
        ASSERT_GE(capacity, count);
        generation->FrameStep(true);
        // Of 43 commands, the 22 at even positions have the unknown kind 99. If those were skipped
        // without being counted, 22 would remain here instead of 0.
        EXPECT_EQ(generation->GetPendingCommands(), 0);
        EXPECT_TRUE(generation->GetToMainList().empty());
        EXPECT_EQ(generation->GetToMainList().capacity(), count == 42 ? capacity : 0u) << count;
    }
}

TEST_F(GenerationManagerTest, RequestsWithoutAnInstanceQueueOneLinkAndFailItBack)
{
    GeneratedMaterial* material = Linkable(kLoadOnRequest);
    material->WakeAfterLoad(0);
    // Waking a material that loads on request must start nothing, or the count below could not be
    // put down to the two requests.
    ASSERT_EQ(material->GetPendingGenerations(), 0);

    material->RequestRebuild();
    material->RequestRebuild();
    // One copy staged for the link; the second request found it and gave its count back.
    EXPECT_EQ(material->GetPendingGenerations(), 1);
    uint32_t links = 0;
    for (const GenerationCommand& command : generation->GetStagingList())
        links += command.kind == kCommandQueueForLink;
    EXPECT_EQ(links, 1u);

    // The least link pass fails the record and hands it back: the request is dropped.
    StepUntilIdle();
    // The failed link is the only thing left that can lower the count, so this also shows that the
    // failure path gives it back.
    EXPECT_EQ(material->GetPendingGenerations(), 0);
    EXPECT_NE(material->GetData().flags & kGenerationLinkFailed, 0u);

    // A failed material has its count lowered and nothing staged.
    material->RequestRebuild();
    EXPECT_EQ(material->GetPendingGenerations(), 0);
    EXPECT_TRUE(generation->GetStagingList().empty());
}

TEST_F(GenerationManagerTest, AForcedRequestWithoutAnInstanceKeepsTheCountAtZeroOrAbove)
{
    GeneratedMaterial* material = Linkable(kLoadOnRequest);
    material->WakeAfterLoad(0);
    generation->ForceRegeneration(*material);
    EXPECT_EQ(material->GetPendingGenerations(), 1);
    // Waits for this one material. The failing link must lower the count exactly once: 1 goes to
    // 0, while a second decrement on the same path would give -1.
    generation->WaitForMaterial(*material);
    EXPECT_EQ(material->GetPendingGenerations(), 0);
}

TEST_F(GenerationManagerTest, RequestsWithAnInstanceMergeAndForcedOnesRerunOnce)
{
    GeneratedMaterial* material = Linkable(kLoadOnRequest);
    material->WakeAfterLoad(0);
    // An empty instance is enough to send the requests down the path that stages jobs in place of
    // a link.
    auto* instance = NewTagged<GeneratorInstance>(kProceduralRecordCategory);
    material->GetData().generatorHandle.Reset(instance);
    // The handle took a reference of its own, so dropping the creator's leaves the handle as the
    // sole owner. That is the count of 1 checked at the end.
    instance->Release();

    material->RequestRebuild();
    material->RequestRebuild();
    EXPECT_EQ(material->GetPendingGenerations(), 1);
    generation->ForceRegeneration(*material);
    generation->ForceRegeneration(*material);
    // Four calls must come to two commands: both plain requests share one job, and both forced
    // ones share one rerun that follows it.
    uint32_t jobs = 0, reruns = 0;
    for (const GenerationCommand& command : generation->GetStagingList())
    {
        jobs += command.kind == kCommandRunJob;
        reruns += command.kind == kCommandRerunInstance;
    }
    EXPECT_EQ(jobs, 1u);
    EXPECT_EQ(reruns, 1u);
    // The least job is dropped: the count comes back to 0.
    StepUntilIdle();
    EXPECT_EQ(material->GetPendingGenerations(), 0);
    // A count above 1 would mean that a finished or dropped command still held the instance.
    EXPECT_EQ(instance->GetReferenceCount(), 1);
}

TEST_F(GenerationManagerTest, AFrozenMaterialsRequestFromEngineCodeIsDroppedWithOneError)
{
    GeneratedMaterial* material = Linkable(kLoadOnRequest);
    material->WakeAfterLoad(0);
    material->GetData().flags |= kGenerationFrozen;
    // Capturing starts just before the request, so the single record can only come from it.
    LogCapture log;
    material->RequestRebuild();
    // A refused request stages no command that could lower the count later, so it must not leave
    // the count raised.
    EXPECT_EQ(material->GetPendingGenerations(), 0);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].mode, 1u);
    EXPECT_TRUE(generation->GetStagingList().empty());
}

TEST_F(GenerationManagerTest, CancellingTurnsJobsOffUntilTheWorkerResumesThem)
{
    generation->CancelPending();
    EXPECT_FALSE(generation->AreJobsEnabled());
    // Jobs go off at once on the calling thread, but turning them on again is a command for the
    // worker. Until a step hands it over, the flag stays false.
    ASSERT_EQ(generation->GetStagingList().size(), 1u);
    EXPECT_EQ(generation->GetStagingList()[0].kind, kCommandResumeJobs);
    StepUntilIdle();
    EXPECT_TRUE(generation->AreJobsEnabled());
    EXPECT_FALSE(generation->IsBatchInFlight());
}

TEST_F(GenerationManagerTest, TheWorkerPostsManyCommandsWithoutLosingAny)
{
    // The worker's side of the to-main list from a second thread while the
    // main thread steps: every post is executed, none is lost.
    constexpr int kPosts = 100000;
    // Set after the last post, so once the main thread sees it, every command has been put on the
    // list.
    std::atomic<bool> done{false};
    std::thread poster(
        [this, &done]
        {
            for (int i = 0; i < kPosts; ++i)
                generation->PostToMain(Command(kCommandNoOperation));
            done.store(true);
        });
    while (!done.load())
        generation->FrameStep(true);
    poster.join();
    // Commands posted after the loop's last step may still be on the list when done is seen. After
    // the join no more can arrive, so one further step has to bring the count to exactly 0.
    generation->FrameStep(true);
    EXPECT_EQ(generation->GetPendingCommands(), 0);
}

TEST_F(GenerationManagerTest, WaitsAndProgress)
{
    GenerationProgress progress;
    float output = -1.0f;
    progress.output = &output;
    progress.total = 0.0f;
    generation->Stage(Command(kCommandNoOperation));
    generation->WaitForAll(&progress);
    EXPECT_EQ(progress.total, 0.0f);
    // With a total of 0 the output gets the constant kept for that case, and the total itself is
    // left as it was.
    EXPECT_EQ(output, kGenerationProgressWithoutTotal);
    EXPECT_FALSE(generation->IsBusy());

    // A load counts as busy until a step ends it.
    generation->NoteLoadStarted();
    EXPECT_TRUE(generation->IsBusy());
    generation->Step(1);
    EXPECT_FALSE(generation->IsBusy());
}

TEST_F(GenerationManagerTest, ShutdownDestroysTheRecordsStillQueued)
{
    GeneratedMaterial* material = Linkable(kLoadOnRequest);
    material->WakeAfterLoad(0);
    // A plain pointer is enough here, since the material's own reference keeps the package data
    // alive through the test.
    PackageData* package = material->GetData().packageData.Get();
    const int32_t before = package->GetReferenceCount();
    material->RequestRebuild();
    EXPECT_EQ(package->GetReferenceCount(), before + 1);
    // No frame step has run, so the link record is still staged when the shutdown comes. Its
    // reference to the package data must be given back on this path too.
    generation->Shutdown();
    EXPECT_EQ(package->GetReferenceCount(), before);
}

TEST_F(GenerationManagerTest, TheSeamMakesTheFullManagerOnceInstalled)
{
    // The fixture's manager is only taken out of the seam, not deleted. It goes back in at the end
    // so that TearDown can destroy it as usual.
    SetGeneratedMaterialManager(nullptr);
    InstallGenerationManager();
    CreateGeneratedMaterialManager();
    GeneratedMaterialManager* made = GetGeneratedMaterialManager();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<GenerationManager*>(made), nullptr);
    EXPECT_NE(GetFrameHook(73), nullptr);
    // The mode is set and read through the free functions, which have to reach the manager that
    // was just created.
    SetGeneratorThreadMode(2);
    EXPECT_EQ(GetGeneratorThreadMode(), 2);
    DestroyGeneratedMaterialManager();
    EXPECT_EQ(GetGeneratedMaterialManager(), nullptr);
    // The factory and the frame hook are global and outlive the manager made here, so they are
    // cleared by hand. Otherwise later tests would run with them in place.
    SetGeneratedMaterialManagerFactory(nullptr);
    SetFrameHook(73, nullptr);
    SetGeneratedMaterialManager(generation);
}

namespace
{

// A generator whose instance release holds the calling thread until the test
// lets it go, and counts the releases.
struct HoldingGenerator
{
    // The table's callback captures nothing, so the state it shares with the test lives in
    // statics. They are atomic because the worker and the main thread both use them.
    static std::atomic<bool>& Hold()
    {
        static std::atomic<bool> hold{false};
        return hold;
    }
    static std::atomic<int>& Releases()
    {
        static std::atomic<int> releases{0};
        return releases;
    }
    static GeneratorLibrary Table()
    {
        // Starts from the table of the unavailable library, so that only the release entry differs
        // from it.
        GeneratorLibrary table = GetUnavailableGeneratorLibrary();
        table.releaseInstance = [](GeneratorHandle)
        {
            // The count rises after the hold has ended, so Releases gives the finished releases
            // and leaves out one that is still held.
            while (Hold().load())
                SleepSeconds(0.001);
            Releases().fetch_add(1);
            return 0;
        };
        return table;
    }
};

} // namespace

TEST_F(GenerationManagerTest, CommandsStagedDuringABatchWaitForTheNextHandOver)
{
    // Static, so that the address given to SetGeneratorLibrary stays good for longer than the
    // test's body.
    static const GeneratorLibrary table = HoldingGenerator::Table();
    SetGeneratedMaterialManager(nullptr);
    // The old manager goes before the library is changed and the new one comes after, so no worker
    // runs across the change.
    DeleteTagged(generation, kProceduralRecordCategory);
    SetGeneratorLibrary(&table);
    generation = NewTagged<GenerationManager>(kProceduralRecordCategory);
    SetGeneratedMaterialManager(generation);
    HoldingGenerator::Releases() = 0;

    // Without a batch in flight a release happens at once.
    generation->ReleaseGeneratorObject(5);
    EXPECT_EQ(HoldingGenerator::Releases().load(), 1);

    HoldingGenerator::Hold() = true;
    generation->Stage(Command(kCommandReleaseGeneratorObject, 6));
    // Hands over the release of object 6 and empties the staging list. The worker then stays
    // inside that release, which keeps the batch in flight.
    generation->FrameStep(true);
    EXPECT_TRUE(generation->GetStagingList().empty());
    EXPECT_TRUE(generation->IsBatchInFlight());

    // The worker is held inside the batch: a release from the main thread is
    // staged, and nothing staged now goes over.
    generation->ReleaseGeneratorObject(7);
    generation->Stage(Command(kCommandNoOperation));
    for (int i = 0; i < 5; ++i)
        generation->FrameStep(true);
    // Five steps have moved neither the release of 7 nor the no-operation. Releases stays at 1
    // because only object 5 is done.
    EXPECT_EQ(generation->GetStagingList().size(), 2u);
    EXPECT_EQ(HoldingGenerator::Releases().load(), 1);

    HoldingGenerator::Hold() = false;
    StepUntilIdle();
    // Objects 5, 6 and 7: one released at once, one in the held batch and one in the batch after
    // it.
    EXPECT_EQ(HoldingGenerator::Releases().load(), 3);
    EXPECT_TRUE(generation->GetStagingList().empty());
    SetGeneratorLibrary(nullptr);
}

TEST_F(GenerationManagerTest, DeliveredImagesAreIntegratedOrFreedWithTheirMaterial)
{
    GeneratedMaterial* material = Linkable(kLoadOnRequest);
    material->WakeAfterLoad(0);
    // The raised count and the busy flag set up a generation in progress, which integration has to
    // bring to its end.
    material->AdjustPendingGenerations(1);
    material->GetData().flags |= kGenerationHandleBusy;
    const auto deliver = [this](InstanceId materialId, InstanceId textureId)
    {
        GenerationCommand command;
        command.kind = kCommandDeliverImage;
        // The cast through uint32_t keeps the upper half of a 64-bit word zero, whatever the id
        // is.
        command.words[0] = uintptr_t(uint32_t(materialId));
        command.words[1] = uintptr_t(uint32_t(textureId));
        // The block goes to the manager with the command and the test never frees it. That holds
        // for the image of the missing material as well.
        command.words[2] = reinterpret_cast<uintptr_t>(AllocateTagged(64, kProceduralRecordCategory, 16, __FILE__, __LINE__));
        command.words[3] = 4u | (4u << 16);
        command.words[4] = 1u << 16;
        generation->PostToMain(command);
    };
    // Two images for one texture of a live material, and one for a material that is gone.
    deliver(material->GetInstanceId(), material->GetOutputTextures()[0]);
    deliver(material->GetInstanceId(), material->GetOutputTextures()[0]);
    deliver(424242, 17);
    generation->FrameStep(true);
    // The to-main list ran and filed the images; the same step integrated them.
    EXPECT_EQ(generation->GetUndeliveredImages(), 0);
    // Two images arrived for this material, but the count drops once, from 1 to 0, and not once
    // for each image.
    EXPECT_EQ(material->GetPendingGenerations(), 0);
    EXPECT_EQ(material->GetData().flags & kGenerationHandleBusy, 0u);
    // The step that integrated staged a device fence, which keeps the manager
    // busy until the worker has waited for it at a later step.
    EXPECT_EQ(generation->GetFencesInFlight(), 1);
    EXPECT_TRUE(generation->IsBusy());
    for (int i = 0; i < 2000 && generation->IsBusy(); ++i)
    {
        generation->FrameStep(true);
        SleepSeconds(0.001);
    }
    EXPECT_FALSE(generation->IsBusy());
    EXPECT_EQ(generation->GetFencesInFlight(), 0);
}

namespace
{

// Stands in for the object store and records every object it is asked to load.
class LoadRecordingStore : public ObjectStoreLink
{
public:
    // Notes the id and returns null, so a lookup that tries to load gets no object but leaves its
    // trace in loads.
    SceneObject* LoadObject(InstanceId id) override
    {
        loads.push_back(id);
        return nullptr;
    }
    void ForgetObject(InstanceId, int32_t) override {}
    SceneObject* GetOrCreateShell(InstanceId) override { return nullptr; }
    SceneObject* FindReadObject(InstanceId) override { return nullptr; }
    // Says yes to every id, so the texture counts as stored and an absent load cannot be explained
    // by the store not knowing it.
    bool IsObjectStored(InstanceId) override { return true; }

    std::vector<InstanceId> loads;
};

} // namespace

TEST_F(GenerationManagerTest, IntegrationLooksUpTexturesWithoutLoadingThem)
{
    GeneratedMaterial* material = Linkable(kLoadOnRequest);
    material->WakeAfterLoad(0);
    material->AdjustPendingGenerations(1);
    LoadRecordingStore store;
    ObjectStoreLink* previous = GetObjectStoreLink();
    SetObjectStoreLink(&store);
    // A stored texture that is not in memory: its image is dropped, not loaded into it.
    constexpr InstanceId kUnloadedTexture = 31337;
    GenerationCommand command;
    command.kind = kCommandDeliverImage;
    command.words[0] = uintptr_t(uint32_t(material->GetInstanceId()));
    command.words[1] = uintptr_t(uint32_t(kUnloadedTexture));
    command.words[2] = reinterpret_cast<uintptr_t>(AllocateTagged(64, kProceduralRecordCategory, 16, __FILE__, __LINE__));
    command.words[3] = 4u | (4u << 16);
    command.words[4] = 1u << 16;
    generation->PostToMain(command);
    generation->FrameStep(true);
    // The store is local to this test, so the global is put back before the test ends. The checks
    // read the local store directly.
    SetObjectStoreLink(previous);
    EXPECT_EQ(std::count(store.loads.begin(), store.loads.end(), kUnloadedTexture), 0);
    EXPECT_EQ(generation->GetUndeliveredImages(), 0);
    // A dropped image still ends the generation; otherwise the material would stay at 1 with
    // nothing left to lower it.
    EXPECT_EQ(material->GetPendingGenerations(), 0);
    StepUntilIdle();
}

namespace
{

// A generator whose instance release asks the main thread for the pixels of
// a texture that does not exist, into a 2 x 2 image.
struct ReadingGenerator
{
    // Room for 2 x 2 texels of 4 bytes: rows of 8 bytes, 16 bytes in all.
    static uint8_t* Pixels()
    {
        static uint8_t pixels[16];
        return pixels;
    }
    static std::atomic<int>& Served()
    {
        static std::atomic<int> served{0};
        return served;
    }
    static GeneratorLibrary Table()
    {
        GeneratorLibrary table = GetUnavailableGeneratorLibrary();
        table.releaseInstance = [](GeneratorHandle)
        {
            // The cast relies on the test having put a GenerationManager in the seam before it
            // stages the release.
            auto* manager = static_cast<GenerationManager*>(GetGeneratedMaterialManager());
            // Runs on the worker, which waits here until the main thread has served the read.
            // Served therefore rises only once the call has come back.
            manager->RequestImageRead(5, 99999, ImageRef(2, 2, 8, kTexFormatR8G8B8A8, Pixels()));
            Served().fetch_add(1);
            return 0;
        };
        return table;
    }
};

} // namespace

TEST_F(GenerationManagerTest, AnImageReadOfAMissingTextureGivesTheFixedColourAndReleasesTheWorker)
{
    static const GeneratorLibrary table = ReadingGenerator::Table();
    // Each round gets a new manager. In the first round frame steps serve the read, in the second
    // the shutdown has to do it.
    for (const bool shutDown : {false, true})
    {
        SetGeneratedMaterialManager(nullptr);
        DeleteTagged(generation, kProceduralRecordCategory);
        SetGeneratorLibrary(&table);
        generation = NewTagged<GenerationManager>(kProceduralRecordCategory);
        SetGeneratedMaterialManager(generation);
        // 7 is neither 0 nor 255, so every channel checked below must really have been written.
        std::memset(ReadingGenerator::Pixels(), 7, 16);
        ReadingGenerator::Served() = 0;

        generation->Stage(Command(kCommandReleaseGeneratorObject, 1));
        generation->FrameStep(true);
        // Joining without serving the read would leave both threads waiting for each other: the
        // worker for its pixels, the main thread for the worker's end.
        if (shutDown)
        {
            // The worker waits for the main thread: the shutdown serves it and joins.
            generation->Shutdown();
        }
        else
            StepUntilIdle();
        EXPECT_EQ(ReadingGenerator::Served().load(), 1) << shutDown;
        for (int i = 0; i < 4; ++i)
        {
            const uint8_t* pixel = ReadingGenerator::Pixels() + 4 * i;
            EXPECT_EQ(pixel[0], 255) << shutDown;
            EXPECT_EQ(pixel[1], 0);
            EXPECT_EQ(pixel[2], 0);
            EXPECT_EQ(pixel[3], 255);
        }
    }
    SetGeneratorLibrary(nullptr);
}

namespace
{

// A device whose one native fence the test signals; it notes every thread
// that asked the native fence, which must only be the main one.
class FencedTestDevice : public NullGraphicsDevice
{
public:
    int32_t InsertFence() override { return fences.Insert(1); }
    void WaitForFence(int32_t fence) override { fences.Wait(fence); }
    void PollFences() override { fences.Poll(); }

    // A waiting query passes at once, a polling one only after the test has signalled. Calls from
    // other threads are answered too, but they are counted.
    static bool Query(void* context, uint64_t, bool wait)
    {
        auto& self = *static_cast<FencedTestDevice*>(context);
        if (!IsMainThread())
            self.askedElsewhere.fetch_add(1);
        return wait || self.signalled.load();
    }

    std::atomic<bool> signalled{false};
    std::atomic<int> askedElsewhere{0};
    // Declared after the two atomics, so these are built before the fences receive the pointer to
    // this device.
    DeviceFences fences{&Query, nullptr, this};
};

} // namespace

TEST_F(GenerationManagerTest, TheWorkerWaitsForTheFenceUntilTheMainThreadSeesItPassed)
{
    FencedTestDevice device;
    GraphicsDevice* previous = GetMainGraphicsDevice();
    SetMainGraphicsDevice(&device);
    GeneratedMaterial* material = Linkable(kLoadOnRequest);
    material->WakeAfterLoad(0);
    material->AdjustPendingGenerations(1);
    GenerationCommand command;
    command.kind = kCommandDeliverImage;
    command.words[0] = uintptr_t(uint32_t(material->GetInstanceId()));
    command.words[1] = uintptr_t(uint32_t(material->GetOutputTextures()[0]));
    command.words[2] = reinterpret_cast<uintptr_t>(AllocateTagged(64, kProceduralRecordCategory, 16, __FILE__, __LINE__));
    command.words[3] = 4u | (4u << 16);
    command.words[4] = 1u << 16;
    generation->PostToMain(command);

    // The worker has the fence but the device has not passed it: busy.
    for (int i = 0; i < 20; ++i)
    {
        // Twenty steps give the worker time to reach its wait. A fence taken as passed too early
        // would bring the count below to 0.
        generation->FrameStep(true);
        SleepSeconds(0.001);
    }
    EXPECT_EQ(generation->GetFencesInFlight(), 1);
    EXPECT_TRUE(generation->IsBusy());
    // The flag only changes what Query answers. The worker stays in its wait until the main
    // thread, stepping below, has asked and seen the fence passed.
    device.signalled.store(true);
    for (int i = 0; i < 2000 && generation->IsBusy(); ++i)
    {
        generation->FrameStep(true);
        SleepSeconds(0.001);
    }
    EXPECT_FALSE(generation->IsBusy());
    EXPECT_EQ(device.askedElsewhere.load(), 0);
    // The device is local, so it is taken out only after the manager has gone idle and no fence of
    // it is in flight.
    SetMainGraphicsDevice(previous);
}
