/*
 * Drives StateBehaviourDispatcher with fake behaviours and checks which script methods it invokes,
 * in what order and with which arguments. A test registers behaviours in a global map and fills a
 * FakeSource, in which an entry selects a stretch of indices, each index a position in the
 * behaviour list, and each position an id that the fake access functions look up in the map. The
 * methods found there are native bodies that append to g_Calls, which the test then reads. The
 * fixture's SetUp clears these globals and installs the access table, and TearDown removes it
 * again.
 */
#include "StateMachineTestSupport.h"

#include "animation/clips/ClipAsset.h"
#include "animation/statemachine/StateBehaviourDispatcher.h"
#include "object/ContentObject.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/types/TypeRegistry.h"
#include "support/LogCapture.h"
#include "support/ScriptTestRuntime.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{

// A behaviour as the fake access sees it.
struct FakeBehaviour
{
    ScriptObject* object = nullptr;
    bool enabled = true;
    std::map<int32_t, ScriptMethodRef> methods;
};
// Owns the fakes. Map nodes don't move when others are inserted, so the pointers and references
// handed out stay valid until the map is cleared.
std::map<InstanceId, FakeBehaviour> g_Behaviours;

// Undoes the cast made in FakeResolve. The pointer never refers to a real SceneObject, so it may
// only be used through the four fake functions.
FakeBehaviour* AsFake(SceneObject* object)
{
    return reinterpret_cast<FakeBehaviour*>(object);
}
// An id missing from the map gives null, which is how a destroyed behaviour is represented.
SceneObject* FakeResolve(InstanceId id)
{
    auto found = g_Behaviours.find(id);
    return found == g_Behaviours.end() ? nullptr : reinterpret_cast<SceneObject*>(&found->second);
}
ScriptObject* FakeScriptObject(SceneObject* behaviour)
{
    return AsFake(behaviour)->object;
}
bool FakeEnabled(SceneObject* behaviour)
{
    return AsFake(behaviour)->enabled;
}
ScriptMethodRef FakeMethod(SceneObject* behaviour, int32_t slot)
{
    auto& methods = AsFake(behaviour)->methods;
    auto found = methods.find(slot);
    return found == methods.end() ? ScriptMethodRef{} : found->second;
}
// The functions are matched to the table's members by position, so their order here has to follow
// the struct's.
const StateBehaviourAccess kFakeAccess{&FakeResolve, &FakeScriptObject, &FakeEnabled, &FakeMethod};

// Serves its vectors as raw pointers and counts, so a test must not resize them while a
// notification is running. An entry reads key, second key, first index, count: {8, 2, 0, 2} covers
// indices[0] and indices[1] for key 8 with second key 2.
struct FakeSource final : StateBehaviourEventSource
{
    std::vector<StateBehaviourEntry> entries;
    std::vector<uint32_t> indices;
    std::vector<InstanceId> behaviours;
    // IsRunning answers false from this call on (-1: never).
    int stopAtCall = -1;
    int calls = 0;

    // With stopAtCall at 2 the first call gives 1 < 2, true, and the second 2 < 2, false. Calls
    // are not counted while the limit is negative.
    bool IsRunning() override { return stopAtCall < 0 || ++calls < stopAtCall; }
    bool HasBehaviours() override { return !behaviours.empty(); }
    StateBehaviourList GetBehaviourList() override
    {
        return StateBehaviourList{behaviours.data(), uint32_t(behaviours.size())};
    }
    StateBehaviourIndex GetBehaviourIndex() override
    {
        return StateBehaviourIndex{entries.data(), uint32_t(entries.size()), indices.data(), uint32_t(indices.size())};
    }
};

struct Call
{
    std::string name;
    ScriptObject* self;
    // Kept for comparing addresses. What they point to may be gone once the callback has returned,
    // hence the copies below that are taken during the call.
    std::vector<void*> arguments;
    // The weak handle a method named with an H received as its last argument.
    WeakHandle handle;
    // The 32-bit values behind arguments 1 and 2, read during the call.
    int32_t second = 0;
    int32_t third = 0;
};
std::vector<Call> g_Calls;
ScriptObject* g_Thrown = nullptr;

