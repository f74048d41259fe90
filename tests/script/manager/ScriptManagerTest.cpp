#include "script/manager/ScriptManager.h"

#include "app/ShellServices.h"
#include "resources/objects/ComponentScriptRecords.h"
#include "core/containers/EventCallbackLists.h"
#include "core/text/PathUtilities.h"
#include "files/FileSystem.h"
#include "registration/RegisterAllTypes.h"
#include "object/managed/ClassOrderTable.h"
#include "scene/script/ScriptComponent.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/ObjectStore.h"
#include "support/LogCapture.h"
#include "support/ScriptTestRuntime.h"
#include "support/TempDir.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

constexpr char kImageMagic[] = "GANNET-TEST-IMAGE\n";

// The first stored form: the names, and a set of names beside them.
class StoredFirstScriptManager : public SceneObject
{
    GANNET_CLASS(StoredFirstScriptManager, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(1);
        TransferObjectRefArray(pass, scripts, "m_Scripts", "PPtr<ScriptAsset>");
        TransferStringArray(pass, names, "m_AssemblyNames");
        TransferStringArray(pass, set, kOldAssemblyNameSetField);
    }
    std::vector<InstanceId> scripts;
    std::vector<String> names;
    std::vector<String> set;
};
GANNET_DEFINE_TRANSFER_ENTRIES(StoredFirstScriptManager)

struct Recorded
{
    int eventList1 = 0;
    int32_t callsAtEvent = -1;
    std::string dataFolder;
};
Recorded g_Recorded;
const TestScriptRuntimeControl* g_Control = nullptr;

void OnScriptDomainLoaded()
{
    ++g_Recorded.eventList1;
    g_Recorded.callsAtEvent = g_Control->CallLogSize();
}

class ScriptManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Recorded = Recorded{};
        g_Control = &runtime.Control();
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        RegisterClass<StoredFirstScriptManager>({403, "StoredFirstScriptManager"});
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();

        // The process's first script manager fixes the plugin folder under the
        // data folder of that time: every case of the program has the same one.
        data = FreshProcessFolder("game_Data");
        fs::create_directories(data / kScriptAssemblyFolderName);
        fs::create_directories(data / kDefaultScriptRuntimeFolder);
        OverrideDataFolderForTesting(String(data.c_str()));
        if (!HasFileSystem())
            CreateFileSystem();
        previousCurrent = GetFileSystemCurrentDirectory() ? GetFileSystemCurrentDirectory() : "";
        GetFileSystem()->SetCurrentDirectory(data.c_str());

        StringArray folders;
        folders.push_back(String((data / kScriptAssemblyFolderName).c_str()));
        folders.push_back(String((data / kDefaultScriptRuntimeFolder).c_str()));
        ASSERT_TRUE(LoadScriptRuntime(folders, String((data / "Runtime/etc").c_str()), String(runtime.Path().c_str())));
        DeclareEngineAndCore();
        GetEventCallbackLists().lists[1].Register(&OnScriptDomainLoaded, nullptr);
    }
    void TearDown() override
    {
        GetEventCallbackLists().lists[1].Unregister(&OnScriptDomainLoaded);
        FreeCoreScriptClasses();
        for (SceneObject* object : made)
            DestroySceneObject(object);
        ShutdownObjectSystem();
        if (!previousCurrent.empty())
            GetFileSystem()->SetCurrentDirectory(previousCurrent.c_str());
        OverrideDataFolderForTesting(String());
        UnloadScriptRuntime();
    }

    // The engine assembly's image with its classes, and the core classes and
    // methods the common block looks for that the test runtime lacks.
    void DeclareEngineAndCore()
    {
        engineImage = runtime.Image("EngineImage");
        runtime.Class(engineImage, kEngineScriptNamespace, "Object");
        ScriptClass* engine = runtime.Class(engineImage, kEngineScriptNamespace, kEngineScriptClassName);
        initialize = runtime.Method(engine, kEngineInitializeMethodName, {}, nullptr, nullptr, kTestMethodStatic);
        setDataFolder = runtime.Method(
            engine, kEngineDataFolderMethodName, {runtime.CoreType("String")},
            [](ScriptObject*, void** arguments, void*, ScriptObject**) -> ScriptObject* {
                char* text = GetScriptRuntimeApi().StringToUtf8(static_cast<ScriptObject*>(arguments[0]));
                g_Recorded.dataFolder = text ? text : "";
                GetScriptRuntimeApi().FreeRuntimeMemory(text);
                return nullptr;
            },
            nullptr, kTestMethodStatic);
        runtime.DeclareCoreTableEntries(engineImage);
        if (declareEnumerator)
            runtime.Class(runtime.CoreImage(), "System.Collections", "IEnumerator", nullptr, kTestClassInterface);
        runtime.Method(runtime.CoreClass("Object"), "ToString");
        runtime.Method(runtime.CoreClass("Object"), "GetHashCode");
        runtime.Method(runtime.CoreClass("Exception"), "ToString");
    }
    // An assembly file the test runtime opens as the image of that name.
    void WriteAssembly(const std::string& file, const std::string& imageName) const
    {
        std::ofstream(data / kScriptAssemblyFolderName / file, std::ios::binary) << kImageMagic << imageName;
    }
    ScriptManager* MakeManager(std::initializer_list<const char*> names)
    {
        auto* manager = static_cast<ScriptManager*>(
            CreateObjectOfType(ScriptManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        made.push_back(manager);
        for (const char* name : names)
            manager->AssemblyNames().push_back(String(name));
        return manager;
    }
    std::vector<int32_t> CallLog() const
    {
        std::vector<int32_t> calls;
        for (int32_t i = 0; i < runtime.Control().CallLogSize(); ++i)
            calls.push_back(runtime.Control().CallLogEntry(i));
        return calls;
    }
    static size_t Find(const std::vector<int32_t>& calls, int32_t entry, size_t from = 0)
    {
        return size_t(std::find(calls.begin() + long(from), calls.end(), entry) - calls.begin());
    }

    bool declareEnumerator = true;
    fs::path data;
    std::string previousCurrent;
    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
    ScriptImage* engineImage = nullptr;
    ScriptMethod* initialize = nullptr;
    ScriptMethod* setDataFolder = nullptr;
    std::vector<SceneObject*> made;
};

TEST_F(ScriptManagerTest, ConstructionTakesSlotFiveInstallsItsHooksAndReadsTheUserDataOffset)
{
    runtime.Control().ResetCallCounts();
    ScriptManager* manager = MakeManager({});
    EXPECT_EQ(GetManager(kScriptManagerSlot), manager);
    EXPECT_EQ(GetScriptManager(), manager);
    EXPECT_TRUE(ScriptManagerExists());
    const std::vector<int32_t> calls = CallLog();
    const size_t remap = Find(calls, kScriptRuntimeEntry_SetFileNameRemapHook);
    const size_t hooks = Find(calls, kScriptRuntimeEntry_SetNativeLibraryHooks);
    const size_t offset = Find(calls, kScriptRuntimeEntry_GetClassUserDataOffset);
    EXPECT_LT(remap, hooks);
    EXPECT_LT(hooks, offset);
    EXPECT_LT(offset, calls.size());
    EXPECT_EQ(GetScriptClassUserDataOffset(), runtime.Api().GetClassUserDataOffset());
    EXPECT_EQ(GetScriptPluginFolder(), JoinPath(String(data.c_str()), String("Libs")));
    EXPECT_EQ(manager->GetCommonClasses().RootObject(), nullptr);
    // Component creation finds script classes by name through the manager's records.
    const ComponentScriptRecordHooks* records = GetComponentScriptRecordHooks();
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records->findRecordByName("NoSuchScript"), nullptr);

    DestroySceneObject(manager);
    made.clear();
    EXPECT_EQ(GetManager(kScriptManagerSlot), nullptr);
    EXPECT_EQ(GetScriptManager(), nullptr);
    EXPECT_FALSE(ScriptManagerExists());
    EXPECT_EQ(GetComponentScriptRecordHooks(), nullptr);
}

