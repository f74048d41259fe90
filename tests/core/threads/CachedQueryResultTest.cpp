// The cached answer of an asynchronous query and the listeners that wait for
// it: native listeners called under the record's lock, managed ones through
// the script hooks (a test double here), the freshness limit, and the lazy
// holder the record is made by.
#include "core/memory/LazyHolder.h"
#include "core/threads/CachedQueryResult.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{

// Only calls is atomic. The other fields are plain, so read them when no delivery can be running,
// as the tests here do after the add that delivers has returned.
struct RecordingListener final : CachedQueryListener
{
    void OnQueryAnswer(CachedQueryResult& result, bool flag, const String* second) override
    {
        ++calls;
        lastFlag = flag;
        // The text is copied, so the check does not depend on how long the record keeps its
        // string. A null text is recorded as an empty one, and the two cannot be told apart
        // afterwards.
        lastSecond = second ? second->c_str() : "";
        record = &result;
    }
    std::atomic<int> calls{0};
    bool lastFlag = false;
    std::string lastSecond;
    CachedQueryResult* record = nullptr;
};

TEST(CachedQueryResultTest, NativeListenersWaitForAFreshAnswerAndAreCalledOnceWithIt)
{
    CachedQueryResult result;
    RecordingListener first, second, late;
    EXPECT_EQ(result.AddNativeListener(&first), 0) << "no answer: it waits";
    EXPECT_EQ(result.queryState, CachedQueryResult::kQueryWanted);
    EXPECT_EQ(first.calls, 0);

    result.StoreAnswer("id", true, "region");
    // By the time this add returns, the waiting first and the new second must each have had one
    // call, whichever of the two steps above delivered to first.
    EXPECT_EQ(result.AddNativeListener(&second), 1);
    for (RecordingListener* l : {&first, &second})
    {
        EXPECT_EQ(l->calls, 1);
        EXPECT_TRUE(l->lastFlag);
        EXPECT_EQ(l->lastSecond, "region");
        EXPECT_EQ(l->record, &result);
    }
    EXPECT_EQ(result.nativeListeners.size(), 0u);
    // Delivery does not use the answer up: late gets the same one at once, although the waiting
    // list was already empty.
    EXPECT_EQ(result.AddNativeListener(&late), 1);
    EXPECT_EQ(first.calls, 1) << "a delivered listener is not called again";
    EXPECT_EQ(late.calls, 1);

    // Past the freshness limit the answer no longer counts.
    result.answerTime = CachedQueryResult::Now() - CachedQueryResult::kFreshnessLimitSeconds - 1.0f;
    RecordingListener stale;
    EXPECT_EQ(result.AddNativeListener(&stale), 0);
    // Adding to an outdated answer leaves it marked invalid and the query wanted again, so the
    // listener waits for the next answer.
    EXPECT_EQ(result.answerValid, 0);
    EXPECT_EQ(result.queryState, CachedQueryResult::kQueryWanted);
    EXPECT_EQ(stale.calls, 0);
}

// The managed listeners' script side, recorded: handles handed out in order,
// every delivery with its texts; handle 2 stands for a collected delegate,
// which the script side skips.
std::vector<std::tuple<ScriptHandle, std::string, bool, std::string>> g_Deliveries;
ScriptHandle g_NextHandle = 0;
// The delegate is ignored and handles simply count up, so the same pointer added three times gets
// handles 1, 2 and 3.
ScriptHandle Hold(ScriptObject*)
{
    return ++g_NextHandle;
}
void Deliver(ScriptHandle handle, const char* first, bool flag, const char* second)
{
    if (handle != 2)
        g_Deliveries.emplace_back(handle, first, flag, second);
}

