/*
 * Exercises script calls made through ScriptCallContext, the logging of script exceptions and the
 * table of core classes, all against the test runtime. Script methods get native bodies that
 * record what they receive in g_Seen, or report a prepared exception. Class and image lookups
 * answer from the global g_Engine, so a test chooses what counts as the engine assembly by setting
 * it before the lookup is used, and TearDown undoes this. A LogCapture is placed around the calls
 * whose log lines are counted. The derived fixture adds the engine's own exception methods and
 * builds the table before its test starts.
 */
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptExceptionLog.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptStrings.h"

#include "support/LogCapture.h"
#include "support/ScriptTestRuntime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// What the last called method saw.
struct Seen
{
    // May be the address of something that is no script object, as with the alternative target, so
    // it is compared and not dereferenced.
    ScriptObject* self = nullptr;
    std::vector<void*> arguments;
};
// The pointers kept here can lead into the slots of the calling context, so read through them only
// while that context lives and its arguments are unchanged.
Seen g_Seen;

// A body is not told how many arguments it gets, so the pointer given at registration carries the
// number: 12 in the push test, 1 in the trim test. A number larger than the argument array would
// make the copy read past its end.
ScriptObject* Record(ScriptObject* self, void** arguments, void* count, ScriptObject**)
{
    g_Seen.self = self;
    g_Seen.arguments.assign(arguments, arguments + reinterpret_cast<uintptr_t>(count));
    return nullptr;
}

// The exception to throw is the pointer given at registration. Throwing means storing it through
// the last parameter and returning null.
ScriptObject* Throw(ScriptObject*, void**, void* exception, ScriptObject** thrown)
{
    *thrown = static_cast<ScriptObject*>(exception);
    return nullptr;
}

// The lookups are plain functions without a context pointer, so the image they answer from has to
// be a global.
ScriptImage* g_Engine = nullptr;
// A null g_Engine is tested first and makes every lookup fail, which is how a test plays an engine
// that has not been loaded. Any other assembly name finds nothing either.
ScriptClass* FindInEngine(const char* assembly, const char* nameSpace, const char* name)
{
    return g_Engine && std::strcmp(assembly, kEngineAssemblyFileName) == 0
               ? GetScriptRuntimeApi().FindClass(g_Engine, nameSpace, name)
               : nullptr;
}
ScriptImage* EngineImage(int32_t index)
{
    return index == 0 ? g_Engine : nullptr;
}

class ScriptCallContextTest : public ScriptRuntimeTest
{
protected:
    void SetUp() override
    {
        ScriptRuntimeTest::SetUp();
        image = runtime.Image("Game");
        klass = runtime.Class(image, "Play", "Thing");
        other = runtime.Class(image, "Play", "Other");
        derived = runtime.Class(image, "Play", "Derived", klass);
        // Drops pointers that an earlier test left behind.
        g_Seen = Seen{};
    }
    void TearDown() override
    {
        // The table is shared between tests while its entries belong to this test's runtime, so it
        // is released before the next test builds its own.
        FreeCoreScriptClasses();
        SetScriptManagerClassFinder(nullptr);
        SetScriptManagerImageLookup(nullptr);
        g_Engine = nullptr;
    }
    ScriptType* Type(const char* core) const { return runtime.CoreType(core); }
    ScriptObject* New(ScriptClass* of) const { return runtime.Api().NewObject(runtime.Api().GetCurrentDomain(), of); }
    // A boxed value of a core value class.
    template <class T> ScriptObject* Box(const char* core, T value) const
    {
        ScriptObject* boxed = New(runtime.CoreClass(core));
        // The value is written directly behind the object header. Nothing checks that T has the
        // size of the core class, so the caller has to pair them, such as uint8_t with Boolean.
        std::memcpy(reinterpret_cast<char*>(boxed) + kScriptObjectHeaderSize, &value, sizeof value);
        return boxed;
    }

    ScriptImage* image = nullptr;
    ScriptClass* klass = nullptr;
    ScriptClass* other = nullptr;
    ScriptClass* derived = nullptr;
};

