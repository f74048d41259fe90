// A C# script's text generator disposed by the script itself, on the main
// thread: the record is freed there through the generator's own dispose entry
// (the thread sanitizer checks it; only the finaliser's entry is left out), a
// second Dispose() finds nothing, and the freed generator raises. Mono starts
// once per process, so ctest runs the case alone.

#include "MonoScriptWorld.h"
#include "ScenarioCalls.h"

#include "bindings/TextBindings.h"
#include "object/managed/ScriptHandles.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"
#include "text/layout/TextBindingTables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace
{

constexpr const char* kBindingTestAssemblyName = "BindingTests.dll";

class TextMonoWorld : public MonoScriptWorld
{
public:
    explicit TextMonoWorld(const fs::path& data) : MonoScriptWorld(data)
    {
        InitTypes();
        InstallTextScriptBindings();
        RegisterTextScriptBindings();
        LoadScripts(kBindingTestAssemblyName);
    }
    ~TextMonoWorld()
    {
        DestroyRoots();
        GetTypeRegistry()->CallCleanupHooks();
    }
};

TEST(TextGeneratorOnMono, AScriptDisposesItsGeneratorOnTheMainThread)
{
    TempDir temp;
    const fs::path data = LoadMonoFromDataFolder(temp.Path(), GANNET_BINDING_TEST_ASSEMBLY, kBindingTestAssemblyName);
    ASSERT_FALSE(data.empty());
    auto world = std::make_unique<TextMonoWorld>(data);
    ASSERT_TRUE(world->ready);
    ScriptClass* scenario = world->ScriptsClass("TextGeneratorScenario");
    ASSERT_NE(scenario, nullptr);

    ScriptMethodRef make = FindScriptMethod(scenario, "Make", 1);
    ASSERT_FALSE(make.IsNull());
    void* arguments[] = {nullptr};
    ScriptObject* exception = nullptr;
    ScriptObject* generator = GetScriptRuntimeApi().InvokeMethod(make.method, nullptr, arguments, &exception);
    ASSERT_EQ(exception, nullptr);
    ASSERT_NE(generator, nullptr);
    EXPECT_NE(GetScriptWrapperTarget(generator), nullptr) << "made with its record";

    EXPECT_EQ(Lines(CallForText(scenario, "Dispose", nullptr)),
              (std::set<std::string>{"second=none", "vertexCount=NullReferenceException"}));
    EXPECT_EQ(GetScriptWrapperTarget(generator), nullptr) << "freed by the script's own dispose";
}

} // namespace
