// The per-frame update list over 10,000 script components whose per-frame
// method is empty, against the same methods called through a bare loop of
// invocations; and the script method cache's hit against a std::unordered_map
// keyed by (class, name). Both over the test runtime library.

#include "app/ShellServices.h"
#include "files/FileSystem.h"
#include "object/ComponentUpdateList.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "object/managed/ScriptMethodCache.h"
#include "scene/script/ScriptComponent.h"
#include "script/manager/ScriptManager.h"
#include "support/TestRuntimeBenchWorld.h"
#include "support/TestRuntimeLibrary.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace
{

constexpr int kComponentCount = 10000;

// The body given to the Tick method. It does no work and raises no exception, so the figures are
// the cost of reaching it.
ScriptObject* Empty(ScriptObject*, void**, void*, ScriptObject**)
{
    return nullptr;
}

// Shared by the update list benchmark and its peer, so both call the same method on the same
// instances. Entry i of instances is the script object of entry i of components.
struct World
{
    bool ready = false;
    TestRuntimeLibrary* runtime = nullptr;
    ScriptClass* mover = nullptr;
    ScriptMethod* tick = nullptr;
    std::vector<ScriptComponent*> components;
    std::vector<ScriptObject*> instances;
};

// Builds the world on the first call and returns the same one afterwards. A failed start is not
// tried again: the early returns leave ready false, and each benchmark that needs the world then
// skips itself.
World& Started()
{
    static World world;
    static bool tried = false;
    if (tried)
        return world;
    tried = true;
    const fs::path data = PrepareTestRuntimeBenchWorld("scripts");

    // Kept for the rest of the process, as the classes, the method and the instances held in the
    // world come from this runtime.
    world.runtime = new TestRuntimeLibrary(GANNET_SCRIPT_RUNTIME_LIBRARY);
    TestRuntimeLibrary& runtime = *world.runtime;
    if (!runtime.Start())
        return world;
    // The engine classes are declared from the base down, since each takes its parent as an
    // argument: Behaviour under the engine object class, then ScriptBehaviour under Behaviour.
    // They have to exist before the manager loads the assemblies.
    ScriptClass* engineObject = runtime.EngineObjectClass();
    ScriptImage* engine = runtime.Api().GetClassImage(engineObject);
    ScriptClass* behaviour = runtime.Class(engine, kEngineScriptNamespace, "Behaviour", engineObject);
    ScriptClass* component = runtime.Class(engine, kEngineScriptNamespace, "ScriptBehaviour", behaviour);
    runtime.Class(engine, kEngineScriptNamespace, "ScriptData", engineObject);
    runtime.Class(runtime.CoreImage(), "System.Collections", "IEnumerator", nullptr, kTestClassInterface);
    runtime.DeclareCoreTableEntries(engine);
    runtime.Method(runtime.CoreClass("Object"), "ToString");
    runtime.Method(runtime.CoreClass("Object"), "GetHashCode");
    runtime.Method(runtime.CoreClass("Exception"), "ToString");
    // Stands in for the engine assembly on disk, with a marker line followed by the image name. It
    // is written under the same file name that is added to the manager's assembly list below, so
    // it must be there before ReloadAssemblies.
    std::ofstream(data / kScriptAssemblyFolderName / kEngineAssemblyFileName, std::ios::binary)
        << "GANNET-TEST-IMAGE\n" << runtime.Api().GetImageName(engine);
    auto* manager = static_cast<ScriptManager*>(
        CreateObjectOfType(ScriptManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    manager->AssemblyNames().push_back(String(kEngineAssemblyFileName));
    manager->AssemblyNames().push_back(String());
    // Any result other than 0 counts as a failed load and leaves the world not ready.
    if (manager->ReloadAssemblies() != 0)
        return world;
    world.mover = runtime.Class(runtime.Image("Game"), "Game", "Mover", component);
    // Tick is added to Mover before the first component takes that class, so the class is complete
    // when SetScriptClass sees it.
    world.tick = runtime.Method(world.mover, "Tick", {}, &Empty, nullptr);
    for (int i = 0; i < kComponentCount; ++i)
    {
        auto* entity = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        entity->Activate();
        auto* script = static_cast<ScriptComponent*>(
            CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        entity->AddComponent(script);
        script->SetScriptClass(world.mover, nullptr);
        // Comes after the entity is active and the script class is set. The readiness test below
        // expects the component to be in the per-frame list from here on.
        script->EnsureBegun();
        world.components.push_back(script);
        world.instances.push_back(script->GetScriptObject());
    }
    // The last component stands for the rest, which went through the same steps before it. Without
    // this test the list benchmark could time an empty list and still report 10,000 items.
    world.ready = world.tick && world.components.back()->IsInPerFrameList();
    return world;
}

void BM_PerFrameUpdateList(benchmark::State& state)
{
    World& world = Started();
    if (!world.ready)
        return state.SkipWithError("the script components did not start");
    // One Run call covers the whole list, so an iteration counts as kComponentCount items.
    ComponentUpdateList* list = GetUpdateList();
    for (auto _ : state)
        list->Run();
    state.SetItemsProcessed(state.iterations() * kComponentCount);
}
BENCHMARK(BM_PerFrameUpdateList)->Unit(benchmark::kMicrosecond);

void BM_PeerBareInvokeLoop(benchmark::State& state)
{
    World& world = Started();
    if (!world.ready)
        return state.SkipWithError("the script components did not start");
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    for (auto _ : state)
    {
        for (ScriptObject* instance : world.instances)
        {
            // Cleared before each call, so an exception from one instance could not be taken for
            // one from the next.
            ScriptObject* exception = nullptr;
            benchmark::DoNotOptimize(api.InvokeMethod(world.tick, instance, nullptr, &exception));
        }
    }
    state.SetItemsProcessed(state.iterations() * kComponentCount);
}
BENCHMARK(BM_PeerBareInvokeLoop)->Unit(benchmark::kMicrosecond);

constexpr int kNameCount = 64;

std::vector<std::string> Names()
{
    std::vector<std::string> names;
    for (int i = 0; i < kNameCount; ++i)
        names.push_back("OnScriptEvent" + std::to_string(i));
    return names;
}

// Returns the address of the name as if it were a method. The result is distinct for each name and
// costs no real search; it must not be invoked or read as a method.
ScriptMethodRef FakeLookup(ScriptClass*, const char* name)
{
    return ScriptMethodRef{reinterpret_cast<ScriptMethod*>(const_cast<char*>(name)), true};
}

void BM_MethodCacheHit(benchmark::State& state)
{
    ScriptMethodCache::SetLookup(&FakeLookup);
    ScriptMethodCache::Create();
    // The library may run this function several times to settle the iteration count. Clearing
    // drops the entries of an earlier run, whose results point into a name list that is gone.
    ScriptMethodCache::Clear();
    const std::vector<std::string> names = Names();
    // An invented address that serves just as a key. Neither FakeLookup nor the loops here read
    // through it.
    auto* klass = reinterpret_cast<ScriptClass*>(uintptr_t(0x4000));
    // Looks up every name once before timing, so that the loop finds them in the cache.
    for (const std::string& name : names)
        FindScriptMethodCached(klass, name.c_str());
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(FindScriptMethodCached(klass, names[i].c_str()));
        i = (i + 1) % kNameCount;
    }
    // Takes the fake look-up out again, so that it does not answer for later users of the cache.
    ScriptMethodCache::SetLookup(nullptr);
}
BENCHMARK(BM_MethodCacheHit);

// Needed because the standard library has no hash for std::pair. With the single class used here
// the pointer's part is the same for every key, so the spread over the buckets comes from the name
// alone.
struct PairHash
{
    size_t operator()(const std::pair<ScriptClass*, std::string>& key) const
    {
        return std::hash<std::string>()(key.second) ^ std::hash<void*>()(key.first);
    }
};

void BM_PeerUnorderedMapHit(benchmark::State& state)
{
    const std::vector<std::string> names = Names();
    auto* klass = reinterpret_cast<ScriptClass*>(uintptr_t(0x4000));
    std::unordered_map<std::pair<ScriptClass*, std::string>, ScriptMethodRef, PairHash> map;
    for (const std::string& name : names)
        map[{klass, name}] = FakeLookup(klass, name.c_str());
    size_t i = 0;
    for (auto _ : state)
    {
        // The peer builds its key from the name as the caller has it, a C string.
        const char* name = names[i].c_str();
        benchmark::DoNotOptimize(map.find({klass, std::string(name)}));
        i = (i + 1) % kNameCount;
    }
}
BENCHMARK(BM_PeerUnorderedMapHit);

} // namespace
