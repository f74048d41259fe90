/*
 * Builds script class records from classes declared by hand in a test script runtime, then checks
 * the kind, methods, flags and execution order each record took from its class. SetUp registers
 * the native types and four messages, declares the engine's classes and lets a script manager load
 * them; the cases then add classes of their own to a separate game image. The messages must be in
 * place first, because the method table of a record has one entry for each of them after its fixed
 * entries. Refused or doubtful methods are judged by what lands in the captured log. The later
 * cases turn to script assets: how they are found by class, and how they are written to memory and
 * read back in the current and the first stored form.
 */
#include "script/manager/ScriptClassRecord.h"

#include "app/ShellServices.h"
#include "files/FileSystem.h"
#include "object/MessageRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "ScriptAssetStoredForms.h"
#include "object/managed/ClassOrderTable.h"
#include "scene/script/ScriptComponent.h"
#include "script/manager/ScriptAsset.h"
#include "script/manager/ScriptManager.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/ObjectStore.h"
#include "../../object/serialize/BinaryTestSupport.h"
#include "support/LogCapture.h"
#include "support/ScriptTestRuntime.h"
#include "support/TempDir.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// A native class with a same-named script class: the data of one message.
class RecordThing : public SceneObject
{
    // Registered under the name "Thing", not its C++ name, so that it matches the script class of
    // that name which SetUp declares.
    GANNET_CLASS(RecordThing, SceneObject)
public:
    using SceneObject::SceneObject;
};

// This message carries no data, so a listener may not take a parameter.
MessageDescriptor s_Hit = {"Hit", 0, kNoMessageId, nullptr, kMessageDefaultHandled};
// Carries a RecordThing, so a listener may take the script class Thing or a base of it.
MessageDescriptor s_Touched = {"Touched", 0, kNoMessageId, &RecordThing::s_TypeInfo, kMessageDefaultHandled};
MessageDescriptor s_Special = {kSpecialScriptMessageName, 0, kNoMessageId, nullptr, kMessageDefaultHandled};
// Without the default-handled flag this message gets no script method, even from a class that has
// one of that name.
MessageDescriptor s_Quiet = {"Quiet", 0, kNoMessageId, nullptr, 0};

// Filled by the remote call reporter, which gets just a name and so needs a place outside the
// fixture to put it. SetUp empties it for each case.
std::vector<std::string> s_Reported;

// Body of the managed helper that gives a class its default execution order. It gets the Int32
// class as user data and returns a boxed 77, the number the execution order case looks for.
ScriptObject* ReturnOrder(ScriptObject*, void**, void* userData, ScriptObject**)
{
    ScriptClass* int32 = static_cast<ScriptClass*>(userData);
    ScriptObject* boxed = GetScriptRuntimeApi().NewObject(nullptr, int32);
    const int32_t order = 77;
    std::memcpy(reinterpret_cast<char*>(boxed) + kScriptObjectHeaderSize, &order, sizeof order);
    return boxed;
}

