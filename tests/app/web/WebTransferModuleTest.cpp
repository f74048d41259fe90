#include "app/web/WebTransferModule.h"

#include "app/FrameHooks.h"
#include "app/JobQueue.h"
#include "app/ModuleCallbacks.h"
#include "core/containers/CallbackList.h"
#include "core/containers/EventCallbackLists.h"
#include "core/memory/NewTagged.h"
#include "network/ScriptDownloadHandler.h"
#include "network/WebRequest.h"
#include "network/WebTransferState.h"
#include "support/LogCapture.h"
#include "support/ScriptTestRuntime.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

struct LibraryCalls
{
    std::vector<long> inits;
    int cleanups = 0;
    int initResult = 0;
};
// The library hooks are lambdas without captures, so the record has to be reachable without an
// object. It outlives each test, which is why SetUp resets it.
LibraryCalls& Calls()
{
    static LibraryCalls calls;
    return calls;
}

class Request final : public HttpDownloadOperation
{
public:
    Request() : HttpDownloadOperation(0, Hash128{}, 0) {}
    // Never reports done, so the transfer state set by the test is what tells these requests
    // apart.
    bool IsDone() override { return false; }
};

Request* MakeRequest(int32_t state)
{
    auto* request = NewTagged<Request>(kWebRequestCategory);
    request->SetTransferState(state);
    // Joining needs a created module. The caller owns the returned request and must release it,
    // which also gives back its hold on the library.
    EXPECT_TRUE(request->JoinActiveRequests());
    return request;
}

// Says what the frame's poll should answer, and notes every poll.
class TestHandler final : public ScriptDownloadHandler
{
public:
    TestHandler(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
    bool Poll() override
    {
        log.push_back(name);
        // The name is logged before this runs, so a poll that detaches its own handler still shows
        // up in the log.
        if (during)
            during();
        // With answer set the base Poll is skipped, so the pump drops the handler without it
        // becoming finished. Otherwise the base decides, and it is the one that reaches Deliver.
        return answer || ScriptDownloadHandler::Poll();
    }
    std::string name;
    std::vector<std::string>& log;
    bool answer = false;
    bool failDelivery = false;
    std::function<void()> during;

protected:
    bool Deliver() override { return failDelivery; }
};

int CountOf(const CallbackList& list, void (*function)())
{
    int n = 0;
    // The list stores functions under one common type, so the wanted one is cast to that type
    // before the addresses are compared.
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        n += list.GetEntry(i).function == reinterpret_cast<CallbackList::Function>(function);
    return n;
}

class WebTransferModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Calls() = LibraryCalls();
        SetHttpLibraryCalls({[](long flags) {
                                 Calls().inits.push_back(flags);
                                 return Calls().initResult;
                             },
                             [] { ++Calls().cleanups; }});
        // The library start happens once per process. Without this reset only the first test that
        // creates the module would see an entry in inits.
        ResetHttpLibraryInitOnce();
    }
    void TearDown() override
    {
        // Destroyed while the recording calls are still installed, so a last clean-up goes to the
        // recorder.
        DestroyWebTransferModule();
        SetFrameHook(kWebTransferPumpHookSlot, nullptr);
        SetHttpLibraryCalls({});
    }
    static uint32_t Handlers() { return GetWebTransferState().handlerCount; }
};

TEST_F(WebTransferModuleTest, RegistrationAppendsTheThreeCallbacksInOrder)
{
    // The callback lists are global and may already have entries. The test therefore checks growth
    // by one and looks at the last entry, then unregisters its additions at the end.
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    const uint32_t bindings = callbacks->registerBindings.GetCount();
    const uint32_t creates = callbacks->createInterfaces.GetCount();
    const uint32_t destroys = callbacks->destroyInterfaces.GetCount();
    RegisterModule_WebTransfers();
    ASSERT_EQ(callbacks->registerBindings.GetCount(), bindings + 1);
    ASSERT_EQ(callbacks->createInterfaces.GetCount(), creates + 1);
    ASSERT_EQ(callbacks->destroyInterfaces.GetCount(), destroys + 1);
    const auto last = [](const CallbackList& list) { return list.GetEntry(list.GetCount() - 1); };
    EXPECT_EQ(last(callbacks->registerBindings).function,
              reinterpret_cast<CallbackList::Function>(&RegisterWebTransferBindings));
    EXPECT_EQ(last(callbacks->createInterfaces).function,
              reinterpret_cast<CallbackList::Function>(&CreateWebTransferModule));
    EXPECT_EQ(last(callbacks->destroyInterfaces).function,
              reinterpret_cast<CallbackList::Function>(&DestroyWebTransferModule));
    EXPECT_EQ(last(callbacks->destroyInterfaces).userData, nullptr);
    callbacks->registerBindings.Unregister(&RegisterWebTransferBindings);
    callbacks->createInterfaces.Unregister(&CreateWebTransferModule);
    callbacks->destroyInterfaces.Unregister(&DestroyWebTransferModule);
}

