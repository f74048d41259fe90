/*
 * Pins down the rules script bindings follow when managed code calls native code, from missing
 * receivers through value, string and array conversion to constructors and callbacks. SetUp builds
 * the world in a fixed order: native types, data folder, runtime and its classes, engine image
 * file, script manager, fixture bindings. A test fetches a binding by name with Bound, mostly
 * calls it through CallAsManaged, which hands back a raised exception, and compares the native
 * node with the managed result. TearDown clears the global hooks, then destroys nodes, manager and
 * object system in that order.
 */
#include "FixtureBindings.h"

#include "app/ModuleCallbacks.h"
#include "app/ShellServices.h"
#include "files/FileSystem.h"
#include "registration/RegisterAllTypes.h"
#include "bindings/RegisterAllScriptBindings.h"
#include "object/managed/ScriptObjects.h"
#include "scene/script/ScriptWrappers.h"
#include "script/manager/ScriptManager.h"
#include "support/ScriptTestRuntime.h"
#include "support/TempDir.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// A native class the engine assembly has no script class for, nor for its base.
class FixtureOrphan : public SceneObject
{
    GANNET_CLASS(FixtureOrphan, SceneObject)
public:
    using SceneObject::SceneObject;
};

// Leading part of each name Bound looks up: for "SetName" it asks for
// GannetCore.FixtureNode::SetName.
constexpr const char* kPrefix = "GannetCore.FixtureNode::";

class ScriptBindingConventionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An object system that is still up is shut down first, so that type registration begins
        // anew for each test.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        RegisterFixtureNodeClass();
        RegisterClass<FixtureOrphan>({3972, "FixtureOrphan"});
        // Comes after the last class registration, so that both fixture classes are among the
        // types the tables are built from.
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();

        data = temp.Path() / "game_Data";
        fs::create_directories(data / kScriptAssemblyFolderName);
        OverrideDataFolderForTesting(String(data.c_str()));
        if (!HasFileSystem())
            CreateFileSystem();
        // A null directory is kept as an empty string, because a std::string cannot be built from
        // null. TearDown sets this value back.
        previousCurrent = GetFileSystemCurrentDirectory() ? GetFileSystemCurrentDirectory() : "";
        GetFileSystem()->SetCurrentDirectory(data.c_str());
        ASSERT_TRUE(runtime.Start());

        ScriptClass* engineObject = runtime.EngineObjectClass();
        ScriptImage* engine = runtime.Api().GetClassImage(engineObject);
        // FixtureNode gets a script class here while FixtureOrphan gets none. The object test
        // depends on that difference to see a live object come back as null.
        nodeClass = runtime.Class(engine, kEngineScriptNamespace, kFixtureNodeClassName, engineObject);
        runtime.Class(engine, kEngineScriptNamespace, "ScriptBehaviour", engineObject);
        runtime.Class(engine, kEngineScriptNamespace, "ScriptData", engineObject);
        runtime.DeclareCoreTableEntries(engine);
        runtime.Method(runtime.CoreClass("Object"), "ToString");
        runtime.Method(runtime.CoreClass("Object"), "GetHashCode");
        runtime.Method(runtime.CoreClass("Exception"), "ToString");
        runtime.Class(runtime.CoreImage(), "System.Collections", "IEnumerator", nullptr, kTestClassInterface);
        listClass = runtime.Class(runtime.CoreImage(), "System.Collections.Generic", "List`1");
        // The list fixture needs an items reference, a count and a version, which the list test
        // reaches through GetScriptListLayout. The items field is declared as plain Object, and
        // the test stores a float array in it.
        runtime.Control().AddField(listClass, "_items", runtime.CoreType("Object"), 0);
        runtime.Control().AddField(listClass, "_size", runtime.CoreType("Int32"), 0);
        runtime.Control().AddField(listClass, "_version", runtime.CoreType("Int32"), 0);
        // The temporary stream is closed at the end of this statement, so the image is complete on
        // disk before ReloadAssemblies asks for the assembly by the same file name.
        std::ofstream(data / kScriptAssemblyFolderName / kEngineAssemblyFileName, std::ios::binary)
            << "GANNET-TEST-IMAGE\n" << runtime.Api().GetImageName(engine);

        manager = static_cast<ScriptManager*>(
            CreateObjectOfType(ScriptManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        manager->AssemblyNames().push_back(String(kEngineAssemblyFileName));
        manager->AssemblyNames().push_back(String());
        // A result of 0 means the reload succeeded. The wrappers and common classes used from here
        // on depend on it, so a failure ends SetUp.
        ASSERT_EQ(manager->ReloadAssemblies(), 0);
        RegisterFixtureBindings();
        // Read only after the reload, from the manager's common classes. Floats needs it as the
        // element class of the arrays it makes.
        single = manager->GetCommonClasses().Single();
    }
    void TearDown() override
    {
        // The hooks are globals, so one left set would still run in the next test.
        g_FixtureDuringConversion = nullptr;
        g_FixtureCallback = nullptr;
        for (SceneObject* object : made)
            DestroySceneObject(object);
        // A test that destroys the manager itself must also set the pointer to null, or it would
        // be destroyed a second time here.
        if (manager)
            DestroySceneObject(manager);
        FreeCoreScriptClasses();
        ShutdownObjectSystem();
        // Back as it was, also when there was none: the folder goes with the test.
        if (HasFileSystem())
            GetFileSystem()->SetCurrentDirectory(previousCurrent.c_str());
        OverrideDataFolderForTesting(String());
    }

    template <class T> T* Make()
    {
        // The downcast holds because the object is created from T's own type info. Recording it in
        // `made` hands its destruction to TearDown.
        T* object = static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        made.push_back(object);
        return object;
    }
    // The function registered under the fixture's method name, as its signature.
    template <class Function> Function Bound(const char* method) const
    {
        const void* function = runtime.Control().FindNativeMethod((std::string(kPrefix) + method).c_str());
        EXPECT_NE(function, nullptr) << method;
        return ScriptTestRuntime::AsFunction<Function>(function);
    }
    ScriptObject* Wrapper(FixtureNode* node) const { return GetOrCreateScriptObject(node); }
    ScriptObject* Text(const char* text) const { return runtime.Api().NewStringFromUtf8(text); }
    // Builds a managed array of the given values. The element size must be the same in creation
    // and addressing, and must fit the element class `single`.
    ScriptObject* Floats(std::initializer_list<float> values) const
    {
        ScriptObject* array = NewScriptArray(single, sizeof(float), uint32_t(values.size()));
        uint32_t i = 0;
        for (float value : values)
            *static_cast<float*>(ScriptArrayElementAddress(array, i++, sizeof(float))) = value;
        return array;
    }
    // Reads the whole array length, so slots that a binding left untouched appear in the result
    // too.
    std::vector<float> FloatsOf(ScriptObject* array) const
    {
        std::vector<float> out;
        for (uint32_t i = 0; i < GetScriptArrayLength(array); ++i)
            out.push_back(*static_cast<const float*>(ScriptArrayElementAddress(array, i, sizeof(float))));
        return out;
    }
    // The class name of the exception a call raised, and its message; empty for none.
    template <class Call> std::pair<std::string, std::string> Raised(Call call) const
    {
        // A raised exception comes back as an object, and null means that the call ran to its end.
        ScriptObject* exception = runtime.CallAsManaged(call);
        if (!exception)
            return {};
        return {runtime.ClassNameOf(exception), runtime.Message(exception)};
    }

    // Declared first and therefore destroyed last, so the folder outlives the runtime and the
    // other members.
    TempDir temp;
    fs::path data;
    std::string previousCurrent;
    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
    ScriptManager* manager = nullptr;
    ScriptClass* nodeClass = nullptr;
    ScriptClass* listClass = nullptr;
    ScriptClass* single = nullptr;
    // The native objects TearDown destroys. One that a binding constructed has to be pushed by the
    // test.
    std::vector<SceneObject*> made;
};

// The form Raised returns. The empty message sets the bare null reference apart from one raised
// with a text.
const std::pair<std::string, std::string> kNullReference{"System.NullReferenceException", ""};