// Holds the test runtime, the engine classes declared in it and the objects a case makes. TearDown
// destroys the objects, while records are released later, in the destructor.
class ScriptClassRecordTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These cases share a process with others, so whatever object system is running is shut
        // down before a fresh one is filled.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        // Both additional classes have to be registered before the id tables are built, or the
        // tables would lack them.
        RegisterClass<RecordThing>({3951, "Thing"});
        RegisterStoredFirstScriptAssetClass();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        // The registry takes the list in Init, so the four messages must be appended first. The
        // number matters to the first case, which expects exactly four message entries in a table.
        messages.Append(&s_Hit);
        messages.Append(&s_Touched);
        messages.Append(&s_Special);
        messages.Append(&s_Quiet);
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo(), messages);
        GetMessageRegistry().BuildHandlerBits();

        // One data folder for the program: the first script manager keeps its plugin folder.
        data = FreshProcessFolder("game_Data");
        fs::create_directories(data / kScriptAssemblyFolderName);
        OverrideDataFolderForTesting(String(data.c_str()));
        if (!HasFileSystem())
            CreateFileSystem();
        // A missing current directory is kept as an empty text, which tells TearDown that there is
        // none to restore.
        previousCurrent = GetFileSystemCurrentDirectory() ? GetFileSystemCurrentDirectory() : "";
        GetFileSystem()->SetCurrentDirectory(data.c_str());
        ASSERT_TRUE(runtime.Start());

        engineObject = runtime.EngineObjectClass();
        engine = runtime.Api().GetClassImage(engineObject);
        // Parents are passed as pointers, so each class is declared after its base. The chain runs
        // from the engine object over Behaviour and ScriptBehaviour to RestrictedBehaviour, while
        // ScriptData, Thing and Texture hang directly below the engine object.
        thing = runtime.Class(engine, kEngineScriptNamespace, "Thing", engineObject);
        behaviour = runtime.Class(engine, kEngineScriptNamespace, "Behaviour", engineObject);
        component = runtime.Class(engine, kEngineScriptNamespace, "ScriptBehaviour", behaviour);
        restricted = runtime.Class(engine, kEngineScriptNamespace, "RestrictedBehaviour", component);
        scriptData = runtime.Class(engine, kEngineScriptNamespace, "ScriptData", engineObject);
        texture = runtime.Class(engine, kEngineScriptNamespace, "Texture", engineObject);
        // The interface lives in the core image, not the engine's. A method that returns it is
        // treated as a coroutine when entry methods are checked.
        enumerator = runtime.Class(runtime.CoreImage(), "System.Collections", "IEnumerator", nullptr,
                                   kTestClassInterface);
        ScriptClass* order = runtime.Class(engine, kEngineScriptNamespace, "ScriptOrder");
        // A record asks this static helper for an order when it is created with order 0.
        runtime.Method(order, "DefaultExecutionOrder", {runtime.CoreType("Object")}, &ReturnOrder,
                       runtime.CoreClass("Int32"), kTestMethodStatic, runtime.CoreType("Int32"));
        runtime.DeclareCoreTableEntries(engine);
        runtime.Method(runtime.CoreClass("Object"), "ToString");
        runtime.Method(runtime.CoreClass("Object"), "GetHashCode");
        runtime.Method(runtime.CoreClass("Exception"), "ToString");
        // The assembly file holds just a marker line and the image's name, which leads the test
        // runtime to the image declared above. It has to be on disk before the manager reloads its
        // assemblies.
        std::ofstream(data / kScriptAssemblyFolderName / kEngineAssemblyFileName, std::ios::binary)
            << "GANNET-TEST-IMAGE\n" << runtime.Api().GetImageName(engine);

        manager = static_cast<ScriptManager*>(
            CreateObjectOfType(ScriptManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        manager->AssemblyNames().push_back(String(kEngineAssemblyFileName));
        manager->AssemblyNames().push_back(String());
        ASSERT_EQ(manager->ReloadAssemblies(), 0);
        // The game image is made after the reload and is not in the manager's list of names. Cases
        // reach its classes by pointer.
        game = runtime.Image("Game");
        s_Reported.clear();
    }
    void TearDown() override
    {
        SetRemoteCallReporter(nullptr);
        // Script assets are registered with the manager and use its records, so they are destroyed
        // while it still exists.
        for (SceneObject* object : made)
            DestroySceneObject(object);
        if (manager)
            DestroySceneObject(manager);
        FreeCoreScriptClasses();
        GetMessageRegistry().Clear();
        ShutdownObjectSystem();
        if (!previousCurrent.empty())
            GetFileSystem()->SetCurrentDirectory(previousCurrent.c_str());
        OverrideDataFolderForTesting(String());
    }

    ScriptClass* Script(const char* name, ScriptClass* parent, uint32_t kind = 0)
    {
        return runtime.Class(game, "Game", name, parent, kind);
    }
    // Declares a method without a body or flags, which makes it an instance method. Records just
    // look at its name, parameters and result.
    ScriptMethod* Instance(ScriptClass* klass, const char* name, std::initializer_list<ScriptType*> parameters = {},
                           ScriptType* returns = nullptr)
    {
        return runtime.Method(klass, name, parameters, nullptr, nullptr, 0, returns);
    }
    // Makes a record directly, past the manager's look-up, so the same class can be recorded twice
    // with different orders. The default order 5 is not 0 and therefore leaves the managed helper
    // out of it.
    ScriptClassRecord* Record(ScriptClass* klass, int32_t order = 5)
    {
        ScriptClassRecord* record = CreateScriptClassRecord(klass, manager, order);
        records.push_back(record);
        return record;
    }
    // Objects made here belong to the fixture and are destroyed in TearDown, so cases must not
    // destroy them.
    template <class T> T* Make()
    {
        T* object = static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        made.push_back(object);
        return object;
    }
    // The table starts with the fixed entries and goes on with one entry per message id, so a
    // message with id 2 sits two places after the first message entry.
    int32_t MessageEntry(const char* name) const
    {
        return kScriptFixedEntryCount + GetMessageRegistry().FindMessageId(name);
    }

    MessageDescriptorList messages;
    fs::path data;
    std::string previousCurrent;
    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
    ScriptManager* manager = nullptr;
    ScriptClass* engineObject = nullptr;
    ScriptImage* engine = nullptr;
    ScriptImage* game = nullptr;
    ScriptClass* thing = nullptr;
    ScriptClass* behaviour = nullptr;
    ScriptClass* component = nullptr;
    ScriptClass* restricted = nullptr;
    ScriptClass* scriptData = nullptr;
    ScriptClass* texture = nullptr;
    ScriptClass* enumerator = nullptr;
    std::vector<SceneObject*> made;
    std::vector<ScriptClassRecord*> records;

public:
    // Runs after TearDown, so the manager is already gone when the records are released.
    ~ScriptClassRecordTest() override
    {
        for (ScriptClassRecord* record : records)
            record->Release();
    }
};

