/*
 * Checks the native functions for managed values: arrays, handles, construction, type queries,
 * instance sizes, reachability scans, native methods and threads. Most tests first build classes,
 * fields and methods in a test image through the runtime's helpers, then compare what the
 * functions say with what was built or with the runtime's own answer. Call counters are reset
 * where a test must show that the runtime was not asked or that a method did not run. The method
 * bodies here take their state through a user pointer.
 */
#include "object/managed/ClassOrderTable.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptExceptions.h"
#include "object/managed/ScriptNativeMethods.h"
#include "object/managed/ScriptExceptionLog.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptObjects.h"
#include "object/managed/ScriptStrings.h"
#include "object/managed/ScriptThreads.h"
#include "support/LogCapture.h"
#include "support/ScriptTestRuntime.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{

class ScriptValuesTest : public ScriptRuntimeTest
{
protected:
    void SetUp() override
    {
        ScriptRuntimeTest::SetUp();
        game = runtime.Image("Game");
    }
    // The image that holds the classes the tests make; null until SetUp has run.
    ScriptImage* game = nullptr;
};

TEST_F(ScriptValuesTest, ArraysAreReadInPlaceAtTheRuntimesAddresses)
{
    EXPECT_EQ(GetScriptArrayLength(nullptr), 0u);
    ScriptClass* int32 = runtime.CoreClass("Int32");
    // The caller passes the element size to the creation and to each address computation, so the
    // same value has to be used for both.
    const int32_t size = GetScriptClassElementSize(int32);
    EXPECT_EQ(size, 4);
    ScriptObject* numbers = NewScriptArray(int32, size, 5);
    ASSERT_EQ(GetScriptArrayLength(numbers), 5u);
    // The address computed natively has to equal the runtime's own for each index; a wrong header
    // size or stride would show here.
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(ScriptArrayElementAddress(numbers, i, size),
                  static_cast<void*>(runtime.Api().GetArrayElementAddress(numbers, size, i)));
    // The array made from its element class has the very class that a lookup with rank 1 gives, so
    // the two may be compared by pointer.
    ScriptClass* arrayClass = runtime.Api().GetObjectClass(numbers);
    EXPECT_EQ(arrayClass, GetScriptArrayClass(int32, 1));
    EXPECT_EQ(GetScriptArrayElementSize(arrayClass), 4);

    ScriptClass* string = runtime.CoreClass("String");
    // String elements are references, so a slot is one reference wide whatever the text's length.
    EXPECT_EQ(GetScriptClassElementSize(string), int32_t(kScriptReferenceSize));
    ScriptObject* names = NewScriptArray(string, GetScriptClassElementSize(string), 2);
    ScriptObject* name = NewScriptString("one");
    // The setter returns the address of the slot it wrote. Slot 0 is never written and stays null.
    EXPECT_EQ(SetScriptArrayElementRef(names, 1, name), ScriptArrayElementRefAddress(names, 1));
    EXPECT_EQ(GetScriptArrayElementRef(names, 1), name);
    EXPECT_EQ(GetScriptArrayElementRef(names, 0), nullptr);

    // The length counts the elements of all dimensions: 3 * 4 = 12 here, 2 * 3 * 4 = 24 below. The
    // rank is part of the class, so the lookup needs 2.
    ScriptObject* grid = NewScriptArray2D(int32, size, 3, 4);
    EXPECT_EQ(GetScriptArrayLength(grid), 12u);
    EXPECT_EQ(runtime.Api().GetObjectClass(grid), GetScriptArrayClass(int32, 2));
    EXPECT_EQ(GetScriptArrayLength(NewScriptArray3D(int32, size, 2, 3, 4)), 24u);
    EXPECT_TRUE(ScriptArrayLayoutMatchesRuntime());
}