TEST_F(ScriptManagerTest, TheStoredFormRoundTripsAndTheFirstFormGainsTheEngineAndTheSetsNames)
{
    ScriptManager* stored = MakeManager({kEngineAssemblyFileName, "", "Game.dll"});
    stored->ScriptAssetIds() = {4, 9};
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *stored, 0));
    ScriptManager* read = MakeManager({});
    ASSERT_TRUE(ReadObjectFromMemory(*read, bytes, 0));
    EXPECT_EQ(read->AssemblyNames(), stored->AssemblyNames());
    EXPECT_EQ(read->ScriptAssetIds(), stored->ScriptAssetIds());
    bytes.Free();

    auto* first = static_cast<StoredFirstScriptManager*>(
        CreateObjectOfType(StoredFirstScriptManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    made.push_back(first);
    first->names = {String("x"), String("y"), String("z")};
    first->set = {String("z"), String("w")};
    ASSERT_TRUE(WriteObjectToMemory(bytes, *first, 0));
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*first, tree, 0);
    ScriptManager* converted = MakeManager({});
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    converted->TransferLayoutTreeRead(reader);
    reader.End();
    EXPECT_FALSE(reader.HasError());
    bytes.Free();
    const ScriptManager::List<String> expected = {String(kEngineAssemblyFileName), String(), String("z"),
                                                  String("w")};
    EXPECT_EQ(converted->AssemblyNames(), expected);
}

TEST_F(ScriptManagerTest, FindClassUsesTheCoreImageTheListedImagesOrALoadByName)
{
    ScriptImage* extra = runtime.Image("Extra");
    ScriptClass* extraClass = runtime.Class(extra, "Play", "Thing");
    ScriptImage* listedImage = runtime.Image("ListedImage");
    runtime.Class(listedImage, "Play", "Listed");
    WriteAssembly(kEngineAssemblyFileName, "EngineImage");
    WriteAssembly("Listed.dll", "ListedImage");
    ScriptManager* manager = MakeManager({kEngineAssemblyFileName, "", "Listed.dll", kCoreLibraryAssemblyName,
                                          "Later.dll"});
    ASSERT_EQ(manager->ReloadAssemblies(), 0);
    LogCapture log;
    runtime.Control().ResetCallCounts();
    EXPECT_EQ(manager->FindClass(String(kCoreLibraryAssemblyName), String("System"), String("String")),
              runtime.CoreClass("String"))
        << "the core library never consults the list, where its name has no image";
    EXPECT_EQ(manager->FindClass(String("Listed.dll"), String("Play"), String("Listed")),
              runtime.Api().FindClass(listedImage, "Play", "Listed"));
    EXPECT_EQ(manager->FindClass(String("Later.dll"), String("Play"), String("Thing")), nullptr)
        << "listed beyond the images";
    EXPECT_EQ(runtime.Calls(kScriptRuntimeEntry_ParseAssemblyName), 0u);
    EXPECT_EQ(manager->FindClass(String("Extra.dll"), String("Play"), String("Thing")), extraClass)
        << "loaded by name without its extension";
    EXPECT_EQ(manager->FindClass(String("Missing.dll"), String("Play"), String("Thing")), nullptr);
    EXPECT_EQ(manager->FindClass(String(""), String("Play"), String("Thing")), nullptr) << "a name that does not parse";
    EXPECT_TRUE(log.Records().empty());
    EXPECT_EQ(manager->IndexOfImage(listedImage), 2);
    EXPECT_EQ(manager->IndexOfImage(extra), -1);
}

