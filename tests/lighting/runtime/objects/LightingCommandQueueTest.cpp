/*
 * Checks how commands travel from LightingContext members through the world's command ring to the
 * world's operations. RecordingWorld logs the slot and arguments of each operation, and
 * CommandQueueTest owns it together with the context that forwards to it. Unthreaded, a member
 * runs its operation before it returns; with a worker started, the record goes through the ring
 * and the worker executes it, so a test must flush or stop the worker before it reads the log.
 * Memory comes from a recording allocator whose live count is checked at teardown, so the order of
 * teardown matters.
 */
#include "RecordingHooks.h"

#include "lighting/runtime/objects/LightingCommand.h"
#include "lighting/runtime/objects/LightingContext.h"

#include <cmath>
#include <cstddef>
#include <array>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace
{

struct CommandCall
{
    int slot;
    std::vector<uint8_t> arguments;
    std::vector<uint32_t> list;
};

// A world whose operations log (slot, argument bytes); threaded when its
// test worker runs.
class RecordingWorld : public LightingWorldOperations
{
public:
// Each macro writes the override for one argument kind. LIGHTING_WORLD_OPERATIONS passes slot,
// name and kind, and RECORDING_WORLD_OVERRIDE pastes the kind onto the macro prefix, so an
// operation of a new kind needs a matching macro here.
#define RECORDING_WORLD_A(slot, name)                                                                                  \
    bool name() override { return Log(slot, nullptr, 0); }
#define RECORDING_WORLD_ARGS(slot, name, type)                                                                         \
    bool name(const type* arguments) override { return Log(slot, arguments, sizeof(type)); }
#define RECORDING_WORLD_B(slot, name) RECORDING_WORLD_ARGS(slot, name, LightingCommandArgsB)
#define RECORDING_WORLD_C(slot, name) RECORDING_WORLD_ARGS(slot, name, LightingCommandArgsC)
#define RECORDING_WORLD_D(slot, name) RECORDING_WORLD_ARGS(slot, name, LightingCommandArgsD)
#define RECORDING_WORLD_E(slot, name) RECORDING_WORLD_ARGS(slot, name, LightingCommandArgsE)
#define RECORDING_WORLD_F(slot, name) RECORDING_WORLD_ARGS(slot, name, LightingCommandArgsF)
#define RECORDING_WORLD_G(slot, name) RECORDING_WORLD_ARGS(slot, name, LightingCommandArgsG)
#define RECORDING_WORLD_L(slot, name) RECORDING_WORLD_ARGS(slot, name, LightingCommandArgsL)
// The values are copied because the ring frees its list storage after execution. Log pushes the
// entry first and the values are added to it afterwards, so an onCall handler sees the list still
// empty.
#define RECORDING_WORLD_H(slot, name)                                                                                  \
    bool name(const LightingCommandArgsH* arguments) override                                                         \
    {                                                                                                                  \
        Log(slot, nullptr, 0);                                                                                         \
        calls.back().list.assign(arguments->values.Begin(), arguments->values.End());                                 \
        listStorage = arguments->values.Begin();                                                                       \
        return true;                                                                                                   \
    }
#define RECORDING_WORLD_OVERRIDE(slot, name, kind) RECORDING_WORLD_##kind(slot, name)
    LIGHTING_WORLD_OPERATIONS(RECORDING_WORLD_OVERRIDE)
#undef RECORDING_WORLD_OVERRIDE

    bool Log(int slot, const void* arguments, size_t size)
    {
        // The threading query is answered without being logged, so the call counts in the tests
        // cover the other operations only.
        if (slot == LightingWorldOperationSlots::kIsThreaded)
            return threaded;
        CommandCall call{slot, {}, {}};
        if (arguments)
            call.arguments.assign(static_cast<const uint8_t*>(arguments), static_cast<const uint8_t*>(arguments) + size);
        // Stored before onCall runs, so a handler finds the current call at the back of calls.
        calls.push_back(std::move(call));
        if (onCall)
            onCall(slot);
        return true;
    }

    void StartWorker()
    {
        threaded = true;
        m_WorkerRunning = 1;
        std::promise<void> started;
        worker = std::thread([this, &started] {
            // The worker records its own thread handle and StartWorker waits for that, so
            // IsOnWorkerThread has a handle to compare with as soon as StartWorker returns.
            m_WorkerThread = GetCurrentLightingThread();
            started.set_value();
            while (!StopRequested())
            {
                // A stop request is looked at only after the woken worker has processed the ring,
                // so a stop command ends the loop once it has been executed.
                WakeEvent().Wait(0xFFFFFFFFu);
                ProcessCommands();
            }
        });
        started.get_future().wait();
    }
    void StopWorkerForTest()
    {
        // Stopping is itself a command, so the worker leaves from its own loop. The flags are
        // cleared after join, when the worker can no longer read them.
        LightingCommandS stop(this);
        SubmitLightingCommand(*this, stop);
        worker.join();
        m_WorkerRunning = 0;
        threaded = false;
    }

    bool threaded = false;
    // Filled without a lock by whichever thread executes the operation; with a worker running,
    // read it only after a flush.
    std::vector<CommandCall> calls;
    std::function<void(int)> onCall;
    const uint32_t* listStorage = nullptr;
    std::thread worker;
};

} // namespace

