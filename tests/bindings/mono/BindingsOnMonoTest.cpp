// The binding conventions and the registration tables over the script runtime
// on Mono, with the fixture family and its managed half. Mono starts once per
// process, so ctest runs every case in a process of its own.

#include "../FixtureBindings.h"

#include "app/ShellServices.h"
#include "core/containers/StringArray.h"
#include "registration/RegisterAllTypes.h"
#include "particles/bindings/LegacyParticleBindings.h"
#include "particles/bindings/ParticleScriptBindings.h"
#include "audio/module/AudioBindingTables.h"
#include "bindings/AnalyticsScriptTables.h"
#include "bindings/AudioBindings.h"
#include "bindings/animation/AnimationBindingFrame.h"
#include "bindings/CanvasBindings.h"
#include "bindings/GuiBindings.h"
#include "bindings/JsonBindings.h"
#include "bindings/TransportBindings.h"
#include "bindings/NavigationBindings.h"
#include "bindings/RemoteInputBindings.h"
#include "bindings/FrameSyncBindings.h"
#include "app/remoteinput/RemoteInputModule.h"
#include "multiplayer/framesync/FrameSyncModule.h"
#include "bindings/Physics2DBindings.h"
#include "bindings/PhysicsBindings.h"
#include "bindings/RegisterAllScriptBindings.h"
#include "bindings/TerrainBindings.h"
#include "bindings/TextBindings.h"
#include "bindings/VehicleWheelBindings.h"
#include "bindings/VrBindings.h"
#include "bindings/WebRequestBindings.h"
#include "bindings/WebTransferBindings.h"
#include "object/managed/ScriptMemberLookup.h"
#include "core/script/ScriptRuntimeApi.h"
#include "object/managed/ScriptRuntimeLoader.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "scene/script/ScriptWrappers.h"
#include "support/TempDir.h"
#include "text/layout/TextBindingTables.h"
#include "ui/canvas/CanvasModule.h"
#include "ui/imgui/GuiBindingTables.h"
#include "vr/VrDeviceManager.h"
#include "web/analytics/AnalyticsModule.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Starts Mono on a player-like data folder made in a temporary directory, then checks bindings
// from both sides. One case gathers the native names, from tables directly or by intercepting what
// registrars pass to the runtime, and compares them with the internal calls that a managed method
// lists. The other registers the fixture's functions, lets managed code call them on a native node
// and inspects both the report and the node. The flag below lasts for the whole process, so a
// second case in the same process is skipped before it touches the runtime.
bool s_StartedInThisProcess = false;

// The names a module's registrar hands the runtime, caught on their way there.
std::set<std::string>* s_Caught = nullptr;
// The runtime's registration entry is a plain function pointer and cannot carry a capture, so the
// target set is reached through s_Caught. The function address is dropped: a name caught here is
// not bound to anything.
void CatchNativeMethod(const char* name, const void*)
{
    s_Caught->insert(name);
}
// Swaps the runtime's registration entry for the catcher, runs the registrar and puts the entry
// back. The set comes in by value and goes out grown, so calls can be chained. s_Caught points at
// this local parameter and is therefore cleared before the return; a registrar must not call back
// into this function, as the inner call would clear the pointer the outer one still uses.
std::set<std::string> NamesRegisteredBy(void (*registrar)(), std::set<std::string> into)
{
    auto* const passOn = g_ScriptRuntimeApi.RegisterNativeMethod;
    s_Caught = &into;
    g_ScriptRuntimeApi.RegisterNativeMethod = &CatchNativeMethod;
    registrar();
    g_ScriptRuntimeApi.RegisterNativeMethod = passOn;
    s_Caught = nullptr;
    return into;
}

class BindingsOnMonoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp at once, so the class pointers stay null, which TearDown
        // relies on.
        if (s_StartedInThisProcess)
            GTEST_SKIP() << "Mono starts once per process; ctest runs each case alone";
        // The flag is set before anything can fail, so a start that breaks halfway is not tried
        // again by a later case in this process.
        s_StartedInThisProcess = true;
        const fs::path data = temp.Path() / "player_Data";
        const fs::path scripts = data / kScriptAssemblyFolderName;
        const fs::path runtime = data / kDefaultScriptRuntimeFolder;
        // Three sibling folders share the default runtime name: the plain name is a search folder
        // and the parent of the etc path, one suffix marks the library's folder and another the
        // configuration's. The library must be copied in before LoadScriptRuntime is given its
        // path.
        const fs::path library = data / (std::string(kDefaultScriptRuntimeFolder) + kScriptRuntimeLibrarySuffix);
        fs::create_directories(scripts);
        fs::create_directories(library);
        fs::create_directories(data / (std::string(kDefaultScriptRuntimeFolder) + kScriptRuntimeConfigSuffix));
        fs::copy_file(GANNET_ENGINE_ASSEMBLY, scripts / "GannetEngine.dll");
        fs::copy_file(GANNET_BINDING_TEST_ASSEMBLY, scripts / "BindingTests.dll");
        fs::copy_file(GANNET_MONO_SCRIPT_RUNTIME_LIBRARY, library / kScriptRuntimeLibraryName);
        StringArray folders;
        folders.push_back(String(scripts.c_str()));
        folders.push_back(String(runtime.c_str()));
        ASSERT_TRUE(LoadScriptRuntime(folders, String((runtime / "etc").c_str()),
                                      String((library / kScriptRuntimeLibraryName).c_str())));
        // The engine image is checked but not kept; its internal calls are listed later from the
        // managed side. The test image is kept because the two class lookups need it.
        ASSERT_NE(LoadAssembly(scripts / "GannetEngine.dll"), nullptr);
        tests = LoadAssembly(scripts / "BindingTests.dll");
        ASSERT_NE(tests, nullptr);
        cases = Api().FindClass(tests, "GannetTests", "BindingCases");
        fixture = Api().FindClass(tests, kEngineScriptNamespace, kFixtureNodeClassName);
        ASSERT_NE(cases, nullptr);
        ASSERT_NE(fixture, nullptr);

        InitObjectSystem();
        RegisterAllTypes();
        // The fixture class joins the registry before the id tables are built, so that the tables
        // cover it along with the regular types.
        RegisterFixtureNodeClass();
        GetTypeRegistry()->BuildIdTables();
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after SetUp was skipped or failed. A null class pointer
        // means the object system was not started by this case, so shutting it down here would be
        // wrong.
        if (!cases)
            return;
        // Native objects go first, while the object system and the script runtime that their
        // wrappers belong to are both still running.
        for (SceneObject* object : made)
            DestroySceneObject(object);
        ShutdownObjectSystem();
        ShutdownScriptRuntime();
        UnloadScriptRuntime();
    }

    static const ScriptRuntimeApi& Api() { return GetScriptRuntimeApi(); }
    // Loads an assembly in two steps, bytes to image and image to assembly, and gives null if
    // either yields no pointer or a status other than 0. The image from the first step is released
    // whether or not the second succeeds; callers get the image that belongs to the loaded
    // assembly.
    static ScriptImage* LoadAssembly(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int32_t status = -1;
        ScriptImage* image = Api().OpenImageFromMemory(bytes.data(), uint32_t(bytes.size()), 1, &status, 0,
                                                       path.c_str());
        if (!image || status != 0)
            return nullptr;
        ScriptAssembly* assembly = Api().LoadAssemblyFromImage(image, path.c_str(), &status, 0);
        Api().ReleaseImage(image);
        return assembly && status == 0 ? Api().GetAssemblyImage(assembly) : nullptr;
    }
    // Runs a static method of BindingCases, found by its name and argument count, and returns its
    // string result. A null result becomes an empty string. The text is copied into a std::string
    // before the runtime's buffer is freed, so the returned value outlives it.
    std::string Call(const char* method, std::vector<void*> arguments = {})
    {
        ScriptMethodRef found = FindScriptMethod(cases, method, int32_t(arguments.size()));
        EXPECT_FALSE(found.IsNull()) << method;
        ScriptObject* exception = nullptr;
        ScriptObject* result = Api().InvokeMethod(found.method, nullptr, arguments.data(), &exception);
        EXPECT_EQ(exception, nullptr) << method;
        char* text = result ? Api().StringToUtf8(result) : nullptr;
        std::string copy = text ? text : "";
        Api().FreeRuntimeMemory(text);
        return copy;
    }
    // Splits a report into a set, dropping blank lines and merging repeated ones: \"a\", an empty
    // line, \"b\" and \"a\" give {a, b}. Comparisons therefore ignore order, and they cannot
    // notice a line that came twice.
    static std::set<std::string> Lines(const std::string& text)
    {
        std::set<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
        {
            if (!line.empty())
                lines.insert(line);
        }
        return lines;
    }
    // The name list ends at a null entry, which is the loop's only stop. Passing a set as the
    // second argument adds to a copy of it.
    static std::set<std::string> NamesOf(const ScriptBindingTable& table, std::set<std::string> into = {})
    {
        for (uint32_t i = 0; table.names[i]; ++i)
            into.insert(table.names[i]);
        return into;
    }

    TempDir temp;
    ScriptImage* tests = nullptr;
    ScriptClass* cases = nullptr;
    ScriptClass* fixture = nullptr;
    std::vector<SceneObject*> made;
};

