/*
 * Checks the script method filter, the counted thread attachments, the frame look-up and the
 * helper service. The filter test is a plain table, while the others run on the fixture's test
 * runtime, whose call counters and settable methods show what the glue code asked for. Attachments
 * belong to the thread that makes them, so a small worker class carries out attach and detach
 * requests on threads of its own, one at a time. The frame and helper tests install process-wide
 * state (an image look-up, the core class table, the service) and take it out again at their end.
 */
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptExceptions.h"
#include "platform/windows/CallStackReporter.h"
#include "object/managed/ScriptFrameLookup.h"
#include "object/managed/ScriptHelperService.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptMethodFilter.h"
#include "object/managed/ScriptThreads.h"
#include "support/ScriptTestRuntime.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

TEST(ScriptMethodFilter, InstanceStaticAndParameterTests)
{
    struct Case
    {
        uint32_t flags;
        bool isInstance;
        uint32_t parameters;
        bool passes;
    };
    // The table shows the bits as restrictions that add up: 0x1 passes an instance method and 0x2
    // a static one, so 0x3 rejects both. 0x4 rejects a method with one parameter and passes one
    // with none, 0x8 turns away nothing here, and 0 passes everything listed.
    const Case cases[] = {
        {0x3, true, 0, false}, {0x3, false, 0, false}, {0x4, false, 1, false}, {0x4, true, 0, true},
        {0x1, true, 3, true},  {0x2, false, 0, true},  {0x8, true, 9, true},   {0, false, 5, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScriptMethodPassesFilter(c.flags, c.isInstance, c.parameters), c.passes) << c.flags;
    // The base-class flag alone does not count as a filter, since it limits where to search and
    // not which method passes. Together with a method restriction the filter is active.
    EXPECT_FALSE(ScriptMethodFilterActive(0));
    EXPECT_FALSE(ScriptMethodFilterActive(kScriptMethodNoBaseClasses));
    EXPECT_TRUE(ScriptMethodFilterActive(kScriptMethodNoParameters | kScriptMethodNoBaseClasses));
}

// A thread that attaches on request and detaches when told to.
class AttachingThread
{
public:
    // The worker sleeps until a request arrives, carries it out and reports back. Its attach and
    // detach calls must run on this thread, because calling them from the test's thread would
    // attach that one instead.
    AttachingThread()
        : m_Thread([this] {
              std::unique_lock<std::mutex> lock(m_Lock);
              for (;;)
              {
                  // Both counters start at 0, so the first wait sleeps until Run raises m_Step to
                  // 1. The predicate also covers a request made before the worker got this far.
                  m_Wake.wait(lock, [this] { return m_Step != m_Done; });
                  if (m_Step < 0)
                      return;
                  // The call runs with the lock held, so the requester cannot read m_Result half
                  // way. A detach answer is stored as 0 or 1 in the same field as a thread id.
                  m_Result = m_Attach ? AttachScriptThreadCounted(GetScriptDomain()) : DetachScriptThreadCounted();
                  m_Done = m_Step;
                  // Requester and worker wait on the same condition variable, hence notify_all and
                  // a predicate on either side.
                  m_Wake.notify_all();
              }
          })
    {
    }
    ~AttachingThread()
    {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            // Finished steps are 0 or higher, so -1 always differs from m_Done and wakes the
            // worker to return. No detach is made here; a test that wants one has to ask for it
            // before.
            m_Step = -1;
        }
        m_Wake.notify_all();
        m_Thread.join();
    }
    uint32_t Attach() { return Run(true); }
    bool Detach() { return Run(false) != 0; }

private:
    // Hands one request to the worker and blocks until it is finished, which makes the calls on
    // several threads run in the order the test writes them. The first Attach sets m_Step to 1 and
    // returns once m_Done is 1.
    uint32_t Run(bool attach)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Attach = attach;
        const int step = ++m_Step;
        m_Wake.notify_all();
        m_Wake.wait(lock, [&] { return m_Done == step; });
        return m_Result;
    }

    std::mutex m_Lock;
    std::condition_variable m_Wake;
    int m_Step = 0;
    int m_Done = 0;
    bool m_Attach = false;
    uint32_t m_Result = 0;
    // Declared last, so that the lock, the condition variable and the counters exist before the
    // worker starts using them.
    std::thread m_Thread;
};