namespace
{
// The recording allocator for two threads: every call under one lock.
class LockedAllocator : public LightingRuntimeAllocator
{
public:
    // Calls go straight to inner, so a block allocated through this wrapper can be freed through
    // inner and the other way round. That lets the fixture switch allocators while blocks are
    // live.
    explicit LockedAllocator(LightingRuntimeAllocator& inner) : m_Inner(inner) {}
    void* Allocate(uint32_t size, uint32_t alignment, const char* file, int32_t line, const char* label) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Inner.Allocate(size, alignment, file, line, label);
    }
    void Free(void* block, bool aligned, const char* file, int32_t line, const char* label) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Inner.Free(block, aligned, file, line, label);
    }
    void* Reallocate(void* block, uint32_t size, uint32_t alignment, const char* file, int32_t line,
                     const char* label) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Inner.Reallocate(block, size, alignment, file, line, label);
    }

private:
    LightingRuntimeAllocator& m_Inner;
    std::mutex m_Mutex;
};

class CommandQueueTest : public LightingObjectsTest
{
protected:
    void SetUp() override
    {
        LightingObjectsTest::SetUp();
        world = CreateLightingObject<RecordingWorld>(__FILE__, __LINE__, "test");
        holder.emplace();
        holder->SetWorld(world);
    }
    void TearDown() override
    {
        // The worker has to be gone before the unlocked allocator returns and the world is
        // destroyed. Destroying a std::thread that is still joinable would also end the program.
        if (world->worker.joinable())
            world->StopWorkerForTest();
        SetLightingRuntimeAllocator(&allocator);
        // The context was given the world's pointer, so it goes before the world does.
        holder.reset();
        // The world lives in runtime memory, so its destructor is called by hand and its block is
        // then freed, both before the base TearDown.
        world->~RecordingWorld();
        LightingRuntimeFree(world, __FILE__, __LINE__, "test");
        LightingObjectsTest::TearDown();
    }
    template <class T>
    static T ArgumentsOf(const CommandCall& call)
    {
        T value;
        // EXPECT, because ASSERT cannot be used in a function that returns a value. The bytes are
        // copied out since the vector's storage need not have the alignment of T.
        EXPECT_EQ(call.arguments.size(), sizeof(T));
        std::memcpy(static_cast<void*>(&value), call.arguments.data(), sizeof(T));
        return value;
    }
    void StartWorker()
    {
        // The locked allocator must be in place before the thread starts, as from then on two
        // threads may allocate and free. Tests should call this member, not the world's own
        // StartWorker.
        SetLightingRuntimeAllocator(&locked);
        world->StartWorker();
    }
    LockedAllocator locked{allocator};
    RecordingWorld* world = nullptr;
    // Made once the recording allocator is in place.
    std::optional<LightingContext> holder;
};