// Takes its instructions from the method's name: the last character is the number of parameters,
// and an H says that the last argument is a weak handle. "EnterH4" therefore reads a handle from
// arguments[3]. A digit larger than the real count would read past the argument array.
ScriptObject* Record(ScriptObject* self, void** arguments, void* name, ScriptObject**)
{
    const std::string text = static_cast<const char*>(name);
    const size_t count = text.back() - '0';
    WeakHandle handle;
    if (text.find('H') != std::string::npos)
        handle = *static_cast<WeakHandle*>(arguments[count - 1]);
    const int32_t second = count > 1 ? *static_cast<int32_t*>(arguments[1]) : 0;
    // Both reads treat the argument as an integer whatever it really is. For "EnteredH3" the third
    // argument is the handle, so this value is just its leading bytes and only makes sense for
    // methods that pass a number there.
    const int32_t third = count > 2 ? *static_cast<int32_t*>(arguments[2]) : 0;
    g_Calls.push_back({text, self, std::vector<void*>(arguments, arguments + count), handle, second, third});
    return nullptr;
}
// Records the call before raising the exception, so a callback that fails still appears in
// g_Calls.
ScriptObject* Throw(ScriptObject* self, void** arguments, void* name, ScriptObject** exception)
{
    Record(self, arguments, name, exception);
    *exception = g_Thrown;
    return nullptr;
}

class StateBehaviourDispatcherTest : public ScriptRuntimeTest
{
protected:
    void SetUp() override
    {
        ScriptRuntimeTest::SetUp();
        runtime.Method(runtime.CoreClass("Exception"), "ToString");
        klass = runtime.Class(runtime.Image("Game"), "Game", "Behaviour");
        g_Behaviours.clear();
        g_Calls.clear();
        g_Thrown = runtime.Api().NewObject(runtime.Api().GetCurrentDomain(), runtime.CoreClass("Exception"));
        SetStateBehaviourAccess(&kFakeAccess);
        // A real graph node, since the tests compare the handle a callback receives with one made
        // from this node.
        handleNode = CreateGraphNode<ClipNode>();
        dispatcher.SetHandleSource(handleNode);
    }
    void TearDown() override
    {
        SetStateBehaviourAccess(nullptr);
        // The node is only queued here. Phase 0 has to run afterwards for the queue to be
        // processed.
        GetPhaseScheduler().QueueNodeDestruction(handleNode);
        GetPhaseScheduler().RunPhase(0);
        FreeCoreScriptClasses();
    }
    // A behaviour whose slot runs a method named name + parameter count.
    FakeBehaviour& Behaviour(InstanceId id, int32_t slot, const char* name, uint32_t parameters,
                             TestMethodBody body = &Record)
    {
        // Calling this again with the same id adds another slot to the same behaviour but replaces
        // its script object.
        FakeBehaviour& behaviour = g_Behaviours[id];
        behaviour.object = runtime.Api().NewObject(runtime.Api().GetCurrentDomain(), klass);
        std::vector<ScriptType*> types(parameters, runtime.CoreType("Object"));
        // The name doubles as the body's user data, which Record reads at each call, so it has to
        // outlive the method. The string literals used here do.
        const TestMethodDeclaration declaration{klass, name, types.data(), parameters, nullptr, 0, body,
                                                const_cast<char*>(name)};
        behaviour.methods[slot] = ScriptMethodRef{runtime.Control().AddMethod(&declaration), true};
        return behaviour;
    }

    ScriptClass* klass = nullptr;
    ClipNode* handleNode = nullptr;
    // Declared ahead of the dispatcher, which is given its address, so that it is destroyed after
    // it.
    FakeSource source;
    StateBehaviourDispatcher dispatcher{&source};
};