TEST_F(ScriptCallContextTest, EachPushKindHandsTheRuntimeTheSlotOrTheReference)
{
    ScriptObject* object = New(klass);
    // Any object will do for PushArray, since only its address is compared later.
    ScriptObject* array = NewScriptString("array stand-in");
    ScriptObject* managedString = NewScriptString("kept");
    ScriptObject* variable = nullptr;
    int32_t elsewhere = 5;
    // Registered with no parameters although twelve arguments follow: Invoke does not compare the
    // counts, while InvokeValidated does.
    ScriptMethod* method = runtime.Method(klass, "Take", {}, &Record, reinterpret_cast<void*>(uintptr_t(12)),
                                          kTestMethodStatic);
    ScriptCallContext call(ScriptMethodRef{method, false});
    call.PushBool(true);
    call.PushValue(-7);
    call.PushFloat(2.5f);
    call.PushString("text");
    call.PushManagedString(managedString);
    // The push returns the index of its slot; this is the sixth push, hence 5.
    EXPECT_EQ(call.PushObject(object), 5);
    call.PushArgPointer(&elsewhere);
    call.PushArray(array);
    call.PushEnum(3);
    // This value and the pointer below need more than 32 bits, so a slot that kept only the lower
    // half would be noticed.
    call.PushValue64(int64_t(1) << 40);
    call.PushPointerValue(uintptr_t(0xabcdef12345));
    call.PushReference(&variable);
    ASSERT_EQ(call.ArgumentCount(), 12);
    // The text and the managed string share kind 4, as both end up as a string reference. Kinds 3
    // and 11 do not come from any of these pushes.
    const std::vector<int32_t> kinds = {0, 1, 2, 4, 4, 5, 6, 7, 8, 9, 10, 12};
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(call.ArgumentKind(i), kinds[size_t(i)]) << i;
    EXPECT_EQ(call.Invoke(), nullptr);
    ASSERT_EQ(g_Seen.arguments.size(), 12u);
    const std::vector<void*>& a = g_Seen.arguments;
    // Plain values arrive as the address of a slot and are read through it. Strings, objects,
    // arrays, raw pointers and references arrive as the pointer itself and are compared without a
    // further step.
    EXPECT_EQ(*static_cast<uint8_t*>(a[0]), 1);
    EXPECT_EQ(*static_cast<int32_t*>(a[1]), -7);
    EXPECT_EQ(*static_cast<float*>(a[2]), 2.5f);
    EXPECT_EQ(ScriptStringToStdString(static_cast<ScriptObject*>(a[3])), String("text"));
    EXPECT_EQ(a[4], managedString);
    EXPECT_EQ(a[5], object);
    EXPECT_EQ(a[6], &elsewhere);
    EXPECT_EQ(a[7], array);
    EXPECT_EQ(*static_cast<int32_t*>(a[8]), 3);
    EXPECT_EQ(*static_cast<int64_t*>(a[9]), int64_t(1) << 40);
    EXPECT_EQ(*static_cast<uintptr_t*>(a[10]), uintptr_t(0xabcdef12345));
    EXPECT_EQ(a[11], &variable);

    // A bool pushed as any non-zero value arrives as true; a cleared context is reused.
    call.ClearArguments();
    EXPECT_EQ(call.ArgumentCount(), 0);
    // Clearing also nulls the first pointer instead of just setting the count back to zero.
    EXPECT_EQ(call.ArgumentPointers()[0], nullptr);
    // Being volatile, the value is read at run time, so the conversion to bool is not settled by
    // the compiler. The slot must then hold 1 and not 64.
    volatile int nonZero = 64;
    call.PushBool(nonZero);
    // Record copies twelve pointers again, but only the first belongs to a push made after the
    // clear.
    call.Invoke();
    EXPECT_EQ(*static_cast<uint8_t*>(g_Seen.arguments[0]), 1);
}