class ScriptGlueTest : public ScriptRuntimeTest
{
};

TEST_F(ScriptGlueTest, NestedAttachmentsShareARecordAndFourThreadsAtMost)
{
    AttachingThread a, b;
    const uint32_t idA = a.Attach();
    EXPECT_NE(idA, 0u);
    EXPECT_EQ(a.Attach(), idA) << "a second attach only counts";
    // Counts from here on belong to the detaches alone: the first only lowers the attachment
    // count, the second reaches the runtime.
    runtime.Control().ResetCallCounts();
    EXPECT_TRUE(a.Detach());
    EXPECT_EQ(runtime.Calls(kScriptRuntimeEntry_DetachThread), 0u) << "still attached once";
    EXPECT_TRUE(a.Detach());
    EXPECT_EQ(runtime.Calls(kScriptRuntimeEntry_DetachThread), 1u);
    EXPECT_FALSE(a.Detach()) << "no record any more";

    // A's record is free again; B attaching twice keeps to its own record.
    EXPECT_NE(b.Attach(), 0u);
    EXPECT_NE(b.Attach(), 0u);
    // B holds one record in spite of its two attachments, and C, D and E take three more. That
    // makes four, so the fifth thread is turned away, and before the runtime is asked to attach
    // it.
    AttachingThread c, d, e, fifth;
    EXPECT_NE(c.Attach(), 0u);
    EXPECT_NE(d.Attach(), 0u);
    EXPECT_NE(e.Attach(), 0u);
    runtime.Control().ResetCallCounts();
    EXPECT_EQ(fifth.Attach(), 0u) << "four threads hold every record";
    EXPECT_EQ(runtime.Calls(kScriptRuntimeEntry_AttachThread), 0u);
    EXPECT_FALSE(fifth.Detach());
    // B stands here twice because it attached twice; one detach would leave its record in use.
    for (AttachingThread* thread : {&b, &b, &c, &d, &e})
        EXPECT_TRUE(thread->Detach());
    EXPECT_NE(fifth.Attach(), 0u);
    EXPECT_TRUE(fifth.Detach());
}

TEST_F(ScriptGlueTest, FrameInfoNamesTheMethodItsImageAndItsSource)
{
    // The method is given the first 32 of these 64 bytes as its code, so offset 4 lies inside it
    // and offset 40 outside.
    static const char code[64] = {};
    ScriptFrameInfo info;
    info.line = 7;
    EXPECT_FALSE(GetScriptFrameInfo(code + 4, info)) << "no script manager";

    ScriptImage* image = runtime.Image("Game");
    ScriptClass* klass = runtime.Class(image, "Game", "Player");
    ScriptMethod* jump = runtime.Method(klass, "Jump", {runtime.CoreType("Int32")});
    runtime.Control().SetMethodCode(jump, code, 32);
    // An installed look-up is enough for frames to be resolved, even one that finds no image for
    // an index.
    SetScriptManagerImageLookup([](int32_t) -> ScriptImage* { return nullptr; });
    EXPECT_FALSE(GetScriptFrameInfo(code + 40, info)) << "outside managed code";
    EXPECT_EQ(info.line, 7);

    ASSERT_TRUE(GetScriptFrameInfo(code + 4, info));
    EXPECT_STREQ(info.methodName.c_str(), "Jump");
    EXPECT_STREQ(info.fullMethodName.c_str(), "Game.Player:Jump (Int32)");
    EXPECT_STREQ(info.imageName.c_str(), "Game");
    EXPECT_EQ(info.line, 7) << "without a source location the caller's values stay";
    runtime.Control().SetMethodSource(jump, "Assets/Player.cs", 31);
    runtime.Control().ResetCallCounts();
    ASSERT_TRUE(GetScriptFrameInfo(code + 4, info));
    EXPECT_STREQ(info.sourceFile.c_str(), "Assets/Player.cs");
    EXPECT_EQ(info.line, 31);
    // The full name and the location are the runtime's to free.
    EXPECT_EQ(runtime.Calls(kScriptRuntimeEntry_FreeRuntimeMemory), 2u);

    // The call-stack walkers reach the same answer while the runtime runs.
    ScriptFrameInfo walked;
    // This look-up takes the address as a 64-bit number instead of a pointer.
    ASSERT_TRUE(LookupScriptFrame(uint64_t(uintptr_t(code + 4)), walked));
    EXPECT_STREQ(walked.fullMethodName.c_str(), "Game.Player:Jump (Int32)");
    EXPECT_EQ(walked.line, 31);
    SetScriptManagerImageLookup(nullptr);
}

