/*
 * Checks what managed code receives when a native binding raises an exception. Each binding is
 * registered and called through its thunk, and the runtime hands back the exception object, whose
 * class and message are compared. Two globals observe the native side: one is set by code placed
 * after a raise, the other is counted up by a destructor. SetUp resets both, so a test can tell
 * whether a raise returned and whether the frames were unwound.
 */
#include "object/managed/ScriptExceptions.h"
#include "object/managed/ScriptNativeMethods.h"

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "object/managed/ScriptManagerImages.h"
#include "support/ScriptTestRuntime.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

ScriptImage* g_EngineImage = nullptr;
bool g_RanPastTheRaise = false;
int g_Destroyed = 0;

struct Guard
{
    ~Guard() { ++g_Destroyed; }
};

class ScriptExceptionsTest : public ScriptRuntimeTest
{
protected:
    void SetUp() override
    {
        ScriptRuntimeTest::SetUp();
        g_EngineImage = runtime.Image("GannetEngine");
        // The engine raise needs this class to exist in the image. It derives from the core
        // Exception class.
        runtime.Class(g_EngineImage, kEngineScriptNamespace, kEngineExceptionName, runtime.CoreClass("Exception"));
        // The lambda captures nothing and reads the image from the global, so it can be passed as
        // a plain function. Only index 0 yields an image.
        SetScriptManagerImageLookup([](int32_t index) { return index == 0 ? g_EngineImage : nullptr; });
        g_RanPastTheRaise = false;
        g_Destroyed = 0;
    }
    // The lookup would otherwise go on handing out an image that belongs to this test's runtime.
    void TearDown() override { SetScriptManagerImageLookup(nullptr); }

public:
    // Calls the binding through its registered thunk, as managed code would.
    template <auto Binding>
    ScriptObject* CallBinding()
    {
        RegisterNativeMethod("Probe::Call", ScriptNativeMethod<Binding>());
        // Taken by position and not by name: every call registers under the same name, and the
        // newest entry is the one just added.
        const void* function = runtime.Control().NativeMethodFunction(runtime.Control().NativeMethodCount() - 1);
        // Each binding gets 7 as its argument. The binding's own result is dropped; what comes
        // back is the exception, or null if nothing was raised.
        return runtime.CallAsManaged([function] { ScriptTestRuntime::AsFunction<int32_t (*)(int32_t)>(function)(7); });
    }
};

// Bindings, each ending in one raise.
#define PROBE_BINDING(name, raise)                                                                                  \
    int32_t name(int32_t)                                                                                           \
    {                                                                                                               \
        raise;                                                                                                      \
        g_RanPastTheRaise = true;                                                                                   \
        return 1;                                                                                                   \
    }
// Commas in a raise sit inside its parentheses, so the macro takes the whole call as one argument.
// The lines after the raise in the macro run only if it returns.
PROBE_BINDING(NullReference, RaiseNullReference())
PROBE_BINDING(ScriptException, RaiseScriptException("object %d is gone", 42))
PROBE_BINDING(NullArgument, RaiseIfNullArgument(nullptr))
PROBE_BINDING(OutOfRange, RaiseOutOfRange("index %d, count %d", 5, 3))
PROBE_BINDING(Argument, RaiseArgumentException("size %d is not positive", -1))
PROBE_BINDING(ArgumentNull, RaiseArgumentNull("values"))
PROBE_BINDING(InvalidOperation, RaiseInvalidOperation("not now"))
PROBE_BINDING(TypeNotAccepted, RaiseTypeNotAccepted("%s is not accepted", "Game.Foo"))
PROBE_BINDING(Engine, RaiseEngineException("engine rule %s", "broken"))
PROBE_BINDING(Plain, RaiseOutOfRange("100 percent, no placeholders"))
PROBE_BINDING(CoreByName, RaiseCoreLibraryException(kCoreScriptNamespace, "TypeLoadException", "%s", "by name"))
#undef PROBE_BINDING