TEST_F(ScriptCallContextTest, AThirteenthPushFailsTheCallWhichThenCallsNothing)
{
    ScriptMethod* method = runtime.Method(klass, "Many", {}, nullptr, nullptr, kTestMethodStatic);
    ScriptCallContext call(ScriptMethodRef{method, false});
    LogCapture log;
    // Values 0 to 11 fill the slots; 12 and 13 are both refused, yet only the first refusal writes
    // a log line.
    for (int i = 0; i < 14; ++i)
        call.PushValue(i);
    EXPECT_TRUE(call.Failed());
    EXPECT_EQ(call.ArgumentCount(), 12);
    ASSERT_EQ(log.Records().size(), 1u) << "one line however many pushes were refused";
    EXPECT_EQ(log.Records()[0].mode, kScriptCallErrorMode);
    // A non-null start value shows that Invoke sets the exception to null itself, even when it
    // calls nothing.
    ScriptObject* exception = reinterpret_cast<ScriptObject*>(1);
    EXPECT_EQ(call.Invoke(&exception), nullptr);
    EXPECT_EQ(exception, nullptr);
    EXPECT_EQ(runtime.Control().InvocationCount(method), 0u);
    // Clearing lifts the failure along with the arguments, so the same context can call again and
    // the count goes from 0 to 1.
    call.ClearArguments();
    EXPECT_FALSE(call.Failed());
    call.Invoke();
    EXPECT_EQ(runtime.Control().InvocationCount(method), 1u);
}

TEST_F(ScriptCallContextTest, AThrowReturnsNullKeepsTheExceptionAndIsLoggedUnlessAskedNotTo)
{
    ScriptObject* thrown = runtime.Exception("InvalidOperationException", "broke");
    ScriptMethod* method = runtime.Method(klass, "Fail", {}, &Throw, thrown);
    ScriptObject* target = New(klass);
    for (const bool logExceptions : {true, false})
    {
        ScriptCallContext call = ScriptCallContext::ScriptCallContextOnTarget(target, ScriptMethodRef{method, true});
        call.SetLogContext(42);
        call.SetLogExceptions(logExceptions);
        LogCapture log;
        ScriptObject* exception = nullptr;
        EXPECT_EQ(call.Invoke(&exception), nullptr);
        // Checked in both rounds: switching the logging off must not keep the exception from the
        // caller.
        EXPECT_EQ(exception, thrown);
        if (!logExceptions)
        {
            EXPECT_TRUE(log.Records().empty());
            continue;
        }
        ASSERT_EQ(log.Records().size(), 1u);
        EXPECT_EQ(log.Records()[0].mode, kScriptExceptionLogMode);
        EXPECT_EQ(log.Records()[0].instanceId, 42);
        // No class finder is installed in this test, so the record is made without the engine's
        // splitting and formatting methods, and just the class name is looked for.
        EXPECT_NE(log.Records()[0].message.find("InvalidOperationException"), std::string::npos);
    }
}