TEST_F(ScriptManagerTest, AReloadLoadsTheEngineAndThePresentProjectAssembliesAndFillsTheCommonBlock)
{
    ScriptImage* b = runtime.Image("ImageB");
    WriteAssembly(kEngineAssemblyFileName, "EngineImage");
    WriteAssembly("B.dll", "ImageB");
    ScriptManager* manager = MakeManager({kEngineAssemblyFileName, "", "A.dll", "B.dll"});
    LogCapture log;
    runtime.Control().ResetCallCounts();
    EXPECT_EQ(manager->ReloadAssemblies(), 0);
    const std::vector<ScriptImage*> images(manager->GetImages().begin(), manager->GetImages().end());
    EXPECT_EQ(images, (std::vector<ScriptImage*>{engineImage, nullptr, nullptr, b}));
    EXPECT_EQ(runtime.Control().InvocationCount(initialize), 1u);
    EXPECT_EQ(g_Recorded.dataFolder, std::string(data.c_str()) + "/");
    // The listed assembly that is missing is said once, as a damaged one is.
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].mode, kAssemblyLoadFailedMode);
    EXPECT_EQ(log.Records()[0].instanceId, manager->GetInstanceId());
    EXPECT_NE(log.Records()[0].message.find("Scripts/A.dll (failed): the file is missing"), std::string::npos)
        << log.Records()[0].message;

    const CommonClassBlock& common = manager->GetCommonClasses();
    EXPECT_EQ(common.engineImage, engineImage);
    for (int i = 0; i < CommonClassBlock::kCoreClassCount; ++i)
        EXPECT_NE(common.coreClasses[i], nullptr) << kCommonCoreClasses[i].name;
    EXPECT_EQ(common.String(), runtime.CoreClass("String"));
    EXPECT_EQ(common.floatArray, runtime.Api().GetArrayClass(runtime.CoreClass("Single"), 1));
    for (const ScriptMethodRef& method : common.methods)
        EXPECT_NE(method.method, nullptr);

    // The reset's order: the reload preparations, the engine assembly, a full
    // collection; the project's assemblies; event list 1 after them.
    const std::vector<int32_t> calls = CallLog();
    const size_t a = Find(calls, kScriptRuntimeEntry_PrepareReloadA);
    const size_t bCall = Find(calls, kScriptRuntimeEntry_PrepareReloadB, a);
    const size_t c = Find(calls, kScriptRuntimeEntry_PrepareReloadC, bCall);
    const size_t engineOpen = Find(calls, kScriptRuntimeEntry_OpenImageFromMemory, c);
    const size_t collect = Find(calls, kScriptRuntimeEntry_CollectGarbage, engineOpen);
    const size_t projectOpen = Find(calls, kScriptRuntimeEntry_OpenImageFromMemory, collect);
    EXPECT_LT(Find(calls, kScriptRuntimeEntry_SetUserAssemblyPredicate), a);
    EXPECT_LT(projectOpen, calls.size());
    EXPECT_EQ(g_Recorded.eventList1, 1);
    EXPECT_GT(size_t(g_Recorded.callsAtEvent), projectOpen);
}

class ScriptManagerWithoutEnumeratorTest : public ScriptManagerTest
{
protected:
    ScriptManagerWithoutEnumeratorTest() { declareEnumerator = false; }
};

TEST_F(ScriptManagerWithoutEnumeratorTest, AMissingCoreClassIsOneErrorAndItsWordStaysNull)
{
    WriteAssembly(kEngineAssemblyFileName, "EngineImage");
    ScriptManager* manager = MakeManager({kEngineAssemblyFileName});
    LogCapture log;
    EXPECT_EQ(manager->ReloadAssemblies(), 0);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].mode, 1u);
    EXPECT_NE(log.Records()[0].message.find("IEnumerator"), std::string::npos) << log.Records()[0].message;
    EXPECT_EQ(manager->GetCommonClasses().Enumerator(), nullptr);
    EXPECT_NE(manager->GetCommonClasses().RootObject(), nullptr);
}

TEST_F(ScriptManagerTest, AProjectAssemblyThatFailsIsOneErrorWithTheManagersIdAndTheReloadAnswersOne)
{
    WriteAssembly(kEngineAssemblyFileName, "EngineImage");
    std::ofstream(data / kScriptAssemblyFolderName / "Broken.dll") << "not an assembly";
    ScriptManager* manager = MakeManager({kEngineAssemblyFileName, "", "Broken.dll"});
    LogCapture log;
    EXPECT_EQ(manager->ReloadAssemblies(), 1);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].mode, kAssemblyLoadFailedMode);
    EXPECT_EQ(log.Records()[0].instanceId, manager->GetInstanceId());
    EXPECT_NE(log.Records()[0].message.find("Scripts/Broken.dll"), std::string::npos) << log.Records()[0].message;
    EXPECT_EQ(manager->GetImages()[2], nullptr);
    EXPECT_EQ(manager->GetImages()[0], engineImage);
}