// Answers 7 for a non-null first argument and -1 for a null one, so the test can tell which was
// passed. The storage is static because the caller reads the value after the return; the next call
// overwrites it.
ScriptObject* ReturnSeven(ScriptObject*, void** arguments, void*, ScriptObject**)
{
    static int64_t storage[3];
    // A boxed 32-bit value: the header, then the value.
    storage[2] = arguments[0] ? 7 : -1;
    return reinterpret_cast<ScriptObject*>(storage);
}
ScriptObject* ReturnArgument(ScriptObject*, void** arguments, void*, ScriptObject**)
{
    return static_cast<ScriptObject*>(arguments[0]);
}
// Reports the object registered with the method as thrown, and returns it as well. A caller that
// looked only at the result would take it for a success.
ScriptObject* Raise(ScriptObject*, void**, void* exception, ScriptObject** out)
{
    *out = static_cast<ScriptObject*>(exception);
    return static_cast<ScriptObject*>(exception);
}

TEST_F(ScriptGlueTest, TheHelperServiceCallsTheCoreHelpersWithATypeObject)
{
    EXPECT_EQ(GetScriptHelperService(), nullptr);
    CreateScriptHelperService();
    ScriptHelperService* service = GetScriptHelperService();
    ASSERT_NE(service, nullptr);

    ScriptImage* image = runtime.Image("Helpers");
    ScriptClass* helper = runtime.Class(image, "", "Helper");
    ScriptClass* subject = runtime.Class(image, "", "Subject");
    ScriptObject* thrown = runtime.Exception(kInvalidOperationExceptionName, "no");
    CoreScriptClassTable& table = EditCoreScriptClasses();
    // Without a method in the table the service answers 0 and does not fail.
    EXPECT_EQ(service->IntegerOf(subject), 0) << "no helper method yet";
    // The second member says that the method takes no object, matching the static flag it is
    // registered with.
    table.HelperMethod2 = {runtime.Method(helper, "Integer", {}, &ReturnSeven, nullptr, kTestMethodStatic), false};
    table.HelperMethod3 = {runtime.Method(helper, "Class", {}, &ReturnArgument, nullptr, kTestMethodStatic), false};
    table.HelperMethod4 = {runtime.Method(helper, "Object", {}, &Raise, thrown, kTestMethodStatic), false};
    EXPECT_EQ(service->IntegerOf(subject), 7);
    EXPECT_EQ(service->IntegerOf(nullptr), -1) << "a null class passes a null type object";
    // The helper gives back the type object it was passed, and the service turns that into the
    // class again, so the class survives the way there and back.
    EXPECT_EQ(service->ClassOf(subject), subject);
    EXPECT_EQ(service->ClassOf(nullptr), nullptr);
    EXPECT_EQ(service->ObjectOf(subject), nullptr) << "the call raised";
    FreeCoreScriptClasses();

    DestroyScriptHelperService();
    EXPECT_EQ(GetScriptHelperService(), nullptr);
}

} // namespace