TEST_F(ScriptValuesTest, HandlesKeepOrWatchObjectsAndMinusOneNamesNone)
{
    // Clears the counts so that the total below covers just the four calls with nothing to hold.
    runtime.Control().ResetCallCounts();
    EXPECT_EQ(NewStrongScriptHandle(nullptr), kNullScriptHandle);
    EXPECT_EQ(NewWeakScriptHandle(nullptr), kNullScriptHandle);
    EXPECT_EQ(GetScriptHandleTarget(kNullScriptHandle), nullptr);
    FreeScriptHandle(kNullScriptHandle);
    EXPECT_EQ(runtime.Control().TotalCallCount(), 0u) << "-1 never reaches the runtime";

    ScriptClass* klass = runtime.Class(game, "Game", "Thing");
    ScriptObject* kept = NewScriptObject(klass);
    ScriptObject* watched = NewScriptObject(klass);
    ScriptObject* rooted = NewScriptObject(klass);
    // The three objects differ in what keeps them: a strong handle, nothing, and a root beside a
    // weak handle.
    const ScriptHandle strong = NewStrongScriptHandle(kept);
    const ScriptHandle weak = NewWeakScriptHandle(watched);
    const ScriptHandle weakRooted = NewWeakScriptHandle(rooted);
    runtime.Control().AddRoot(rooted);
    EXPECT_NE(strong, kNullScriptHandle);
    EXPECT_NE(weak, strong);
    EXPECT_EQ(GetScriptHandleTarget(weak), watched);
    // Collects up to the oldest generation, so an object's age cannot spare it.
    CollectScriptGarbage(GetScriptMaxGeneration());
    EXPECT_EQ(GetScriptHandleTarget(strong), kept);
    EXPECT_EQ(GetScriptHandleTarget(weak), nullptr) << "nothing reaches it";
    // The root keeps this object, not the handle: a weak handle goes on naming its target as long
    // as something else reaches it.
    EXPECT_EQ(GetScriptHandleTarget(weakRooted), rooted);
    EXPECT_EQ(runtime.Control().CollectionCount(), 1);
    FreeScriptHandle(strong);
    // A weak handle has to be freed even after its target is gone; otherwise the live count below
    // would not be 0.
    FreeScriptHandle(weak);
    FreeScriptHandle(weakRooted);
    EXPECT_EQ(runtime.Control().LiveHandleCount(), 0);
}

// A method body that adds one to the int behind its user pointer. It returns null and leaves the
// exception word alone, so a call counts as a success.
ScriptObject* CountConstruction(ScriptObject*, void**, void* userData, ScriptObject**)
{
    ++*static_cast<int*>(userData);
    return nullptr;
}

TEST_F(ScriptValuesTest, TheDefaultConstructorIsTheFirstWithoutParameters)
{
    int constructed = 0;
    // This class has a constructor, but it takes an Int32, so there is no default one to run.
    ScriptClass* onlyWithParameters = runtime.Class(game, "Game", "Sized");
    ScriptMethod* sized = runtime.Method(onlyWithParameters, kScriptConstructorName, {runtime.CoreType("Int32")},
                                         &CountConstruction, &constructed);
    // The word starts out with an old exception to show that the call sets it to null even when no
    // constructor runs.
    ScriptObject* exception = runtime.Exception(kNullReferenceExceptionName, "stale");
    ScriptObject* object = NewConstructedScriptObject(onlyWithParameters, &exception);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(exception, nullptr) << "no constructor is no error";
    EXPECT_EQ(runtime.Control().InvocationCount(sized), 0u);

    // Three near matches in a row: a method without parameters but with another name, a
    // constructor with a parameter, and the right one. The search has to check both name and
    // parameter count.
    ScriptClass* plain = runtime.Class(game, "Game", "Plain");
    runtime.Method(plain, "Update", {}, &CountConstruction, &constructed);
    runtime.Method(plain, kScriptConstructorName, {runtime.CoreType("Int32")}, &CountConstruction, &constructed);
    ScriptMethod* byDefault = runtime.Method(plain, kScriptConstructorName, {}, &CountConstruction, &constructed);
    runtime.Control().ResetCallCounts();
    // Creation alone gives an object on which no constructor has run; the caller has to invoke one
    // as a separate step.
    ScriptObject* made = NewScriptObject(plain);
    EXPECT_EQ(runtime.Calls(kScriptRuntimeEntry_InvokeMethod), 0u) << "no constructor runs";
    InvokeDefaultConstructor(made, &exception);
    EXPECT_EQ(runtime.Control().InvocationCount(byDefault), 1u);
    // All the methods share this counter, so 1 proves that neither Update nor the other
    // constructors ran.
    EXPECT_EQ(constructed, 1);
    // A null object is let through and nothing runs.
    RunDefaultConstructor(nullptr);
    EXPECT_EQ(constructed, 1);
}