TEST(StateBehaviourKinds, KindsMapToSlotsAndEntriesSortUnsignedThenSigned)
{
    // Each single bit from 1 to 64 maps to 22 plus its bit number, so 16 = 1 << 4 gives 26. Zero,
    // combined bits such as 3, and 128 all fall to 29.
    const std::pair<uint32_t, int32_t> kinds[] = {{1, 22}, {2, 23}, {4, 24}, {8, 25}, {16, 26},
                                                  {32, 27}, {64, 28}, {0, 29}, {3, 29}, {128, 29}};
    for (auto [kind, slot] : kinds)
        EXPECT_EQ(StateEventKindToMethodSlot(kind), slot) << kind;

    // The first key compares as unsigned, which puts 0x80000000 after 1, and the second as signed,
    // which puts -5 before 0.
    const StateBehaviourEntry entries[] = {
        {1, -5, 0, 1}, {1, 0, 1, 1}, {1, 7, 2, 1}, {0x80000000u, -1, 3, 1}, {0xFFFFFFFFu, 2, 4, 1}};
    const StateBehaviourEntry* end = entries + 5;
    EXPECT_EQ(FindBehaviourEntry(entries, end, 1, -5), entries);
    // A missing key yields the first entry that isn't smaller, here (1, 7) for (1, 3), so a result
    // other than end is not yet a match and the keys still have to be compared.
    EXPECT_EQ(FindBehaviourEntry(entries, end, 1, 3), entries + 2);
    EXPECT_EQ(FindBehaviourEntry(entries, end, 0x80000000u, -1), entries + 3);
    EXPECT_EQ(FindBehaviourEntry(entries, end, 0x90000000u, -100), entries + 4);
    EXPECT_EQ(FindBehaviourEntry(entries, end, 0xFFFFFFFFu, 3), end);
}

TEST_F(StateBehaviourDispatcherTest, AKeyWithoutAnEntryInvokesNothing)
{
    Behaviour(5, 22, "Enter3", 3);
    source.behaviours = {5};
    source.indices = {0};
    source.entries = {{9, 0, 0, 1}};
    // Preset to 7 to show that a miss writes both outputs. Key 9 exists, but with second key 0 and
    // not 1.
    uint32_t first = 7, count = 7;
    dispatcher.FindBehaviours(9, 1, first, count);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(count, 0u);
    // The third word of the state info is the key that gets looked up: 8 here, while the only
    // entry has key 9.
    uint32_t info[4] = {0, 0, 8, 0};
    EXPECT_FALSE(dispatcher.NotifyState(info, 0, 1));
    EXPECT_TRUE(g_Calls.empty());
}

TEST_F(StateBehaviourDispatcherTest, StateCallbacksRunInOrderWithTheWeakHandleForFourParameters)
{
    Behaviour(5, 22, "Enter3", 3);
    Behaviour(6, 22, "EnterH4", 4);
    source.behaviours = {5, 6};
    // Reverses the list: the stretch visits position 1 (behaviour 6) before position 0 (behaviour
    // 5), so the order of calls comes from the indices and not from the behaviour list.
    source.indices = {1, 0};
    source.entries = {{8, 2, 0, 2}};
    uint32_t info[4] = {0, 0, 8, 0};
    EXPECT_TRUE(dispatcher.NotifyState(info, 2, 1));
    ASSERT_EQ(g_Calls.size(), 2u);
    EXPECT_EQ(g_Calls[0].name, "EnterH4");
    EXPECT_EQ(g_Calls[0].self, g_Behaviours[6].object);
    EXPECT_EQ(g_Calls[0].arguments[1], info);
    EXPECT_EQ(g_Calls[0].third, 2);
    EXPECT_EQ(g_Calls[0].handle.record, MakeWeakHandle(handleNode).record);
    EXPECT_EQ(g_Calls[1].name, "Enter3");
}

TEST_F(StateBehaviourDispatcherTest, MachineCallbacksTakeTheHandleForThreeParameters)
{
    Behaviour(5, 27, "EnteredH3", 3);
    Behaviour(6, 28, "Left2", 2);
    source.behaviours = {5, 6};
    source.indices = {0, 1};
    source.entries = {{40, -3, 0, 2}};
    // Both behaviours are in the stretch, but this event uses slot 27, which only behaviour 5
    // fills. The leaving event below uses slot 28 and reaches only behaviour 6.
    EXPECT_TRUE(dispatcher.NotifyStateMachine(40, -3, kStateMachineEnteredEvent));
    ASSERT_EQ(g_Calls.size(), 1u);
    EXPECT_EQ(g_Calls[0].second, 40);
    EXPECT_EQ(g_Calls[0].handle.record, MakeWeakHandle(handleNode).record);
    g_Calls.clear();
    EXPECT_TRUE(dispatcher.NotifyStateMachine(40, -3, kStateMachineLeftEvent));
    ASSERT_EQ(g_Calls.size(), 1u);
    EXPECT_EQ(g_Calls[0].name, "Left2");
}

