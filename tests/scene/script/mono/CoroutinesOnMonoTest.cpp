// Coroutines of C# scripts on Mono.

#include "MonoScriptFixture.h"

#include "app/web/WebTransferModule.h"
#include "bindings/WebRequestBindings.h"
#include "core/memory/NewTagged.h"
#include "network/WebRequest.h"

namespace
{

// Adds nothing to the Mono fixture; the class only gives the tests their suite name. Entries in
// the expected logs read name@frame, counted from 0 at the start of each test, and reading the log
// also empties it, so each check sees only what happened since the one before.
class CoroutinesOnMonoTest : public MonoScriptFixture
{
};

TEST_F(CoroutinesOnMonoTest, TwoSecondsThenAFixedStepThenAnotherCoroutineResumeInThatOrder)
{
    Call("RunSequence");
    EXPECT_EQ(Log(), "start@0");
    Frames(99);
    EXPECT_EQ(Log(), "") << "two seconds are 100 frames";
    Frames(1);
    EXPECT_EQ(Log(), "seconds@100");
    // The wait for the fixed step ends in frame 101, where the outer coroutine starts the inner
    // one in the same step. When the inner one ends in frame 102, the outer one goes on within
    // that frame and does not lose another.
    Frames(1);
    EXPECT_EQ(Log(), "fixed@101 inner@101");
    Frames(1);
    EXPECT_EQ(Log(), "inner-end@102 after@102");
    EXPECT_EQ(RunningCoroutines(), 0u);
    EXPECT_EQ(PendingResumes(), 0u);
}

TEST_F(CoroutinesOnMonoTest, StartGivesNoRecordForOneThatEndsAtOnceAndFalseForOneThatRaises)
{
    LogCapture log;
    // An address no record can have, so the null checks show that the slot is written even when
    // there is no coroutine to hand out.
    Coroutine* out = reinterpret_cast<Coroutine*>(1);
    EXPECT_TRUE(StartFrom("Empty", nullptr, &out));
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<Coroutine*>(1);
    EXPECT_FALSE(StartFrom("Throws", nullptr, &out));
    EXPECT_EQ(out, nullptr);
    // No frame has run yet, so both entries at 0 show that the first step is taken inside the
    // start call itself.
    EXPECT_EQ(Log(), "empty@0 throws@0");
    EXPECT_EQ(RunningCoroutines(), 0u);
    EXPECT_EQ(Text(Call("StartEmpty")), "null") << "the script receives null";

    // Not an enumerator: logged, nothing made.
    out = nullptr;
    EXPECT_FALSE(Coroutine::Start(script, Boxed("Int32", &frame, sizeof frame), ScriptMethodRef{}, &out));
    bool logged = false;
    for (const auto& record : LogCapture::Records())
        logged = logged || record.line == kCoroutineNoEnumeratorLine;
    EXPECT_TRUE(logged);
}

TEST_F(CoroutinesOnMonoTest, EachYieldedValueSchedulesItsOwnResume)
{
    LogCapture log;
    struct Row
    {
        const char* what;
        ScriptObject* value;
        uint32_t flags;
        int framesUntilResumed;
    };
    const float half = 0.5f;
    ScriptObject* number = Boxed("Single", &half, sizeof half);
    ScriptObject* text = NewScriptString("anything");
    // A plain value of whatever type is a wait of one frame. The boxed 0.5 is not taken as
    // seconds: it resumes after 1 frame, not after the 25 that half a second takes further down.
    const Row rows[] = {
        {"null", nullptr, kCoroutineNextFramePhases, 1},
        {"text", text, kCoroutineNextFramePhases, 1},
        {"number", number, kCoroutineNextFramePhases, 1},
    };
    for (const Row& row : rows)
    {
        Coroutine* out = nullptr;
        ASSERT_TRUE(StartFrom("Yields", row.value, &out)) << row.what;
        ASSERT_NE(out, nullptr) << row.what;
        ASSERT_EQ(queue->GetCount(), 1u) << row.what;
        EXPECT_EQ(queue->GetCall(0).flags, row.flags) << row.what;
        // The queued call names the component by its instance id, not by its address.
        EXPECT_EQ(queue->GetCall(0).object, script->GetInstanceId());
        EXPECT_EQ(out->refCount, 1) << "the pending resume holds the one reference";
        // Throws away the entry written at the start, so that the next read holds the resume
        // alone.
        Log();
        Frames(row.framesUntilResumed);
        EXPECT_EQ(Log(), "after@" + std::to_string(frame)) << row.what;
        EXPECT_EQ(queue->GetCount(), 0u);
    }

    // Seconds: the frame clock and not before the next frame; a fixed step; the end of the frame.
    Coroutine* out = nullptr;
    ASSERT_TRUE(StartWait(half, &out));
    EXPECT_EQ(queue->GetCall(0).flags, kDeferredDynamicClock | kDeferredNextFrame);
    Log();
    // A frame lasts 0.02 seconds, since two seconds are 100 frames, so half a second is 25:
    // nothing after 24, resumed by the next.
    Frames(24);
    EXPECT_EQ(Log(), "");
    Frames(1);
    EXPECT_EQ(Log(), "waited@" + std::to_string(frame));

    ASSERT_TRUE(StartFrom("EndOfFrame", nullptr, &out));
    EXPECT_EQ(queue->GetCall(0).flags, kDeferredAfterRender);
    Frames(1);
    // The coroutine was started before the frame ran, so its first entry carries the earlier
    // number, frame - 1, and the second the number of the frame just run.
    EXPECT_EQ(Log(), "frame@" + std::to_string(frame - 1) + " end@" + std::to_string(frame - 1 + 1));

    // Not a number: logged, and the coroutine still resumes.
    const float nan = std::nanf("");
    ASSERT_TRUE(StartWait(nan, &out));
    ASSERT_NE(out, nullptr);
    bool logged = false;
    for (const auto& record : LogCapture::Records())
        logged = logged || record.line == kCoroutineNanWaitLine;
    EXPECT_TRUE(logged);
    Log();
    // One frame is enough: a wait that is not a number is treated as no wait beyond the next
    // frame.
    Frames(1);
    EXPECT_EQ(Log(), "waited@" + std::to_string(frame));
}

TEST_F(CoroutinesOnMonoTest, ANestedEnumeratorThatEndsAtOnceResumesTheOuterOneNextFrame)
{
    Call("RunOuterOfEmpty");
    EXPECT_EQ(Log(), "outer@0 empty@0");
    // The outer coroutine is not stepped on within the starting call, although the inner one has
    // already ended there.
    Frames(1);
    EXPECT_EQ(Log(), "outer-end@1");
}

TEST_F(CoroutinesOnMonoTest, ACoroutineObjectResumesItsOneWaiterAndLogsASecond)
{
    LogCapture log;
    Call("RunTwoWaiters");
    EXPECT_EQ(Log(), "short@0 first@0 second@0");
    bool logged = false;
    for (const auto& record : LogCapture::Records())
        logged = logged || (record.line == kCoroutineWaitedForLine && record.mode == kCoroutineMessageMode);
    EXPECT_TRUE(logged);
    // The first waiter needs just one frame; the other two give the second waiter time to show up
    // if it were still waiting.
    Frames(3);
    EXPECT_EQ(Log(), "short-end@1 first-resumed@1") << "the second waiter never resumes";
    EXPECT_EQ(PendingResumes(), 0u);

    // Waiting for one that already finished resumes at once.
    Call("RunLateWaiter");
    Log();
    Frames(3);
    // Counted back from the last of the three frames: the short coroutine ends in the first, and
    // the late waiter starts in the second. Both of its entries carry that same frame, because
    // waiting for a finished coroutine costs none.
    EXPECT_EQ(Log(), "short-end@" + std::to_string(frame - 2) + " late@" + std::to_string(frame - 1) +
                         " late-resumed@" + std::to_string(frame - 1));
}

TEST_F(CoroutinesOnMonoTest, AnAsynchronousOperationResumesItsCoroutineOnCompletion)
{
    LogCapture log;
    ScriptObject* wrapper = NewScriptObject(CoreScriptClasses().AsyncOperationClass);
    auto* operation = new ManualOperation;
    // The wrapper's target is set by hand, so the parts below can reuse the one wrapper and swap
    // in another operation.
    SetScriptWrapperTarget(wrapper, operation);

    Coroutine* out = nullptr;
    ASSERT_TRUE(StartFrom("Yields", wrapper, &out));
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(operation->HasCompletionCallback());
    // One reference is the test's own from creation, given back by the Release at the end; the
    // other belongs to the wait.
    EXPECT_EQ(operation->GetRefCount(), 2) << "the coroutine holds the operation";
    EXPECT_EQ(out->refCount, 1) << "the completion callback holds the coroutine";
    // No call is queued, because the resume comes from the operation and not from the frame clock.
    // The two frames that follow therefore pass without an entry.
    EXPECT_EQ(queue->GetCount(), 0u);
    Frames(2);
    EXPECT_EQ(Log(), "before@0");
    operation->CompleteImmediately();
    // Steps the coroutine directly: its entry carries frame 2, the current one, with no further
    // frame run.
    operation->RunCompletionCallbacks();
    EXPECT_EQ(Log(), "after@2");
    EXPECT_EQ(operation->GetRefCount(), 1) << "the last release let the operation go";

    // Done already: next frame. A callback of someone else's: logged, next frame all the same.
    ASSERT_TRUE(StartFrom("Yields", wrapper, &out));
    // An operation that is already complete is not given a callback to wait for; a queued call for
    // the next frame takes its place.
    EXPECT_EQ(queue->GetCount(), 1u);
    Frames(1);
    EXPECT_EQ(Log(), "before@2 after@3");
    auto* other = new ManualOperation;
    SetScriptWrapperTarget(wrapper, other);
    // Occupies the operation's completion callback beforehand, so that the coroutine finds it
    // taken.
    other->SetCallbacks(+[](SceneObject*, void*) {}, nullptr, nullptr, nullptr);
    ASSERT_TRUE(StartFrom("Yields", wrapper, &out));
    bool logged = false;
    for (const auto& record : LogCapture::Records())
        logged = logged || record.line == kCoroutineOperationCallbackLine;
    EXPECT_TRUE(logged);
    EXPECT_EQ(queue->GetCount(), 1u);
    Frames(1);
    EXPECT_EQ(Log(), "before@3 after@4");
    // Only the test's own reference is left, so the wait that could not use the callback has not
    // kept the operation.
    EXPECT_EQ(other->GetRefCount(), 1);

    // Stopped while waiting: the callback goes with the coroutine's reference.
    auto* pending = new ManualOperation;
    SetScriptWrapperTarget(wrapper, pending);
    ASSERT_TRUE(StartFrom("Yields", wrapper, &out));
    script->StopEveryCoroutine();
    EXPECT_FALSE(pending->HasCompletionCallback());
    EXPECT_EQ(pending->GetRefCount(), 1);
    EXPECT_EQ(RunningCoroutines(), 0u);
    // The wrapper lets go of its target before the releases below, so that it is not left pointing
    // at a freed operation.
    SetScriptWrapperTarget(wrapper, nullptr);
    operation->Release();
    other->Release();
    pending->Release();
}

// A request the test ends by hand.
class ManualWebRequest final : public WebRequestOperation
{
public:
    ManualWebRequest() : WebRequestOperation(0, Hash128{}, 0) {}
    // Answers from a plain flag, so the test picks the frame in which the request counts as ended,
    // and can set it back to wait on the same request again.
    bool IsDone() override { return done; }
    bool done = false;
};

// The request pump of the frame resumes the coroutines whose requests ended,
// in the frame after; a request that fails at once (no transport here) is one.
TEST_F(CoroutinesOnMonoTest, AWebRequestResumesItsCoroutineInTheFrameAfterItEnds)
{
    LogCapture log;
    ASSERT_NE(CoreScriptClasses().WebRequestClass, nullptr);
    // The managed request's finaliser calls into its bindings, which come with the transfer module.
    InstallWebRequestScriptBindings();
    RegisterWebTransferBindings();
    // Makes the pump part of each frame for this test; the slot is emptied again at the end.
    SetFrameHook(kWebTransferPumpHookSlot, &PumpScriptDownloadHandlers);
    ScriptObject* wrapper = NewScriptObject(CoreScriptClasses().WebRequestClass);
    WebRequestOperation* failed =
        CreateWebRequest("http://example.invalid/", nullptr, uint32_t(-1), WebHeaderMap(), 0, Hash128{}, 0);
    ASSERT_NE(failed, nullptr);
    // The request has ended before anything waits for it, so the first part covers a wait that
    // begins on a finished request.
    ASSERT_TRUE(failed->IsDone());
    ASSERT_FALSE(failed->IsSucceeded());
    SetScriptWrapperTarget(wrapper, failed);
    Coroutine* out = nullptr;
    ASSERT_TRUE(StartFrom("Yields", wrapper, &out));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Log(), "before@0");
    // Even a finished request is entered as a pending completion, and the coroutine goes on only
    // when the next frame works through it.
    EXPECT_EQ(WebRequestOperation::GetPendingCompletionCount(), 1u);
    EXPECT_EQ(failed->GetRefCount(), 2) << "the wait holds the request";
    EXPECT_EQ(out->refCount, 1) << "and the request's callback the coroutine";
    Frames(1);
    EXPECT_EQ(Log(), "after@1");
    EXPECT_EQ(WebRequestOperation::GetPendingCompletionCount(), 0u);
    EXPECT_EQ(failed->GetRefCount(), 1);
    EXPECT_EQ(RunningCoroutines(), 0u);