// Raises the exception object that its user pointer names, by storing it in the out word as a
// runtime method does.
ScriptObject* Throwing(ScriptObject*, void**, void* userData, ScriptObject** exception)
{
    *exception = static_cast<ScriptObject*>(userData);
    return nullptr;
}

TEST_F(ScriptValuesTest, ConstructorsReportExceptionsLogUnreadableMethodsAndNeedAnAttachedThread)
{
    ScriptObject* thrown = runtime.Exception(kInvalidOperationExceptionName, "no");
    ScriptClass* klass = runtime.Class(game, "Game", "Fragile");
    // A method whose signature cannot be read stands in front of the constructor: the search has
    // to report it and still go on to the constructor.
    runtime.Method(klass, "Broken", {}, nullptr, nullptr, kTestMethodUnreadableSignature);
    ScriptMethod* constructor = runtime.Method(klass, kScriptConstructorName, {}, &Throwing, thrown);

    LogCapture log;
    ScriptObject* exception = nullptr;
    ScriptObject* object = NewConstructedScriptObject(klass, &exception);
    EXPECT_EQ(exception, thrown);
    // One record, for the unreadable method. The exception goes to the caller through the out word
    // and is not logged as well.
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    const std::string text = LogCapture::Records()[0].message;
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    EXPECT_LT(text.find("Fragile"), text.find("Broken")) << text;

    LogCapture::Records().clear();
    // This form has no out word, so the exception is logged: record 0 is again from the search,
    // record 1 names the exception.
    RunDefaultConstructor(object);
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_EQ(LogCapture::Records()[1].mode, kScriptExceptionLogMode);
    EXPECT_NE(LogCapture::Records()[1].message.find(kInvalidOperationExceptionName), std::string::npos);

    // A thread the runtime does not know runs nothing and leaves the out word alone.
    LogCapture::Records().clear();
    ScriptObject* untouched = thrown;
    // The new thread is never attached. It is joined at once, so the locals it refers to are still
    // there.
    std::thread([&] { InvokeDefaultConstructor(object, &untouched); }).join();
    EXPECT_EQ(untouched, thrown);
    // Two runs, both from the calls on the attached thread above; the third call did not reach the
    // constructor.
    EXPECT_EQ(runtime.Control().InvocationCount(constructor), 2u);
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_EQ(LogCapture::Records()[1].mode, 0x40001u);
}