TEST_F(StateBehaviourDispatcherTest, TheRestOfAStretchIsNotInvokedOnceTheSourceStopsRunning)
{
    for (InstanceId id : {1, 2, 3})
        Behaviour(id, 23, "Update2", 2);
    source.behaviours = {1, 2, 3};
    source.indices = {0, 1, 2};
    source.entries = {{8, 0, 0, 3}};
    // The source reports running once and then stops, so one of the three behaviours is invoked.
    // The answer is still true because that one callback finished.
    source.stopAtCall = 2;
    uint32_t info[4] = {0, 0, 8, 0};
    EXPECT_TRUE(dispatcher.NotifyState(info, 0, 2));
    EXPECT_EQ(g_Calls.size(), 1u);
}

TEST_F(StateBehaviourDispatcherTest, UnusableBehavioursAreSkippedAndAnExceptionEndsOnlyItsCallback)
{
    // Behaviour 1 is disabled and behaviour 2 has no script object, so neither may be called
    // although both have a method in the slot.
    Behaviour(1, 24, "Exit2", 2).enabled = false;
    Behaviour(2, 24, "Exit2", 2).object = nullptr;
    Behaviour(3, 24, "Thrown2", 2, &Throw);
    Behaviour(4, 25, "Other2", 2);
    source.behaviours = {1, 2, 3, 4, 99};
    // Index 9 is outside the list, 4 names a destroyed behaviour, 3 has no method in the slot.
    source.indices = {9, 0, 1, 4, 3, 2};
    source.entries = {{8, 0, 0, 6}};
    uint32_t info[4] = {0, 0, 8, 0};
    {
        LogCapture log;
        // The only callback reached is the one that throws, and that doesn't count as a success.
        EXPECT_FALSE(dispatcher.NotifyState(info, 0, 4));
    }
    ASSERT_EQ(g_Calls.size(), 1u);
    EXPECT_EQ(g_Calls[0].name, "Thrown2");

    // One callback that finishes makes the answer true.
    Behaviour(5, 24, "Exit2", 2);
    // The new behaviour lands at position 5, after the throwing one in the stretch. Two recorded
    // calls therefore prove that an exception doesn't stop the behaviours that follow.
    source.behaviours.push_back(5);
    source.indices.push_back(5);
    source.entries[0].count = 7;
    g_Calls.clear();
    {
        LogCapture log;
        EXPECT_TRUE(dispatcher.NotifyState(info, 0, 4));
    }
    EXPECT_EQ(g_Calls.size(), 2u);
}

TEST_F(StateBehaviourDispatcherTest, AKindOutsideTheTableLogsForEachBehaviourAndGoesOn)
{
    // Restarts the object system with the classes the owner needs. Registration comes before the
    // id tables are built, and both come before the owner is created.
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterContentObjectClass();
    RegisterAssetClass();
    RegisterClipAssetBaseClass();
    RegisterClipAssetClass();
    GetTypeRegistry()->BuildIdTables();
    SceneObject* owner = CreateObjectOfType(ClipAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0);
    dispatcher.SetOwner(owner);
    Behaviour(1, 22, "Enter2", 2);
    Behaviour(2, 22, "Enter2", 2);
    source.behaviours = {1, 2};
    source.indices = {0, 1};
    source.entries = {{8, 0, 0, 2}};
    uint32_t info[4] = {0, 0, 8, 0};
    {
        LogCapture log;
        // Kind 3 combines two bits and so maps to slot 29, outside the table. One log record per
        // behaviour shows that the first failure doesn't end the stretch.
        EXPECT_FALSE(dispatcher.NotifyState(info, 0, 3));
        ASSERT_EQ(LogCapture::Records().size(), 2u);
        for (const auto& record : LogCapture::Records())
        {
            EXPECT_EQ(record.mode, 0x200u);
            EXPECT_EQ(record.context, owner);
        }
    }
    EXPECT_TRUE(g_Calls.empty());
    // The owner has to go while the object system that created it is still up.
    DestroySceneObject(owner);
    ShutdownObjectSystem();
}

} // namespace