TEST_F(ScriptCallContextTest, ValidationChecksTargetsCountsAndObjectClasses)
{
    ScriptObject* thing = New(klass);
    ScriptObject* derivedThing = New(derived);
    ScriptObject* otherThing = New(other);
    ScriptClass* interfaceClass = runtime.Class(image, "Play", "IThing", nullptr, kTestClassInterface);
    // The class of otherThing implements IThing, so the row that passes it to RunOn is refused
    // only because the validation does not look at interfaces.
    runtime.Control().AddInterface(other, interfaceClass);
    ScriptMethod* instance = runtime.Method(klass, "Run", {runtime.TypeOf(klass)});
    ScriptMethod* onInterface = runtime.Method(klass, "RunOn", {runtime.TypeOf(interfaceClass)});
    ScriptMethod* statics = runtime.Method(klass, "Make", {}, nullptr, nullptr, kTestMethodStatic);
    struct Case
    {
        const char* what;
        ScriptMethodRef method;
        ScriptObject* target;
        std::vector<ScriptObject*> objects;
        bool calls;
        // Refusal and logging are separate results: a wrong count or an argument of the wrong
        // class is refused without a line, while a wrong target or a missing method writes one.
        size_t logs;
    };
    const std::vector<Case> cases = {
        {"instance with target and a derived argument", {instance, true}, thing, {derivedThing}, true, 0},
        {"a null object passes any reference parameter", {instance, true}, thing, {nullptr}, true, 0},
        {"instance method without target", {instance, true}, nullptr, {thing}, false, 1},
        {"static method with a target", {statics, false}, thing, {}, false, 1},
        {"count mismatch fails silently", {instance, true}, thing, {}, false, 0},
        {"argument of an unrelated class", {instance, true}, thing, {otherThing}, false, 0},
        {"interfaces do not count", {onInterface, true}, thing, {otherThing}, false, 0},
        {"no method", {}, thing, {}, false, 1},
    };
    for (const Case& c : cases)
    {
        ScriptCallContext call = ScriptCallContext::ScriptCallContextOnTarget(c.target, c.method);
        call.SetLogContext(9);
        // The alternative target does not stand in for a missing target here.
        call.SetAlternativeTarget(thing);
        for (ScriptObject* object : c.objects)
            call.PushObject(object);
        // Rows share methods and the runtime's counts keep growing, so each row compares the
        // difference. The row without a method has nothing to count and uses 0.
        const uint32_t before = c.method.method ? runtime.Control().InvocationCount(c.method.method) : 0;
        LogCapture log;
        call.InvokeValidated(nullptr);
        const uint32_t after = c.method.method ? runtime.Control().InvocationCount(c.method.method) : 0;
        EXPECT_EQ(after - before, c.calls ? 1u : 0u) << c.what;
        // An assertion rather than an expectation, because the first record is read below and must
        // exist.
        ASSERT_EQ(log.Records().size(), c.logs) << c.what;
        if (c.logs)
        {
            EXPECT_EQ(log.Records()[0].mode, kScriptCallErrorMode) << c.what;
            EXPECT_EQ(log.Records()[0].instanceId, 9) << c.what;
            if (c.method.method)
            {
                // Of the rows that log and have a method, each uses either instance or statics, so
                // these two names suffice.
                EXPECT_NE(log.Records()[0].message.find(c.method.method == instance ? "Run" : "Make"),
                          std::string::npos)
                    << c.what;
            }
        }
    }
}

TEST_F(ScriptCallContextTest, TrimmingResultsAndTheAlternativeTarget)
{
    ScriptMethod* one = runtime.Method(klass, "One", {Type("Int32")}, &Record, reinterpret_cast<void*>(uintptr_t(1)));
    ScriptObject* target = New(klass);
    ScriptCallContext call = ScriptCallContext::ScriptCallContextOnTarget(target, ScriptMethodRef{one, true});
    call.PushValue(1);
    call.PushValue(2);
    call.PushValue(3);
    // Three values were pushed for one Int32 parameter. Validation would refuse 3 against 1, so
    // the surplus has to go before the call.
    call.TrimArgumentsToMethod();
    EXPECT_EQ(call.ArgumentCount(), 1);
    // Record returns null even when it runs, so the invocation count below is what proves the call
    // went through.
    EXPECT_NE(call.InvokeValidated(nullptr), reinterpret_cast<ScriptObject*>(1));
    EXPECT_EQ(runtime.Control().InvocationCount(one), 1u) << "one argument passes validation after the trim";
    EXPECT_EQ(g_Seen.self, target);

    // Without a target the alternative one is used.
    int32_t value = 0;
    // This constructor sets no target although the method needs one. Invoke then falls back to the
    // alternative, whereas InvokeValidated refuses such a call, as the validation test shows.
    ScriptCallContext onValue(ScriptMethodRef{one, true});
    onValue.SetAlternativeTarget(&value);
    onValue.PushValue(4);
    onValue.Invoke();
    EXPECT_EQ(static_cast<void*>(g_Seen.self), static_cast<void*>(&value));

    // Boxed results are read after the 16-byte header.
    static ScriptObject* s_Result = nullptr;
    // The lambda has to convert to a plain function pointer and so cannot capture; it reads the
    // result from a static that is changed between the calls.
    ScriptMethod* boxed = runtime.Method(
        klass, "Boxed", {}, [](ScriptObject*, void**, void*, ScriptObject**) { return s_Result; }, nullptr,
        kTestMethodStatic);
    ScriptCallContext result(ScriptMethodRef{boxed, false});
    s_Result = Box("Boolean", uint8_t(1));
    EXPECT_TRUE(result.InvokeBool());
    s_Result = Box("Boolean", uint8_t(0));
    EXPECT_FALSE(result.InvokeBool());
    // Wider than 32 bits, so the whole pointer-sized field has to be read.
    s_Result = Box("IntPtr", uintptr_t(0x1234567890));
    EXPECT_EQ(result.InvokeForFirstField(), uintptr_t(0x1234567890));
    // A null result must give 0 instead of being read behind a header that is not there.
    s_Result = nullptr;
    EXPECT_EQ(result.InvokeForFirstField(), 0u);

    ScriptObject* thrown = runtime.Exception("InvalidOperationException", "no");
    // Throw returns null as well, so both ways of reading a result fall back to false and 0 after
    // an exception.
    ScriptCallContext failing(ScriptMethodRef{runtime.Method(klass, "Fails", {}, &Throw, thrown, kTestMethodStatic),
                                              false});
    failing.SetLogExceptions(false);
    EXPECT_FALSE(failing.InvokeBool());
    EXPECT_EQ(failing.InvokeForFirstField(), 0u);
}

