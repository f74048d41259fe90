/*
 * Checks how CallbackList registers, removes and calls functions, also while it is running, then
 * the shared table of event lists, ListNode's links and DoNothing. Many callbacks append to the
 * global g_Trace, so the order of calls is compared as one vector. Callbacks that change the list
 * they run from reach it through g_List, which the test sets before it invokes.
 */
#include "core/containers/CallbackList.h"
#include "core/containers/EventCallbackLists.h"
#include "core/containers/ListNode.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace
{

// Every callback appends what it saw, so a test compares one trace.
std::vector<std::string> g_Trace;

void Note(const std::string& text)
{
    g_Trace.push_back(text);
}

void A()
{
    Note("A");
}
void B()
{
    Note("B");
}
void C()
{
    Note("C");
}
// The pointer is printed as a number and never followed, so tests can pass small integers as user
// data: 2 gives "data 2".
void WithData(void* data)
{
    Note("data " + std::to_string(reinterpret_cast<uintptr_t>(data)));
}

// googletest builds a new fixture for each test, so the list starts empty; the trace is global and
// must be cleared.
class CallbackListTest : public ::testing::Test
{
protected:
    void SetUp() override { g_Trace.clear(); }
    CallbackList list;
};

TEST_F(CallbackListTest, RunsInRegistrationOrderAndKeepsOrderAfterRemovingTheMiddle)
{
    // A plain function goes in the first argument; one that takes user data goes in the second,
    // with null in the first.
    list.Register(&A, nullptr);
    list.Register(&B, nullptr);
    list.Register(&C, nullptr);
    list.Invoke();
    list.Unregister(&B);
    list.Invoke();
    EXPECT_EQ(g_Trace, (std::vector<std::string>{"A", "B", "C", "A", "C"}));
    EXPECT_EQ(list.GetCount(), 2u);
    // Removing what is not there changes nothing.
    list.Unregister(&B);
    EXPECT_EQ(list.GetCount(), 2u);
}

TEST_F(CallbackListTest, UserDataComesFirstAndEventArgumentsPassUnchanged)
{
    // Static, because a lambda without captures, needed for a function pointer, can still reach
    // it.
    static int seen = 0;
    list.Register(
        nullptr,
        +[](void* data, int a, float b, const char* c, double d, int64_t e)
        {
            Note(std::to_string(reinterpret_cast<uintptr_t>(data)) + " " + std::to_string(a) + " " +
                 std::to_string(b) + " " + c + " " + std::to_string(d) + " " + std::to_string(e));
        },
        reinterpret_cast<void*>(7));
    // A plain callback gets the event arguments alone; the 8 registered with it is not passed.
    list.Register(
        +[](int a, float, const char*, double, int64_t e) { seen = a + static_cast<int>(e); }, nullptr,
        reinterpret_cast<void*>(8));
    // 1 << 40 needs 64 bits, so an argument narrowed on the way would change the trace.
    list.Invoke5(1, 2.5f, "x", -0.5, int64_t{1} << 40);
    EXPECT_EQ(g_Trace, std::vector<std::string>{"7 1 2.500000 x -0.500000 1099511627776"});
    // The low 32 bits of 1 << 40 are zero, so this expects 1.
    EXPECT_EQ(seen, 1 + static_cast<int>(int64_t{1} << 40));
    EXPECT_FALSE(list.GetEntry(1).withUserData);
    EXPECT_TRUE(list.GetEntry(0).withUserData);
}

TEST_F(CallbackListTest, SameFunctionWithTwoUserDataIsRemovedOneAtATimeAPlainOneWhateverTheData)
{
    list.Register(nullptr, &WithData, reinterpret_cast<void*>(1));
    list.Register(nullptr, &WithData, reinterpret_cast<void*>(2));
    list.Register(&A, nullptr);
    // The function matches but the data 3 does not, so all three entries stay.
    list.Unregister(&WithData, reinterpret_cast<void*>(3));
    EXPECT_EQ(list.GetCount(), 3u);
    list.Unregister(&WithData, reinterpret_cast<void*>(2));
    // For a plain function the data is ignored: 99 was never registered, yet A goes.
    list.Unregister(&A, reinterpret_cast<void*>(99));
    list.Invoke();
    EXPECT_EQ(g_Trace, std::vector<std::string>{"data 1"});
}

TEST_F(CallbackListTest, SixtyFifthRegistrationIsLoggedAndRefused)
{
    // Fills the list with data 0 to 63, so the last trace line shows which entry ended up last.
    for (uint32_t i = 0; i < CallbackList::kCapacity; ++i)
        list.Register(nullptr, &WithData, reinterpret_cast<void*>(uintptr_t{i}));
    LogCapture log;
    list.Register(&A, nullptr);
    list.RegisterChecked(&A, nullptr);
    EXPECT_EQ(list.GetCount(), 64u);
    // One record from each of the two registration calls; neither added an entry.
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    for (const LogCapture::Record& record : LogCapture::Records())
    {
        EXPECT_EQ(record.line, 99);
        EXPECT_EQ(record.mode, 17u);
    }
    list.Invoke();
    ASSERT_EQ(g_Trace.size(), 64u);
    EXPECT_EQ(g_Trace.back(), "data 63");
}

// Callbacks that change the list they are called from.
CallbackList* g_List;

// Adds one more C on each run, so a first pass ends in one C and a second pass in two.
void RegistersC()
{
    Note("R");
    g_List->Register(&C, nullptr);
}
void RemovesItself()
{
    Note("S");
    g_List->Unregister(&RemovesItself);
}
// With A at index 0 and this at 1, removing A moves B from 2 to 1. The running pass has to follow
// that shift, or B would be skipped.
void RemovesTheFirst()
{
    Note("F");
    g_List->Unregister(&A);
}
void RemovesTheNext()
{
    Note("N");
    g_List->Unregister(&C);
}

TEST_F(CallbackListTest, ChangesDuringAnInvocationCallEveryRemainingEntryOnce)
{
    g_List = &list;
    struct Case
    {
        std::vector<CallbackList::Function> functions;
        std::vector<std::string> firstPass;
        std::vector<std::string> secondPass;
    };
    using F = CallbackList::Function;
    const Case cases[] = {
        // Registered in the pass: called in the same pass.
        {{F(&A), F(&RegistersC)}, {"A", "R", "C"}, {"A", "R", "C", "C"}},
        // The entry that slides into the remover's place is still called.
        {{F(&A), F(&RemovesItself), F(&B), F(&C)}, {"A", "S", "B", "C"}, {"A", "B", "C"}},
        // Removing an entry before the running one shifts nothing past it.
        {{F(&A), F(&RemovesTheFirst), F(&B)}, {"A", "F", "B"}, {"F", "B"}},
        // Removing one not yet called keeps it from being called.
        {{F(&RemovesTheNext), F(&C), F(&B)}, {"N", "B"}, {"N", "B"}},
    };
    for (const Case& c : cases)
    {
        // Each case changes its list, so each gets its own, and g_List must follow.
        CallbackList fresh;
        g_List = &fresh;
        for (F function : c.functions)
            fresh.RegisterFunction(function, nullptr, nullptr);
        g_Trace.clear();
        fresh.Invoke();
        EXPECT_EQ(g_Trace, c.firstPass);
        g_Trace.clear();
        // The second pass shows what the first one left in the list.
        fresh.Invoke();
        EXPECT_EQ(g_Trace, c.secondPass);
    }
}

void RaisesTheListAgain()
{
    // Counts calls over the life of the process: the first raises the list again, the second,
    // inside that nested pass, removes the function.
    static int depth = 0;
    Note("O" + std::to_string(depth));
    if (depth++ == 0)
        g_List->Invoke();
    else
        g_List->Unregister(&RaisesTheListAgain);
}

TEST_F(CallbackListTest, RemovalInsideANestedInvocationKeepsTheOuterPassWhole)
{
    g_List = &list;
    list.Register(&RaisesTheListAgain, nullptr);
    list.Register(&B, nullptr);
    list.Invoke();
    // O0 starts the nested pass, which runs O1 and B. The outer pass then still calls B, although
    // the removal moved it from index 1 to 0.
    EXPECT_EQ(g_Trace, (std::vector<std::string>{"O0", "O1", "B", "B"}));
}

// Registers from a static constructor, as listeners in other files do.
const bool g_RegisteredBeforeMain = []
{
    // Runs during static initialization, so the lists must be usable before main.
    GetEventCallbackLists().lists[20].Register(
        +[] {}, nullptr);
    return true;
}();

TEST(EventCallbackListsTest, FiftyOneEmptyListsAndIndexesDoNotMix)
{
    EXPECT_TRUE(g_RegisteredBeforeMain);
    EXPECT_EQ(GetEventCallbackLists().lists[20].GetCount(), 1u);
    // The lambda has no name here, so its pointer is read back from the entry.
    GetEventCallbackLists().lists[20].Unregister(GetEventCallbackLists().lists[20].GetEntry(0).function);
    EventCallbackLists& events = GetEventCallbackLists();
    static_assert(std::extent_v<decltype(EventCallbackLists::lists)> == 51);
    for (const CallbackList& list : events.lists)
    {
        EXPECT_EQ(list.GetCount(), 0u);
        // Invoking an empty list does nothing.
        list.Invoke();
    }
    static int calls[2];
    events.lists[13].Register(
        +[] { ++calls[1]; }, nullptr);
    events.lists[10].Register(
        +[] { ++calls[0]; }, nullptr);
    events.lists[10].Invoke();
    EXPECT_EQ(calls[0], 1);
    EXPECT_EQ(calls[1], 0);
    events.lists[13].Invoke();
    EXPECT_EQ(calls[0], 1);
    EXPECT_EQ(calls[1], 1);
}

TEST(EventCallbackListsTest, LogEventListenerGetsFourArguments)
{
    static std::string seen;
    CallbackList& list = GetEventCallbackLists().lists[46];
    // The listener takes its user data first, then the four event arguments.
    CallbackList::LogEventFunctionWithData listener =
        [](void* data, const char* message, const char* stack, int type, bool mainThread)
    {
        seen = std::string(static_cast<const char*>(data)) + message + stack + std::to_string(type) +
               (mainThread ? "m" : "-");
    };
    char tag[] = "t:";
    list.Register(nullptr, listener, tag);
    list.InvokeLogEvent("msg", "@", 2, true);
    // The tag is a local array, so the shared list must drop it before the test returns.
    list.Unregister(listener, tag);
    EXPECT_EQ(seen, "t:msg@2m");
    EXPECT_EQ(list.GetCount(), 0u);
}

TEST(ListNodeTest, InsertBeforeAppendsMovesBetweenListsAndIgnoresItself)
{
    ListNode first, second;
    // Makes the head a ring of its own; nodes join that ring, so the last node's next is the head
    // again.
    first.InitHead();
    second.InitHead();
    ListNode a, b;
    EXPECT_FALSE(a.IsInList());
    // Inserting before the head appends at the end: after a and b, the head's prev is b.
    ListNode::InsertBefore(&first, &a);
    EXPECT_EQ(ListNode::InsertBefore(&first, &b), &b);
    EXPECT_EQ(first.next, &a);
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(b.next, &first);
    EXPECT_EQ(first.prev, &b);

    // Inserting a node before itself must leave the links as they are.
    ListNode::InsertBefore(&a, &a);
    EXPECT_EQ(first.next, &a);
    EXPECT_EQ(a.prev, &first);
    EXPECT_EQ(a.next, &b);

    // The node is taken out of its old list first, so b closes the gap behind the first head.
    ListNode::InsertBefore(&second, &a);
    EXPECT_EQ(first.next, &b);
    EXPECT_EQ(b.prev, &first);
    EXPECT_EQ(second.next, &a);
    EXPECT_EQ(second.prev, &a);
    EXPECT_EQ(a.next, &second);
    EXPECT_EQ(a.prev, &second);

    a.Unlink();
    EXPECT_FALSE(a.IsInList());
    EXPECT_TRUE(second.IsEmptyList());
    // Unlinking a node that is in no list changes nothing.
    a.Unlink();
    EXPECT_FALSE(a.IsInList());
}

TEST(CallbackListResultTest, Invoke2AnswersTheLastCallsResultAndZeroForAnEmptyList)
{
    static CallbackList list;
    EXPECT_EQ((list.Invoke2<int>(1, 2)), 0);
    int (*sum)(int, int) = [](int a, int b) { return a + b; };
    int (*scaled)(void*, int, int) = [](void* data, int a, int b) { return *static_cast<int*>(data) * (a + b); };
    int factor = 10;
    list.Register(sum, nullptr);
    EXPECT_EQ((list.Invoke2<int>(1, 2)), 3);
    // Both functions run, 3 and then 10 * (1 + 2) = 30, and the later result is returned.
    list.Register(nullptr, scaled, &factor);
    EXPECT_EQ((list.Invoke2<int>(1, 2)), 30) << "the user data comes first, and the last result wins";
    // The static list outlives factor, so the entry that points at it is removed.
    list.Unregister(sum);
    list.Unregister(scaled, &factor);
}

} // namespace

TEST(DoNothingTest, IsOneSharedCallbackThatListsHoldAndCall)
{
    static CallbackList list;
    list.Register(&DoNothing, nullptr);
    list.Register(&DoNothing, nullptr);
    list.Invoke();
    list.Unregister(&DoNothing, nullptr);
    list.Invoke();
    list.Unregister(&DoNothing, nullptr);
    // DoNothing leaves nothing to compare; getting here through both passes is the result.
    SUCCEED();
}