TEST_F(ScriptValuesTest, ClassTypeFieldAndMethodQueries)
{
    // Derives from the core Attribute class so that it can mark classes, fields and methods below.
    ScriptClass* marker = runtime.Class(game, "Game", "Marker", runtime.CoreClass("Attribute"));
    ScriptClass* shape = runtime.Class(game, "Game", "IShape", nullptr, kTestClassInterface);
    ScriptClass* base = runtime.Class(game, "Game", "Base", nullptr, kTestClassAbstract, kScriptClassSerializable);
    ScriptClass* derived = runtime.Class(game, "Game", "Derived", base);
    runtime.Control().AddInterface(derived, shape);
    runtime.Control().AddClassAttribute(derived, marker);
    // The two questions differ on interfaces: IsSubclassOf counts an implemented interface,
    // Extends follows parent classes alone.
    EXPECT_TRUE(ScriptClassIsSubclassOf(derived, shape));
    EXPECT_FALSE(ScriptClassExtends(derived, shape));
    EXPECT_TRUE(ScriptClassExtends(derived, base));
    // A class counts as its own subclass, so a caller that wants true descendants has to rule out
    // equality itself.
    EXPECT_TRUE(ScriptClassIsSubclassOf(derived, derived));
    EXPECT_FALSE(ScriptClassIsSubclassOf(nullptr, base));
    EXPECT_TRUE(ScriptClassIsAbstract(base));
    EXPECT_TRUE(ScriptClassIsInterface(shape));
    EXPECT_EQ(GetScriptClassFlags(base), kScriptClassSerializable);
    EXPECT_EQ(GetScriptParentClass(derived), base);
    EXPECT_STREQ(GetScriptClassImageName(derived), "Game");
    EXPECT_TRUE(ScriptClassHasAttribute(derived, marker));
    // The marker sits on the derived class and does not show on its base.
    EXPECT_FALSE(ScriptClassHasAttribute(base, marker));
    EXPECT_EQ(GetScriptClassName(nullptr), nullptr);

    // Made inside Derived and without a namespace of its own; it is found through its declaring
    // class and not by a lookup in the image.
    ScriptClass* inner = runtime.Class(game, "", "Inner", nullptr, 0, 0, derived);
    EXPECT_EQ(GetScriptDeclaringClass(inner), derived);
    EXPECT_EQ(FindScriptClass(game, "", "Inner"), nullptr) << "nested classes are not top-level";

    // A type object holds the type at its first instance field.
    ScriptObject* typeObject = GetScriptTypeObject(derived);
    // The way back reads memory inside the object, so a null object has to end the test before it.
    // Null goes through both directions as null.
    ASSERT_NE(typeObject, nullptr);
    EXPECT_EQ(ClassFromTypeObject(typeObject), derived);
    EXPECT_EQ(GetScriptTypeObject(nullptr), nullptr);
    EXPECT_EQ(ClassFromTypeObject(nullptr), nullptr);
    EXPECT_EQ(GetScriptTypeKind(GetScriptClassType(derived)), kScriptTypeClass);
    EXPECT_EQ(GetScriptTypeKind(runtime.CoreType("Int64")), kScriptTypeInt64);

    // Offsets count the header; the first field lies right after it.
    ScriptField* health = runtime.Control().AddField(derived, "health", runtime.CoreType("Single"), 0);
    ScriptField* label = runtime.Control().AddField(derived, "label", runtime.CoreType("String"),
                                                    kScriptFieldNotSerialized);
    runtime.Control().AddFieldAttribute(label, marker);
    EXPECT_EQ(FindScriptField(derived, "health"), health);
    EXPECT_EQ(GetScriptFieldOffset(health), kScriptObjectHeaderSize);
    EXPECT_EQ(GetScriptFieldOffset(label), kScriptObjectHeaderSize + 8);
    EXPECT_EQ(GetScriptFieldFlags(label), kScriptFieldNotSerialized);
    EXPECT_EQ(GetScriptFieldParent(label), derived);
    EXPECT_EQ(GetScriptFieldClass(label), runtime.CoreClass("String"));
    EXPECT_TRUE(ScriptFieldHasAttribute(derived, label, marker));
    EXPECT_FALSE(ScriptFieldHasAttribute(derived, health, marker));
    String description;
    // The type is written with its namespace, the declaring class without one.
    EXPECT_STREQ(DescribeScriptField(description, label).c_str(), "System.String label (declared in Derived)");

    ScriptMethod* move = runtime.Method(derived, "Move", {runtime.CoreType("Single"), runtime.CoreType("Int32")}, nullptr,
                                        nullptr, 0, runtime.CoreType("Boolean"));
    runtime.Control().AddMethodAttribute(move, marker);
    EXPECT_EQ(GetScriptMethodParamCount(move), 2u);
    EXPECT_EQ(GetScriptMethodReturnType(move), runtime.CoreType("Boolean"));
    EXPECT_EQ(GetScriptMethodParamType(move, 1), runtime.CoreType("Int32"));
    // The method has two parameters, so index 2 is one past the end and gives null instead of an
    // error.
    EXPECT_EQ(GetScriptMethodParamType(move, 2), nullptr);
    runtime.Control().ResetCallCounts();
    EXPECT_EQ(GetScriptMethodParamType(move, -1), nullptr);
    EXPECT_EQ(runtime.Control().TotalCallCount(), 0u) << "a negative index walks nothing";
    EXPECT_TRUE(ScriptMethodHasAttribute(ScriptMethodRef{move, true}, marker));
    EXPECT_STREQ(GetScriptMethodName(move), "Move");
    EXPECT_EQ(GetScriptMethodClass(move), derived);
}