// An object that counts its releases into a shared log.
class ReleasedObject : public LightingObject
{
public:
    ReleasedObject(std::vector<int>* log, int tag) : m_Log(log), m_Tag(tag) {}
    void Release() override
    {
        // The tag is logged first, because DestroyAndFree ends this object and its members. The
        // log belongs to the test and must outlive the object.
        m_Log->push_back(m_Tag);
        DestroyAndFree(this, __FILE__, __LINE__, "test");
    }

private:
    std::vector<int>* m_Log;
    int m_Tag;
};

const LightingObjectId kCommandId = LightingObjectId::FromWords(1, 2, 3, 4);
} // namespace

TEST(CommandArguments, LayoutsAlignTheirWideFields)
{
    EXPECT_EQ(offsetof(LightingCommandArgsE, pair) % 8, 0u);
    EXPECT_EQ(offsetof(LightingCommandArgsF, values) % 8, 0u);
    EXPECT_EQ(offsetof(LightingCommandArgsG, first) % 8, 0u);
    EXPECT_EQ(offsetof(LightingCommandArgsG, second) % 8, 0u);
    // The matrix is 16-byte aligned only if its block starts on a multiple of 16 as well, hence
    // the check on the command's own alignment next to it.
    EXPECT_EQ(offsetof(LightingCommandArgsL, matrix) % 16, 0u);
    EXPECT_EQ(alignof(LightingCommandL), 16u);
    // The tests below compare logged slots with plain numbers, so a shifted operation list shows
    // up here.
    EXPECT_EQ(LightingWorldOperationSlots::kStep, 1);
    EXPECT_EQ(LightingWorldOperationSlots::kSetIdList, 49);
    EXPECT_EQ(LightingWorldOperationSlots::kIsThreaded, 51);
}