TEST_F(ScriptExceptionsTest, EachRaiseMakesItsClassAndMessageAndNeverReturns)
{
    struct Case
    {
        const char* what;
        // All instantiations of CallBinding have this same member type, so bindings can be chosen
        // per row although they are template arguments.
        ScriptObject* (ScriptExceptionsTest::*call)();
        std::string className;
        std::string message;
    };
    const std::string system = std::string(kCoreScriptNamespace) + ".";
    // Several raises share a class: the plain null reference, the script exception and the null
    // argument check differ in the message alone. Messages are formatted, so "index %d, count %d"
    // with 5 and 3 gives "index 5, count 3".
    const Case cases[] = {
        {"null reference", &ScriptExceptionsTest::CallBinding<&NullReference>, system + kNullReferenceExceptionName,
         ""},
        {"script exception", &ScriptExceptionsTest::CallBinding<&ScriptException>,
         system + kNullReferenceExceptionName, "object 42 is gone"},
        {"null argument", &ScriptExceptionsTest::CallBinding<&NullArgument>, system + kNullReferenceExceptionName,
         kNullArgumentText},
        {"out of range", &ScriptExceptionsTest::CallBinding<&OutOfRange>, system + kOutOfRangeExceptionName,
         "index 5, count 3"},
        {"argument", &ScriptExceptionsTest::CallBinding<&Argument>, system + kArgumentExceptionName,
         "size -1 is not positive"},
        {"argument null", &ScriptExceptionsTest::CallBinding<&ArgumentNull>, system + "ArgumentNullException",
         "Value cannot be null. Parameter name: values"},
        {"invalid operation", &ScriptExceptionsTest::CallBinding<&InvalidOperation>,
         system + kInvalidOperationExceptionName, "not now"},
        {"type not accepted", &ScriptExceptionsTest::CallBinding<&TypeNotAccepted>,
         system + kTypeNotAcceptedExceptionName, "Game.Foo is not accepted"},
        {"engine", &ScriptExceptionsTest::CallBinding<&Engine>,
         std::string(kEngineScriptNamespace) + "." + kEngineExceptionName, "engine rule broken"},
        {"no placeholders", &ScriptExceptionsTest::CallBinding<&Plain>, system + kOutOfRangeExceptionName,
         "100 percent, no placeholders"},
        {"core class by name", &ScriptExceptionsTest::CallBinding<&CoreByName>, system + "TypeLoadException",
         "by name"},
    };
    for (const Case& c : cases)
    {
        ScriptObject* exception = (this->*c.call)();
        // Stops the test on null, since the next lines read the class and message of the object.
        ASSERT_NE(exception, nullptr) << c.what;
        EXPECT_EQ(runtime.ClassNameOf(exception), c.className) << c.what;
        EXPECT_EQ(runtime.Message(exception), c.message) << c.what;
        EXPECT_FALSE(g_RanPastTheRaise) << c.what;
    }
    // The engine's class comes from image 0 of the script manager.
    ScriptObject* engine = CallBinding<&Engine>();
    EXPECT_EQ(runtime.Api().GetClassImage(runtime.Api().GetObjectClass(engine)), g_EngineImage);
}

int32_t NotNull(int32_t value)
{
    // The address of a parameter is never null, so the check returns and the binding goes on to
    // its result.
    RaiseIfNullArgument(&value);
    return value * 2;
}

TEST_F(ScriptExceptionsTest, ACheckOfAPointerThatIsNotNullReturns)
{
    RegisterNativeMethod("Probe::NotNull", ScriptNativeMethod<&NotNull>());
    // CallBinding is not used here because it discards the result; the thunk is called directly
    // with 21, and 21 * 2 = 42 must come back.
    const void* function = runtime.Control().FindNativeMethod("Probe::NotNull");
    int32_t result = 0;
    EXPECT_EQ(runtime.CallAsManaged([&] { result = ScriptTestRuntime::AsFunction<int32_t (*)(int32_t)>(function)(21); }), nullptr);
    EXPECT_EQ(result, 42);
}

int32_t LongMessage(int32_t)
{
    const std::string text(6000, 'm');
    // No return statement follows, as the function relies on the raise never coming back.
    RaiseArgumentException("%s", text.c_str());
}

TEST_F(ScriptExceptionsTest, AnOverLongMessageIsCutAndTerminated)
{
    ScriptObject* exception = CallBinding<&LongMessage>();
    ASSERT_NE(exception, nullptr);
    // One place of the buffer is kept for the terminator, so one character less than its size
    // survives of the 6000.
    EXPECT_EQ(runtime.Message(exception), std::string(kScriptExceptionMessageSize - 1, 'm'));
}

// Owns heap memory of its own when it raises.
int32_t OwnsThenRaises(int32_t count)
{
    // Declared first and so destroyed last, which means that its count shows the unwinding got
    // through the whole frame.
    Guard guard;
    String text(300, 's');
    DynamicArray<int32_t> values(MemoryCategory::Temporary);
    // With the argument 7 this stores 700 values, the second number in the message.
    for (int32_t i = 0; i < count * 100; ++i)
        values.PushBack(i);
    // Skipping 295 of 300 characters leaves "sssss". The pointer leads into a local string, so the
    // message has to be formatted before unwinding destroys it.
    RaiseOutOfRange("index %d of %u in %s", count, values.size(), text.c_str() + 295);
}

TEST_F(ScriptExceptionsTest, TheBindingsFramesAreUnwoundBeforeTheRuntimeTakesOver)
{
    ScriptObject* exception = CallBinding<&OwnsThenRaises>();
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(runtime.Message(exception), "index 7 of 700 in sssss");
    // The leak check of the sanitizer build sees the string and the array.
    EXPECT_EQ(g_Destroyed, 1);
}

} // namespace