TEST_F(WebTransferModuleTest, CreateStartsOnceInstallsThePumpAndDestroyUndoesItInOrder)
{
    EventCallbackLists& lists = GetEventCallbackLists();
    WebTransferState& state = GetWebTransferState();
    // Destroy before any create changes nothing.
    DestroyWebTransferModule();
    EXPECT_EQ(Calls().cleanups, 0);

    // The second create must change nothing: one reference, one library start, and one entry in
    // each event list.
    CreateWebTransferModule();
    CreateWebTransferModule();
    EXPECT_EQ(state.initialised, 1);
    EXPECT_EQ(state.libraryReferences.load(), 1) << "one reference, however often it starts";
    EXPECT_EQ(Calls().inits, (std::vector<long>{3}));
    EXPECT_EQ(GetFrameHook(kWebTransferPumpHookSlot), &PumpScriptDownloadHandlers);
    EXPECT_EQ(CountOf(lists.lists[1], &DoNothing), 1);
    EXPECT_EQ(CountOf(lists.lists[12], &CreateWebTransferJobQueue), 1);

    DestroyWebTransferModule();
    EXPECT_EQ(state.initialised, 0);
    EXPECT_EQ(state.libraryReferences.load(), 0);
    EXPECT_EQ(Calls().cleanups, 1);
    EXPECT_EQ(CountOf(lists.lists[1], &DoNothing), 0);
    EXPECT_EQ(CountOf(lists.lists[12], &CreateWebTransferJobQueue), 0);
    EXPECT_EQ(state.jobQueue, nullptr) << "list 12 never ran: no queue to stop";
    DestroyWebTransferModule();
    EXPECT_EQ(Calls().cleanups, 1) << "a second destroy does nothing";

    // The library is initialised once per process.
    CreateWebTransferModule();
    // The module starts again after a full clean-up, yet the library's start is not called a
    // second time.
    EXPECT_EQ(Calls().inits.size(), 1u);
}

TEST_F(WebTransferModuleTest, AFailedLibraryStartIsLoggedOnce)
{
    // A result other than 0 counts as a failed start. The module is created twice, but the start
    // is tried once, so a single record is expected.
    Calls().initResult = 2;
    LogCapture capture;
    CreateWebTransferModule();
    DestroyWebTransferModule();
    CreateWebTransferModule();
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, kHttpLibraryInitFailedMode);
    EXPECT_EQ(GetWebTransferState().initialised, 1) << "the module runs all the same";
}

TEST_F(WebTransferModuleTest, CoreInitialisedMakesTheJobQueueWhichDestroyStops)
{
    CreateWebTransferModule();
    // Creating the module only puts the queue's creation in list 12. The queue itself appears when
    // that list is invoked, as happens here.
    GetEventCallbackLists().lists[12].Invoke();
    JobQueue* queue = GetWebTransferState().jobQueue;
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue->GetWorkerCount(), 16);
    EXPECT_EQ(queue->GetFirstCore(), -1);
    // Masked before comparing, so the queue may carry further flags without failing the test.
    EXPECT_EQ(queue->GetFlags() & kWebTransferQueueFlags, kWebTransferQueueFlags);
    EXPECT_EQ(queue->GetWorker(0)->GetPriority(), kWebTransferWorkerPriority);
    // Called directly a second time, it must keep the existing queue instead of replacing it.
    CreateWebTransferJobQueue();
    EXPECT_EQ(GetWebTransferState().jobQueue, queue) << "one queue";
    DestroyWebTransferModule();
    EXPECT_EQ(GetWebTransferState().jobQueue, nullptr);
}

