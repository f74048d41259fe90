#pragma once

// What the component bindings' fixtures share over the test script runtime:
// a data folder whose scripts folder holds the runtime's engine image, that
// image's managed classes, and a script manager loaded from it, so that native
// objects get wrappers. `Base` is the fixture that builds the world the
// bindings act on; the fixture sets it up first and tears it down last.

#include "app/ShellServices.h"
#include "files/FileSystem.h"
#include "bindings/ScriptBindingSupport.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptObjects.h"
#include "object/types/TypeRegistry.h"
#include "scene/script/ScriptWrappers.h"
#include "script/manager/ScriptManager.h"
#include "support/ScriptTestRuntime.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

inline const std::pair<std::string, std::string> kNoRaise{};
inline const std::pair<std::string, std::string> kNullReferenceRaise{"System.NullReferenceException", ""};

// The function registered in `table` under the managed name, or null.
inline const void* BindingFunctionIn(const ScriptBindingTable& table, const std::string& managedName)
{
    for (uint32_t i = 0; table.names[i]; ++i)
        if (managedName == table.names[i])
            return table.functions[i];
    return nullptr;
}

// The managed names of a table checked as parallel: each name once, each with
// a function, and the function table ending with the names.
inline std::set<std::string> TableNames(const ScriptBindingTable& table)
{
    std::set<std::string> names;
    uint32_t count = 0;
    for (; table.names[count]; ++count)
    {
        EXPECT_TRUE(names.insert(table.names[count]).second) << "twice: " << table.names[count];
        EXPECT_NE(table.functions[count], nullptr) << table.names[count];
    }
    EXPECT_EQ(table.functions[count], nullptr) << "the function table ends with the names";
    return names;
}

// A module's registrar walks what `install` put in, pair by pair, in the
// table's order; with nothing installed (`clear`) it registers nothing.
inline void ExpectRegisteredInOrder(const ScriptBindingTable& table, void (*install)(), void (*registrar)(),
                                    void (*clear)())
{
    uint32_t count = 0;
    while (table.names[count])
        ++count;
    ScriptTestRuntime runtime(GANNET_SCRIPT_RUNTIME_LIBRARY);
    ASSERT_TRUE(runtime.Start());
    install();
    registrar();
    ASSERT_EQ(uint32_t(runtime.Control().NativeMethodCount()), count);
    for (uint32_t i = 0; i < count; ++i)
    {
        EXPECT_STREQ(runtime.Control().NativeMethodName(int32_t(i)), table.names[i]);
        EXPECT_EQ(runtime.Control().NativeMethodFunction(int32_t(i)), table.functions[i]);
    }
    clear();
    registrar();
    EXPECT_EQ(uint32_t(runtime.Control().NativeMethodCount()), count)
        << "nothing installed: nothing registered";
}

template <class Base> class ScriptBindingsOver : public Base
{
protected:
    // The data folder and the runtime, with a managed class for each of
    // `names` (each stands alone: the class maps pick the nearest declared one).
    template <size_t N> bool OpenScripts(const char* const (&names)[N])
    {
        data = temp.Path() / "game_Data";
        std::filesystem::create_directories(data / kScriptAssemblyFolderName);
        OverrideDataFolderForTesting(String(data.c_str()));
        if (!HasFileSystem())
            CreateFileSystem();
        previousCurrent = GetFileSystemCurrentDirectory() ? GetFileSystemCurrentDirectory() : "";
        GetFileSystem()->SetCurrentDirectory(data.c_str());
        if (!runtime.Start())
            return false;
        ScriptClass* engineObject = runtime.EngineObjectClass();
        engine = runtime.Api().GetClassImage(engineObject);
        for (const char* name : names)
            classes[name] = runtime.Class(engine, kEngineScriptNamespace, name, engineObject);
        return true;
    }
    // The core classes the bindings use, the engine image written out and the
    // script manager loaded from it; the manager's reload result.
    int32_t LoadScripts()
    {
        ScriptClass* engineObject = runtime.EngineObjectClass();
        runtime.Class(engine, kEngineScriptNamespace, "ScriptBehaviour", engineObject);
        runtime.Class(engine, kEngineScriptNamespace, "ScriptData", engineObject);
        runtime.DeclareCoreTableEntries(engine);
        runtime.Method(runtime.CoreClass("Object"), "ToString");
        runtime.Method(runtime.CoreClass("Object"), "GetHashCode");
        runtime.Method(runtime.CoreClass("Exception"), "ToString");
        runtime.Class(runtime.CoreImage(), "System.Collections", "IEnumerator", nullptr, kTestClassInterface);
        std::ofstream(data / kScriptAssemblyFolderName / kEngineAssemblyFileName, std::ios::binary)
            << "GANNET-TEST-IMAGE\n"
            << runtime.Api().GetImageName(engine);

        scripts = static_cast<ScriptManager*>(
            CreateObjectOfType(ScriptManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        scripts->AssemblyNames().push_back(String(kEngineAssemblyFileName));
        scripts->AssemblyNames().push_back(String());
        return scripts->ReloadAssemblies();
    }
    void CloseScripts()
    {
        if (scripts)
            DestroySceneObject(scripts);
        FreeCoreScriptClasses();
        // Back as it was, also when there was none: the folder goes with the test.
        if (HasFileSystem())
            GetFileSystem()->SetCurrentDirectory(previousCurrent.c_str());
        OverrideDataFolderForTesting(String());
    }

    // The exception a call raised (class name and message); empty for none.
    template <class Call> std::pair<std::string, std::string> Raised(Call call) const
    {
        ScriptObject* exception = runtime.CallAsManaged(call);
        if (!exception)
            return {};
        return {runtime.ClassNameOf(exception), runtime.Message(exception)};
    }
    static ScriptObject* Wrap(SceneObject* object) { return GetOrCreateScriptObject(object); }

    // Boolean setter and getter pairs over the engine value each stores: any
    // non-zero byte sets true, the getter answers 0 or 1, neither raises.
    struct BoolPairCase
    {
        const char* setter;
        const char* getter;
        ScriptObject* self;
        std::function<bool()> stored;
    };
    template <class Lookup> void ExpectBoolPairs(const std::vector<BoolPairCase>& cases, Lookup find) const
    {
        for (const BoolPairCase& c : cases)
        {
            const void* setter = find(c.setter);
            const void* getter = find(c.getter);
            ASSERT_NE(setter, nullptr) << c.setter;
            ASSERT_NE(getter, nullptr) << c.getter;
            auto set = ScriptTestRuntime::AsFunction<void (*)(ScriptObject*, uint8_t)>(setter);
            auto get = ScriptTestRuntime::AsFunction<uint8_t (*)(ScriptObject*)>(getter);
            for (const auto& [byte, expected] :
                 std::vector<std::pair<uint8_t, uint8_t>>{{0, 0}, {2, 1}, {255, 1}, {0, 0}})
            {
                uint8_t answer = 9;
                EXPECT_EQ(Raised(
                              [&]
                              {
                                  set(c.self, byte);
                                  answer = get(c.self);
                              }),
                          kNoRaise);
                EXPECT_EQ(answer, expected) << c.setter << " " << int(byte);
                EXPECT_EQ(c.stored(), expected == 1) << c.setter << " " << int(byte);
            }
        }
    }

    TempDir temp;
    std::filesystem::path data;
    std::string previousCurrent;
    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
    ScriptImage* engine = nullptr;
    std::map<std::string, ScriptClass*> classes;
    ScriptManager* scripts = nullptr;
};