TEST_F(ScriptCallContextTest, ContextsFindTheirMethodsByObjectOrByName)
{
    // Declared on the derived class, which is also the class of the object the lookup starts from.
    ScriptMethod* run = runtime.Method(derived, "Run", {Type("Int32")});
    ScriptObject* object = New(derived);
    ScriptCallContext byObject = ScriptCallContext::ForObjectMethod(object, "Run");
    EXPECT_EQ(byObject.Method().method, run);
    EXPECT_TRUE(byObject.Method().hasThis);

    // The Game image plays the engine here: FindInEngine answers for the engine's file name from
    // whatever image this global holds.
    g_Engine = image;
    SetScriptManagerClassFinder(&FindInEngine);
    ScriptMethod* make = runtime.Method(klass, "Make", {}, nullptr, nullptr, kTestMethodStatic);
    ScriptCallContext byName = ScriptCallContext::ForNamedMethod(kEngineAssemblyFileName, "Play", "Thing", "Make");
    EXPECT_EQ(byName.Method().method, make);
    // The flag follows the method found: Make is static and takes no object, whereas Run above
    // needs one.
    EXPECT_FALSE(byName.Method().hasThis);
}

// The scene loads' static calls by name: only a static method without
// parameters runs; what the runtime lacks is skipped quietly, the rest is
// refused or its exception logged.
TEST_F(ScriptCallContextTest, ANamedStaticCallRunsOnlyAStaticMethodWithoutParameters)
{
    g_Engine = image;
    SetScriptManagerClassFinder(&FindInEngine);
    static int s_Calls = 0;
    // The initializer above runs once per process, so this line is what resets the counter when
    // the test is repeated.
    s_Calls = 0;
    const TestMethodBody count = [](ScriptObject*, void**, void*, ScriptObject**) -> ScriptObject* {
        ++s_Calls;
        return nullptr;
    };
    runtime.Method(klass, "Load", {}, count, nullptr, kTestMethodStatic);
    runtime.Method(klass, "WithArgument", {Type("Int32")}, count, nullptr, kTestMethodStatic);
    runtime.Method(klass, "OnInstance", {}, count);
    runtime.Method(klass, "Fails", {}, &Throw, runtime.Exception("InvalidOperationException", "no"),
                   kTestMethodStatic);
    // A missing class or method gives no call and no line, and a method of the wrong form gives no
    // call and one line. Fails does run, but its body is Throw, which leaves the counter alone, so
    // it shows 0 calls and one line for its exception.
    const struct
    {
        const char* className;
        const char* method;
        int calls;
        size_t logged;
    } cases[] = {
        {"Thing", "Load", 1, 0},        {"Missing", "Load", 0, 0},   {"Thing", "Missing", 0, 0},
        {"Thing", "WithArgument", 0, 1}, {"Thing", "OnInstance", 0, 1}, {"Thing", "Fails", 0, 1},
    };
    for (const auto& c : cases)
    {
        s_Calls = 0;
        LogCapture log;
        InvokeNamedStaticScriptMethod(kEngineAssemblyFileName, "Play", c.className, c.method);
        EXPECT_EQ(s_Calls, c.calls) << c.className << "." << c.method;
        EXPECT_EQ(log.Records().size(), c.logged) << c.className << "." << c.method;
    }
}