TEST_F(ScriptManagerTest, AnEngineAssemblyThatFailsClearsTheBlockAndLeavesTheProjectAlone)
{
    WriteAssembly("B.dll", "ImageB");
    ScriptManager* manager = MakeManager({kEngineAssemblyFileName, "", "B.dll"});
    LogCapture log;
    runtime.Control().ResetCallCounts();
    EXPECT_EQ(manager->ReloadAssemblies(), 2);
    EXPECT_EQ(runtime.Calls(kScriptRuntimeEntry_OpenImageFromMemory), 0u) << "no project assembly is opened";
    EXPECT_EQ(g_Recorded.eventList1, 0);
    ASSERT_GE(manager->GetImages().size(), 1u);
    EXPECT_EQ(manager->GetImages()[0], nullptr);
    EXPECT_EQ(manager->GetCommonClasses().RootObject(), nullptr);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].mode, kAssemblyLoadFailedMode);
}

TEST_F(ScriptManagerTest, ASecondReloadLogsTheLoadedImagesAndUnloadsLiveScriptComponents)
{
    WriteAssembly(kEngineAssemblyFileName, "EngineImage");
    ScriptManager* manager = MakeManager({kEngineAssemblyFileName});
    ASSERT_EQ(manager->ReloadAssemblies(), 0);
    auto* component = static_cast<ScriptComponent*>(
        CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    made.push_back(component);
    ScriptObject* wrapper = runtime.Api().NewObject(runtime.Api().GetCurrentDomain(), runtime.EngineObjectClass());
    component->SetScriptObject(wrapper);
    LogCapture log;
    EXPECT_EQ(manager->ReloadAssemblies(), 0);
    EXPECT_EQ(component->GetScriptObject(), nullptr);
    std::vector<uint32_t> modes;
    for (const LogCapture::Record& record : log.Records())
        modes.push_back(record.mode);
    // The images still loaded, then the script component alive after the load.
    EXPECT_EQ(modes, (std::vector<uint32_t>{1u, 1u}));
    EXPECT_EQ(runtime.Control().InvocationCount(initialize), 2u) << "each reset loads the engine assembly again";
}

TEST_F(ScriptManagerTest, TheHooksOpenPluginsFromThePluginFolderAndTellProjectAssemblies)
{
    MakeManager({});
    fs::create_directories(data / "Libs");
    fs::copy_file(runtime.Path(), data / "Libs/libfake.so");
    LogCapture log;
    EXPECT_EQ(OpenNativeLibraryHook("/usr/lib/libwhatever.so", 1), nullptr) << "an absolute path is the runtime's";
    void* module = OpenNativeLibraryHook("libfake.so", 1);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(FindNativeSymbolHook(module, "gannet_script_NewObject", 1), nullptr);
    EXPECT_TRUE(log.Records().empty());
    EXPECT_EQ(FindNativeSymbolHook(module, "no_such_symbol", 0), nullptr);
    EXPECT_TRUE(log.Records().empty()) << "unreported";
    EXPECT_EQ(FindNativeSymbolHook(module, "no_such_symbol", 1), nullptr);
    EXPECT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(CloseNativeLibraryHook(module), 0);
    log.Records().clear();
    EXPECT_EQ(OpenNativeLibraryHook("libmissing.so", 0), nullptr);
    EXPECT_TRUE(log.Records().empty());
    EXPECT_EQ(OpenNativeLibraryHook("libmissing.so", 1), nullptr);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_NE(log.Records()[0].message.find((data / "Libs/libmissing.so").string()), std::string::npos);

    EXPECT_STREQ(RemapScriptFileNameHook("nothing_by_that_name"), "nothing_by_that_name");

    PrintCapture prints;
    EXPECT_EQ(IsProjectAssemblyPath((data / "Scripts/Game.dll").c_str()), 1);
    EXPECT_EQ(IsProjectAssemblyPath((data / "Scripts\\Game.dll").c_str()), 1) << "backslashes read as '/'";
    EXPECT_EQ(IsProjectAssemblyPath("/usr/lib/mono/4.5/System.dll"), 0);
    // The engine's own assembly shares the folder but is named as the engine's.
    EXPECT_EQ(IsProjectAssemblyPath((data / "Scripts" / kEngineAssemblyFileName).c_str()), 1);
    ASSERT_EQ(prints.Lines().size(), 4u);
    EXPECT_NE(prints.Lines()[0], prints.Lines()[2]);
    EXPECT_NE(prints.Lines()[3].find("is the engine's"), std::string::npos) << prints.Lines()[3];
    EXPECT_EQ(prints.Lines()[0].find("engine"), std::string::npos) << prints.Lines()[0];
}

} // namespace