    // One still under way: waited for over frames, resumed the frame after it ends.
    auto* manual = NewTagged<ManualWebRequest>(kWebRequestCategory);
    SetScriptWrapperTarget(wrapper, manual);
    ASSERT_TRUE(StartFrom("Yields", wrapper, &out));
    Frames(3);
    EXPECT_EQ(Log(), "before@1");
    manual->done = true;
    Frames(1);
    // The coroutine started in frame 1, three frames brought the count to 4, and the first frame
    // run with the flag set is 5.
    EXPECT_EQ(Log(), "after@5");

    // Stopped while waiting: the end of the request only lets the record go.
    manual->done = false;
    ASSERT_TRUE(StartFrom("Yields", wrapper, &out));
    script->StopEveryCoroutine();
    Log();
    manual->done = true;
    Frames(1);
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(WebRequestOperation::GetPendingCompletionCount(), 0u);
    // A callback that still tried to resume the stopped coroutine would show up here as a resume
    // on a component that no longer owns it.
    for (const auto& record : LogCapture::Records())
        EXPECT_NE(record.line, kCoroutineWrongOwnerLine) << record.message;
    EXPECT_EQ(manual->GetRefCount(), 1);

    // Cleared before the requests are released, so that the wrapper keeps no pointer to either of
    // them.
    SetScriptWrapperTarget(wrapper, nullptr);
    WebRequestOperation::ReleaseRequest(failed);
    WebRequestOperation::ReleaseRequest(manual);
    SetFrameHook(kWebTransferPumpHookSlot, nullptr);
}