TEST_F(CommandQueueTest, ForwardingMembersNameTheirWorldOperations)
{
    const float matrix[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Each member has to log exactly one call with its slot. The id is not registered anywhere, so
    // the table also shows that RemoveVolume reaches the world without a registry entry.
    struct Case
    {
        const char* member;
        std::function<bool(LightingContext&)> call;
        int slot;
    } cases[] = {
        {"SetValue3", [](LightingContext& c) { return c.SetValue3(33); }, 3},
        {"SetValue4", [](LightingContext& c) { return c.SetValue4(44); }, 4},
        {"SetValue5", [](LightingContext& c) { return c.SetValue5(55); }, 5},
        {"SetValue6", [](LightingContext& c) { return c.SetValue6(66); }, 6},
        {"RemoveOutputObject", [](LightingContext& c) { return c.RemoveOutputObject(kCommandId, 1); }, 7},
        {"RemoveProbeSet", [](LightingContext& c) { return c.RemoveProbeSet(kCommandId, 1); }, 8},
        {"RemoveInstance", [](LightingContext& c) { return c.RemoveInstance(kCommandId, 1); }, 9},
        {"RemoveVolume", [](LightingContext& c) { return c.RemoveVolume(kCommandId); }, 10},
        {"SetPairForObject", [](LightingContext& c) { return c.SetPairForObject(kCommandId, 5, 6); }, 11},
        {"ObjectOperation13", [](LightingContext& c) { return c.ObjectOperation13(kCommandId); }, 13},
        {"WorldOperation14", [](LightingContext& c) { return c.WorldOperation14(); }, 14},
        {"ObjectOperation15", [](LightingContext& c) { return c.ObjectOperation15(kCommandId); }, 15},
        {"ObjectOperation16", [](LightingContext& c) { return c.ObjectOperation16(kCommandId, 7, 8, 9); }, 16},
        {"ObjectOperation17", [](LightingContext& c) { return c.ObjectOperation17(kCommandId, 7, 8, 9); }, 17},
        {"WorldOperation18", [](LightingContext& c) { return c.WorldOperation18(); }, 18},
        {"SetValue19", [](LightingContext& c) { return c.SetValue19(19); }, 19},
        {"SetTwoValues20", [](LightingContext& c) { return c.SetTwoValues20(1, 2); }, 20},
        {"SetObjectTransform", [&](LightingContext& c) { return c.SetObjectTransform(kCommandId, matrix); }, 22},
        {"SetValue23", [](LightingContext& c) { return c.SetValue23(23); }, 23},
        {"ObjectOperation48", [](LightingContext& c) { return c.ObjectOperation48(kCommandId); }, 48},
        {"SetIdList", [](LightingContext& c) {
             const uint32_t ids[3] = {4, 5, 6};
             return c.SetIdList(ids, 3);
         }, 49},
    };
    for (const Case& c : cases)
    {
        world->calls.clear();
        EXPECT_TRUE(c.call(*holder)) << c.member;
        ASSERT_EQ(world->calls.size(), 1u) << c.member << ": unthreaded, executed before the return";
        EXPECT_EQ(world->calls[0].slot, c.slot) << c.member;
    }

    // The argument blocks as the world sees them.
    world->calls.clear();
    holder->SetPairForObject(kCommandId, 5, 6);
    holder->ObjectOperation16(kCommandId, 7, 8, 9);
    holder->SetObjectTransform(kCommandId, matrix);
    holder->SetValue19(19);
    const auto e = ArgumentsOf<LightingCommandArgsE>(world->calls[0]);
    EXPECT_EQ(e.id, kCommandId);
    EXPECT_EQ(e.First(), 5u);
    EXPECT_EQ(e.Second(), 6u);
    const auto g = ArgumentsOf<LightingCommandArgsG>(world->calls[1]);
    EXPECT_EQ(g.first, 7u);
    EXPECT_EQ(g.second, 8u);
    EXPECT_EQ(g.value, 9u);
    const auto l = ArgumentsOf<LightingCommandArgsL>(world->calls[2]);
    EXPECT_EQ(std::memcmp(l.matrix, matrix, sizeof(matrix)), 0);
    EXPECT_EQ(ArgumentsOf<LightingCommandArgsB>(world->calls[3]).value, 19u);
}

TEST_F(CommandQueueTest, DescriptionsNeedAPositiveFloat)
{
    // Word 5 holds the bits of a float, the other eight words are plain integers. The refused
    // values include NaN, which a check for value <= 0 would let through.
    uint32_t description[9] = {1, 2, 3, 4, 10, 0, 12, 13, 14};
    for (float refused : {0.0f, -1.0f, std::nanf("")})
    {
        std::memcpy(&description[5], &refused, 4);
        EXPECT_FALSE(holder->AddWithDescription(description));
    }
    EXPECT_TRUE(world->calls.empty());
    const float accepted = 0.5f;
    std::memcpy(&description[5], &accepted, 4);
    EXPECT_TRUE(holder->AddWithDescription(description));
    ASSERT_EQ(world->calls.size(), 1u);
    EXPECT_EQ(world->calls[0].slot, 2);
    const auto f = ArgumentsOf<LightingCommandArgsF>(world->calls[0]);
    // Words are packed in pairs with the lower index in the low half: values[0] is words 0 and 1,
    // values[2] words 4 and 5. 0x3F000000 is the bit pattern of 0.5f, and word 8 is passed alone
    // as value.
    EXPECT_EQ(f.values[0], uint64_t(1) | uint64_t(2) << 32);
    EXPECT_EQ(f.values[2], uint64_t(10) | uint64_t(0x3F000000) << 32);
    EXPECT_EQ(f.value, 14u);

    // A threaded world's ring stays untouched by a refusal.
    StartWorker();
    // An empty ring would prove nothing, since the worker could already have taken a record; the
    // write counter shows whether one was ever written.
    const uint32_t written = world->CommandRing().WriteCounter();
    const float zero = 0.0f;
    std::memcpy(&description[5], &zero, 4);
    EXPECT_FALSE(holder->AddWithDescription(description));
    EXPECT_EQ(world->CommandRing().WriteCounter(), written);
}

TEST_F(CommandQueueTest, RemovalsLeaveTheRegistryFirstAndReleaseBeforeReturning)
{
    std::vector<int> released;
    auto* object = CreateLightingObject<ReleasedObject>(__FILE__, __LINE__, "test", &released, 1);
    holder->ProbeSets().Insert(kCommandId, object);
    bool registeredDuringRemoval = true;
    // Plays the world's part in a removal: inside operation 8 it checks whether the id is still
    // registered and queues the object for release. RemoveProbeSet then has to drain that list
    // itself.
    world->onCall = [&](int slot) {
        if (slot != 8)
            return;
        registeredDuringRemoval = holder->ProbeSets().Contains(kCommandId);
        world->PushRelease(object);
    };
    EXPECT_TRUE(holder->RemoveProbeSet(kCommandId, 0));
    EXPECT_FALSE(registeredDuringRemoval);
    EXPECT_EQ(released, std::vector<int>{1}) << "released before the call returned";
    EXPECT_EQ(world->ReleaseList().Count(), 0);

    // The keep flag leaves the registry alone (volumes never keep).
    holder->Instances().Insert(kCommandId, nullptr);
    world->onCall = nullptr;
    holder->RemoveInstance(kCommandId, 1);
    EXPECT_TRUE(holder->Instances().Contains(kCommandId));
    holder->Volumes().Insert(kCommandId, nullptr);
    holder->RemoveVolume(kCommandId);
    EXPECT_FALSE(holder->Volumes().Contains(kCommandId));
    EXPECT_EQ(ArgumentsOf<LightingCommandArgsE>(world->calls.back()).pair, 0u);
}

TEST_F(CommandQueueTest, DrainReleasesEveryObjectOnceInOrder)
{
    std::vector<int> released;
    for (int i = 0; i < 5; ++i)
        world->PushRelease(CreateLightingObject<ReleasedObject>(__FILE__, __LINE__, "test", &released, i));
    holder->DrainReleaseList();
    EXPECT_EQ(released, (std::vector<int>{0, 1, 2, 3, 4}));
    // Release destroys the object, so a second release would touch freed memory; this drain must
    // find the list empty.
    holder->DrainReleaseList();
    EXPECT_EQ(released.size(), 5u);
}

TEST_F(CommandQueueTest, ThreadedWorldRunsRecordsInOrderAndFlushWaitsForThem)
{
    StartWorker();
    // A flush with nothing before it returns after its marker alone.
    holder->FlushWorld();
    EXPECT_TRUE(world->calls.empty());

    for (uint32_t i = 0; i < 2000; ++i)
    {
        if (i % 3 == 0)
            holder->SetValue19(i);
        else if (i % 3 == 1)
            holder->SetObjectTransform(LightingObjectId::FromWords(i, 0, 0, 0), std::array<float, 16>{float(i)}.data());
        else
        {
            // ids, like the temporary matrix above, may be gone before the worker runs the
            // command, so the ring needs its own copies. Multiples of 5 send an empty list: i = 5
            // sends nothing, i = 8 sends {8, 9}.
            const uint32_t ids[2] = {i, i + 1};
            holder->SetIdList(ids, int32_t(i % 5 == 0 ? 0 : 2));
        }
    }
    holder->FlushWorld();
    // The flush returns once the records before its marker have run; without it, this read would
    // race with the worker.
    ASSERT_EQ(world->calls.size(), 2000u);
    for (uint32_t i = 0; i < 2000; ++i)
    {
        const CommandCall& call = world->calls[i];
        if (i % 3 == 0)
            EXPECT_EQ(ArgumentsOf<LightingCommandArgsB>(call).value, i);
        else if (i % 3 == 1)
            EXPECT_EQ(ArgumentsOf<LightingCommandArgsL>(call).matrix[0], float(i));
        else
            EXPECT_EQ(call.list, i % 5 == 0 ? std::vector<uint32_t>{} : (std::vector<uint32_t>{i, i + 1})) << i;
    }
    // The ring's copy had storage of its own, freed after execution (the live
    // count of the fixture's teardown checks that). The worker gives the
    // flush marker's slot back only after the marker has woken this thread,
    // so the ring is looked at once the worker has stopped.
    world->StopWorkerForTest();
    EXPECT_TRUE(world->CommandRing().IsEmpty());
}

TEST_F(CommandQueueTest, StepRequestsStayWithinTheLimit)
{
    // Threaded mode without a worker keeps records in the ring until this thread calls
    // ProcessCommands, so the counts in between are exact.
    world->threaded = true;
    world->RequestStep();
    // One step is already pending, so this request adds neither to the count nor to the ring.
    world->RequestStep();
    EXPECT_EQ(world->PendingSteps(), 1);
    world->ProcessCommands();
    ASSERT_EQ(world->calls.size(), 1u);
    EXPECT_EQ(world->calls[0].slot, 1);
    world->FinishStep();
    EXPECT_EQ(world->PendingSteps(), 0);
    EXPECT_TRUE(world->StepFinished());

    // An unthreaded flush runs what the ring holds on the caller.
    world->RequestStep();
    world->threaded = false;
    holder->FlushWorld();
    EXPECT_EQ(world->calls.size(), 2u);
    EXPECT_TRUE(world->CommandRing().IsEmpty());
}

TEST_F(CommandQueueTest, SettingsChangeOnlyWhenTheyDiffer)
{
    const LightingWorldSettings base = {1, {1, 2, 3, 4, 5, 6}, {0, 0, 1, 1, 1, 0}};
    EXPECT_FALSE(LightingWorldSettings::Differs(base, base));
    struct Change
    {
        const char* what;
        std::function<void(LightingWorldSettings&)> apply;
    } changes[] = {
        {"step limit", [](LightingWorldSettings& s) { s.stepLimit = 2; }},
        {"float", [](LightingWorldSettings& s) { s.floats[5] = 6.5f; }},
        {"flag", [](LightingWorldSettings& s) { s.flags[5] = 1; }},
        {"NaN", [](LightingWorldSettings& s) { s.floats[0] = std::nanf(""); }},
    };
    for (const Change& change : changes)
    {
        LightingWorldSettings other = base;
        change.apply(other);
        EXPECT_TRUE(LightingWorldSettings::Differs(base, other)) << change.what;
        EXPECT_TRUE(LightingWorldSettings::Differs(other, base)) << change.what;
    }
    LightingWorldSettings nan = base;
    nan.floats[2] = std::nanf("");
    // NaN is unequal to itself, so settings that contain one count as changed even against an
    // identical copy.
    EXPECT_TRUE(LightingWorldSettings::Differs(nan, nan));

    int stepLimitSeen = -1;
    world->onCall = [&](int slot) {
        if (slot == 18)
            stepLimitSeen = world->Settings().stepLimit;
    };
    LightingWorldSettings wider = base;
    wider.stepLimit = 3;
    EXPECT_TRUE(world->SetSettings(wider));
    EXPECT_EQ(stepLimitSeen, 1) << "operation 18 runs before the copy";
    EXPECT_EQ(world->Settings().stepLimit, 3);
    world->calls.clear();
    // Equal settings return false and leave operation 18 out, so setting them again does not
    // disturb the world.
    EXPECT_FALSE(world->SetSettings(wider));
    EXPECT_TRUE(world->calls.empty());
}

TEST_F(CommandQueueTest, ChangeListenerAndWorkerThread)
{
    class Listener : public LightingChangeListener
    {
    public:
        void ReceiveChanges(const void*, int32_t) override {}
        void ReceiveChangesFromProvider(void*) override {}
        void Notify(uint32_t value, float amount) override { notes.push_back({value, amount}); }
        std::vector<std::pair<uint32_t, float>> notes;
    } listener;
    // No listener is set yet. The call must do nothing and keep nothing for later, as the single
    // note further down confirms.
    world->NotifyChangeListener(1, 1.0f);
    world->SetChangesPending(false);
    world->SetChangeListener(&listener);
    EXPECT_TRUE(world->ChangesPending());
    world->NotifyChangeListener(7, 0.5f);
    ASSERT_EQ(listener.notes.size(), 1u);
    EXPECT_EQ(listener.notes[0].first, 7u);

    // Without a worker the calling thread counts as the worker thread; once one runs, only code
    // executed by the worker does.
    EXPECT_TRUE(world->IsOnWorkerThread()) << "no worker runs";
    StartWorker();
    EXPECT_FALSE(world->IsOnWorkerThread());
    bool onWorker = false;
    world->onCall = [&](int) { onWorker = world->IsOnWorkerThread(); };
    holder->SetValue3(1);
    holder->FlushWorld();
    EXPECT_TRUE(onWorker);
}