TEST_F(BindingsOnMonoTest, EveryRegisteredNameHasAnInternalCallAndEveryInternalCallARegisteredName)
{
    // Collects the names from the native side, family by family. Each helper returns the set it
    // was given plus its own names, so a call that left out the core argument would throw away
    // what was gathered before it.
    std::set<std::string> core;
    uint32_t count = 0;
    const CoreScriptBindingFamily* families = GetCoreScriptBindingFamilies(count);
    for (uint32_t i = 0; i < count; ++i)
        core = NamesOf(*families[i].table, core);
    // The modules' tables are declared in the same assembly.
    core = NamesOf(kPhysicsScriptBindings, core);
    core = NamesOf(kPhysics2DScriptBindings, core);
    core = NamesOf(kVehicleWheelScriptBindings, core);
    core = NamesOf(kNavigationAgentScriptBindings, core);
    core = NamesOf(kNavigationObstacleScriptBindings, core);
    core = NamesOf(kNavigationLinkScriptBindings, core);
    core = NamesOf(kNavigationMeshScriptBindings, core);
    core = NamesOf(kNavigationSettingsScriptBindings, core);
    core = NamesOf(kParticleScriptBindings, core);
    core = NamesOf(kLegacyParticleBindings, core);
    core = NamesOf(kTerrainDataScriptBindings, core);
    core = NamesOf(kTerrainComponentScriptBindings, core);
    core = NamesOf(kWebRequestBindings, core);
    core = NamesOf(kWebTransferRequestBindings, core);
    core = NamesOf(kWebTransferHandlerBindings, core);
    core = NamesOf(kVrScriptBindings, core);
    // The install step runs before the registrar is caught, here and for the modules below, so
    // that what the bindings hand over is in place when the registrar runs. A name that fails to
    // reach the set would show up as an internal call without a registered name.
    InstallVrDeviceScriptBindings();
    core = NamesRegisteredBy(&RegisterVrDeviceBindings, core);
    // The analytics modules' registrars, their built-in tables with those the bindings hand over.
    InstallAnalyticsScriptBindings();
    core = NamesRegisteredBy(&RegisterWebServiceScriptMethods, core);
    core = NamesRegisteredBy(&RegisterAnalyticsSettingsScriptMethods, core);
    core = NamesRegisteredBy(&RegisterAnalyticsScriptMethods, core);
    const ScriptBindingTable* const* animationTables = nullptr;
    // The call in the loop header fills animationTables and returns their count, so it has to run
    // before the first table is read.
    for (uint32_t i = 0, n = GetAnimationBindingTables(&animationTables); i < n; ++i)
        core = NamesOf(*animationTables[i], core);
    InstallCanvasScriptBindings();
    core = NamesRegisteredBy(&RegisterCanvasBindings, core);
    InstallAudioScriptBindings();
    core = NamesRegisteredBy(&RegisterAudioBindings, core);
    InstallTextScriptBindings();
    core = NamesRegisteredBy(&RegisterTextScriptBindings, core);
    core = NamesOf(kJsonScriptBindings, core);
    core = NamesOf(kTransportScriptBindings, core);
    InstallRemoteInputScriptBindings();
    core = NamesRegisteredBy(&RegisterRemoteInputBindings, core);
    InstallFrameSyncScriptBindings();
    core = NamesRegisteredBy(&RegisterFrameSyncScriptBindings, core);
    InstallGuiScriptBindings();
    // These tables are read directly, without running a registrar. A table with no name list is
    // passed over, and a list ends at its null entry.
    for (int32_t i = 0; i < kGuiBindingTableCount; ++i)
        for (const char* const* name = GetGuiBindingTable(i).names; name && *name; ++name)
            core.insert(*name);
    // Set equality tests both directions at once: a name found on one side only fails the case.
    // The fixture's names are kept out of core and compared on their own, since their internal
    // calls are listed by a separate method.
    EXPECT_EQ(Lines(Call("EngineInternalCalls")), core) << "the engine assembly against the core tables";
    EXPECT_EQ(Lines(Call("FixtureInternalCalls")), NamesOf(kFixtureBindings)) << "the fixture family";
}

TEST_F(BindingsOnMonoTest, TheFixtureFamilyFollowsTheConventionsWhenManagedCodeCallsIt)
{
    // The functions must be registered with the runtime before Run, because the managed side calls
    // them from there.
    RegisterFixtureBindings();
    auto* node = static_cast<FixtureNode*>(
        CreateObjectOfType(FixtureNode::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    // From here on TearDown destroys the node, even if an assertion below ends the case early.
    made.push_back(node);
    // The wrapper is the managed object for this node, made from the fixture class and passed to
    // Run as its only argument.
    ScriptObject* wrapper = NewScriptWrapper(fixture, node);
    ASSERT_NE(wrapper, nullptr);
    const std::string report = Call("Run", {wrapper});
    const std::set<std::string> expected = {
        "unbound=NullReferenceException:",
        "x=1.5,1.5",
        "name=[]",
        "name2=True",
        "values=0,3,3",
        "copy=2,5",
        "list=3,3,6",
        "visible=True",
        "touch=ok",
        "made=8",
        "module=False",
        "callback=0",
    };
    EXPECT_EQ(Lines(report), expected) << report;
    // The node itself is read after the report, which shows that the managed calls changed native
    // state: the report's x of 1.5 is also the node's position.
    EXPECT_FLOAT_EQ(node->position.x, 1.5f);
    EXPECT_EQ(node->values, (std::vector<float>{4, 5, 6}));
    // The expected name is five bytes for four characters, the last one taking two bytes in UTF-8,
    // so a conversion that handled ASCII alone would fail here.
    EXPECT_STREQ(node->name.c_str(), "caf\xc3\xa9");
}

} // namespace