TEST_F(ScriptClassRecordTest, TheKindFollowsTheClass)
{
    struct Case
    {
        ScriptClass* klass;
        int32_t kind;
        bool hasTable;
    };
    // A class gets a method table just when it can be instantiated and derives from the component
    // or data base. Both the generic definition and its int instance count as generic, and
    // deriving from the engine object alone is not enough.
    const Case cases[] = {
        {nullptr, kScriptKindNoClass, false},
        {Script("Abstract", component, kTestClassAbstract), kScriptKindAbstract, false},
        {Script("Generic`1", component, kTestClassGenericDefinition), kScriptKindGeneric, false},
        {Script("Generic`1[int]", component, kTestClassGenericInstance), kScriptKindGeneric, false},
        {Script("Mover", component), kScriptKindComponent, true},
        {Script("Settings", scriptData), kScriptKindData, true},
        {Script("Plain", engineObject), kScriptKindNotAScript, false},
    };
    for (const Case& c : cases)
    {
        ScriptClassRecord* record = Record(c.klass);
        EXPECT_EQ(record->kind, c.kind);
        // The 4 stands for the messages appended in SetUp. Another message there changes this
        // number.
        EXPECT_EQ(record->methods.size(), c.hasTable ? uint32_t(kScriptFixedEntryCount + 4) : 0u);
        EXPECT_EQ(record->key, c.klass);
        // A usable kind has no description; the others get a text that tells why the class cannot
        // serve as a script.
        EXPECT_EQ(DescribeScriptClassKind(c.kind, "Mover").empty(), c.hasTable);
    }
    EXPECT_NE(DescribeScriptClassKind(kScriptKindNoClass, "").find("class"), String::npos);
    // With an empty class name the description falls back to a fixed text instead of leaving a
    // gap.
    EXPECT_NE(DescribeScriptClassKind(kScriptKindAbstract, "").find(kUnnamedScriptClassText), String::npos);
}