TEST_F(CoroutinesOnMonoTest, StoppingByNameCancelsEveryTimedWaitOfThatName)
{
    const float seconds = 1.0f;
    CallFloat("StartTimedByName", seconds);
    CallFloat("StartTimedByName", seconds);
    Call("StartByName");
    // Two timed waits share one name and a third coroutine has another, which makes three; the
    // stop below takes out the first two together.
    EXPECT_EQ(PendingResumes(), 3u);
    EXPECT_EQ(RunningCoroutines(), 3u);
    Call("StopByName");
    EXPECT_EQ(PendingResumes(), 1u) << "only the other name's resume is left";
    EXPECT_EQ(RunningCoroutines(), 1u);
    Log();
    // One second is 50 frames, so by frame 60 a timed wait that had survived the stop would have
    // written its entry.
    Frames(60);
    const std::string log = Log();
    EXPECT_EQ(log.find("waited"), std::string::npos) << log;
    // An entry from the last frame shows that the coroutine with the other name is still being
    // stepped.
    EXPECT_NE(log.find("named@60"), std::string::npos) << log;
}

TEST_F(CoroutinesOnMonoTest, DeactivationStopsEveryCoroutineAndAStaleResumeOnlyLogs)
{
    LogCapture log;
    Coroutine* out = nullptr;
    ScriptObject* text = NewScriptString("a");
    ASSERT_TRUE(StartFrom("Forever", text, &out));
    ASSERT_TRUE(StartFrom("Forever", NewScriptString("b"), &out));
    EXPECT_EQ(RunningCoroutines(), 2u);
    entity->Deactivate(0);
    EXPECT_EQ(RunningCoroutines(), 0u);
    EXPECT_EQ(PendingResumes(), 0u);
    // Activating again does not bring the stopped coroutines back; the two frames below stay
    // silent.
    entity->Activate();
    Log();
    Frames(2);
    EXPECT_EQ(Log(), "");

    // A resume that reaches a component that does not own the coroutine.
    ASSERT_TRUE(StartFrom("Forever", text, &out));
    ASSERT_NE(out, nullptr);
    // Never added to the entity and never given a coroutine, so its list cannot hold the record
    // passed to it.
    auto* stranger = static_cast<ScriptComponent*>(
        CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    Log();
    // The return value is 1 although no step is taken; the refusal shows in the log alone.
    EXPECT_EQ(Coroutine::Resume(stranger, out), 1);
    EXPECT_EQ(Log(), "") << "nothing stepped";
    bool logged = false;
    for (const auto& record : LogCapture::Records())
        logged = logged || (record.line == kCoroutineWrongOwnerLine && record.mode == kCoroutineErrorMode);
    EXPECT_TRUE(logged);
    DestroySceneObject(stranger);
    script->StopEveryCoroutine();
}

TEST_F(CoroutinesOnMonoTest, AManagedCoroutineObjectKeepsItsFinishedRecordAndStopsFindTheirCoroutine)
{
    LogCapture log;
    ScriptObject* wrapper = script->StartCoroutine(Call("Yields", nullptr, 1));
    ASSERT_NE(wrapper, nullptr);
    auto* record = static_cast<Coroutine*>(GetScriptWrapperTarget(wrapper));
    // Set while a managed object stands for the record. That is what keeps the record readable
    // below, after its reference count has fallen to 0.
    EXPECT_EQ(record->wrapperFlag, 1);
    Frames(1);
    EXPECT_EQ(Log(), "before@0 after@1");
    EXPECT_TRUE(record->finished);
    EXPECT_EQ(record->refCount, 0);
    EXPECT_FALSE(record->link.IsInList()) << "the last release unlinked it";
    EXPECT_EQ(record->enumeratorHandle, kNullScriptHandle) << "and freed the handle";
    // What the object's finaliser does, by hand.
    SetScriptWrapperTarget(wrapper, nullptr);
    // The wrapper's target is already cleared, so the record is released here once and not again
    // when the object itself is finalised. The drain then frees it.
    ReleaseWrapperFromFinaliser(record);
    DrainFinalisedCoroutines();

    // Stopping by enumerator and by record cancels the pending resume.
    ScriptObject* enumerator = Call("Forever", NewScriptString("e"));
    ASSERT_NE(script->StartCoroutine(enumerator), nullptr);
    ScriptObject* byRecord = script->StartCoroutine(Call("Forever", NewScriptString("r")));
    ASSERT_NE(byRecord, nullptr);
    EXPECT_EQ(PendingResumes(), 2u);
    // Takes the enumerator object the coroutine was started with, and leaves the other coroutine's
    // resume pending.
    script->StopCoroutineByEnumerator(enumerator);
    EXPECT_EQ(PendingResumes(), 1u);
    script->StopCoroutine(static_cast<Coroutine*>(GetScriptWrapperTarget(byRecord)));
    EXPECT_EQ(PendingResumes(), 0u);
    EXPECT_EQ(RunningCoroutines(), 0u);
    Log();
    Frames(2);
    EXPECT_EQ(Log(), "");

    // A record whose managed object goes while it is still listed is taken
    // out of the list before it is freed.
    auto* stray = new Coroutine;
    stray->owner = script;
    ListNode::InsertBefore(&script->GetCoroutineList(), &stray->link);
    // Emptied so that the line logged by the release is the only record and can be read by index.
    log.Records().clear();
    // Frees the record, so the checks after it look at the list and the log and no longer touch
    // the pointer.
    stray->ReleaseWrapper();
    EXPECT_EQ(RunningCoroutines(), 0u);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].line, kCoroutineStillLinkedLine);
}