TEST(CachedQueryResultTest, ManagedListenersAreHeldUntilAFreshAnswerIsDeliveredToThemAll)
{
    CachedQueryScriptHooks& hooks = GetCachedQueryScriptHooks();
    // The hooks are reached by reference and shared with other users, so they are copied here and
    // put back at the end. The checks in between are all EXPECT, because a failing ASSERT would
    // return before the restore.
    const CachedQueryScriptHooks saved = hooks;
    CachedQueryResult result;
    hooks = CachedQueryScriptHooks{};
    EXPECT_EQ(result.AddManagedListener(nullptr), 0) << "no script layer: nothing is held";
    EXPECT_EQ(result.managedListeners.size(), 0u);

    hooks.holdDelegate = &Hold;
    hooks.deliverAndRelease = &Deliver;
    g_Deliveries.clear();
    g_NextHandle = 0;
    // A made-up address is enough because Hold never looks at it. It must not be dereferenced.
    auto* delegate = reinterpret_cast<ScriptObject*>(uintptr_t(64));
    EXPECT_EQ(result.AddManagedListener(delegate), 0);
    EXPECT_EQ(result.AddManagedListener(delegate), 0);
    EXPECT_TRUE(g_Deliveries.empty());
    EXPECT_EQ(result.managedListeners.size(), 2u);

    result.StoreAnswer("first", false, "second");
    // This third add is held as handle 3 before delivery, so the list is 1, 2, 3. Deliver drops 2,
    // which leaves the two expected entries.
    EXPECT_EQ(result.AddManagedListener(delegate), 1);
    const std::vector<std::tuple<ScriptHandle, std::string, bool, std::string>> expected = {
        {1, "first", false, "second"}, {3, "first", false, "second"}};
    EXPECT_EQ(g_Deliveries, expected) << "in list order, the collected one skipped";
    EXPECT_EQ(result.managedListeners.size(), 0u);
    hooks = saved;
}

TEST(CachedQueryResultTest, ListenersAddedFromManyThreadsAreEachCalledOnce)
{
    CachedQueryResult result;
    constexpr int kThreads = 4, kEach = 50;
    // One listener more than the threads add: the last is kept for the add after the answer. The
    // vector is built at its full size because an atomic member makes the elements neither
    // copyable nor movable.
    std::vector<RecordingListener> listeners(kThreads * kEach + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread has its own index range, for example 100 to 149 for thread 2, so no
            // listener is added twice.
            for (int i = 0; i < kEach; ++i)
                result.AddNativeListener(&listeners[size_t(t * kEach + i)]);
        });
    for (std::thread& thread : threads)
        thread.join();
    // A smaller count would mean that concurrent adds had overwritten each other.
    EXPECT_EQ(result.nativeListeners.size(), uint32_t(kThreads * kEach));
    result.StoreAnswer("a", true, "b");
    result.AddNativeListener(&listeners.back());
    for (const RecordingListener& l : listeners)
        EXPECT_EQ(l.calls, 1);
}

struct Counted
{
    Counted() { ++made; }
    ~Counted() { ++destroyed; }
    static inline int made = 0;
    static inline int destroyed = 0;
    int value = 7;
};

TEST(CachedQueryResultTest, TheLazyHolderMakesItsObjectOnceAndDestroysItWithIt)
{
    // The static counters outlive a test run, so a repeated run in the same process would
    // otherwise start from old counts.
    Counted::made = Counted::destroyed = 0;
    {
        LazyHolder<Counted> holder(MemoryCategory::Default, 16, true);
        // Peek must not create the object; the first Get does, and the second returns the same
        // pointer with made still at 1.
        EXPECT_EQ(holder.Peek(), nullptr);
        Counted* object = holder.Get();
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u);
        EXPECT_EQ(holder.Get(), object);
        EXPECT_EQ(Counted::made, 1);
        EXPECT_TRUE(holder.IsSecondSite());
    }
    EXPECT_EQ(Counted::destroyed, 1);
    EXPECT_NE(GetCachedQueryResult(), nullptr);
    EXPECT_EQ(GetCachedQueryResult(), GetCachedQueryResult());
}

} // namespace