TEST_F(ScriptClassRecordTest, TheMostDerivedInstanceMethodServesAnEntryAndStaticOnesAreIgnored)
{
    ScriptClass* base = Script("BaseMover", component);
    ScriptMethod* baseTick = Instance(base, "Tick");
    // Not declared again in the derived class, so the search must go on to the base to find it.
    ScriptMethod* baseWake = Instance(base, "Wake");
    ScriptClass* derived = Script("DerivedMover", base);
    ScriptMethod* derivedTick = Instance(derived, "Tick");
    // A static method has no instance to run on, so its entry stays empty although the name fits.
    runtime.Method(derived, "LateTick", {}, nullptr, nullptr, kTestMethodStatic);

    ScriptClassRecord* record = Record(derived);
    EXPECT_EQ(record->Method(kScriptEntryPerFrame).method, derivedTick);
    EXPECT_NE(record->Method(kScriptEntryPerFrame).method, baseTick);
    EXPECT_TRUE(record->Method(kScriptEntryPerFrame).hasThis);
    EXPECT_EQ(record->Method(kScriptEntryWake).method, baseWake);
    EXPECT_TRUE(record->Method(kScriptEntryAfterFrame).IsNull());
}

TEST_F(ScriptClassRecordTest, EntryMethodsWithParametersOrAnEnumeratorOutsideTheBeginEntriesAreRefused)
{
    ScriptType* enumeratorType = runtime.TypeOf(enumerator);
    ScriptClass* klass = Script("Refused", component);
    // Entry methods take no parameters here, so this one is refused and logged.
    Instance(klass, "Wake", {runtime.CoreType("Int32")});
    // The two begin entries may return an enumerator, since they can run as coroutines. The same
    // result on the other two methods gets them refused.
    ScriptMethod* begin = Instance(klass, "Begin", {}, enumeratorType);
    ScriptMethod* beginLate = Instance(klass, "BeginLate", {}, enumeratorType);
    Instance(klass, "BecameVisible", {}, enumeratorType);
    Instance(klass, "Enabled", {}, enumeratorType);

    LogCapture log;
    ScriptClassRecord* record = Record(klass);
    EXPECT_TRUE(record->Method(kScriptEntryWake).IsNull());
    EXPECT_EQ(record->Method(kScriptEntryBegin).method, begin);
    EXPECT_EQ(record->Method(kScriptEntrySecondBegin).method, beginLate);
    // Refused like the enable entry, but without a line in the log, which is why two lines are
    // expected and not three.
    EXPECT_TRUE(record->Method(5).IsNull());
    EXPECT_TRUE(record->Method(kScriptEntryEnable).IsNull());
    ASSERT_EQ(log.Records().size(), 2u) << "one for the parameters, one for the enumerator; none for entry 5";
    for (const LogCapture::Record& line : log.Records())
    {
        EXPECT_EQ(line.mode, kScriptClassErrorMode);
        EXPECT_EQ(line.context, manager);
        EXPECT_EQ(line.instanceId, manager->GetInstanceId());
        EXPECT_NE(line.message.find("Refused"), std::string::npos) << line.message;
    }
    EXPECT_NE(log.Records()[0].message.find("Wake"), std::string::npos);
    EXPECT_NE(log.Records()[1].message.find("Enabled"), std::string::npos);
}