// The engine's splitting and formatting methods, as the engine assembly has them.
class ScriptExceptionRecordTest : public ScriptCallContextTest
{
protected:
    void SetUp() override
    {
        ScriptCallContextTest::SetUp();
        // Set after the base SetUp, which creates the runtime, and before the table is built at
        // the end, whose lookups are answered from this image.
        g_Engine = runtime.Image("Engine");
        ScriptClass* engine = runtime.Class(g_Engine, kEngineScriptNamespace, "Engine");
        // The body returns its two texts through arguments 1 and 2, each the address of a variable
        // of the caller. Both texts are fixed and do not depend on the exception passed in.
        runtime.Method(
            engine, "SplitException", {},
            [](ScriptObject*, void** arguments, void*, ScriptObject**) -> ScriptObject* {
                *static_cast<ScriptObject**>(arguments[1]) = NewScriptString("Boom: it broke");
                *static_cast<ScriptObject**>(arguments[2]) = NewScriptString("  at Game.Run () in Run.cs:7");
                return nullptr;
            },
            nullptr, kTestMethodStatic);
        format = runtime.Method(
            engine, "FormatStackTrace", {Type("String"), Type("Int32")},
            [](ScriptObject*, void** arguments, void*, ScriptObject**) -> ScriptObject* {
                // The number arrives as the address of a slot, the string below as the reference
                // itself.
                g_Mode = *static_cast<int32_t*>(arguments[1]);
                const String raw = ScriptStringToStdString(static_cast<ScriptObject*>(arguments[0]));
                return NewScriptString(("formatted " + std::string(raw.c_str())).c_str());
            },
            nullptr, kTestMethodStatic);
        SetScriptManagerClassFinder(&FindInEngine);
        SetScriptManagerImageLookup(&EngineImage);
        // Has to come last, since building resolves the entries through the finder and the methods
        // set up above.
        BuildCoreScriptClasses();
    }
    // Static because the body above is a lambda without captures and has no fixture to write to.
    static inline int32_t g_Mode = 0;
    ScriptMethod* format = nullptr;
};

TEST_F(ScriptExceptionRecordTest, TheExceptionIsOneRecordWithMessageTracesAndContext)
{
    // Makes sure the table found the method; otherwise the formatted trace below could not come
    // from it.
    ASSERT_EQ(CoreScriptClasses().FormatStackTraceMethod.method, format);
    ScriptObject* exception = runtime.Exception("InvalidOperationException", "broke");
    LogCapture log;
    runtime.Control().ResetCallCounts();
    LogScriptException(exception, 17, "While starting: ");
    ASSERT_EQ(log.Records().size(), 1u);
    const LogCapture::Record& record = log.Records()[0];
    // The prefix is put in front of the text from SplitException, so the word "broke" given to the
    // exception itself plays no part.
    EXPECT_EQ(record.message, "While starting: Boom: it broke");
    // The raw trace starts with two spaces and the formatter adds one more, which makes three. The
    // printed trace below stays raw.
    EXPECT_EQ(record.stackTrace, "formatted   at Game.Run () in Run.cs:7");
    EXPECT_EQ(record.printedStackTrace, "  at Game.Run () in Run.cs:7");
    EXPECT_EQ(record.errorNumber, 0);
    EXPECT_EQ(record.mode, kScriptExceptionLogMode);
    EXPECT_EQ(record.instanceId, 17);
    EXPECT_EQ(record.context, nullptr);
    EXPECT_EQ(g_Mode, 1);
    // Only the pairing is required here: whether a location is taken from the trace is left open,
    // but without a file the line must be -1.
    if (record.sourceFile.empty())
    {
        EXPECT_EQ(record.line, -1) << "no location, no line";
    }

    // Without the formatting method the trace stays as the caller had it.
    EditCoreScriptClasses().FormatStackTraceMethod = ScriptMethodRef{};
    // Filled beforehand, so that an untouched string can be told from one that was emptied.
    String out("unchanged");
    FormatScriptStackTrace("raw", out);
    EXPECT_EQ(out, String("unchanged"));
}