TEST_F(ScriptBindingConventionsTest, ARegistrarHandsOverItsPairsInIndexOrderAndAnEmptyTableNothing)
{
    // SetUp has already registered these bindings, so the runtime's record is reset first.
    // Otherwise the count would not reflect this one registration.
    runtime.Control().Reset();
    ASSERT_TRUE(runtime.Start());
    RegisterFixtureBindings();
    // Fatal on a mismatch, because the loop below indexes the fixture's table up to the runtime's
    // count.
    ASSERT_EQ(uint32_t(runtime.Control().NativeMethodCount()), CountScriptBindings(kFixtureBindings));
    for (int32_t i = 0; i < runtime.Control().NativeMethodCount(); ++i)
    {
        EXPECT_STREQ(runtime.Control().NativeMethodName(i), kFixtureBindings.names[i]);
        EXPECT_EQ(runtime.Control().NativeMethodFunction(i), kFixtureBindings.functions[i]);
    }
    // Both arrays hold nothing but the closing null, so registration has to stop at once and the
    // count must stay as it was.
    const char* const none[] = {nullptr};
    const void* const noFunctions[] = {nullptr};
    RegisterScriptBindingTable(ScriptBindingTable{none, noFunctions});
    EXPECT_EQ(uint32_t(runtime.Control().NativeMethodCount()), CountScriptBindings(kFixtureBindings));
}

TEST_F(ScriptBindingConventionsTest, NoManagedNameIsRegisteredTwiceAcrossTheTables)
{
    // One set serves all the tables, so a name repeated in two different families is caught as
    // well as one repeated within a table.
    std::set<std::string> seen;
    auto check = [&](const ScriptBindingTable& table) {
        // A table ends at its first null name, and one without a names array counts as empty.
        for (uint32_t i = 0; table.names && table.names[i]; ++i)
        {
            EXPECT_TRUE(seen.insert(table.names[i]).second) << "registered twice: " << table.names[i];
            EXPECT_NE(table.functions[i], nullptr) << table.names[i];
        }
    };
    uint32_t count = 0;
    const CoreScriptBindingFamily* families = GetCoreScriptBindingFamilies(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        EXPECT_NE(families[i].registrar, nullptr);
        check(*families[i].table);
    }
    check(kFixtureBindings);
}

TEST_F(ScriptBindingConventionsTest, AMissingReceiverRaisesTheBareNullReferenceAndChangesNothing)
{
    auto* node = Make<FixtureNode>();
    node->position = {1, 2, 3};
    ScriptObject* wrapper = Wrapper(node);
    auto set = Bound<void (*)(ScriptObject*, const Vector3*)>("SetPosition_ByRef");
    const Vector3 moved{9, 9, 9};
    EXPECT_EQ(Raised([&] { set(nullptr, &moved); }), kNullReference);

    // A managed object with no native one behind it must raise exactly as a null receiver does.
    ScriptObject* unbound = NewScriptObject(nodeClass);
    EXPECT_EQ(Raised([&] { set(unbound, &moved); }), kNullReference);
    EXPECT_EQ(node->position.x, 1.0f);

    // Unbound while its string argument is converted: the second read raises.
    g_FixtureDuringConversion = [](ScriptObject* self) { ClearScriptWrapperTarget(self); };
    auto setName = Bound<void (*)(ScriptObject*, ScriptObject*)>("SetName");
    // The receiver is still bound when the call starts, so only a fresh look after the conversion
    // can notice the loss. The name staying empty shows that nothing was written.
    EXPECT_EQ(Raised([&] { setName(wrapper, Text("renamed")); }), kNullReference);
    EXPECT_TRUE(node->name.empty());
}

TEST_F(ScriptBindingConventionsTest, StructuresGoThroughAddressesAndBooleansAreAnyNonZeroByte)
{
    auto* node = Make<FixtureNode>();
    ScriptObject* wrapper = Wrapper(node);
    const Vector3 value{4, 5, 6};
    Vector3 out{};
    // Setter and getter share one managed call, and the empty pair means that neither raised.
    EXPECT_EQ(Raised([&] {
                  Bound<void (*)(ScriptObject*, const Vector3*)>("SetPosition_ByRef")(wrapper, &value);
                  Bound<void (*)(ScriptObject*, Vector3*)>("GetPosition_ByRef")(wrapper, &out);
              }),
              (std::pair<std::string, std::string>{}));
    EXPECT_EQ(out.x, 4.0f);
    EXPECT_EQ(out.z, 6.0f);

    auto setVisible = Bound<void (*)(ScriptObject*, uint8_t)>("SetVisible");
    auto isVisible = Bound<uint8_t (*)(ScriptObject*)>("IsVisible");
    // Pairs of byte passed and byte expected back. The getter answers 0 or 1 only, so 2 and 255
    // both return as 1.
    for (const auto& [byte, expected] : std::vector<std::pair<uint8_t, uint8_t>>{{0, 0}, {1, 1}, {2, 1}, {255, 1}})
    {
        // A value no getter gives, so a call that never reached the getter would show.
        uint8_t answer = 9;
        runtime.CallAsManaged([&] {
            setVisible(wrapper, byte);
            answer = isVisible(wrapper);
        });
        EXPECT_EQ(answer, expected) << int(byte);
    }
}