TEST_F(ScriptClassRecordTest, MessageMethodsAreCheckedAgainstTheirMessagesData)
{
    struct Case
    {
        const char* message;
        std::vector<ScriptType*> parameters;
        bool kept;
        int errors;
    };
    ScriptType* int32 = runtime.CoreType("Int32");
    // A message without data refuses both one and two parameters. With data, the parameter may be
    // the matching class or a base of it such as Object, but not an unrelated class like Texture.
    // The last row is dropped without an error, because the message is not one that scripts
    // handle.
    const std::vector<Case> cases = {
        {"Hit", {}, true, 0},
        {"Hit", {int32, int32}, false, 1},
        {"Hit", {int32}, false, 1},
        {"Touched", {runtime.TypeOf(thing)}, true, 0},
        {"Touched", {runtime.CoreType("Object")}, true, 0},
        {"Touched", {runtime.TypeOf(texture)}, false, 1},
        {"Quiet", {}, false, 0},
    };
    std::vector<std::string> names;
    // Reserved up front so the strings don't move: the pointers from c_str() passed to the runtime
    // and the reference to the newest name stay valid while more names are added.
    names.reserve(cases.size());
    for (const Case& c : cases)
    {
        names.push_back("Listener" + std::to_string(names.size()));
        const std::string& name = names.back();
        ScriptClass* klass = Script(name.c_str(), component);
        // Filled by hand because the parameters come from a vector, while the Instance helper
        // takes an initializer list.
        const TestMethodDeclaration declaration{klass, c.message, c.parameters.data(),
                                                uint32_t(c.parameters.size()), nullptr, 0, nullptr, nullptr};
        ScriptMethod* method = runtime.Control().AddMethod(&declaration);
        // A new capture for each row, so the number of lines belongs to that row alone.
        LogCapture log;
        ScriptClassRecord* record = Record(klass);
        EXPECT_EQ(record->Method(MessageEntry(c.message)).method, c.kept ? method : nullptr) << name << " " << c.message;
        EXPECT_EQ(int(log.Records().size()), c.errors) << name << " " << c.message;
        for (const LogCapture::Record& line : log.Records())
            EXPECT_EQ(line.mode, kScriptClassErrorMode);
    }

    // A method for this message gets a warning instead of an error and keeps its entry.
    ScriptClass* special = Script("SpecialListener", component);
    ScriptMethod* method = Instance(special, kSpecialScriptMessageName);
    LogCapture log;
    ScriptClassRecord* record = Record(special);
    EXPECT_EQ(record->Method(MessageEntry(kSpecialScriptMessageName)).method, method) << "warned, still kept";
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].mode, kScriptClassWarningMode);
    EXPECT_NE(log.Records()[0].message.find("SpecialListener"), std::string::npos);
}

TEST_F(ScriptClassRecordTest, ParameterValidationNamesTheExpectedClassesOnACountOrClassMismatch)
{
    ScriptClass* klass = Script("Validated", component);
    ScriptMethod* twoTextures = Instance(klass, "RenderImage", {runtime.TypeOf(texture), runtime.TypeOf(texture)});
    ScriptMethod* wrongClass = Instance(klass, "Other", {runtime.TypeOf(thing), runtime.TypeOf(texture)});
    ScriptMethod* wrongCount = Instance(klass, "Third", {runtime.TypeOf(texture)});
    // Two textures are asked for, so the methods below fail in different ways: one has the right
    // count but a wrong first class, the other has one parameter too few.
    ScriptClass* const expected[2] = {texture, texture};

    LogCapture log;
    EXPECT_TRUE(ValidateMethodParameters({twoTextures, true}, klass, expected, 2, nullptr, manager));
    EXPECT_TRUE(log.Records().empty());
    EXPECT_FALSE(ValidateMethodParameters({wrongClass, true}, klass, expected, 2, nullptr, manager));
    EXPECT_FALSE(ValidateMethodParameters({wrongCount, true}, klass, expected, 2, nullptr, manager));
    ASSERT_EQ(log.Records().size(), 2u);
    for (const LogCapture::Record& line : log.Records())
    {
        EXPECT_EQ(line.mode, kScriptClassErrorMode);
        // The message lists the whole expected signature for both kinds of mismatch, so the
        // script's writer can see what to declare.
        EXPECT_NE(line.message.find("Texture, Texture"), std::string::npos) << line.message;
    }
    // The camera image entry's validator takes the two-texture method.
    EXPECT_EQ(Record(klass)->Method(kScriptEntryCameraImage).method, twoTextures);
}