// The block from an instance's start to the end of its last instance field:
// the fields of its bases count, a value field by its inline bytes, a
// reference field by one reference, statics not at all.
TEST_F(ScriptValuesTest, TheInstanceDataSizeEndsAtTheLastInstanceFieldOfTheClassOrItsBases)
{
    // A value type of two 8-byte fields; inside Placed it takes up 16 bytes in line, with no
    // reference and no header of its own.
    ScriptClass* pair = runtime.Class(game, "Game", "Pair", nullptr, kTestClassValueType);
    runtime.Control().AddField(pair, "x", runtime.CoreType("Double"), 0);
    runtime.Control().AddField(pair, "y", runtime.CoreType("Double"), 0);
    ScriptClass* empty = runtime.Class(game, "Game", "Empty");
    ScriptClass* counter = runtime.Class(game, "Game", "Counter");
    runtime.Control().AddField(counter, "count", runtime.CoreType("Int32"), 0);
    // A static field is not part of an instance: Counter stays at header + 4 although this one is
    // 8 bytes wide.
    runtime.Control().AddField(counter, "shared", runtime.CoreType("Double"), kScriptFieldStatic);
    ScriptClass* derived = runtime.Class(game, "Game", "DerivedCounter", counter);
    ScriptClass* named = runtime.Class(game, "Game", "Named");
    runtime.Control().AddField(named, "name", runtime.CoreType("String"), 0);
    ScriptClass* placed = runtime.Class(game, "Game", "Placed");
    runtime.Control().AddField(placed, "at", runtime.TypeOf(pair), 0);
    struct Case
    {
        ScriptClass* klass;
        int32_t size;
    };
    // The size ends right after the last field and is not rounded up: Counter's single Int32 gives
    // header + 4, not header + 8. DerivedCounter adds no fields, so its value comes wholly from
    // its base. Empty has none at all and ends with its header.
    const Case cases[] = {
        {empty, int32_t(kScriptObjectHeaderSize)},
        {counter, int32_t(kScriptObjectHeaderSize + 4)},
        {derived, int32_t(kScriptObjectHeaderSize + 4)},
        {named, int32_t(kScriptObjectHeaderSize + kScriptReferenceSize)},
        {placed, int32_t(kScriptObjectHeaderSize + 16)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ManagedInstanceDataSize(NewScriptObject(c.klass)), c.size) << GetScriptClassName(c.klass);
    EXPECT_EQ(ManagedInstanceDataSize(nullptr), 0);
}

TEST_F(ScriptValuesTest, ReachabilityScansReportTheFilterClassFromRootsOrAnObject)
{
    // The field has the class's own type, so nodes can be linked into a chain for the scan to
    // follow.
    ScriptClass* node = runtime.Class(game, "Game", "Node");
    ScriptField* next = runtime.Control().AddField(node, "next", runtime.TypeOf(node), 0);
    ScriptClass* leaf = runtime.Class(game, "Game", "Leaf", node);
    ScriptObject* first = NewScriptObject(node);
    ScriptObject* second = NewScriptObject(leaf);
    // No root and no field leads to this one, so the scan from the roots must not report it.
    ScriptObject* unreached = NewScriptObject(leaf);
    // Writes the reference directly into the object's bytes. The field offset already counts the
    // header, so it is added to the object's start. The chain is now root, first, second.
    std::memcpy(reinterpret_cast<char*>(first) + GetScriptFieldOffset(next), &second, sizeof second);
    runtime.Control().AddRoot(first);

    std::vector<ScriptObject*> found;
    // Appends, as a scan may report its objects in more than one call. It captures nothing and
    // gets its target through the user pointer.
    const auto report = [](ScriptObject** objects, int32_t count, void* user) {
        auto& into = *static_cast<std::vector<ScriptObject*>*>(user);
        into.insert(into.end(), objects, objects + count);
    };
    // A scan is begun, run and ended in this order, and the results are read after the end. The
    // filter limits what is reported, not what is followed: first is a Node and is left out, yet
    // the scan goes through it to the Leaf behind.
    ScriptScanState* scan = BeginScriptReachabilityScan(leaf, 8, report, &found);
    ScanScriptRoots(scan);
    EndScriptReachabilityScan(scan);
    EXPECT_EQ(found, std::vector<ScriptObject*>{second});

    found.clear();
    // Starts from one object instead of the roots. That object is itself reported, and as a Leaf
    // it passes a filter for Node, so the filter accepts derived classes.
    scan = BeginScriptReachabilityScan(node, 1, report, &found);
    ScanScriptObject(unreached, scan);
    EndScriptReachabilityScan(scan);
    EXPECT_EQ(found, std::vector<ScriptObject*>{unreached});
}

// Sums the values passed and not the number of calls, so the result also shows that the argument
// arrived intact.
int32_t g_NativeCalls = 0;
void NativeProbe(int32_t value)
{
    g_NativeCalls += value;
}

TEST_F(ScriptValuesTest, NativeMethodsAreRecordedAndCallableAsManagedCodeCallsThem)
{
    // The two ways to register: through the template, which takes the function as a parameter, and
    // with a plain address.
    RegisterNativeMethod("Game.Probe::First", ScriptNativeMethod<&NativeProbe>());
    RegisterNativeMethod("Game.Probe::Second", reinterpret_cast<const void*>(&NativeProbe));
    ASSERT_EQ(runtime.Control().NativeMethodCount(), 2);
    // Indices follow the order of registration, so 1 is the second method.
    EXPECT_STREQ(runtime.Control().NativeMethodName(1), "Game.Probe::Second");
    const void* function = runtime.Control().FindNativeMethod("Game.Probe::First");
    ASSERT_EQ(function, ScriptNativeMethod<&NativeProbe>());
    g_NativeCalls = 0;
    // The stored address has no type, so it is cast back before the call; the signature given here
    // has to match NativeProbe's single int32_t.
    EXPECT_EQ(runtime.CallAsManaged([function] { ScriptTestRuntime::AsFunction<void (*)(int32_t)>(function)(5); }), nullptr);
    EXPECT_EQ(g_NativeCalls, 5);
    // A name that was never registered gives null, so a caller has to check before it calls.
    EXPECT_EQ(runtime.Control().FindNativeMethod("Game.Probe::Third"), nullptr);
}

TEST_F(ScriptValuesTest, DomainsAndThreads)
{
    EXPECT_NE(GetScriptDomain(), nullptr);
    EXPECT_NE(GetCurrentScriptThread(), nullptr) << "the starting thread is attached";
    // Attachment belongs to each thread: the new one has no script thread although the starting
    // one has. It attaches, sees the thread it was given as its current one, and detaches before
    // it ends.
    std::thread([] {
        EXPECT_EQ(GetCurrentScriptThread(), nullptr);
        ScriptThread* thread = AttachScriptThread(GetScriptDomain());
        EXPECT_EQ(GetCurrentScriptThread(), thread);
        DetachScriptThread(thread);
        EXPECT_EQ(GetCurrentScriptThread(), nullptr);
    }).join();
}

} // namespace