TEST_F(ScriptBindingConventionsTest, ObjectArgumentsAndResultsFollowTheWrapperRules)
{
    auto* node = Make<FixtureNode>();
    auto* other = Make<FixtureNode>();
    auto* orphan = Make<FixtureOrphan>();
    ScriptObject* wrapper = Wrapper(node);
    auto touch = Bound<void (*)(ScriptObject*, ScriptObject*)>("Touch");
    auto setTarget = Bound<void (*)(ScriptObject*, ScriptObject*)>("SetTarget");
    auto getTarget = Bound<ScriptObject* (*)(ScriptObject*)>("GetTarget");

    runtime.CallAsManaged([&] { touch(wrapper, nullptr); });
    EXPECT_EQ(node->lastArgument, nullptr) << "a null argument reaches the engine as none";
    // Seeded with a real object, so the null checked next must have been written by the call.
    node->lastArgument = other;
    runtime.CallAsManaged([&] { touch(wrapper, NewScriptObject(nodeClass)); });
    EXPECT_EQ(node->lastArgument, nullptr) << "and so does an unbound one";

    // A non-null marker that is only overwritten and never followed, so the null checked below
    // must come from the getter.
    ScriptObject* result = reinterpret_cast<ScriptObject*>(1);
    // A stale id, to show that an unbound argument resets the stored target to 0 and does not
    // leave it alone.
    node->target = 77;
    runtime.CallAsManaged([&] { setTarget(wrapper, NewScriptObject(nodeClass)); });
    EXPECT_EQ(node->target, 0);
    runtime.CallAsManaged([&] { result = getTarget(wrapper); });
    EXPECT_EQ(result, nullptr);

    runtime.CallAsManaged([&] { setTarget(wrapper, Wrapper(other)); });
    // The target is held as an instance id, with 0 for none, and the getter goes from that id to
    // the object's wrapper.
    EXPECT_EQ(node->target, other->GetInstanceId());
    ScriptObject* again = nullptr;
    runtime.CallAsManaged([&] {
        result = getTarget(wrapper);
        again = getTarget(wrapper);
    });
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result, again) << "the cached wrapper is returned";
    EXPECT_EQ(GetScriptWrapperTarget(result), other);
    EXPECT_EQ(runtime.Api().GetObjectClass(result), nodeClass);

    // Set directly on the node. The orphan is alive and its id is valid, so the null result is due
    // to its missing script class alone.
    node->target = orphan->GetInstanceId();
    runtime.CallAsManaged([&] { result = getTarget(wrapper); });
    EXPECT_EQ(result, nullptr) << "a class without a script class gives null";
}

TEST_F(ScriptBindingConventionsTest, StringsConvertNullToEmptyAndResultsAreNeverNull)
{
    auto* node = Make<FixtureNode>();
    ScriptObject* wrapper = Wrapper(node);
    auto setName = Bound<void (*)(ScriptObject*, ScriptObject*)>("SetName");
    auto getName = Bound<ScriptObject* (*)(ScriptObject*)>("GetName");
    // Starts non-empty, so a null argument that was merely ignored would leave "old" behind.
    node->name = "old";
    ScriptObject* result = nullptr;
    runtime.CallAsManaged([&] {
        setName(wrapper, nullptr);
        result = getName(wrapper);
    });
    EXPECT_TRUE(node->name.empty());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(ScriptStringLength(result), 0);

    // The round trip is tried with 256 ASCII characters, with 257, and with 256 followed by one
    // two-byte UTF-8 character. The last is 257 characters in 258 bytes, so character and byte
    // counts differ there.
    const std::string direct(256, 'a');
    const std::string converted = std::string(256, 'a') + "\xc3\xa9";
    for (const std::string& text : {direct, std::string(257, 'b'), converted})
    {
        runtime.CallAsManaged([&] {
            setName(wrapper, Text(text.c_str()));
            result = getName(wrapper);
        });
        EXPECT_EQ(std::string(node->name.c_str()), text);
        EXPECT_EQ(ScriptStringToStdString(result).c_str(), text);
    }
}