// Builds the table with the finder answering from image (null: nothing).
size_t LoggedEntryCount()
{
    // Including the list with these macros adds up the logged value of each entry, so the expected
    // number follows the list when entries are added or removed.
    size_t count = 0;
#define CORE_CLASS(field, logged, nameSpace, path) count += logged;
#define CORE_METHOD(field, logged, nameSpace, path, method) count += logged;
#include "object/managed/CoreScriptClassList.h"
#undef CORE_CLASS
#undef CORE_METHOD
    return count;
}

TEST_F(ScriptCallContextTest, TheCoreTableIsNullsAndOneErrorPerLoggedEntryBeforeTheEngineLoads)
{
    // Drops any table that already exists, so that the request below has to build one while the
    // capture is running.
    FreeCoreScriptClasses();
    {
        LogCapture log;
        // The request itself builds the table. No finder is installed yet, so every lookup fails
        // and the entries marked as logged write their lines.
        const CoreScriptClassTable& table = CoreScriptClasses();
        EXPECT_EQ(log.Records().size(), LoggedEntryCount());
        for (const LogCapture::Record& record : log.Records())
            EXPECT_EQ(record.mode, 1u);
        // Reading the table as plain pointer-sized words covers every field without naming it.
        const void* const* words = reinterpret_cast<const void* const*>(&table);
        for (int i = 0; i < kCoreScriptClassWordCount; ++i)
            EXPECT_EQ(words[i], nullptr) << i;
    }

    // With the engine assembly every entry is found, in table order, and nothing is logged.
    g_Engine = runtime.Image("Engine");
    // Declares the classes and methods of the list in this image. That and the finder must be
    // ready before the load callbacks run, as these build the new table.
    runtime.DeclareCoreTableEntries(g_Engine);
    SetScriptManagerClassFinder(&FindInEngine);
    LogCapture log;
    // Building the first table registered the callbacks that free and rebuild it, so running the
    // two lists plays a reload.
    GetScriptBeforeUnloadCallbacks().Invoke();
    // Peek returns the table without building one; asking through CoreScriptClasses would create
    // what should be absent.
    EXPECT_EQ(PeekCoreScriptClasses(), nullptr) << "freed before the unload";
    GetScriptAfterLoadCallbacks().Invoke();
    const CoreScriptClassTable* after = PeekCoreScriptClasses();
    ASSERT_NE(after, nullptr);
    // The block of nulls was freed by the unload and a new one filled by the load.
    EXPECT_TRUE(log.Records().empty());
    int entry = 0;
// The same list now expands into checks instead of a sum. The pasted name selects the namespace
// constant of the entry, and the counter identifies the entry in a failure message.
#define CORE_CLASS(field, logged, nameSpace, path)                                                                 \
    EXPECT_EQ(after->field, runtime.Api().FindClass(g_Engine, kCoreNamespace##nameSpace, path)) << entry;      \
    ++entry;
#define CORE_METHOD(field, logged, nameSpace, path, name)                                                          \
    EXPECT_EQ(after->field.method,                                                                                 \
              FindScriptMethodOfClass(runtime.Api().FindClass(g_Engine, kCoreNamespace##nameSpace, path), name)    \
                  .method)                                                                                         \
        << entry;                                                                                                  \
    EXPECT_NE(after->field.method, nullptr);                                                                       \
    ++entry;
#include "object/managed/CoreScriptClassList.h"
#undef CORE_CLASS
#undef CORE_METHOD
    // Confirms that the constant agrees with the number of entries the list really expands to.
    EXPECT_EQ(entry, kCoreScriptClassEntryCount);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(after) % 16, 0u);

    // The reload pair was registered once, however often the table was asked for.
    uint32_t frees = 0;
    // Entries are compared by function address, and each match adds 1. A second registration would
    // make the sum 2.
    const CallbackList& list = GetScriptBeforeUnloadCallbacks();
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        frees += list.GetEntry(i).function == reinterpret_cast<CallbackList::Function>(&FreeCoreScriptClasses);
    EXPECT_EQ(frees, 1u);
}

} // namespace