TEST_F(WebTransferModuleTest, DestroyAbortsOnlyRunningTransfersAndLiveRequestsKeepTheLibrary)
{
    {
        LogCapture capture;
        Request* early = NewTagged<Request>(kWebRequestCategory);
        EXPECT_FALSE(early->JoinActiveRequests()) << "no module, no request";
        EXPECT_EQ(LogCapture::Records().size(), 1u);
        // Refused by the registry, the request still belongs to the test and has to be released.
        WebRequestOperation::ReleaseRequest(early);
    }
    CreateWebTransferModule();
    std::vector<Request*> requests;
    // Only state 2 is treated as running, so the second and fifth requests are the ones to be
    // aborted.
    for (int32_t state : {1, 2, 3, 4, 2})
        requests.push_back(MakeRequest(state));
    // One reference for the module and one for each of the five requests.
    EXPECT_EQ(GetWebTransferState().libraryReferences.load(), 6);
    DestroyWebTransferModule();
    const std::vector<bool> aborted = {false, true, false, false, true};
    for (size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(requests[i]->IsAbortRequested(), aborted[i]) << i;
    EXPECT_EQ(Calls().cleanups, 0) << "the requests still hold the library";
    for (size_t i = 0; i < requests.size(); ++i)
    {
        // Destroy gave back the module's reference, leaving five. The clean-up must therefore come
        // with the fifth release, at index 4, and not before.
        WebRequestOperation::ReleaseRequest(requests[i]);
        EXPECT_EQ(Calls().cleanups, i + 1 == requests.size() ? 1 : 0) << i;
    }
    EXPECT_TRUE(GetWebTransferState().activeRequests.empty());
}

TEST_F(WebTransferModuleTest, ThePumpPollsEveryHandlerOncePerFrameAndDropsTheFinished)
{
    PumpScriptDownloadHandlers();
    EXPECT_EQ(Handlers(), 0u) << "an empty list";

    std::vector<std::string> log;
    TestHandler a("a", log), b("b", log), c("c", log), d("d", log), e("e", log);
    for (TestHandler* h : {&a, &b, &c, &d, &e})
        h->Attach();
    ASSERT_EQ(Handlers(), 5u);
    // Two ways to leave the list: b answers true itself, while d goes through the base Poll, where
    // its Deliver result ends it and marks it finished.
    b.answer = true;
    d.failDelivery = true;
    PumpScriptDownloadHandlers();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(Handlers(), 3u) << "b finished and d failed its delivery in the same pass";
    EXPECT_EQ(b.GetListNode(), nullptr);
    EXPECT_FALSE(b.IsFinished()) << "the handler itself is its owner's";
    EXPECT_TRUE(d.IsFinished());

    // The others keep their order; a handler that keeps answering false is
    // polled once each frame; a detach request ends it at the next poll.
    log.clear();
    PumpScriptDownloadHandlers();
    // The request does not skip the handler. It is polled once more, so e appears in both frames
    // of the log and leaves the list during the second.
    e.RequestDetach();
    PumpScriptDownloadHandlers();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c", "e", "a", "c", "e"}));
    EXPECT_EQ(Handlers(), 2u);

    // A poll that detaches its own handler, or the next one, leaves the walk
    // on a live node and frees nothing twice.
    TestHandler f("f", log), g("g", log);
    f.Attach();
    g.Attach();
    log.clear();
    // The list is now a, c, f, g. First a detaches itself and also answers true, then c removes f,
    // the node the walk would visit next. So f is never polled, g still is, and c and g remain.
    a.during = [&] { a.Detach(); };
    a.answer = true;
    c.during = [&] { f.Detach(); };
    PumpScriptDownloadHandlers();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c", "g"}));
    EXPECT_EQ(Handlers(), 2u);
    c.during = nullptr;
    log.clear();
    PumpScriptDownloadHandlers();
    EXPECT_EQ(log, (std::vector<std::string>{"c", "g"}));
    // The handlers are local objects, so the last two are taken off the global list before they go
    // out of scope.
    c.Detach();
    g.Detach();
    EXPECT_EQ(Handlers(), 0u);
}

} // namespace

namespace
{

// Three separate functions, used only for their distinct addresses; the test does not call them.
void FirstNative() {}
void SecondNative() {}
void ThirdNative() {}

TEST(WebTransferBindings, TheThreeTablesRegisterInTheirOrderUpToTheirNullNames)
{
    // The entry after the null name must not be registered, which shows that the name ends the
    // table and not the length of the array.
    const char* const first[] = {"GannetCore.WebA::One", "GannetCore.WebA::Two", nullptr, "GannetCore.WebA::Never"};
    const void* const firstFunctions[] = {reinterpret_cast<const void*>(&FirstNative),
                                          reinterpret_cast<const void*>(&SecondNative), nullptr,
                                          reinterpret_cast<const void*>(&ThirdNative)};
    const char* const second[] = {nullptr};
    const void* const secondFunctions[] = {nullptr};
    const char* const third[] = {"GannetCore.WebC::Three", nullptr};
    const void* const thirdFunctions[] = {reinterpret_cast<const void*>(&ThirdNative), nullptr};
    ScriptTestRuntime runtime(GANNET_SCRIPT_RUNTIME_LIBRARY);
    ASSERT_TRUE(runtime.Start());
    // Set in the order 2, 0, 1 to show that registration follows the table index. Table 0 gives
    // two names, table 1 is empty, table 2 gives one, three in all.
    SetWebTransferBindingTable(2, third, thirdFunctions);
    SetWebTransferBindingTable(0, first, firstFunctions);
    SetWebTransferBindingTable(1, second, secondFunctions);
    RegisterWebTransferBindings();
    ASSERT_EQ(runtime.Control().NativeMethodCount(), 3);
    EXPECT_STREQ(runtime.Control().NativeMethodName(0), "GannetCore.WebA::One");
    EXPECT_STREQ(runtime.Control().NativeMethodName(1), "GannetCore.WebA::Two");
    EXPECT_STREQ(runtime.Control().NativeMethodName(2), "GannetCore.WebC::Three");
    EXPECT_EQ(runtime.Control().NativeMethodFunction(2), reinterpret_cast<const void*>(&ThirdNative));
    // The tables point at arrays local to this test, so every slot is cleared before they
    // disappear.
    for (int i = 0; i < kWebTransferBindingTableCount; ++i)
        SetWebTransferBindingTable(i, nullptr, nullptr);
}

} // namespace