TEST_F(ScriptBindingConventionsTest, ArraysReadNullAsEmptyCopyResultsAndWriteAtMostTheCallersLength)
{
    auto* node = Make<FixtureNode>();
    auto* child = Make<FixtureNode>();
    ScriptObject* wrapper = Wrapper(node);
    auto setValues = Bound<int32_t (*)(ScriptObject*, ScriptObject*)>("SetValues");
    auto getValues = Bound<ScriptObject* (*)(ScriptObject*)>("GetValues");
    auto copyValues = Bound<int32_t (*)(ScriptObject*, ScriptObject*)>("CopyValues");
    auto getChildren = Bound<ScriptObject* (*)(ScriptObject*)>("GetChildren");

    // Starts with one value, so the null array has to empty the list and not just leave it
    // untouched.
    node->values = {7};
    int32_t count = -1;
    runtime.CallAsManaged([&] { count = setValues(wrapper, nullptr); });
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(node->values.empty());

    ScriptObject* result = nullptr;
    runtime.CallAsManaged([&] {
        setValues(wrapper, Floats({1, 2, 3}));
        result = getValues(wrapper);
    });
    EXPECT_EQ(FloatsOf(result), (std::vector<float>{1, 2, 3}));

    // The node holds three values. The two-slot array takes the first two and the answer is 2; the
    // five-slot array takes all three, keeps its 0 and 9 behind them, and the answer is 3.
    ScriptObject* shortArray = Floats({0, 0});
    ScriptObject* longArray = Floats({0, 0, 0, 0, 9});
    runtime.CallAsManaged([&] { count = copyValues(wrapper, shortArray); });
    EXPECT_EQ(count, 2);
    EXPECT_EQ(FloatsOf(shortArray), (std::vector<float>{1, 2}));
    runtime.CallAsManaged([&] { count = copyValues(wrapper, longArray); });
    EXPECT_EQ(count, 3);
    EXPECT_EQ(FloatsOf(longArray), (std::vector<float>{1, 2, 3, 0, 9}));

    // The same child stands on both sides of a null, so the first and last slots must hold the
    // same wrapper and the middle one must keep its place.
    node->children = {child, nullptr, child};
    runtime.CallAsManaged([&] { result = getChildren(wrapper); });
    ASSERT_EQ(GetScriptArrayLength(result), 3u);
    EXPECT_EQ(GetScriptArrayElementRef(result, 0), Wrapper(child));
    EXPECT_EQ(GetScriptArrayElementRef(result, 1), nullptr) << "null entries stay null";
    EXPECT_EQ(GetScriptArrayElementRef(result, 2), Wrapper(child));
}