TEST_F(ScriptClassRecordTest, ExecutionOrderFlagsAndRemoteCallsComeFromTheClass)
{
    // Both attribute classes were already declared in SetUp with the core table entries, so they
    // are looked up here and not made.
    ScriptClass* marker = runtime.Api().FindClass(engine, kEngineScriptNamespace, "ExecuteAlways");
    ScriptClass* remote = runtime.Api().FindClass(engine, kEngineScriptNamespace, "RemoteCall");
    ScriptClass* klass = Script("Guarded", restricted);
    runtime.Control().AddClassAttribute(klass, marker);
    runtime.Control().AddMethodAttribute(Instance(klass, "Ping"), remote);
    Instance(klass, "Pong");
    // Has to be set before the record is made, because remote calls are reported while the class
    // is being scanned. Ping carries the attribute and is reported; Pong has none and is not.
    SetRemoteCallReporter([](const char* name) { s_Reported.push_back(name); });

    ScriptClassRecord* defaulted = Record(klass, 0);
    EXPECT_EQ(defaulted->executionOrder, 77) << "the managed helper's default";
    EXPECT_EQ(defaulted->restricted, 1);
    EXPECT_EQ(defaulted->marked, 1);
    // Checked before the next record of the same class is made, since that scan would report Ping
    // a second time.
    EXPECT_EQ(s_Reported, std::vector<std::string>{"Ping"});
    // An order other than 0 is taken as given, negative ones included, and the helper's 77 plays
    // no part.
    EXPECT_EQ(Record(klass, -3)->executionOrder, -3);
    ScriptClassRecord* plain = Record(Script("Unguarded", component));
    EXPECT_EQ(plain->restricted, 0);
    EXPECT_EQ(plain->marked, 0);
}

TEST_F(ScriptClassRecordTest, TheMapHoldsARecordWhileItHasUsersAndItsLastReleaseFreesIt)
{
    ScriptClass* klass = Script("Shared", component);
    // This record is not added to the fixture's list: the case gives up its users itself, and
    // another release in the destructor would hit a freed record.
    ScriptClassRecord* record = GetOrCreateScriptClassRecord(klass, false, nullptr, 3);
    EXPECT_EQ(manager->FindClassRecord(klass), nullptr) << "not mapped before its first user";
    record->AddReference();
    EXPECT_EQ(manager->FindClassRecord(klass), record);
    // Asking again finds the mapped record. An order of 0 leaves the stored 3, while the 9 further
    // down replaces it.
    EXPECT_EQ(GetOrCreateScriptClassRecord(klass, false, nullptr, 0), record);
    EXPECT_EQ(record->executionOrder, 3) << "0 keeps the order";
    EXPECT_EQ(GetOrCreateScriptClassRecord(klass, false, nullptr, 9), record);
    EXPECT_EQ(record->executionOrder, 9);
    // Now there are two users. The first release must leave the record in the map, and the second
    // erases and frees it, so record must not be used after that.
    record->AddReference();
    record->Release();
    EXPECT_EQ(manager->FindClassRecord(klass), record);
    record->Release();
    EXPECT_EQ(manager->FindClassRecord(klass), nullptr) << "the last user's release erased it";
}

TEST_F(ScriptClassRecordTest, ATextThatIsNotUtf8LosesItsHighBytes)
{
    DualTextAsset* text = Make<DualTextAsset>();
    // The bytes ff and fe cannot occur in UTF-8, so both are dropped and the two spaces around
    // them stay, which leaves "ok  done".
    text->SetText(String("ok \xff\xfe done"), false);
    EXPECT_STREQ(text->GetText().c_str(), "ok  done");
    text->SetText(String("caf\xc3\xa9"), false);
    EXPECT_STREQ(text->GetText().c_str(), "caf\xc3\xa9") << "valid UTF-8 stays";
    // With true as the second argument the bytes are kept as they are, valid or not.
    text->SetText(String("raw \xff"), true);
    EXPECT_STREQ(text->GetText().c_str(), "raw \xff");
}