TEST_F(CoroutinesOnMonoTest, TheBindingsRaiseForANullEnumeratorAndATinyRepeatInterval)
{
    EXPECT_EQ(Text(Call("StartNull")), std::string("NullReferenceException:") + kNullArgumentText);
    // An interval of a millionth of a second is refused, while 0 is accepted below with a meaning
    // of its own.
    EXPECT_EQ(Text(CallFloat("InvokeRepeatingWith", 0.000001f)), "GannetException");
    EXPECT_EQ(queue->GetCount(), 0u) << "nothing scheduled";
    EXPECT_EQ(Text(CallFloat("InvokeRepeatingWith", 0.0f)), "ok");
    // Leaves room for a repeat in the second and third frame; the single entry shows that there is
    // none.
    Frames(3);
    EXPECT_EQ(Log(), "ping@1") << "interval 0 is one call";
    // A coroutine that is still running after its first step gives the script an object, unlike
    // the null for one that ends at once.
    EXPECT_EQ(Text(Call("StartByName")), "object");

    // A receiver whose engine object is no script component, and one without any.
    ScriptObject* impostor = NewScriptObject(routines);
    SetScriptWrapperTarget(impostor, entity);
    // The script is expected to catch the exception itself and return its type name as text. The
    // word escaped marks one that left managed code uncaught, which would fail either comparison.
    auto tryStart = [&](ScriptObject* target) {
        ScriptObject* exception = nullptr;
        ScriptObject* result =
            ScriptCallContext::ScriptCallContextOnTarget(target, Method("TryStart", 0)).Invoke(&exception);
        return exception ? std::string("escaped") : Text(result);
    };
    EXPECT_EQ(tryStart(impostor), "ArgumentException");
    // The same object without a target: a missing engine object raises a different exception from
    // one of the wrong type.
    SetScriptWrapperTarget(impostor, nullptr);
    EXPECT_EQ(tryStart(impostor), "NullReferenceException");
}

TEST_F(CoroutinesOnMonoTest, FinalisedCoroutineObjectsAreFreedOnTheMainThreadWhileFramesRun)
{
    // Coroutine objects are finalised on the runtime's own thread while the
    // main thread keeps starting and stepping coroutines.
    for (int round = 0; round < 20; ++round)
    {
        ScriptCallContext start = ScriptCallContext::ScriptCallContextOnTarget(script->GetScriptObject(),
                                                                               Method("StartBlinks", 1));
        start.PushValue(200);
        start.Invoke();
        // Collects in every round before the frame runs, so that finalisers can overlap with the
        // stepping of coroutines on the main thread.
        ScriptCallContext(Method("Collect", 0)).Invoke();
        Frames(1);
    }
    // The order matters for the final counts: the frames let the last coroutines end, the
    // collection finalises objects no longer in use, and the drain frees the records handed over
    // by then.
    Frames(2);
    ScriptCallContext(Method("Collect", 0)).Invoke();
    DrainFinalisedCoroutines();
    EXPECT_EQ(RunningCoroutines(), 0u);
    EXPECT_EQ(PendingResumes(), 0u);
}

} // namespace