TEST_F(ScriptBindingConventionsTest, AListAsOutputGetsItemsOfTheCountAndItsVersionRaisedByOne)
{
    auto* node = Make<FixtureNode>();
    ScriptObject* wrapper = Wrapper(node);
    auto fill = Bound<int32_t (*)(ScriptObject*, ScriptObject*)>("FillList");
    ScriptObject* list = NewScriptObject(listClass);
    ScriptListLayout layout;
    ASSERT_TRUE(GetScriptListLayout(list, layout));
    // A one-slot array planted as the list's items. It is too short for the three values that
    // follow, which forces a replacement.
    ScriptObject* items = Floats({0});
    // The layout gives byte offsets from the start of the list object, so the reference is copied
    // in at that address.
    std::memcpy(reinterpret_cast<char*>(list) + layout.itemsOffset, &items, sizeof items);

    node->values = {4, 5, 6};
    int32_t count = 0;
    runtime.CallAsManaged([&] { count = fill(wrapper, list); });
    EXPECT_EQ(count, 3);
    // Fetched again after the call, because a fill may have put a different array into the list.
    ScriptObject* grown = GetScriptListItems(list, layout);
    EXPECT_NE(grown, items) << "a shorter items array is replaced";
    EXPECT_EQ(FloatsOf(grown), (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(GetScriptListCount(list, layout), 3);

    // One value fits the three-slot array from the first fill, so the array stays and only the
    // count drops to 1. Slots past the count are no longer list items, hence the check of element
    // 0 alone.
    node->values = {8};
    runtime.CallAsManaged([&] { count = fill(wrapper, list); });
    EXPECT_EQ(count, 1);
    EXPECT_EQ(GetScriptListItems(list, layout), grown) << "a long enough one is kept";
    EXPECT_EQ(FloatsOf(grown)[0], 8.0f);
    EXPECT_EQ(GetScriptListCount(list, layout), 1);
    int32_t version = 0;
    std::memcpy(&version, reinterpret_cast<const char*>(list) + layout.versionOffset, sizeof version);
    // Two fills have run, and each raised the version by one from 0.
    EXPECT_EQ(version, 2);
}

TEST_F(ScriptBindingConventionsTest, AConstructorMakesRegistersResetsWakesAndBindsTheNativeObject)
{
    ScriptObject* instance = NewScriptObject(nodeClass);
    auto construct = Bound<void (*)(ScriptObject*)>("Construct");
    EXPECT_EQ(Raised([&] { construct(instance); }), (std::pair<std::string, std::string>{}));
    auto* node = static_cast<FixtureNode*>(GetScriptWrapperTarget(instance));
    ASSERT_NE(node, nullptr);
    // The binding created this object, not Make, so it is added by hand for TearDown to destroy.
    made.push_back(node);
    EXPECT_EQ(node->GetMemoryCategory(), MemoryCategory(50));
    EXPECT_NE(node->GetInstanceId(), 0);
    EXPECT_EQ(FindLiveObject(node->GetInstanceId()), node);
    EXPECT_EQ(node->resets, 1);
    EXPECT_EQ(node->wakeMode, 4);
    // The link holds in both directions: the instance led to the node above, and the node leads
    // back to the same instance here.
    EXPECT_EQ(node->GetScriptObject(), instance);
}

TEST_F(ScriptBindingConventionsTest, CallbacksAnswerZeroWithoutScriptingAndAbsentModulesAreNeutral)
{
    g_FixtureCallback = [] { return int32_t(5); };
    auto callBack = Bound<int32_t (*)()>("CallBack");
    auto hasTerrain = Bound<uint8_t (*)()>("HasTerrain");
    // Both start values lie outside the expected answers, so a call that did not run cannot pass
    // for one that did.
    int32_t answer = -1;
    uint8_t terrain = 9;
    EXPECT_EQ(Raised([&] {
                  answer = callBack();
                  terrain = hasTerrain();
              }),
              (std::pair<std::string, std::string>{}));
    EXPECT_EQ(answer, 5);
    EXPECT_EQ(terrain, 0);
    // Destroyed in mid-test to take scripting away. Setting the pointer to null keeps TearDown
    // from destroying the manager again.
    DestroySceneObject(manager);
    manager = nullptr;
    // The callback is still installed and would answer 5, so a 0 shows that it was not run.
    runtime.CallAsManaged([&] { answer = callBack(); });
    EXPECT_EQ(answer, 0) << "no script manager";
}

// Globals, because the registrar is a plain function pointer and cannot capture anything to report
// into.
int g_ModuleRegistrations = 0;
void* g_ModuleUserData = nullptr;

TEST_F(ScriptBindingConventionsTest, ModuleRegistrarsRunAfterTheModulesInitialiseWithTheirUserData)
{
    ModuleCallbacks* modules = GetModuleCallbacks();
    // Only its address matters: it travels as the user data and is compared at the end.
    static int marker = 0;
    // The plus sign turns the captureless lambda into a function pointer, so Register and
    // Unregister receive the same value.
    auto registrar = +[](void* userData) {
        // Read inside the registrar, so it shows the state at the moment registrars run and not
        // after everything has finished.
        EXPECT_TRUE(GetModuleCallbacks()->done);
        g_ModuleUserData = userData;
        ++g_ModuleRegistrations;
    };
    modules->registerBindings.Register(nullptr, registrar, &marker);
    RegisterAllScriptBindings();
    // Removed with the same pair of function and user data it was registered with, so it does not
    // run in later tests.
    modules->registerBindings.Unregister(registrar, &marker);
    EXPECT_EQ(g_ModuleRegistrations, 1);
    EXPECT_EQ(g_ModuleUserData, &marker);
}

} // namespace