TEST_F(ScriptClassRecordTest, ScriptAssetsEnterTheSetOnceAndAreFoundByWholeClassName)
{
    ScriptClass* klass = Script("Mover", component);
    ScriptAsset* first = CreateScriptAssetForClass(klass);
    ASSERT_NE(first, nullptr);
    // Not made through Make, so it is handed to the fixture here to be destroyed before the
    // manager.
    made.push_back(first);
    EXPECT_EQ(first->GetMemoryCategory(), MemoryCategory(50));
    EXPECT_NE(first->GetInstanceId(), 0);
    EXPECT_STREQ(first->GetClassName().c_str(), "Mover");
    EXPECT_STREQ(first->GetNamespace().c_str(), "Game");
    EXPECT_STREQ(first->GetAssemblyName().c_str(), "Game.dll");
    EXPECT_STREQ(first->GetFullClassName().c_str(), "Game.Mover");
    EXPECT_EQ(first->GetScriptClass(), klass) << "woken as made in code, so bound";
    EXPECT_EQ(first->GetKind(), kScriptKindComponent);
    EXPECT_EQ(manager->FindClassRecord(klass), first->GetClassRecord());

    // The asset is already in the set from its creation, so registering it again must not add its
    // id a second time.
    manager->RegisterScriptAsset(first);
    EXPECT_EQ(std::count(manager->ScriptAssetIds().begin(), manager->ScriptAssetIds().end(), first->GetInstanceId()),
              1);
    // The name starts with the other class's name, so a search that compared just the beginning
    // could return the wrong asset.
    ScriptAsset* second = CreateScriptAssetForClass(Script("MoverTwo", component));
    made.push_back(second);
    EXPECT_EQ(manager->FindScriptAssetByClassName(String("Mover")), first);
    EXPECT_EQ(manager->FindScriptAssetByClassName(String("MoverTwo")), second);
    EXPECT_EQ(manager->FindScriptAssetByClassName(String("Move")), nullptr) << "a prefix is not a match";
    EXPECT_EQ(manager->FindScriptAssetByClass(klass), first);

    // The object store's script look-ups answer for script assets now.
    EXPECT_EQ(ScriptObjectCast(first, int32_t(first->GetClassIndex())), first);
    ScriptComponent* script = Make<ScriptComponent>();
    BindScriptToComponent(script, first);
    EXPECT_EQ(script->GetScript(), first->GetInstanceId());
    char name[64];
    ScriptClassName(script, name, sizeof name);
    EXPECT_STREQ(name, "Game.Mover");

    // A wake with mode 2 leaves the binding; the others bind again, to kind -7
    // when the class is gone.
    ScriptAsset* missing = Make<ScriptAsset>();
    missing->Init(String(), String("Nowhere"), String("Game"), String("Game.dll"), 0);
    // The binding is not tried in this mode, so the kind stays undetermined although the class
    // doesn't exist. The wake with mode 0 looks for the class and records that there is none.
    missing->WakeAfterLoad(kWakeWithoutRebindMode);
    EXPECT_EQ(missing->GetKind(), kScriptKindUndetermined);
    missing->WakeAfterLoad(0);
    EXPECT_EQ(missing->GetKind(), kScriptKindNoClass);
}

TEST_F(ScriptClassRecordTest, TheFullPathOfANestedClassNamesItsImageNamespaceAndEnclosingClasses)
{
    ScriptClass* outer = Script("Outer", component);
    // The last argument makes Outer the enclosing class. Inner still has the component base as its
    // parent, so nesting and inheritance are separate.
    ScriptClass* inner = runtime.Class(game, "Game", "Inner", component, 0, 0, outer);
    EXPECT_STREQ(GetNestedClassPath(inner).c_str(), "Outer/Inner");
    // The full path reads image, colon, namespace, dot and then the nested path, in which a slash
    // separates the classes.
    EXPECT_STREQ(GetScriptClassFullPath(inner).c_str(), "Game:Game.Outer/Inner");
}

// The fields under a layout's root, in order, with their meta flags.
std::vector<std::pair<std::string, uint32_t>> TopFields(const LayoutTree& tree)
{
    std::vector<std::pair<std::string, uint32_t>> fields;
    // Visits the first child of the root and then its siblings, so the parts inside a field, such
    // as those of the hash, are not listed.
    for (LayoutTreeIterator field = LayoutTreeIterator(&tree, 0).FirstChild(); field; field = field.NextSibling())
        fields.emplace_back(field.Name(), field.GetNode().metaFlags);
    return fields;
}

TEST_F(ScriptClassRecordTest, TheStoredFormsPutTheTextFirstAndTheScriptFieldsInOrder)
{
    ScriptAsset* asset = Make<ScriptAsset>();
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*asset, tree, 0);
    EXPECT_EQ(tree.GetNode(0).version, kScriptAssetVersion);
    const std::vector<std::pair<std::string, uint32_t>> fields = TopFields(tree);
    // The first three names come from the text asset, the other six from the script itself.
    // Changing their order changes the stored form.
    const std::vector<std::string> expected = {"m_Name",      "m_Script",         "m_PathName",
                                               "m_ExecutionOrder", "m_PropertiesHash", "m_ClassName",
                                               "m_Namespace", "m_AssemblyName",   "m_IsEditorScript"};
    ASSERT_EQ(fields.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(fields[i].first, expected[i]);
    // The flags are compared through a mask, so a field may carry further bits without failing the
    // case.
    EXPECT_EQ(fields[1].second & kPlainTextMetaFlags, kPlainTextMetaFlags);
    EXPECT_EQ(fields[3].second & 16u, 16u);
    EXPECT_EQ(fields[4].second & 16u, 16u);
    EXPECT_EQ(fields[8].second & 1u, 1u);

    // Each field gets a value of its own, so two fields swapped on the way through memory would
    // show up below.
    asset->Init(String("source"), String("Mover"), String("Game"), String("Game.dll"), 1);
    asset->SetExecutionOrder(-20);
    Hash128 hash{};
    hash.m_Bytes[3] = 7;
    asset->SetScriptHash(hash);
    // Written through the second text and read back through GetPathText, which gives the same
    // field.
    asset->GetSecondText() = "Assets/Mover.cs";
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *asset, 0));
    ScriptAsset* read = Make<ScriptAsset>();
    ASSERT_TRUE(ReadObjectFromMemory(*read, bytes, 0));
    bytes.Free();
    EXPECT_STREQ(read->GetText().c_str(), "source");
    EXPECT_STREQ(read->GetPathText().c_str(), "Assets/Mover.cs");
    EXPECT_STREQ(read->GetFullClassName().c_str(), "Game.Mover");
    EXPECT_STREQ(read->GetAssemblyName().c_str(), "Game.dll");
    EXPECT_EQ(read->GetExecutionOrder(), -20);
    EXPECT_EQ(read->GetScriptHash(), hash);
    EXPECT_EQ(read->GetFlag(), 1);
}

TEST_F(ScriptClassRecordTest, TheFirstStoredFormRenamesItsAssembly)
{
    struct Case
    {
        const char* stored;
        const char* assembly;
        const char* nameSpace;
    };
    // The two old assembly names are replaced by the current ones, and the stored namespace "Kept"
    // is overwritten as well. Any other name is wrapped, so "Tools" becomes "Assembly-Tools.dll"
    // and its namespace stays.
    const Case cases[] = {
        {kOldScriptsAssemblyName, kScriptsAssemblyName, kEngineScriptNamespace},
        {kOldPluginsAssemblyName, kPluginsAssemblyName, kPluginsNamespace},
        {"Tools", "Assembly-Tools.dll", "Kept"},
    };
    for (const Case& c : cases)
    {
        auto* first = Make<StoredFirstScriptAsset>();
        first->className = "Mover";
        first->nameSpace = "Kept";
        first->assembly = c.stored;
        first->executionOrder = 12;
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        ASSERT_TRUE(WriteObjectToMemory(bytes, *first, 0));
        // The bytes carry no description of themselves, so the layout is taken from the old class.
        // That makes the reader match fields by name and see version 1, which sets off the
        // conversion in the current class.
        LayoutTree tree(MemoryCategory::Default);
        BuildLayoutTree(*first, tree, 0);
        ScriptAsset* converted = Make<ScriptAsset>();
        ByteArrayBlockSource source(bytes);
        LayoutTreeReader reader;
        reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
        reader.OpenStream(&source);
        converted->TransferLayoutTreeRead(reader);
        reader.End();
        // The reader takes its data from these bytes, so they are freed just after it has ended.
        bytes.Free();
        EXPECT_FALSE(reader.HasError());
        EXPECT_STREQ(converted->GetAssemblyName().c_str(), c.assembly) << c.stored;
        EXPECT_STREQ(converted->GetNamespace().c_str(), c.nameSpace) << c.stored;
        EXPECT_STREQ(converted->GetClassName().c_str(), "Mover");
        EXPECT_EQ(converted->GetExecutionOrder(), 12);
    }
}

} // namespace
